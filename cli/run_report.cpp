/*
 * Gathers what a run reports about each document and writes it out as one JSON document. Rows,
 * check findings, previews and missing numbers go through DocumentOf, which returns the document
 * in hand or has Finish pack that one into the spool and starts another. A packed document is no
 * longer edited, so a row marked failed too late is noted by its index in `failedFinalRows_`.
 * WriteJson reads the spool back, lays those late failures over the entries, adds the document
 * still in hand and ends with the run's outcome.
 */
#include "cli/run_report.h"

#include <charconv>
#include <cstring>
#include <ostream>

#include "cli/command.h"
#include "cli/json_stream.h"
#include "lib/text.h"

namespace kitspan {
namespace {

using nlohmann::ordered_json;

// A number text as a JSON number; the text itself when it is not one.
ordered_json NumberJson(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to parse: "1,200" stops at the comma and an empty text gives no number, so
  // both stay strings in the JSON.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return text;
  // Whole numbers written without a point or exponent become integers: "12" is dumped as 12, while
  // "12.50" becomes 12.5 and "2.0" stays a floating value.
  if (value == static_cast<double>(static_cast<int64_t>(value)) &&
      text.find_first_of(".eE") == std::string::npos) {
    return static_cast<int64_t>(value);
  }
  return value;
}

ordered_json LinesJson(const std::vector<PreviewLine>& lines) {
  ordered_json array = ordered_json::array();
  for (const PreviewLine& line : lines) {
    // An empty price or net amount is shown as 0; an empty quantity stays an empty string, as
    // NumberJson passes it through.
    array.push_back({{"stock_code", line.stockCode},
                     {"quantity", NumberJson(line.quantity)},
                     {"job_reference", line.jobReference},
                     {"description", line.description},
                     {"unit_price", NumberJson(line.unitPrice.empty() ? "0" : line.unitPrice)},
                     {"net_amount", NumberJson(line.netAmount.empty() ? "0" : line.netAmount)}});
  }
  return array;
}

const char* ModeName(RunMode mode) {
  switch (mode) {
    case RunMode::kRun: return "run";
    case RunMode::kCheck: return "check";
    case RunMode::kPreview: return "preview";
  }
  return "run";
}

// The JSON entry of one document.
ordered_json EntryJson(const RunReport::Document& document, RunMode mode) {
  // The first condition that holds decides, so a document that failed says "failed" even when a
  // check is attached. Without a check, having been reported is enough: "rewritten" in a real run,
  // "rewrite_needed" otherwise.
  std::string verdict;
  if (document.notFound) {
    verdict = "not_found";
  } else if (document.failed) {
    verdict = "failed";
  } else if (document.check) {
    verdict = document.check->needsRewrite ? "rewrite_needed" : "unchanged";
  } else {
    verdict = mode == RunMode::kRun ? "rewritten" : "rewrite_needed";
  }
  ordered_json entry{
      {"type", document.type}, {"number", NumberJson(document.number)}, {"verdict", verdict}};
  ordered_json rows = ordered_json::array();
  for (const ResultRow& row : document.rows) {
    rows.push_back({{"code", row.code}, {"description", row.description}});
  }
  entry["rows"] = rows;
  if (document.check) {
    entry["old_explosion"] = document.check->oldExplosion;
    ordered_json entries = ordered_json::array();
    for (const CheckedEntry& checked : document.check->entries) {
      entries.push_back({{"line", checked.lineNumber},
                         {"marker", checked.marker},
                         {"stock_code", checked.stockCode},
                         {"quantity", NumberJson(checked.quantity)},
                         {"text", checked.text}});
    }
    entry["entries"] = entries;
  }
  if (document.preview) {
    entry["stored_lines"] = LinesJson(document.preview->stored);
    entry["new_lines"] = LinesJson(document.preview->rewritten);
  }
  return entry;
}


// Appends four raw bytes; TakeNumber has to read the numbers back in the order they were put.
void PutNumber(std::string& record, int value) {
  const auto stored = static_cast<std::uint32_t>(value);
  char bytes[sizeof stored];
  std::memcpy(bytes, &stored, sizeof stored);
  record.append(bytes, sizeof stored);
}

// Moves the view past the number, so that the next read starts at what follows. Fewer than four
// bytes give 0 and leave the view as it was.
int TakeNumber(std::string_view& record) {
  std::uint32_t stored = 0;
  if (record.size() < sizeof stored) return 0;
  std::memcpy(&stored, record.data(), sizeof stored);
  record.remove_prefix(sizeof stored);
  return static_cast<int>(stored);
}

}  // namespace

// The reference is good only until something of another document comes, because Finish then resets
// `current_`. A document that comes back after another one gets a second entry.
RunReport::Document& RunReport::DocumentOf(const std::string& type, const std::string& number) {
  // An invoice's previews know only the kind; its rows say "Inv" or "Crd".
  const auto same = [&](const Document& document) {
    if (document.number != number) return false;
    if (document.type == type) return true;
    const auto invoice = [](const std::string& t) { return t == "Inv" || t == "Crd"; };
    return invoice(document.type) && invoice(type);
  };
  if (current_ && same(*current_)) return *current_;
  Finish();
  current_ = Document{type, number, false, false, {}, {}, {}};
  // Taken before RowAdded counts the new row: with five rows so far, this document's first row has
  // index 5.
  currentFirstRow_ = rowCount_;
  return *current_;
}

void RunReport::Finish() {
  if (!current_) return;
  std::string record;
  PutNumber(record, currentFirstRow_);
  PutNumber(record, static_cast<int>(current_->rows.size()));
  ordered_json::to_msgpack(EntryJson(*current_, mode_), record);
  finalDocuments_.Add(record);
  current_.reset();
}

void RunReport::RowAdded(const ResultRow& row) {
  Document& document = DocumentOf(row.type, row.number);
  document.rows.push_back(row);
  ++rowCount_;
  // An error that came before any row of the document has a row of its
  // own, without a stock code; a circular assembly's row names its code and
  // the document is still rewritten.
  if (row.code.empty() && StartsWith(row.description, "ERROR")) document.failed = true;
}

void RunReport::RowMarkedFailed(int row, const std::string& description) {
  if (row < 0 || row >= rowCount_) return;
  if (!current_ || row < currentFirstRow_) {
    // The right side is evaluated before the map makes a new entry, so the first row marked gets
    // order 0 and a second row gets 1. WriteJson compares these orders to find the latest marking.
    failedFinalRows_[row] = {static_cast<int>(failedFinalRows_.size()), description};
    return;
  }
  current_->failed = true;
  // The document's rows so far: the marked one is its last.
  if (!current_->rows.empty()) current_->rows.back().description = description;
}

void RunReport::Checked(const DocumentCheck& check) {
  DocumentOf(check.type, check.number).check = check;
}

void RunReport::Previewed(const PreviewedDocument& preview) {
  DocumentOf(std::string(preview.kind.code), preview.number).preview = preview;
}

void RunReport::NotFound(const DocumentKind& kind, int32_t number) {
  DocumentOf(std::string(kind.code), std::to_string(number)).notFound = true;
}

Status RunReport::WriteJson(Ending ending, std::ostream& out) const {
  ordered_json kinds = ordered_json::array();
  for (const DocumentKind& kind : ending.kinds) kinds.push_back(std::string(kind.code));
  const ordered_json head{
      {"mode", ModeName(mode_)},
      {"unexplode", unexplode_},
      {"stored", mode_ == RunMode::kRun},
      {"kinds", kinds},
      {"number", ending.number ? ordered_json(*ending.number) : ordered_json(nullptr)},
  };
  out << "{\n";
  // The outer object is written key by key so that the documents can be streamed in its middle.
  // Each key here ends in a comma because "documents" follows.
  for (const auto& [key, value] : head.items()) {
    out << "  " << ordered_json(key).dump() << ": " << IndentedJson(value, 1) << ",\n";
  }
  out << "  \"documents\": ";

  // The documents are written as they are read back, a few at a time.
  StreamedJsonArray documents(out);
  const auto add = [&](const ordered_json& entry) { documents.Add(entry); };
  const Status read = finalDocuments_.ForEach([&](std::string_view record) {
    const int firstRow = TakeNumber(record);
    const int rows = TakeNumber(record);
    ordered_json entry = ordered_json::from_msgpack(record.begin(), record.end());
    // A row marked failed after its document was final: the last marking
    // wins, as for the document in hand.
    const std::pair<int, std::string>* last = nullptr;
    // With firstRow 10 and 3 rows this visits the marked rows from 10 to 12; a document without
    // rows matches none.
    for (auto it = failedFinalRows_.lower_bound(firstRow);
         it != failedFinalRows_.end() && it->first < firstRow + rows; ++it) {
      if (!last || it->second.first > last->first) last = &it->second;
    }
    if (last) {
      entry["verdict"] = "failed";
      if (!entry["rows"].empty()) entry["rows"].back()["description"] = last->second;
    }
    add(entry);
  });
  // The document in hand is not in the spool yet; as the latest one it comes last.
  if (current_) add(EntryJson(*current_, mode_));
  documents.End();
  out << ",\n";
  // Has to come before `tail` is built, which copies the exit status and the errors. `ending` is a
  // copy, so the caller's own stays as it was.
  if (!read.ok()) {
    ending.exitStatus = kExitFailure;
    ending.errors.push_back("The run's documents could not all be written (" + read.message() +
                            ")");
  }

  ordered_json errors = ordered_json::array();
  for (const std::string& message : ending.errors) errors.push_back({{"message", message}});
  const ordered_json tail{
      {"changed", ending.changed},        {"stopped", ending.stopped}, {"summary", ending.summary},
      {"exit_status", ending.exitStatus}, {"errors", errors},
  };
  bool first = true;
  for (const auto& [key, value] : tail.items()) {
    out << (first ? "" : ",\n") << "  " << ordered_json(key).dump() << ": " << IndentedJson(value, 1);
    first = false;
  }
  out << "\n}";
  return read.ok() ? Status::Ok() : Status::Error(ending.errors.back());
}

}  // namespace kitspan
