#include "cli/run_report.h"

#include <charconv>

#include "lib/text.h"

namespace kitspan {
namespace {

using nlohmann::ordered_json;

// A number text as a JSON number; the text itself when it is not one.
ordered_json NumberJson(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return text;
  if (value == static_cast<double>(static_cast<int64_t>(value)) &&
      text.find_first_of(".eE") == std::string::npos) {
    return static_cast<int64_t>(value);
  }
  return value;
}

ordered_json LinesJson(const std::vector<PreviewLine>& lines) {
  ordered_json array = ordered_json::array();
  for (const PreviewLine& line : lines) {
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

}  // namespace

RunReport::Document& RunReport::DocumentOf(const std::string& type, const std::string& number) {
  // An invoice's previews know only the kind; its rows say "Inv" or "Crd".
  const auto same = [&](const Document& document) {
    if (document.number != number) return false;
    if (document.type == type) return true;
    const auto invoice = [](const std::string& t) { return t == "Inv" || t == "Crd"; };
    return invoice(document.type) && invoice(type);
  };
  for (auto it = documents_.rbegin(); it != documents_.rend(); ++it) {
    if (same(*it)) return *it;
  }
  documents_.push_back(Document{type, number, false, false, {}, {}, {}});
  return documents_.back();
}

void RunReport::RowAdded(const ResultRow& row) {
  Document& document = DocumentOf(row.type, row.number);
  document.rows.push_back(row);
  // An error that came before any row of the document has a row of its
  // own, without a stock code; a circular assembly's row names its code and
  // the document is still rewritten.
  if (row.code.empty() && StartsWith(row.description, "ERROR")) document.failed = true;
  rowDocuments_.push_back(static_cast<size_t>(&document - documents_.data()));
}

void RunReport::RowMarkedFailed(int row, const std::string& description) {
  if (row < 0 || row >= static_cast<int>(rowDocuments_.size())) return;
  Document& document = documents_[rowDocuments_[static_cast<size_t>(row)]];
  document.failed = true;
  // The document's rows so far: the marked one is its last.
  if (!document.rows.empty()) document.rows.back().description = description;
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

ordered_json RunReport::Json(const Ending& ending) const {
  ordered_json kinds = ordered_json::array();
  for (const DocumentKind& kind : ending.kinds) kinds.push_back(std::string(kind.code));
  ordered_json documents = ordered_json::array();
  for (const Document& document : documents_) {
    std::string verdict;
    if (document.notFound) {
      verdict = "not_found";
    } else if (document.failed) {
      verdict = "failed";
    } else if (document.check) {
      verdict = document.check->needsRewrite ? "rewrite_needed" : "unchanged";
    } else {
      verdict = mode_ == RunMode::kRun ? "rewritten" : "rewrite_needed";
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
    documents.push_back(entry);
  }
  ordered_json errors = ordered_json::array();
  for (const std::string& message : ending.errors) errors.push_back({{"message", message}});
  return ordered_json{
      {"mode", ModeName(mode_)},
      {"unexplode", unexplode_},
      {"stored", mode_ == RunMode::kRun},
      {"kinds", kinds},
      {"number", ending.number ? ordered_json(*ending.number) : ordered_json(nullptr)},
      {"documents", documents},
      {"changed", ending.changed},
      {"stopped", ending.stopped},
      {"summary", ending.summary},
      {"exit_status", ending.exitStatus},
      {"errors", errors},
  };
}

}  // namespace kitspan
