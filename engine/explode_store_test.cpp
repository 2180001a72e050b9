// Journalled runs over each way a library stores documents: where Updates
// wait for the commit (the stand-in), each document is stored as it is
// rebuilt and its entry reaches the disk before the commit; where each Update
// stores its document at once (the installed library), rebuilt documents
// wait in groups for one journal flush and are stored after it. Over either,
// a stop, a journal that cannot reach the disk and a run cut short each leave
// the company so that Unexplode gives back exactly what was there before.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "engine/explode.h"
#include "engine/journal_reader.h"
#include "engine/journal_recorder.h"
#include "engine/testing/faulty_journal_file.h"
#include "engine/testing/immediate_store.h"
#include "engine/testing/recording_run_host.h"
#include "engine/testing/stand_in_fixture.h"
#include "engine/testing/test_company.h"
#include "lib/file.h"
#include "lib/fixed_clock.h"
#include "settings/presets.h"

namespace kitspan {
namespace {

using namespace test_company;

std::chrono::system_clock::time_point MovingNow() {
  static int reads = 0;
  return std::chrono::sys_days(std::chrono::year(2026) / 12 / 18) +
         std::chrono::milliseconds(++reads);
}

// `count` invoices of one kit each, every one of them recent.
json ManyKits(int count) {
  std::vector<json> invoices;
  for (int number = 1; number <= count; ++number) {
    invoices.push_back(
        Invoice(number, {Line("KIT", "Kit", number % 3 + 1, "JOB-1"), Line("PART-A", "Plain", 1)}));
  }
  return KitCompany(invoices);
}

// The library a test runs over.
enum class Library { kUpdatesWaitForCommit, kEachUpdateStores };

class ExplodeStoreTest : public testing::TestWithParam<Library> {
 protected:
  // Enough invoices for two groups of documents, the second one cut short:
  // one commit of 64 and the rest where Updates wait for the commit; the
  // first document alone (its stored form read back) and one flush of the
  // rest where each Update stores.
  static int Invoices() { return GetParam() == Library::kUpdatesWaitForCommit ? 100 : 45; }

  ExplodeStoreTest() : company_(ManyKits(Invoices())), original_(company_.Export()["invoices"]) {
    if (GetParam() == Library::kEachUpdateStores) {
      auto atOnce = std::make_unique<ImmediateStoreConnection>(company_.path());
      atOnce_ = atOnce.get();
      connection_ = std::move(atOnce);
    } else {
      connection_ = std::make_unique<StandInConnection>(company_.path());
    }
    settings_ = PresetSettings();
    settings_.SetEntry(PerKind(setting::kPostComponents, 0), "Y");
    journal_.dataPath = company_.path();
    journal_.user = "MANAGER";
    journal_.now = &MovingNow;
  }

  RunOutcome Run(bool unexplode, int stopAfterEvents = 0) {
    RecordingRunHost host;
    host.stopAfterEvents = stopAfterEvents;
    EngineServices services{host, settings_, *connection_, {}, false, &journal_};
    RunInputs inputs = ReadRunInputs(host, FixedClock(kTestToday));
    inputs.unexplode = unexplode;
    const RunOutcome outcome =
        ExplodeDocuments(services, ExplodeCall{kInvoiceKind, true, inputs, 0, std::nullopt});
    rows_ = host.rows;
    shown_ = host.ui.shown();
    return outcome;
  }

  int RowsSaying(const std::string& text) const {
    return static_cast<int>(std::count_if(
        rows_.begin(), rows_.end(), [&](const ResultRow& row) { return row.description == text; }));
  }

  // How many invoices differ from the company's first.
  int ChangedInvoices() const {
    const json now = company_.Export()["invoices"];
    int changed = 0;
    for (size_t d = 0; d < original_.size(); ++d) changed += now[d] != original_[d];
    return changed;
  }

  // Where each Update stores its document, how many did: the run's count of
  // exploded documents, and those the company holds changed.
  void ExpectUpdates(int stored) const {
    if (atOnce_) {
      EXPECT_EQ(atOnce_->updates, stored);
    }
    EXPECT_EQ(ChangedInvoices(), stored);
  }

  StandInCompany company_;
  const json original_;
  std::unique_ptr<EngineConnection> connection_;
  ImmediateStoreConnection* atOnce_ = nullptr;  // connection_, over the installed library's way
  SettingsTable settings_;
  JournalSettings journal_;
  std::vector<ResultRow> rows_;
  std::vector<Message> shown_;
};

TEST_P(ExplodeStoreTest, AJournalledRunStoresEveryDocument) {
  ASSERT_TRUE(connection_->OpenSageConnection());
  EXPECT_EQ(connection_->Workspace().UpdatesWaitForCommit(),
            GetParam() == Library::kUpdatesWaitForCommit);
  connection_->CloseSageConnection();
  const RunOutcome outcome = Run(false);
  EXPECT_EQ(outcome.end, RunEnd::kCompleted);
  EXPECT_EQ(outcome.exploded, Invoices());
  ExpectUpdates(Invoices());
  ASSERT_EQ(ListJournalRuns(JournalFolder(company_.path())).size(), 1u);
  EXPECT_EQ(ListJournalRuns(JournalFolder(company_.path()))[0].documents,
            static_cast<size_t>(Invoices()));
}

// A stop ends the call after the document in hand; what was rebuilt is
// stored after its entries, and Unexplode then gives everything back.
TEST_P(ExplodeStoreTest, AStoppedRunStoresWhatItRebuiltAndUnexplodesExactly) {
  const json original = original_;
  const RunOutcome stopped = Run(false, 2);  // the second call is at the twentieth document
  EXPECT_EQ(stopped.end, RunEnd::kStopped);
  EXPECT_EQ(stopped.examined, 20);
  EXPECT_EQ(stopped.exploded, 20);
  ExpectUpdates(20);
  const json after = company_.Export()["invoices"];
  EXPECT_NE(after[19], original[19]);
  EXPECT_EQ(after[20], original[20]);
  ASSERT_EQ(ListJournalRuns(JournalFolder(company_.path())).size(), 1u);
  EXPECT_EQ(ListJournalRuns(JournalFolder(company_.path()))[0].documents, 20u);

  EXPECT_EQ(Run(true).exploded, 20);
  EXPECT_EQ(company_.Export()["invoices"], original);
}

// Entries that cannot reach the disk: none of the documents waiting for them
// is stored, each says so, and the run stops. First when the journal's
// first entry cannot be flushed, then when a group of entries waiting for
// one flush cannot.
TEST_P(ExplodeStoreTest, AJournalThatCannotBeFlushedStoresNothing) {
  const json before = company_.Export();
  journal_.openFile = &OpenFaultyJournalFile;
  TheJournalFileFaults() = {};
  TheJournalFileFaults().flushesThatWork = 0;
  const RunOutcome outcome = Run(false);
  EXPECT_EQ(outcome.end, RunEnd::kFailed);
  EXPECT_EQ(outcome.exploded, 0);
  ExpectUpdates(0);
  EXPECT_GE(outcome.saveFailures, 1);
  EXPECT_EQ(RowsSaying("ERROR - Not changed: the journal could not be written"),
            outcome.saveFailures);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].text.find(GetParam() == Library::kEachUpdateStores
                                    ? "because its journal entry could not be written: "
                                    : "could not be written, so those documents are as they were"),
            std::string::npos)
      << shown_[0].text;
  EXPECT_EQ(company_.Export(), before);
}

TEST_P(ExplodeStoreTest, AGroupOfEntriesThatCannotBeFlushedStoresNoneOfItsDocuments) {
  const json original = original_;
  journal_.openFile = &OpenFaultyJournalFile;
  TheJournalFileFaults() = {};
  TheJournalFileFaults().flushesThatWork = 1;  // the first flush reaches the disk, the next not
  const RunOutcome outcome = Run(false);
  EXPECT_EQ(outcome.end, RunEnd::kFailed);
  ExpectUpdates(outcome.exploded);
  // Where each Update stores, the first document is stored alone and the
  // rest wait for the flush that fails; where Updates wait, the documents of
  // the first commit are stored, and those of the next are not.
  if (GetParam() == Library::kEachUpdateStores) {
    EXPECT_LE(outcome.exploded, 1);
    EXPECT_EQ(outcome.exploded + outcome.saveFailures, Invoices());
  } else {
    EXPECT_GT(outcome.exploded, 0);
    EXPECT_LE(outcome.exploded + outcome.saveFailures, Invoices());
  }
  EXPECT_EQ(RowsSaying("ERROR - Not changed: the journal could not be written"),
            outcome.saveFailures);
  ASSERT_EQ(shown_.size(), 1u);
  const json after = company_.Export()["invoices"];
  for (size_t d = static_cast<size_t>(outcome.exploded); d < original.size(); ++d) {
    EXPECT_EQ(after[d], original[d]) << "invoice " << d + 1;
  }
  // What was stored has its entry: Unexplode gives everything back.
  journal_.openFile = &AppendOnlyFile::Open;
  EXPECT_EQ(Run(true).exploded, outcome.exploded);
  EXPECT_EQ(company_.Export()["invoices"], original);
}

// A run cut short while it wrote an entry: the entries before the torn one
// are whole, and Unexplode puts back what they recorded.
TEST_P(ExplodeStoreTest, ARunKilledWhileWritingAnEntryStillUnexplodesExactly) {
  const json original = original_;
  ASSERT_EQ(Run(false).exploded, Invoices());
  const std::vector<JournalRunSummary> runs = ListJournalRuns(JournalFolder(company_.path()));
  ASSERT_EQ(runs.size(), 1u);
  std::ofstream(runs[0].file, std::ios::app | std::ios::binary) << "{\"doc\":\"46\",\"after\":\"0";
  EXPECT_EQ(Run(true).exploded, Invoices());
  EXPECT_EQ(company_.Export()["invoices"], original);
}

INSTANTIATE_TEST_SUITE_P(ByLibrary, ExplodeStoreTest,
                         testing::Values(Library::kUpdatesWaitForCommit,
                                         Library::kEachUpdateStores),
                         [](const testing::TestParamInfo<Library>& info) {
                           return info.param == Library::kEachUpdateStores
                                      ? "EachUpdateStoresAtOnce"
                                      : "UpdatesWaitForCommit";
                         });

}  // namespace
}  // namespace kitspan
