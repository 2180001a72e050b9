// A document as the journal and the rebuild see it: its header's and its
// lines' fields, read through Sage Data Objects.
#pragma once

#include <string>
#include <vector>

#include "sage/sdo.h"

namespace kitspan {

// A document as read through Sage Data Objects, or as given to its posting
// object: every header field and every line's fields and free text.
struct DocumentForm {
  struct Line {
    std::vector<Variant> fields;  // in the order of lineFields
    std::string text;
    friend bool operator==(const Line&, const Line&) = default;
  };
  std::vector<std::string> headerFields;
  std::vector<Variant> header;  // in the order of headerFields
  std::vector<std::string> lineFields;
  std::vector<Line> lines;
  friend bool operator==(const DocumentForm&, const DocumentForm&) = default;
};

// The document the header record stands on, with its lines from `lines` (its
// Link). Throws SdoError from the data calls.
DocumentForm ReadDocumentForm(SdoObject& headerRecord, SdoObject& lines);

// True when the form holds lines an explosion added: only the job
// reference's mark ("^^") tells, since a description beginning ".." may have
// been typed by hand.
bool FormHoldsExplosionLines(const DocumentForm& form);

// The sum of the lines' NET_AMOUNT, rounded as an amount.
double FormLineTotal(const DocumentForm& form);

}  // namespace kitspan
