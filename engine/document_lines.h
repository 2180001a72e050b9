// Reading one document's lines: the line table, the expansion of every line
// that can carry an assembly, and the decision whether the document must be
// written again.
#pragma once

#include <string>
#include <vector>

#include "engine/expansion.h"
#include "sage/sdo.h"

namespace kitspan {

// One row of the line table. The assembly columns are filled only for an
// assembly line: a line whose expansion recorded component entries.
struct DocumentLine {
  std::string description;         // DESCRIPTION, upper-cased, not trimmed
  std::string assemblyCode;        // empty unless an assembly line
  std::string quantity;            // QTY_ORDER as text
  std::string nominalCode;         // NOMINAL_CODE, trimmed
  std::string deptNumber;          // DEPT_NUMBER as text
  std::string supplierPartNumber;  // of the assembly
  std::string stockDescription;    // of the assembly
  std::string jobReference;        // JOB_REFERENCE, trimmed; every line
  std::string webDescription;      // of the assembly
  std::string webLongDescription;  // of the assembly
};

struct DocumentLines {
  std::vector<DocumentLine> lines;  // lines[i - 1] is document line i
  bool needsRewrite = false;
  // Lines of an earlier explosion that the new expansion does not reproduce.
  bool oldExplosion = false;
};

struct LineReadOptions {
  std::string indent;                // setting 23 with "^" as spaces
  size_t maxDescriptionLength = 60;  // 120 from data version 29
  bool unexplode = false;
};

// A line an earlier explosion added: its description begins ".." or its job
// reference "^^".
bool IsEarlierExplosionLine(const DocumentLine& line);

// Reads the lines of the document `lineCursor` stands for (the header's
// Link), expands them through `expander` (which it resets first) and decides.
// Throws SdoError from the data calls and TooManyComponentsError.
DocumentLines ReadDocumentLines(SdoObject& lineCursor, Expander& expander,
                                const LineReadOptions& options);

}  // namespace kitspan
