// Whole scans through Sage Data Objects that fail on purpose: a failure
// within one document lands in that document's row and the scan goes on; a
// failed Connect still ends the call.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/explode.h"
#include "engine/testing/explode_call.h"
#include "engine/testing/faulty_sdo.h"
#include "engine/testing/recording_run_host.h"
#include "engine/testing/stand_in_fixture.h"
#include "engine/testing/test_company.h"
#include "lib/fixed_clock.h"
#include "settings/presets.h"

namespace kitspan {
namespace {

using namespace test_company;

class ExplodeFaultTest : public testing::Test {
 protected:
  ExplodeFaultTest()
      : company_(
            KitCompany({Invoice(1, {Line("KIT", "Kit", 1)}), Invoice(2, {Line("KIT", "Kit", 1)}),
                        Invoice(3, {Line("KIT", "Kit", 1)})})),
        connection_(company_.path(), faults_) {
    settings_ = PresetSettings();
    settings_.SetEntry(PerKind(setting::kShowSubAssembly, 0), "N");
    settings_.SetEntry(setting::kTitleLineOne, "Components:");
    settings_.SetEntry(setting::kTitleLineTwo, "");
  }

  RunOutcome Explode(const JournalSettings* journal = nullptr) {
    EngineServices services{host_,
                            settings_,
                            connection_,
                            [this] {
                              ++saves_;
                              return Status::Ok();
                            },
                            false,
                            journal};
    return ExplodeDocuments(services,
                            CallAsRequested(host_, FixedClock(kTestToday), kInvoiceKind, true));
  }

  // Every invoice's lines, as stored.
  std::vector<json> AllLines() const {
    std::vector<json> lines;
    for (int number = 1; number <= 3; ++number) lines.push_back(company_.Lines("invoices", number));
    return lines;
  }

  StandInCompany company_;
  SdoFaults faults_;
  FaultyStandInConnection connection_;
  SettingsTable settings_;
  RecordingRunHost host_;
  int saves_ = 0;
};

// Each document writes JOB_REFERENCE four times: its kit line and the
// three lines of the kit's components.
TEST_F(ExplodeFaultTest, AFieldWriteRefusedInARebuildLandsInThatDocumentsRow) {
  faults_.refusedObject = "InvoicePost";
  faults_.refusedField = "JOB_REFERENCE";
  faults_.refusedOccurrence = 7;  // the second component line of invoice 2
  const std::vector<json> before = AllLines();
  Explode();
  EXPECT_EQ(faults_.writesOfRefusedField, 12 - 1);  // invoice 2 stopped at its refused write
  EXPECT_EQ(host_.rows, (std::vector<ResultRow>{
                            {"Inv", "1", "KIT", "Kit"},
                            {"Inv", "2", "KIT", "ERROR - The value for JOB_REFERENCE was refused"},
                            {"Inv", "3", "KIT", "Kit"}}));
  const std::vector<json> after = AllLines();
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[0].size(), 4u);
  EXPECT_EQ(after[2], after[0]);
  EXPECT_TRUE(host_.ui.shown().empty());
  EXPECT_EQ(saves_, 1);
}

TEST_F(ExplodeFaultTest, AnUpdateThatReturnsFalseIsReportedAndTheScanGoesOn) {
  faults_.failedUpdate = 2;
  const std::vector<json> before = AllLines();
  Explode();
  EXPECT_EQ(faults_.updates, 3);
  EXPECT_EQ(host_.rows, (std::vector<ResultRow>{{"Inv", "1", "KIT", "Kit"},
                                                {"Inv", "2", "KIT", "ERROR - Order Update Failed"},
                                                {"Inv", "3", "KIT", "Kit"}}));
  const std::vector<json> after = AllLines();
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2], after[0]);
  EXPECT_EQ(after[0].size(), 4u);
}

// The row says the save failed; why, in the library's words and naming the
// document, goes to the host once.
TEST_F(ExplodeFaultTest, ARefusedUpdateTellsTheHostWhyNamingTheDocument) {
  const struct {
    const char* said;
    const char* told;
  } cases[] = {
      {"Invoice 2 was changed by another user after it was read",
       "Invoice 2 was changed by another user after it was read"},
      {"The record is in use by another user",
       "Invoice 2 was not saved: The record is in use by another user"},
      {"Invoice 20 is in use", "Invoice 2 was not saved: Invoice 20 is in use"},
      {"", "Invoice 2 was not saved; Sage gave no reason"},
  };
  // Invoice 2 is refused each time; the others are stored by the first run.
  int update = 2;
  for (const auto& c : cases) {
    faults_.updates = 0;
    faults_.failedUpdate = update;
    faults_.failedUpdateReason = c.said;
    host_.rows.clear();
    host_.notSaved.clear();
    Explode();
    update = 1;
    const auto row = std::find_if(host_.rows.begin(), host_.rows.end(),
                                  [](const ResultRow& r) { return r.number == "2"; });
    ASSERT_NE(row, host_.rows.end());
    EXPECT_EQ(*row, (ResultRow{"Inv", "2", "KIT", "ERROR - Order Update Failed"}));
    EXPECT_EQ(host_.notSaved, std::vector<std::string>{c.told}) << c.said;
  }
}

// Saved documents are stored once the run commits them; when that fails,
// none of them counts as exploded, the last row of each says so, and the
// run ends with the reason.
class LostCommitTest : public ExplodeFaultTest, public testing::WithParamInterface<bool> {};

// With the journal on as well: each document's entry is written, and the
// documents are still reported as not stored.
TEST_P(LostCommitTest, SavedDocumentsThatCannotBeCommittedAreReportedAsNotStored) {
  faults_.lostUpdates = true;
  const std::vector<json> before = AllLines();
  JournalSettings journal;
  journal.dataPath = company_.path();
  journal.user = "MANAGER";
  const RunOutcome outcome = Explode(GetParam() ? &journal : nullptr);
  // Each document once, its row telling what became of it.
  EXPECT_EQ(host_.rows,
            (std::vector<ResultRow>{{"Inv", "1", "KIT", "ERROR - Order Update Failed"},
                                    {"Inv", "2", "KIT", "ERROR - Order Update Failed"},
                                    {"Inv", "3", "KIT", "ERROR - Order Update Failed"}}));
  EXPECT_EQ(outcome.exploded, 0);
  EXPECT_EQ(outcome.saveFailures, 3);
  EXPECT_EQ(outcome.end, RunEnd::kFailed);
  ASSERT_EQ(host_.ui.shown().size(), 1u);
  const std::string& text = host_.ui.shown()[0].text;
  EXPECT_NE(text.find("3 Invoices, 1 to 3, could not be stored"), std::string::npos) << text;
  EXPECT_NE(text.find("the disk is full"), std::string::npos) << text;
  EXPECT_EQ(AllLines(), before);
}
INSTANTIATE_TEST_SUITE_P(JournalOffAndOn, LostCommitTest, testing::Bool());

TEST_F(ExplodeFaultTest, AConnectThatFailsEndsTheCallAndTouchesNothing) {
  faults_.refuseConnect = true;
  settings_.SetEntry(PerKind(setting::kRecordPointer, 0), "2");
  const std::vector<json> before = AllLines();
  Explode();
  EXPECT_EQ(connection_.opened, 0);  // the login was refused
  EXPECT_EQ(host_.busyChanges, (std::vector<bool>{true, false}));
  EXPECT_FALSE(host_.hourglass);
  EXPECT_TRUE(host_.rows.empty());
  EXPECT_EQ(host_.LastStatus(), "0 Documents Exploded");
  EXPECT_EQ(settings_.Entry(PerKind(setting::kRecordPointer, 0)), "2");
  EXPECT_EQ(saves_, 0);
  EXPECT_EQ(AllLines(), before);

  faults_.refuseConnect = false;  // the same connection opens again afterwards
  Explode();
  EXPECT_EQ(host_.rows.size(), 3u);
}

// A damaged index can leave the record set where it is while MoveNext says
// it moved: the scan stops with an error instead of going round for ever.
TEST_F(ExplodeFaultTest, AScanThatStandsStillStopsWithAnError) {
  faults_.stuckObject = "InvoiceRecord";
  const RunOutcome outcome = Explode();
  EXPECT_EQ(outcome.end, RunEnd::kFailed);
  EXPECT_NE(outcome.error.find("Invoice 1 twice in a row"), std::string::npos) << outcome.error;
  ASSERT_EQ(host_.ui.shown().size(), 1u);
  EXPECT_EQ(host_.rows.size(), 1u);  // invoice 1, once
}

}  // namespace
}  // namespace kitspan
