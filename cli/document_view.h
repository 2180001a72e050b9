// One document of a company with its lines, read through the SDO interface
// for `kitspan-cli show`.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/status.h"
#include "sage/document_kind.h"
#include "sage/sdo.h"
#include "sage/variant.h"

namespace kitspan {

struct ShownField {
  std::string name;
  Variant value;
};

struct ShownLine {
  std::vector<ShownField> fields;  // every field, in the library's order
  std::string text;                // the line's Text
};

struct ShownDocument {
  DocumentKind kind;
  int32_t number = 0;
  std::vector<ShownField> header;  // every field, in the library's order
  std::vector<ShownLine> lines;    // in line order
};

// Reads document `number` of the kind with every field of its header and
// lines. Fails with "<Kind> <number> not found" when there is none, or with
// the library's message when it refuses a read.
Result<ShownDocument> ReadShownDocument(SdoWorkspace& workspace, const DocumentKind& kind,
                                        int32_t number);

// A readable form: a title, the header fields of interest, then a table with
// one row per line (stock code, description, quantity, unit price, net, tax,
// job reference, text). Columns are aligned by characters, so UTF-8 texts
// line up.
std::string FormatDocumentTable(const ShownDocument& document);

// The document in the shape a company export gives it: the header fields,
// then "items", each line's fields followed by its "Text".
nlohmann::ordered_json DocumentJson(const ShownDocument& document);

}  // namespace kitspan
