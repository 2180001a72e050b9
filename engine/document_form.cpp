/*
 * Copies a document out of Sage Data Objects and answers questions from the copy alone. Values are
 * matched to names by position, so an index found in lineFields serves every line.
 */
#include "engine/document_form.h"

#include <algorithm>

#include "lib/number.h"
#include "lib/text.h"

namespace kitspan {

DocumentForm ReadDocumentForm(SdoObject& headerRecord, SdoObject& lines) {
  DocumentForm form;
  form.headerFields = headerRecord.FieldNames();
  form.header.reserve(form.headerFields.size());
  for (const std::string& name : form.headerFields) form.header.push_back(headerRecord.Field(name));
  ForEachLine(lines, [&](int32_t) {
    // The names are read once, on the first line; a document without lines keeps lineFields empty.
    if (form.lineFields.empty()) form.lineFields = lines.FieldNames();
    DocumentForm::Line line;
    line.fields.reserve(form.lineFields.size());
    for (const std::string& name : form.lineFields) line.fields.push_back(lines.Field(name));
    line.text = lines.Text();
    form.lines.push_back(std::move(line));
  });
  return form;
}

// Without a JOB_REFERENCE field, or without lines, the answer is false. Spaces before the mark do
// not hide it.
bool FormHoldsExplosionLines(const DocumentForm& form) {
  const auto job = std::find(form.lineFields.begin(), form.lineFields.end(), "JOB_REFERENCE");
  if (job == form.lineFields.end()) return false;
  const size_t at = static_cast<size_t>(job - form.lineFields.begin());
  for (const DocumentForm::Line& line : form.lines) {
    if (StartsWith(TrimSpaces(line.fields[at].AsText()), "^^")) return true;
  }
  return false;
}

// Rounds only the finished sum, so the roundings of single lines cannot add up.
double FormLineTotal(const DocumentForm& form) {
  double total = 0;
  for (size_t i = 0; i < form.lineFields.size(); ++i) {
    if (form.lineFields[i] != "NET_AMOUNT") continue;
    for (const DocumentForm::Line& line : form.lines) total += line.fields[i].AsDouble();
  }
  return RoundAmount(total);
}

}  // namespace kitspan
