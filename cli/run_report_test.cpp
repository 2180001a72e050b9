/*
 * Feeds RunReport the calls a host makes during a run and checks the JSON it writes at the end.
 * The tests with documents go through twice, with a memory limit of 1 and with the default, so one
 * set of expectations covers both ways of waiting. Output passes through Written, which checks the
 * text itself before a test looks at the values. ordered_json keeps its keys in the order they
 * came, so comparing two objects compares the order of their keys too.
 */
#include "cli/run_report.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kitspan {
namespace {

using nlohmann::ordered_json;

// The other members keep their defaults: no number, nothing changed, not stopped, exit status 0,
// no errors.
RunReport::Ending EndingOf(std::vector<DocumentKind> kinds) {
  RunReport::Ending ending;
  ending.kinds = std::move(kinds);
  return ending;
}

// Writes the report's JSON; it must read as JSON and be exactly what
// nlohmann's dump with an indent of two makes of it.
ordered_json Written(const RunReport& report, const RunReport::Ending& ending) {
  std::ostringstream out;
  EXPECT_TRUE(report.WriteJson(ending, out).ok());
  // The false turns exceptions off: text that is not JSON gives a discarded value, which the next
  // check reports together with the text.
  const ordered_json parsed = ordered_json::parse(out.str(), nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << out.str();
  // Parsing keeps the order of the keys, so a second dump gives the same bytes only when indent
  // and escapes match as well.
  EXPECT_EQ(parsed.dump(2), out.str());
  return parsed;
}

// The documents come out the same whether they waited in memory or in the
// file, with rows marked failed in the document in hand and in one already
// final.
TEST(RunReport, ARunListsEachDocumentWithItsRowsWhereverTheyWaited) {
  for (const size_t memoryLimit : {size_t{1}, RecordSpool::kDefaultMemoryLimit}) {
    SCOPED_TRACE(memoryLimit);
    RunReport report(RunMode::kRun, false, memoryLimit);
    report.RowAdded({"Inv", "1", "KIT-1", "Kit one"});
    report.RowAdded({"Inv", "1", "KIT-2", "Kit two"});
    // No RowMarkedFailed call names this row, yet its document is expected as failed: the row
    // itself has to tell.
    report.RowAdded({"Crd", "2", "", "ERROR - Not read"});
    report.RowAdded({"Inv", "3", "KIT-3", "Kit three"});
    // Rows count from 0, so 3 is KIT-3, whose document is still in hand.
    report.RowMarkedFailed(3, "ERROR - Invoice Update Failed");
    // Number 3 again, but another type, so this begins a new document. The quote and the line feed
    // need escapes in the JSON.
    report.RowAdded({"SO", "3", "KIT-\"4\"", "Kit\nfour"});
    report.RowMarkedFailed(0, "ERROR - Late");
    report.NotFound(kPurchaseOrderKind, 3);
    // These values are passed on, not worked out from the rows: changed stays 2 although five
    // documents are listed.
    RunReport::Ending ending{{kInvoiceKind, kSalesOrderKind, kPurchaseOrderKind},
                             3,
                             2,
                             true,
                             "2 Documents Exploded (stopped)",
                             130,
                             {"Stopped"}};
    // Document numbers come in as text and go out as JSON numbers; each error text becomes an
    // object with a message.
    const ordered_json expected = ordered_json::parse(R"json({
      "mode": "run", "unexplode": false, "stored": true, "kinds": ["Inv", "SO", "PO"],
      "number": 3,
      "documents": [
        {"type": "Inv", "number": 1, "verdict": "failed",
         "rows": [{"code": "KIT-1", "description": "Kit one"},
                  {"code": "KIT-2", "description": "ERROR - Late"}]},
        {"type": "Crd", "number": 2, "verdict": "failed",
         "rows": [{"code": "", "description": "ERROR - Not read"}]},
        {"type": "Inv", "number": 3, "verdict": "failed",
         "rows": [{"code": "KIT-3", "description": "ERROR - Invoice Update Failed"}]},
        {"type": "SO", "number": 3, "verdict": "rewritten",
         "rows": [{"code": "KIT-\"4\"", "description": "Kit\nfour"}]},
        {"type": "PO", "number": 3, "verdict": "not_found", "rows": []}
      ],
      "changed": 2, "stopped": true, "summary": "2 Documents Exploded (stopped)",
      "exit_status": 130, "errors": [{"message": "Stopped"}]})json");
    EXPECT_EQ(Written(report, ending), expected);
  }
}

// A check and a preview keep what they found with their document; an
// invoice's preview, which knows only the kind, joins its credit note.
TEST(RunReport, ChecksAndPreviewsStayWithTheirDocuments) {
  for (const size_t memoryLimit : {size_t{1}, RecordSpool::kDefaultMemoryLimit}) {
    SCOPED_TRACE(memoryLimit);
    RunReport check(RunMode::kCheck, false, memoryLimit);
    check.Checked({"Inv", "5", true, true, {{2, "^^C", "PLANK", "8", ".. 8 x PLANK"}}});
    check.Checked({"SO", "6", false, false, {}});
    const ordered_json checked = Written(check, EndingOf({kInvoiceKind, kSalesOrderKind}));
    // ASSERT, because indexing a const array past its end is undefined in nlohmann's library.
    ASSERT_EQ(checked["documents"].size(), 2u);
    EXPECT_EQ(checked["documents"][0]["verdict"], "rewrite_needed");
    EXPECT_EQ(checked["documents"][0]["old_explosion"], true);
    EXPECT_EQ(checked["documents"][0]["entries"][0],
              ordered_json::parse(R"({"line": 2, "marker": "^^C", "stock_code": "PLANK",
                                      "quantity": 8, "text": ".. 8 x PLANK"})"));
    EXPECT_EQ(checked["documents"][1]["verdict"], "unchanged");
    // A run without --number still writes the key, as null.
    EXPECT_EQ(checked["number"], nullptr);

    RunReport preview(RunMode::kPreview, true, memoryLimit);
    preview.RowAdded({"Crd", "7", "KIT-1", "Kit one"});
    preview.Previewed({kInvoiceKind, "7", {{"KIT-1", "1", "", "Kit one", "5", "5"}}, {}});
    // No row came for number 8, so the preview alone must begin its document.
    preview.Previewed({kInvoiceKind, "8", {}, {{"M", "0", "^^T1", "Parts", "", ""}}});
    const ordered_json previewed = Written(preview, EndingOf({kInvoiceKind}));
    ASSERT_EQ(previewed["documents"].size(), 2u) << previewed.dump(2);
    EXPECT_EQ(previewed["unexplode"], true);
    EXPECT_EQ(previewed["documents"][0]["type"], "Crd");
    EXPECT_EQ(previewed["documents"][0]["verdict"], "rewrite_needed");
    EXPECT_EQ(previewed["documents"][0]["stored_lines"][0]["unit_price"], 5);
    // The amount was given as empty text and must come out as the number 0.
    EXPECT_EQ(previewed["documents"][1]["new_lines"][0]["net_amount"], 0);
  }
}

TEST(RunReport, ARunWithoutDocumentsListsNone) {
  const RunReport report(RunMode::kRun, false);
  // A missing key would read as null here, which does not equal an empty array.
  EXPECT_EQ(Written(report, {})["documents"], ordered_json::array());
}

}  // namespace
}  // namespace kitspan
