// The document store's contract over each way a library stores documents
// (Updates that wait for the commit, as the stand-in's; Updates that store
// at once, as the installed library's), with a journal and faults of the
// library: what the store tells of each document is what the company holds,
// and no document is in the company before its entry is on the disk.
#include "engine/document_store.h"

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <optional>
#include <set>

#include "engine/journal_reader.h"
#include "engine/testing/faulty_journal_file.h"
#include "engine/testing/faulty_sdo.h"
#include "engine/testing/immediate_store.h"
#include "engine/testing/stand_in_fixture.h"
#include "engine/testing/test_company.h"
#include "lib/file.h"
#include "sage/local/local_sdo.h"

namespace kitspan {
namespace {

using namespace test_company;

// The library a test runs over.
enum class Library { kUpdatesWaitForCommit, kEachUpdateStores };

std::chrono::system_clock::time_point MovingNow() {
  static int reads = 0;
  return std::chrono::sys_days(std::chrono::year(2026) / 12 / 18) +
         std::chrono::milliseconds(++reads);
}

// What the store told of each document, by number.
struct Told final : StoreOutcomes {
  void Stored(const RebuiltDocument& document, int) override {
    stored.push_back(std::stoi(document.number));
  }
  void Refused(const RebuiltDocument& document, int&) override {
    refused.push_back(std::stoi(document.number));
  }
  void NotJournalled(const RebuiltDocument& document, int) override {
    notJournalled.push_back(std::stoi(document.number));
  }
  std::vector<int> stored, refused, notJournalled;
};

constexpr int kInvoices = 8;

class DocumentStoreTest : public testing::TestWithParam<Library> {
 protected:
  DocumentStoreTest() {
    NewCompany();
    TheJournalFileFaults() = {};
    journal_.user = "MANAGER";
    journal_.now = &MovingNow;
    journal_.openFile = &OpenFaultyJournalFile;
  }

  // A company of kInvoices invoices of one line each, and nothing told yet.
  void NewCompany() {
    std::vector<json> invoices;
    for (int number = 1; number <= kInvoices; ++number)
      invoices.push_back(Invoice(number, {Line("WIDGET", "Widget", number)}));
    company_ = std::make_unique<StandInCompany>(KitCompany(invoices));
    original_ = company_->Export()["invoices"];
    journal_.dataPath = company_->path();
    told_ = {};
    notStored_.clear();
    stopped_ = false;
    raised_ = 0;
  }

  // Connects to the company through the fault wrapper, and over the
  // installed library's way of storing when the test runs over it.
  SdoWorkspace& Open() {
    std::unique_ptr<SdoEngine> engine = std::make_unique<FaultySdoEngine>(CreateLocalSdoEngine(), faults_);
    if (GetParam() == Library::kEachUpdateStores)
      engine = std::make_unique<ImmediateStoreEngine>(std::move(engine), atOnceUpdates_);
    engine_ = std::move(engine);
    SdoWorkspace& workspace = engine_->Workspace("MainSpace");
    EXPECT_TRUE(workspace.Connect(company_->path(), "MANAGER", "secret"));
    recorder_.emplace(journal_, "Inv", kExplodeMode);
    store_ = MakeDocumentStore(workspace, kInvoiceKind, &*recorder_);
    return workspace;
  }

  // Invoice `number` rebuilt with a line text of its own, its journal copy
  // made in the store's room as the rebuild makes it. The first one stored
  // is marked as holding made lines, so that where each Update stores, the
  // store reads it back, finds it stored as given and holds the rest.
  RebuiltForm Rebuilt(SdoWorkspace& workspace, int number) {
    std::unique_ptr<SdoObject> header = workspace.CreateObject(kInvoiceKind.headerObject);
    header->SetField(kInvoiceKind.numberField, int32_t{number});
    EXPECT_TRUE(header->Find(false));
    std::unique_ptr<SdoObject> lines = header->Link();
    const DocumentForm& before = read_.emplace_back(ReadDocumentForm(*header, *lines));
    DocumentForm after = before;
    after.lines[0].text = "Stored by the store " + std::to_string(number);
    RecordedPosting made =
        MakeRecordedPosting(workspace, kInvoiceKind, after, kNewestFingerprintForm);
    JournalScratch* room = store_->JournalRoom();
    EXPECT_NE(room, nullptr);
    room->before.Clear();
    for (const Variant& value : before.header) room->before.HeaderValue(value);
    for (const DocumentForm::Line& line : before.lines) {
      room->before.BeginLine();
      for (const Variant& value : line.fields) room->before.LineValue(value);
      room->before.EndLine(line.text);
    }
    RebuiltForm rebuilt{std::move(made.posting), RebuiltDocument{"Inv", std::to_string(number)},
                        -1, number == 1, std::nullopt};
    rebuilt.journal = JournalCopyOfDocument{&before.headerFields, &before.lineFields,
                                            &room->before, made.afterFingerprint};
    return rebuilt;
  }

  // As a run hands documents to its store: each stored, what is due flushed
  // and, after `commitAfter` of them, committed; an error from the library
  // within one document or one flush is that document's, and the rest go
  // on; a journal that cannot be written ends it. Then what is held is
  // flushed and committed. Returns the documents committed.
  std::set<int> Run(const std::vector<int>& numbers, size_t commitAfter = 3) {
    SdoWorkspace& workspace = Open();
    const auto flush = [&] {
      try {
        const Status flushed = store_->Flush(told_);
        if (!flushed.ok()) stopped_ = true;
      } catch (const SdoError&) {
        ++raised_;
      }
    };
    const auto commit = [&] {
      const CommitResult committed = store_->Commit();
      if (committed.kind != CommitResult::kCommitted) stopped_ = true;
      for (const DocumentRow& each : committed.notStored) notStored_.insert(std::stoi(each.number));
    };
    size_t handed = 0;
    for (const int number : numbers) {
      if (stopped_) break;
      RebuiltForm rebuilt = Rebuilt(workspace, number);
      try {
        if (!store_->Store(rebuilt, told_).ok()) stopped_ = true;
      } catch (const SdoError&) {
        ++raised_;
      }
      if (store_->FlushDue()) flush();
      if (++handed % commitAfter == 0) {
        flush();
        commit();
      }
    }
    flush();
    commit();
    std::set<int> committed(told_.stored.begin(), told_.stored.end());
    for (const int each : notStored_) committed.erase(each);
    store_.reset();
    recorder_.reset();
    engine_.reset();
    return committed;
  }

  // The invoices the company holds changed.
  std::set<int> Changed() const {
    const json now = company_->Export()["invoices"];
    std::set<int> changed;
    for (size_t d = 0; d < original_.size(); ++d) {
      if (now[d] != original_[d]) changed.insert(static_cast<int>(d) + 1);
    }
    return changed;
  }

  // The invoices whose entries are whole in the run's journal file.
  std::set<int> Journalled() const {
    std::set<int> journalled;
    for (const JournalRunSummary& run : ListJournalRuns(JournalFolder(company_->path()))) {
      (void)ForEachJournalEntry(
          run.state.file, [](const JournalRunHeader&) {},
          [&](JournalEntry& entry) {
            journalled.insert(std::stoi(entry.number));
            return true;
          });
    }
    return journalled;
  }

  void ExpectNothingStoredBeforeItsEntry() const {
    for (const int each : Changed()) EXPECT_TRUE(Journalled().count(each)) << each;
  }

  std::unique_ptr<StandInCompany> company_;
  json original_;
  SdoFaults faults_;
  int atOnceUpdates_ = 0;
  JournalSettings journal_;
  std::unique_ptr<SdoEngine> engine_;
  std::optional<JournalRecorder> recorder_;
  std::unique_ptr<DocumentStore> store_;
  std::deque<DocumentForm> read_;  // the forms the journal copies name
  Told told_;
  std::set<int> notStored_;
  int raised_ = 0;
  bool stopped_ = false;
};

const std::vector<int> kAll = {1, 2, 3, 4, 5, 6, 7, 8};

TEST_P(DocumentStoreTest, WhatIsToldStoredAndCommittedIsWhatTheCompanyHolds) {
  const std::set<int> committed = Run(kAll);
  EXPECT_EQ(committed, std::set<int>(kAll.begin(), kAll.end()));
  EXPECT_EQ(told_.stored, kAll);  // in the order handed over
  EXPECT_TRUE(told_.refused.empty());
  EXPECT_EQ(Changed(), committed);
  ExpectNothingStoredBeforeItsEntry();
}

// Where each Update stores, documents wait in the store, their entries
// written, until one flush of the journal serves them all; where Updates
// wait for the commit, each is stored as it comes and none is in the company
// before the commit.
TEST_P(DocumentStoreTest, DocumentsAreHeldUntilTheJournalsDiskOrTheCommit) {
  SdoWorkspace& workspace = Open();
  for (int number = 1; number <= 4; ++number) {
    RebuiltForm rebuilt = Rebuilt(workspace, number);
    ASSERT_TRUE(store_->Store(rebuilt, told_).ok());
  }
  const bool eachStores = GetParam() == Library::kEachUpdateStores;
  // The first one read back, stored as given: the rest are held.
  EXPECT_EQ(store_->Held(), eachStores ? 3u : 0u);
  EXPECT_EQ(told_.stored, (eachStores ? std::vector<int>{1} : std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(Changed(), eachStores ? std::set<int>{1} : std::set<int>{});
  ExpectNothingStoredBeforeItsEntry();
  EXPECT_FALSE(store_->CommitDue());
  ASSERT_TRUE(store_->Flush(told_).ok());
  EXPECT_EQ(store_->Held(), 0u);
  EXPECT_EQ(told_.stored, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(store_->Commit().kind, CommitResult::kCommitted);
  EXPECT_EQ(Changed(), (std::set<int>{1, 2, 3, 4}));
}

TEST_P(DocumentStoreTest, ACommitIsDueAfterEnoughDocumentsAndLetsGoOfThem) {
  SdoWorkspace& workspace = Open();
  // The same invoice over and over: the count is of Updates, not documents.
  for (size_t stored = 0; stored < kDocumentsPerCommit; ++stored) {
    EXPECT_FALSE(store_->CommitDue()) << stored;
    RebuiltForm rebuilt = Rebuilt(workspace, 2);
    ASSERT_TRUE(store_->Store(rebuilt, told_).ok());
    ASSERT_TRUE(store_->Flush(told_).ok());
  }
  EXPECT_TRUE(store_->CommitDue());
  EXPECT_EQ(store_->Commit().kind, CommitResult::kCommitted);
  EXPECT_FALSE(store_->CommitDue());
}

// A refused document is told as refused, never as stored, and stays as it
// was; the others go on. The fourth Update: where each Update stores, the
// first document is stored alone and the second to fourth held.
TEST_P(DocumentStoreTest, ARefusedDocumentIsToldAndLeftAsItWas) {
  faults_.failedUpdate = 4;
  const std::set<int> committed = Run(kAll);
  EXPECT_EQ(told_.refused, std::vector<int>{4});
  EXPECT_EQ(std::count(told_.stored.begin(), told_.stored.end(), 4), 0);
  EXPECT_EQ(committed, (std::set<int>{1, 2, 3, 5, 6, 7, 8}));
  EXPECT_EQ(Changed(), committed);
}

// An error from the library within one document's Update (among a flush's,
// where each Update stores) is that document's: it is let go, unstored, and
// the documents after it are stored once each.
TEST_P(DocumentStoreTest, TheDocumentAnErrorHitIsLetGoAndTheRestStoredOnce) {
  faults_.raisingUpdate = 3;
  const std::set<int> committed = Run(kAll, 4);
  EXPECT_EQ(raised_, 1);
  EXPECT_EQ(committed, (std::set<int>{1, 2, 4, 5, 6, 7, 8}));
  EXPECT_EQ(faults_.updates, kInvoices);  // none tried again
  EXPECT_EQ(std::count(told_.stored.begin(), told_.stored.end(), 3), 0);
  EXPECT_EQ(Changed(), committed);
}

// The journal's disk failing stores nothing whose entry is not on it, and
// every document handed over is told stored, not journalled, or not
// committed.
TEST_P(DocumentStoreTest, AJournalThatCannotReachTheDiskStoresNothingAfterIt) {
  for (const int flushes : {0, 1, 2}) {
    SCOPED_TRACE(flushes);
    NewCompany();
    TheJournalFileFaults().flushesThatWork = flushes;
    const std::set<int> committed = Run(kAll);
    EXPECT_TRUE(stopped_);
    EXPECT_EQ(Changed(), committed);
    ExpectNothingStoredBeforeItsEntry();
    EXPECT_LT(committed.size(), kAll.size());
    for (const int each : told_.notJournalled) EXPECT_EQ(committed.count(each), 0u);
  }
}

// A run stopped between documents: what it handed over is stored and
// committed, what it did not is as it was.
TEST_P(DocumentStoreTest, AStopStoresWhatWasHandedOverAndNothingElse) {
  const std::set<int> committed = Run({1, 2, 3, 4, 5}, 2);
  EXPECT_EQ(committed, (std::set<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Changed(), committed);
  ExpectNothingStoredBeforeItsEntry();
}

#ifndef _WIN32
// The process killed while it writes the entries of a group of documents
// to the journal's file, after its first group was stored: the documents
// stored before are in the company with their entries, those of the group
// are as they were, and the file shows a run that did not end.
TEST_P(DocumentStoreTest, AKillInTheMiddleOfAnEntryLeavesNoDocumentWithoutOne) {
  // The file is made whole with the first group's entries; the next group
  // goes to it in one write, which the kill cuts.
  EXPECT_EXIT(
      {
        TheJournalFileFaults().writesBeforeKill = 1;
        Run(kAll);
      },
      testing::KilledBySignal(SIGKILL), "");
  // The first group: the first document alone where each Update stores (read
  // back), the first commit's three where Updates wait for it.
  const bool eachStores = GetParam() == Library::kEachUpdateStores;
  EXPECT_EQ(Changed(), (eachStores ? std::set<int>{1} : std::set<int>{1, 2, 3}));
  ExpectNothingStoredBeforeItsEntry();
  const std::vector<JournalRunSummary> runs = ListJournalRuns(JournalFolder(company_->path()));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(runs[0].state.ended);
}
#endif

INSTANTIATE_TEST_SUITE_P(Libraries, DocumentStoreTest,
                         testing::Values(Library::kUpdatesWaitForCommit,
                                         Library::kEachUpdateStores),
                         [](const testing::TestParamInfo<Library>& info) {
                           return info.param == Library::kUpdatesWaitForCommit
                                      ? "UpdatesWaitForCommit"
                                      : "EachUpdateStores";
                         });

}  // namespace
}  // namespace kitspan
