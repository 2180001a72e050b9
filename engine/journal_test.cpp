// The journal: what a run records of each document it rewrites, how the
// files read back, and what happens when the journal cannot be written.
#include "engine/journal.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/explode.h"
#include "engine/testing/recording_run_host.h"
#include "engine/testing/stand_in_fixture.h"
#include "engine/testing/test_company.h"
#include "lib/fixed_clock.h"
#include "lib/scratch_folder.h"
#include "settings/presets.h"

namespace kitspan {
namespace {

using namespace test_company;
namespace fs = std::filesystem;
using std::chrono::system_clock;

system_clock::time_point TestNow() {
  return std::chrono::sys_days(std::chrono::year(2026) / 12 / 18) + std::chrono::hours(21);
}

class JournalRunTest : public testing::Test {
 protected:
  JournalRunTest()
      : company_(KitCompany({Invoice(1, {Line("KIT", "Kit", 2, "JOB-0289")}),
                             Invoice(2, {Line("PART-A", "Plain", 1)}),
                             Invoice(3, {Line("KIT", "Kit", 1), Line("PART-B", "B", 4)})})),
        connection_(company_.path()) {
    settings_ = PresetSettings();
    settings_.SetEntry(PerKind(setting::kPostComponents, 0), "Y");
    journal_.dataPath = company_.path();
    journal_.user = "MANAGER";
    journal_.now = &TestNow;
  }

  RunOutcome Explode(bool unexplode = false) {
    EngineServices services{host_, settings_, connection_, {}, false, &journal_};
    RunInputs inputs = ReadRunInputs(host_, FixedClock(kTestToday));
    inputs.unexplode = unexplode;
    return ExplodeDocuments(services, ExplodeCall{kInvoiceKind, true, inputs, 0});
  }

  fs::path Folder() const { return JournalFolder(company_.path()); }

  // The stored document as the journal reads documents.
  DocumentForm Stored(int number) {
    EXPECT_TRUE(connection_.OpenSageConnection());
    std::unique_ptr<SdoObject> header = connection_.Workspace().CreateObject("InvoiceRecord");
    header->SetField("INVOICE_NUMBER", number);
    EXPECT_TRUE(header->Find(false));
    std::unique_ptr<SdoObject> lines = header->Link();
    DocumentForm form = ReadDocumentForm(*header, *lines);
    lines.reset();
    header.reset();
    connection_.CloseSageConnection();
    return form;
  }

  StandInCompany company_;
  StandInConnection connection_;
  SettingsTable settings_;
  RecordingRunHost host_;
  JournalSettings journal_;
};

// Each rewritten document has an entry holding the form it had, and the
// fingerprint of the form the run stored; documents left alone have none.
TEST_F(JournalRunTest, ARunRecordsEachRewrittenDocumentAsItWasRead) {
  const DocumentForm first = Stored(1);
  const DocumentForm third = Stored(3);
  EXPECT_EQ(Explode().exploded, 2);

  const std::vector<JournalRunSummary> runs = ListJournalRuns(Folder());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].header.when, "2026-12-18T21:00:00Z");
  EXPECT_EQ(runs[0].header.user, "MANAGER");
  EXPECT_EQ(runs[0].header.kind, "Inv");
  EXPECT_EQ(runs[0].header.mode, "explode");
  EXPECT_EQ(runs[0].documents, 2u);

  const Result<JournalRun> run = ReadJournalRun(runs[0].file);
  ASSERT_TRUE(run.ok()) << run.message();
  EXPECT_FALSE(run->torn);
  ASSERT_EQ(run->entries.size(), 2u);
  EXPECT_EQ(run->entries[0].number, "1");
  EXPECT_EQ(run->entries[0].before, first);
  EXPECT_EQ(run->entries[1].number, "3");
  EXPECT_EQ(run->entries[1].before, third);
  EXPECT_EQ(run->entries[0].afterFingerprint, FormFingerprint(Stored(1)));
  EXPECT_EQ(run->entries[1].afterFingerprint, FormFingerprint(Stored(3)));
  EXPECT_NE(run->entries[0].afterFingerprint, FormFingerprint(first));

  const uintmax_t bytes = fs::file_size(runs[0].file);
  RecordProperty("journal_bytes_per_document", std::to_string(bytes / 2));
  std::cout << "journal: " << bytes << " bytes for 2 documents\n";

  // Unexplode is a run of its own, in a file of its own.
  Explode(true);
  const std::vector<JournalRunSummary> both = ListJournalRuns(Folder());
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].header.mode == "unexplode" ? both[0].documents : both[1].documents, 2u);
}

TEST_F(JournalRunTest, ARunThatRewritesNothingLeavesNoJournalFile) {
  settings_.SetEntry(PerKind(setting::kPostComponents, 0), "N");
  host_.numberBox = "2";
  EXPECT_EQ(Explode().exploded, 0);
  EXPECT_TRUE(ListJournalRuns(Folder()).empty());
}

// A journal that cannot be written stops the run at its first document:
// no document is stored without its entry.
TEST_F(JournalRunTest, AJournalThatCannotBeWrittenStopsTheRunAndChangesNothing) {
  const json before = company_.Export();
  ASSERT_TRUE(WriteFileAtomically(Folder(), "a file where the journal's folder belongs").ok());
  const RunOutcome outcome = Explode();
  EXPECT_EQ(outcome.end, RunEnd::kFailed);
  EXPECT_EQ(outcome.exploded, 0);
  EXPECT_EQ(outcome.saveFailures, 1);
  ASSERT_EQ(host_.ui.shown().size(), 1u);
  EXPECT_NE(host_.ui.shown()[0].text.find("The run stopped before changing Invoice 1, because its "
                                          "journal entry could not be written"),
            std::string::npos)
      << host_.ui.shown()[0].text;
  ASSERT_EQ(host_.rows.size(), 1u);
  EXPECT_EQ(host_.rows[0].description, "ERROR - Not changed: the journal could not be written");
  EXPECT_EQ(company_.Export()["invoices"], before["invoices"]);
}

TEST_F(JournalRunTest, AnEngineRunRemovesRunsPastTheRetention) {
  ASSERT_TRUE(WriteFileAtomically(Folder() / "20260901T000000Z-00000001.jsonl", "x\n").ok());
  ASSERT_TRUE(WriteFileAtomically(Folder() / "20261201T000000Z-00000002.jsonl", "x\n").ok());
  journal_.retentionDays = 30;
  Explode();
  EXPECT_FALSE(fs::exists(Folder() / "20260901T000000Z-00000001.jsonl"));
  EXPECT_TRUE(fs::exists(Folder() / "20261201T000000Z-00000002.jsonl"));
}

TEST(JournalRetention, RemovesOnlyJournalFilesOlderThanTheRetention) {
  ScratchFolder scratch;
  const fs::path folder = scratch.path();
  const std::vector<std::string> names = {
      "20260919T205959Z-aaaaaaaa.jsonl",  // 90 days and one second: removed
      "20260919T210000Z-bbbbbbbb.jsonl",  // 90 days exactly: kept
      "20261218T210000Z-cccccccc.jsonl",  // today
      "20200101T000000Z-dddddddd.txt",    // not a journal file
      "notes.jsonl",                      // nor this
  };
  for (const std::string& name : names) ASSERT_TRUE(WriteFileAtomically(folder / name, "").ok());
  EXPECT_EQ(RemoveOldJournalRuns(folder, TestNow(), 90), 1);
  EXPECT_FALSE(fs::exists(folder / names[0]));
  for (size_t i = 1; i < names.size(); ++i) EXPECT_TRUE(fs::exists(folder / names[i])) << names[i];
  EXPECT_EQ(RemoveOldJournalRuns(scratch.path() / "missing", TestNow(), 90), 0);
}

DocumentForm SampleForm(std::vector<Variant> values) {
  DocumentForm form;
  for (size_t i = 0; i < values.size(); ++i) form.headerFields.push_back("F" + std::to_string(i));
  form.header = values;
  form.lineFields = {"STOCK_CODE", "QTY_ORDER"};
  form.lines = {{{Variant("KIT-007"), Variant(4.0)}, "a line's text"},
                {{Variant(""), Variant(int32_t{0})}, ""}};
  return form;
}

// Every kind of value comes back as the kind it was, and a run killed while
// writing an entry leaves the entries before it readable.
TEST(JournalFile, ValuesKeepTheirKindsAndATornLastEntryIsLeftOut) {
  ScratchFolder scratch;
  const JournalRunHeader header = MakeRunHeader(TestNow(), "MANAGER", "SO", "unexplode");
  const std::vector<JournalEntry> entries = {
      {"7",
       SampleForm({Variant(), Variant(true), Variant(int32_t{-3}), Variant(818.36), Variant(3.0),
                   Variant(SdoDate{45000}), Variant("£ \"quoted\"\nnext")}),
       "00112233445566778899aabbccddeeff"},
      {"8",
       SampleForm({Variant(), Variant(false), Variant(int32_t{0}), Variant(0.0), Variant(1e300),
                   Variant(SdoDate{0}), Variant("")}),
       "ffeeddccbbaa99887766554433221100"},
  };
  Result<std::unique_ptr<JournalWriter>> writer = JournalWriter::Start(scratch.path(), header);
  ASSERT_TRUE(writer.ok()) << writer.message();
  for (const JournalEntry& entry : entries) ASSERT_TRUE((*writer)->Record(entry).ok());
  const fs::path file = (*writer)->file();
  EXPECT_EQ(file.filename(), header.run + ".jsonl");

  // Read while the writer still has the file open, as a reader of a running run does.
  Result<JournalRun> run = ReadJournalRun(file);
  ASSERT_TRUE(run.ok()) << run.message();
  EXPECT_EQ(run->header, header);
  EXPECT_EQ(run->entries, entries);
  EXPECT_FALSE(run->torn);

  writer = Status::Error("closed");  // the killed writer's file is closed
  std::ofstream(file, std::ios::app | std::ios::binary) << "{\"doc\":\"9\",\"h\":[nu";
  run = ReadJournalRun(file);
  ASSERT_TRUE(run.ok()) << run.message();
  EXPECT_TRUE(run->torn);
  EXPECT_EQ(run->entries, entries);
}

TEST(JournalFile, AFingerprintChangesWithAnyFieldTextOrLine) {
  const DocumentForm form = SampleForm({Variant(int32_t{1}), Variant("A001")});
  const std::string print = FormFingerprint(form);
  EXPECT_EQ(print.size(), 32u);
  std::vector<DocumentForm> changed(5, form);
  changed[0].header[0] = Variant(1.0);  // the same number, of another kind
  changed[1].lines[0].text += " ";
  changed[2].lines[1].fields[1] = Variant(int32_t{1});
  changed[3].lines.pop_back();
  changed[4].lineFields[0] = "JOB_REFERENCE";
  for (const DocumentForm& other : changed) EXPECT_NE(FormFingerprint(other), print);
  EXPECT_EQ(FormFingerprint(form), print);
}

}  // namespace
}  // namespace kitspan
