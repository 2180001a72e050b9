// Reading one document's lines: the line table, the expansion of every line
// that can carry an assembly, and the decision whether the document must be
// written again.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expansion.h"
#include "lib/data_versions.h"
#include "sage/sdo.h"

namespace kitspan {

// One row of the line table. The assembly columns are filled only for an
// assembly line: a line whose expansion recorded component entries. Its
// nominal code and department are read by the rebuild, the only one that
// needs them.
struct DocumentLine {
  std::string description;         // DESCRIPTION as stored; compared upper-cased
  std::string assemblyCode;        // empty unless an assembly line
  std::string quantity;            // QTY_ORDER as text
  std::string supplierPartNumber;  // of the assembly
  std::string stockDescription;    // of the assembly
  std::string jobReference;        // JOB_REFERENCE, trimmed; every line
  // A line an earlier explosion added (IsEarlierExplosionLine): never
  // expanded, never matched as an assembly line, left out by a rebuild.
  bool earlierExplosion = false;
  std::string webDescription;      // of the assembly
  std::string webLongDescription;  // of the assembly
};

struct DocumentLines {
  DocumentLines() = default;
  // Moved, never copied: `lines` is a view of `room`.
  DocumentLines(DocumentLines&&) = default;
  DocumentLines& operator=(DocumentLines&&) = default;
  DocumentLines(const DocumentLines&) = delete;
  DocumentLines& operator=(const DocumentLines&) = delete;

  std::span<DocumentLine> lines;  // lines[i - 1] is document line i
  // The lines differ from what the run would write: entries not in place,
  // lines of an earlier explosion left over, or, in Unexplode, a converted
  // assembly line to restore.
  bool needsRewrite = false;
  // Lines of an earlier explosion that the new expansion does not reproduce.
  bool oldExplosion = false;
  // Where `lines` are kept: as many as the longest document read into this
  // object so far, so that the next document's lines use their room again.
  std::vector<DocumentLine> room;
};

struct LineReadOptions {
  std::string indent;  // setting 23 with "^" as spaces, of any length
  // LineDescriptionLength at the company's data version.
  size_t maxDescriptionLength = kShortDescriptionLength;
  bool unexplode = false;
};

// The codes of an assembly line an explosion converted and that keeps its
// price: "S1", "S2" and "S3". Its job reference holds the assembly's code.
bool IsConvertedLineCode(std::string_view code);

// A line an earlier explosion added, by the marks every such line carries:
// its job reference begins "^^" or its description ".." (the marks of
// explosions made before the indent could be chosen). These do not depend on
// the options, so a line keeps its mark when the indent is changed.
bool IsEarlierExplosionLine(const DocumentLine& line);

// Reads the lines of the document `lineCursor` stands for (the header's
// Link), expands them through `expander` (which it resets first) and decides.
// Neither a line of an earlier explosion nor a line whose description begins
// with the indent (compared upper-cased, as the description is) is expanded,
// so every component entry belongs to a line that the comparison and the
// rebuild treat as a line of the document.
// Throws SdoError from the data calls and TooManyComponentsError.
DocumentLines ReadDocumentLines(SdoObject& lineCursor, Expander& expander,
                                const LineReadOptions& options);
// The same into `document`, whose room is used again: a scan reads every
// document into one.
void ReadDocumentLines(SdoObject& lineCursor, Expander& expander, const LineReadOptions& options,
                       DocumentLines& document);

}  // namespace kitspan
