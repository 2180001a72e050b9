// The journal: what a run records of each document it rewrites, how the
// files read back, and what happens when the journal cannot be written.
#include "engine/fingerprint.h"
#include "engine/journal_index.h"
#include "engine/journal_reader.h"
#include "engine/journal_recorder.h"
#include "engine/journal_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include "engine/explode.h"
#include "engine/journal_codec.h"
#include "engine/journal_restore.h"
#include "engine/rebuild.h"
#include "engine/testing/explode_call.h"
#include "engine/testing/faulty_journal_file.h"
#include "engine/testing/faulty_sdo.h"
#include "engine/testing/immediate_store.h"
#include "engine/testing/recording_run_host.h"
#include "engine/testing/sdo_engine_connection.h"
#include "engine/testing/stand_in_fixture.h"
#include "engine/testing/test_company.h"
#include "lib/fixed_clock.h"
#include "lib/scratch_folder.h"
#include "sage/local/local_sdo.h"
#include "sage/local/password_hash.h"
#include "sage/test_registry_store.h"
#include "settings/presets.h"

namespace kitspan {
namespace {

using namespace test_company;
namespace fs = std::filesystem;
using std::chrono::system_clock;

// A current form known only by the fingerprint a test hands over, whatever
// form of fingerprint the file asks for.
std::function<std::string(FingerprintForm)> KnownBy(const std::string& print) {
  return [print](FingerprintForm) { return print; };
}

system_clock::time_point TestNow() {
  return std::chrono::sys_days(std::chrono::year(2026) / 12 / 18) + std::chrono::hours(21);
}

// A clock of that evening that moves on a millisecond each time it is read,
// as runs one after the other see it.
system_clock::time_point MovingNow() {
  static int reads = 0;
  return TestNow() + std::chrono::milliseconds(++reads);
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
    journal_.now = &MovingNow;
  }

  RunOutcome Explode(bool unexplode = false) {
    EngineServices services{host_, settings_, connection_, {}, false, &journal_};
    ExplodeCall call = CallAsRequested(host_, FixedClock(kTestToday), kInvoiceKind, true);
    call.inputs.unexplode = unexplode;
    return ExplodeDocuments(services, call);
  }

  fs::path Folder() const { return JournalFolder(company_.path()); }

  // Changes the stored invoice through the SDO interface, as a user in Sage
  // would: read, changed by `edit`, posted again.
  void EditInvoice(int number, const std::function<void(DocumentForm&)>& edit) {
    DocumentForm form = Stored(number);
    edit(form);
    ASSERT_TRUE(connection_.OpenSageConnection());
    {
      std::unique_ptr<SdoObject> posting = connection_.Workspace().CreateObject("InvoicePost");
      for (size_t i = 0; i < form.headerFields.size(); ++i) {
        if (form.headerFields[i] == "INVOICE_TYPE_CODE")
          posting->SetType(InvoicePostingType(form.header[i].AsByte()));
        posting->Header().SetField(form.headerFields[i], form.header[i]);
      }
      for (const DocumentForm::Line& line : form.lines) {
        SdoObject& item = posting->AddItem();
        for (size_t i = 0; i < form.lineFields.size(); ++i)
          item.SetField(form.lineFields[i], line.fields[i]);
        item.SetText(line.text);
      }
      EXPECT_TRUE(posting->Update());
    }
    connection_.CloseSageConnection();
  }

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
  EXPECT_TRUE(StartsWith(runs[0].header.when, "2026-12-18T21:0")) << runs[0].header.when;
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

// An assembly line priced and with a job reference of its own, as a user
// typed it, and a document with two assembly lines among other lines.
json PricedKitCompany() {
  json kit = Line("KIT", "Kit", 4, "JOB-0289");
  kit["UNIT_PRICE"] = 818.36;
  kit["NET_AMOUNT"] = 3273.44;
  kit["TAX_CODE"] = 1;
  kit["Text"] = "kept with the line";
  return KitCompany(
      {Invoice(1, {kit}), Invoice(2, {Line("PART-A", "Plain", 1)}),
       Invoice(
           3, {Line("KIT", "Kit", 1), Line("M", "A note", 0), Line("KIT", "Kit again", 2, "JOB-7")},
           {{"NOTES_1", "urgent"}})});
}

// With Post Components on, whatever the assembly line becomes, Unexplode
// gives back every document as it was, to the last field.
TEST(JournalUnexplode, PutsBackEveryDocumentExactlyForEachAssemblyLineType) {
  for (const char* type : {"M", "S1", "S3"}) {
    SCOPED_TRACE(type);
    StandInCompany company(PricedKitCompany());
    StandInConnection connection(company.path());
    SettingsTable settings = PresetSettings();
    settings.SetEntry(PerKind(setting::kPostComponents, 0), "Y");
    settings.SetEntry(PerKind(setting::kAssemblyLineType, 0), type);
    JournalSettings journal{company.path(), "MANAGER", 90, &MovingNow};
    const json original = company.Export();
    const auto run = [&](bool unexplode) {
      RecordingRunHost host;
      host.unexplode = unexplode;
      EngineServices services{host, settings, connection, {}, false, &journal};
      const RunOutcome outcome = ExplodeDocuments(
          services, CallAsRequested(host, FixedClock(kTestToday), kInvoiceKind, true));
      EXPECT_TRUE(host.ui.shown().empty()) << host.ui.shown()[0].text;
      return std::make_pair(outcome, host.rows);
    };
    EXPECT_EQ(run(false).first.exploded, 2);
    ASSERT_NE(company.Export(), original);
    const auto [outcome, rows] = run(true);
    EXPECT_EQ(outcome.exploded, 2);
    ASSERT_EQ(rows.size(), 2u);
    for (const ResultRow& row : rows) EXPECT_EQ(row.description, "Old Explosion Removed");
    EXPECT_EQ(company.Export().dump(1), original.dump(1));
    // Put back, the documents are originals: a second Unexplode finds nothing.
    EXPECT_EQ(run(true).first.exploded, 0);
  }
}

// A document changed after its explosion keeps the change: only Kitspan's
// own lines go, as without a journal; the others are put back whole.
TEST_F(JournalRunTest, AnEditedDocumentKeepsTheEditAndLosesOnlyKitspansLines) {
  settings_.SetEntry(PerKind(setting::kAssemblyLineType, 0), "M");
  const json original = company_.Export()["invoices"];
  ASSERT_EQ(Explode().exploded, 2);
  EditInvoice(1, [](DocumentForm& form) {
    DocumentForm::Line typed = form.lines.front();
    const auto field = [&](const char* name) {
      return static_cast<size_t>(std::find(form.lineFields.begin(), form.lineFields.end(), name) -
                                 form.lineFields.begin());
    };
    typed.fields[field("STOCK_CODE")] = Variant("M");
    typed.fields[field("DESCRIPTION")] = Variant("Deliver by Friday");
    typed.fields[field("JOB_REFERENCE")] = Variant("");
    form.lines.push_back(typed);
  });
  EXPECT_EQ(Explode(true).exploded, 2);
  const json invoices = company_.Export()["invoices"];
  EXPECT_EQ(invoices[2], original[2]);
  const json& lines = invoices[0]["items"];
  ASSERT_EQ(lines.size(), 2u) << lines.dump(1);
  // Without the journal's form an "M" line cannot become its assembly again.
  EXPECT_EQ(lines[0]["STOCK_CODE"], "M");
  EXPECT_EQ(lines[0]["JOB_REFERENCE"], "KIT");
  EXPECT_EQ(lines[1]["DESCRIPTION"], "Deliver by Friday");
}

// Exploded, its bill of materials changed, exploded again (rebuilt): the
// journal leads back through both explosions to the document as typed.
TEST(JournalUnexplode, FollowsARebuiltExplosionBackToTheOriginal) {
  json data = PricedKitCompany();
  SettingsTable settings = PresetSettings();
  settings.SetEntry(PerKind(setting::kPostComponents, 0), "Y");
  settings.SetEntry(PerKind(setting::kAssemblyLineType, 0), "S1");
  const auto run = [&](StandInCompany& company, bool unexplode) {
    StandInConnection connection(company.path());
    RecordingRunHost host;
    host.unexplode = unexplode;
    JournalSettings journal{company.path(), "MANAGER", 90, &MovingNow};
    EngineServices services{host, settings, connection, {}, false, &journal};
    return ExplodeDocuments(services,
                            CallAsRequested(host, FixedClock(kTestToday), kInvoiceKind, true))
        .exploded;
  };
  StandInCompany company(data);
  const json original = company.Export();
  ASSERT_EQ(run(company, false), 2);
  // KIT is made of more parts now: the next run rebuilds both explosions.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((company.path() + "/company.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(
      sqlite3_exec(db, "UPDATE stock SET \"COMPONENT_QTY_1\" = 5 WHERE \"STOCK_CODE\" = 'KIT'",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  ASSERT_EQ(run(company, false), 2);
  ASSERT_EQ(run(company, true), 2);
  json restored = company.Export();
  json expected = original;
  for (json* each : {&restored, &expected}) each->erase("stock");
  EXPECT_EQ(restored.dump(1), expected.dump(1));
}

// A journal that cannot take the second document's entry: the first one is
// stored with its entry, the second and those after it are not touched.
TEST_F(JournalRunTest, AJournalFailingAtTheSecondDocumentLeavesItAndTheRestAlone) {
  json data = KitCompany({Invoice(1, {Line("KIT", "Kit", 2)}),
                          Invoice(2, {Line("KIT", "Kit", 1), Line("M", "not \xff UTF-8", 0)}),
                          Invoice(3, {Line("KIT", "Kit", 1)})});
  StandInCompany company(data);
  StandInConnection connection(company.path());
  journal_.dataPath = company.path();
  const json before = company.Export()["invoices"];
  EngineServices services{host_, settings_, connection, {}, false, &journal_};
  const RunOutcome outcome = ExplodeDocuments(
      services, CallAsRequested(host_, FixedClock(kTestToday), kInvoiceKind, true));
  EXPECT_EQ(outcome.end, RunEnd::kFailed);
  EXPECT_EQ(outcome.exploded, 1);
  const json after = company.Export()["invoices"];
  EXPECT_NE(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2], before[2]);
  ASSERT_EQ(host_.rows.size(), 2u);
  EXPECT_EQ(host_.rows[1].description, "ERROR - Not changed: the journal could not be written");
  const std::vector<JournalRunSummary> runs = ListJournalRuns(JournalFolder(company.path()));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].documents, 1u);
}

// The stand-in holds stored documents until the commit, so their entries
// need only be on the disk by then: when they cannot be, the documents are
// given up whole and none is counted.
TEST_F(JournalRunTest, EntriesThatCannotReachTheDiskLeaveTheirDocumentsAsTheyWere) {
  const json before = company_.Export();
  TheJournalFileFaults() = {};
  TheJournalFileFaults().flushesThatWork = 0;  // entries written, never on the disk
  journal_.openFile = &OpenFaultyJournalFile;
  const RunOutcome outcome = Explode();
  EXPECT_EQ(outcome.end, RunEnd::kFailed);
  EXPECT_EQ(outcome.exploded, 0);
  EXPECT_EQ(outcome.saveFailures, 2);
  ASSERT_EQ(host_.ui.shown().size(), 1u);
  EXPECT_NE(host_.ui.shown()[0].text.find(
                "The run stopped: the journal entries of 2 Invoices, 1 to 3, could not be written, "
                "so those documents are as they were: "),
            std::string::npos)
      << host_.ui.shown()[0].text;
  int notChanged = 0;
  for (const ResultRow& row : host_.rows)
    notChanged += row.description == "ERROR - Not changed: the journal could not be written";
  EXPECT_EQ(notChanged, 2);
  EXPECT_EQ(company_.Export()["invoices"], before["invoices"]);
}

// A run killed while it wrote an entry: Unexplode still puts back what the
// whole entries before it recorded.
TEST_F(JournalRunTest, AKilledRunsJournalStillUndoesWhatItStored) {
  const json original = company_.Export()["invoices"];
  ASSERT_EQ(Explode().exploded, 2);
  const std::vector<JournalRunSummary> runs = ListJournalRuns(Folder());
  ASSERT_EQ(runs.size(), 1u);
  std::ofstream(runs[0].file, std::ios::app | std::ios::binary) << "{\"doc\":\"2\",\"after\":\"0";
  EXPECT_EQ(Explode(true).exploded, 2);
  EXPECT_EQ(company_.Export()["invoices"], original);
}

// Restoring a run puts back what nobody changed since, leaves what was
// changed, and says which documents Sage would not take.
TEST_F(JournalRunTest, RestoringARunPutsBackOnlyWhatNobodyChangedSince) {
  json data = KitCompany({Invoice(1, {Line("KIT", "Kit", 2, "JOB-0289")}),
                          Invoice(2, {Line("KIT", "Kit", 1)}), Invoice(3, {Line("KIT", "Kit", 3)}),
                          Invoice(4, {Line("PART-A", "Plain", 1)})});
  StandInCompany company(data);
  StandInConnection connection(company.path());
  journal_.dataPath = company.path();
  const json original = company.Export()["invoices"];
  EngineServices services{host_, settings_, connection, {}, false, &journal_};
  ASSERT_EQ(
      ExplodeDocuments(services, CallAsRequested(host_, FixedClock(kTestToday), kInvoiceKind, true))
          .exploded,
      3);
  const json exploded = company.Export()["invoices"];
  const std::vector<JournalRunSummary> runs = ListJournalRuns(JournalFolder(company.path()));
  ASSERT_EQ(runs.size(), 1u);
  // A run is named by the beginning of its name, when only it begins so.
  const Result<fs::path> file =
      FindJournalRun(JournalFolder(company.path()), runs[0].header.run.substr(0, 10));
  ASSERT_TRUE(file.ok()) << file.message();

  // Invoice 2 changed by hand since the run; invoice 3 open in Sage.
  ASSERT_TRUE(connection.OpenSageConnection());
  {
    std::unique_ptr<SdoObject> posting = connection.Workspace().CreateObject("InvoicePost");
    posting->Header().SetField("INVOICE_NUMBER", int32_t{2});
    posting->Header().SetField("ACCOUNT_REF", "A001");
    posting->AddItem().SetField("DESCRIPTION", "typed over");
    ASSERT_TRUE(posting->Update());
  }
  auto lock = LockDocument(company.path(), kInvoiceKind, 3);
  ASSERT_TRUE(lock.ok()) << lock.message();
  std::vector<RestoredDocument> told;
  const Result<RestoreCounts> counts =
      RestoreJournalRun(connection.Workspace(), journal_, *file, std::nullopt,
                        [&](const RestoredDocument& document) { told.push_back(document); });
  connection.CloseSageConnection();
  ASSERT_TRUE(counts.ok()) << counts.message();
  EXPECT_EQ(counts->restored, 1);
  EXPECT_EQ(counts->changedSince, 1);
  EXPECT_EQ(counts->refused, 1);
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(RestoreVerdictText(told[0]), "Restored");
  EXPECT_EQ(RestoreVerdictText(told[1]), "changed since the run - not restored");
  EXPECT_EQ(told[2].verdict, RestoreVerdict::kRefused);
  const json after = company.Export()["invoices"];
  EXPECT_EQ(after[0], original[0]);
  EXPECT_EQ(after[1]["items"][0]["DESCRIPTION"], "typed over");
  EXPECT_EQ(after[2], exploded[2]);
  EXPECT_EQ(after[3], original[3]);

  // The restore is a run of its own, with an entry for each document it
  // tried to store: the one Sage refused too, since the entry comes first.
  const std::vector<JournalRunSummary> all = ListJournalRuns(JournalFolder(company.path()));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].header.mode, "restore");
  EXPECT_EQ(all[1].documents, 2u);
}

// --- A damaged journal ---

std::vector<std::string> FileLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void WriteLines(const fs::path& file, const std::vector<std::string>& lines, bool lastNewline) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size() || lastNewline) text += '\n';
  }
  ASSERT_TRUE(WriteFileAtomically(file, text).ok());
}

// Each line's check made anew, in order, as the writer makes them: for
// lines changed by hand that are to pass their checks.
void Reseal(std::vector<std::string>& lines) {
  using namespace journal_codec;
  std::string runCheck;
  std::string seed;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i].substr(0, lines[i].size() - kCheckTail);
    const std::string check = SealLine(line, 0, seed);
    line.pop_back();  // the newline
    lines[i] = line;
    if (i == 0) runCheck = seed = check;
    if (StartsWith(line, "{\"fields\"")) seed = runCheck + check;
  }
}

// The file written again as the format before this one wrote it: the run
// line naming format 2, every document line whole, every check made anew.
void RewriteAsFormat2(const fs::path& file) {
  using namespace journal_codec;
  std::vector<std::string> lines = FileLines(file);
  const std::string current = "\"journal\":" + std::to_string(kFormatVersion);
  ASSERT_NE(lines[0].find(current), std::string::npos);
  lines[0].replace(lines[0].find(current), current.size(), "\"journal\":2");
  std::vector<std::string> headerFields;
  std::vector<std::string> lineFields;
  for (std::string& line : lines) {
    if (StartsWith(line, "{\"fields\"")) {
      const json names = json::parse(line)["fields"];
      headerFields = names["header"].get<std::vector<std::string>>();
      if (!names["line"].empty()) lineFields = names["line"].get<std::vector<std::string>>();
      continue;
    }
    if (!LooksLikeEntry(line)) continue;
    const std::optional<JournalEntry> entry = DecodeEntryLine(line, headerFields, lineFields);
    ASSERT_TRUE(entry.has_value()) << line;
    const std::string end = line.substr(line.rfind(",\"n\":"));
    line = kDocumentKey;
    AppendJsonText(line, entry->number);
    line += kAfterKey;
    AppendJsonText(line, entry->afterFingerprint);
    line += ",\"h\":[";
    for (size_t k = 0; k < entry->before.header.size(); ++k) {
      if (k > 0) line += ',';
      AppendJsonValue(line, entry->before.header[k]);
    }
    line += "],\"l\":[";
    for (size_t k = 0; k < entry->before.lines.size(); ++k) {
      line += k > 0 ? ",[" : "[";
      for (const Variant& value : entry->before.lines[k].fields) {
        AppendJsonValue(line, value);
        line += ',';
      }
      AppendJsonText(line, entry->before.lines[k].text);
      line += ']';
    }
    line += ']' + end;
  }
  Reseal(lines);
  WriteLines(file, lines, true);
}

bool HoldsCompactLines(const fs::path& file) {
  for (const std::string& line : FileLines(file)) {
    if (line.find("],{") != std::string::npos) return true;
  }
  return false;
}

// Files of the format before this one, every document line whole, are read,
// checked and undone as they always were: Unexplode follows an explosion's
// file back to the originals, and a restore of an Unexplode's file puts
// back the exploded documents.
TEST_F(JournalRunTest, FilesOfTheFormatBeforeAreReadAndUndoneAsBefore) {
  const json original = company_.Export()["invoices"];
  ASSERT_EQ(Explode().exploded, 2);
  const json exploded = company_.Export()["invoices"];
  const auto rewrite = [&](const fs::path& file) {
    const Result<JournalRun> read = ReadJournalRun(file);
    ASSERT_TRUE(read.ok()) << read.message();
    RewriteAsFormat2(file);
    EXPECT_FALSE(HoldsCompactLines(file));
    const Result<JournalRun> again = ReadJournalRun(file);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(again->entries, read->entries);
    EXPECT_EQ(again->state.StateText(), "complete");
  };
  std::vector<JournalRunSummary> runs = ListJournalRuns(Folder());
  ASSERT_EQ(runs.size(), 1u);
  rewrite(runs[0].file);

  EXPECT_EQ(Explode(true).exploded, 2);
  EXPECT_EQ(company_.Export()["invoices"], original);
  runs = ListJournalRuns(Folder());
  ASSERT_EQ(runs.size(), 2u);
  const fs::path unexploded = runs[1].file;
  EXPECT_EQ(runs[1].header.mode, "unexplode");
  // The exploded forms' lines are mostly written as what changed.
  EXPECT_TRUE(HoldsCompactLines(unexploded));
  rewrite(unexploded);
  for (const JournalRunSummary& run : ListJournalRuns(Folder())) {
    EXPECT_EQ(run.state.StateText(), "complete");
  }

  ASSERT_TRUE(connection_.OpenSageConnection());
  const Result<RestoreCounts> counts =
      RestoreJournalRun(connection_.Workspace(), journal_, unexploded, std::nullopt,
                        [](const RestoredDocument&) {});
  connection_.CloseSageConnection();
  ASSERT_TRUE(counts.ok()) << counts.message();
  EXPECT_EQ(counts->restored, 2);
  EXPECT_EQ(company_.Export()["invoices"], exploded);
}

// A run's file of the explosion of invoices 1 and 3: the run line, the
// field names, invoice 1's entry, invoice 3's, the end line. Each damage
// has its verdict; no damaged entry is handed on or restored.
TEST_F(JournalRunTest, ADamagedEntryIsNamedAndNeverApplied) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::string>&, bool&)> damage;
    std::string state;
    std::vector<std::string> sound;  // the entries read, by number
    std::vector<uint64_t> lines;     // the damaged lines named
    bool runLine = true;             // the run line can be read
  };
  const auto flipDigit = [](std::string& line) {
    const size_t at = line.find("818.36") != std::string::npos
                          ? line.find("818.36")
                          : line.find_first_of("123456789", 60);
    line[at + 1] = line[at + 1] == '9' ? '8' : static_cast<char>(line[at + 1] + 1);
  };
  // A line as an earlier version wrote it: without its number and check.
  const auto unchecked = [](std::string& line) {
    line.erase(line.rfind(",\"n\":") != std::string::npos && line.rfind(",\"n\":") > 40
                   ? line.rfind(",\"n\":")
                   : line.size() - 16);
    line += "}";
  };
  const std::vector<Case> cases = {
      {"a value's digit changed",
       [&](auto& l, bool&) { flipDigit(l[2]); },
       "damaged: 1 entry unreadable",
       {"3"},
       {3}},
      {"the number changed",
       [](auto& l, bool&) { l[2].replace(l[2].find("\"doc\":\"1\""), 9, "\"doc\":\"2\""); },
       "damaged: 1 entry unreadable",
       {"3"},
       {3}},
      {"a document line dropped from an entry",
       [](auto& l, bool&) {
         const size_t lines = l[2].find("\"l\":[[") + 5;
         l[2].erase(lines, l[2].find("],[", lines) + 2 - lines);
       },
       "damaged: 1 entry unreadable",
       {"3"},
       {3}},
      {"an entry's line dropped",
       [](auto& l, bool&) { l.erase(l.begin() + 2); },
       "damaged: 1 entry unreadable",
       {"3"},
       {3}},
      {"cut short in an entry",
       [](auto& l, bool& newline) {
         l.resize(4);
         l[3].resize(l[3].size() / 2);
         newline = false;
       },
       "stopped",
       {"1"},
       {}},
      {"a byte that is not UTF-8",
       [](auto& l, bool&) { l[2][l[2].find("Kit")] = '\xff'; },
       "damaged: 1 entry unreadable",
       {"3"},
       {3}},
      {"the run line missing",
       [](auto& l, bool&) { l.erase(l.begin()); },
       "damaged: 2 entries unreadable",
       {},
       {1, 2, 3, 4},
       false},
      {"an entry twice",
       [](auto& l, bool&) { l.insert(l.begin() + 3, l[2]); },
       "damaged: 1 entry unreadable",
       {"1", "3"},
       {4}},
      {"a huge line",
       [](auto& l, bool&) { l.insert(l.begin() + 3, std::string(kLongestJournalLine + 1, 'x')); },
       "damaged: 1 entry unreadable",
       {"1", "3"},
       {4}},
      {"the end line dropped", [](auto& l, bool&) { l.pop_back(); }, "stopped", {"1", "3"}, {}},
      {"an earlier version's file",
       [&](auto& l, bool&) {
         l.pop_back();
         for (std::string& line : l) unchecked(line);
         l[0].replace(l[0].find("\"journal\":3"), 11, "\"journal\":1");
       },
       "unchecked",
       {"1", "3"},
       {}},
      {"a checked file's run line said to be an earlier version's",
       [](auto& l, bool&) { l[0].replace(l[0].find("\"journal\":3"), 11, "\"journal\":1"); },
       "damaged: 2 entries unreadable",
       {},
       {1, 2, 3, 4, 5},
       false},
      {"an earlier version's run line over checked lines",
       [&](auto& l, bool&) {
         unchecked(l[0]);
         l[0].replace(l[0].find("\"journal\":3"), 11, "\"journal\":1");
       },
       "damaged: 2 entries unreadable",
       {},
       {2, 3, 4, 5}},
      {"the two entries swapped",
       [](auto& l, bool&) { std::swap(l[2], l[3]); },
       "damaged: 1 entry unreadable",
       {"1"},
       {3}},
      {"an earlier version's entry filed under another number",
       [&](auto& l, bool&) {
         l.pop_back();
         for (std::string& line : l) unchecked(line);
         l[0].replace(l[0].find("\"journal\":3"), 11, "\"journal\":1");
         l[2].replace(l[2].find("\"doc\":\"1\""), 9, "\"doc\":\"2\"");
       },
       "damaged: 1 entry unreadable",
       {"3"},
       {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInCompany company(KitCompany({Invoice(1, {Line("KIT", "Kit", 2, "JOB-0289")}),
                                       Invoice(2, {Line("PART-A", "Plain", 1)}),
                                       Invoice(3, {Line("KIT", "Kit", 1)})}));
    StandInConnection connection(company.path());
    journal_.dataPath = company.path();
    const json original = company.Export()["invoices"];
    EngineServices services{host_, settings_, connection, {}, false, &journal_};
    ASSERT_EQ(ExplodeDocuments(services,
                               CallAsRequested(host_, FixedClock(kTestToday), kInvoiceKind, true))
                  .exploded,
              2);
    const json exploded = company.Export()["invoices"];
    std::vector<JournalRunSummary> runs = ListJournalRuns(JournalFolder(company.path()));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].state.StateText(), "complete");
    const fs::path file = runs[0].file;
    std::vector<std::string> lines = FileLines(file);
    ASSERT_EQ(lines.size(), 5u);
    bool newline = true;
    c.damage(lines, newline);
    WriteLines(file, lines, newline);

    runs = ListJournalRuns(JournalFolder(company.path()));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].state.StateText(), c.state);
    EXPECT_EQ(runs[0].state.header.has_value(), c.runLine);
    std::vector<uint64_t> named;
    for (const JournalDamage& damage : runs[0].state.damaged) named.push_back(damage.line);
    EXPECT_EQ(named, c.lines);
    std::vector<std::string> sound;
    std::vector<uint64_t> told;
    const Result<JournalFileState> read = ForEachJournalEntry(
        file, [](const JournalRunHeader&) {},
        [&](JournalEntry& entry) {
          sound.push_back(entry.number);
          return true;
        },
        [&](const JournalDamage& damage) { told.push_back(damage.line); });
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(sound, c.sound);
    EXPECT_EQ(told, c.lines);

    // The restore puts back only what a sound entry holds.
    ASSERT_TRUE(connection.OpenSageConnection());
    std::vector<RestoredDocument> results;
    const Result<RestoreCounts> counts =
        RestoreJournalRun(connection.Workspace(), journal_, file, std::nullopt,
                          [&](const RestoredDocument& document) { results.push_back(document); });
    connection.CloseSageConnection();
    const json after = company.Export()["invoices"];
    EXPECT_EQ(after[1], original[1]);
    if (!c.runLine) {
      EXPECT_FALSE(counts.ok());
      EXPECT_EQ(after, exploded);
      continue;
    }
    ASSERT_TRUE(counts.ok()) << counts.message();
    // Every entry the run's file lacks is accounted for: a skipped one, and
    // whatever followed the last whole entry of a file without its end line.
    const bool endUnknown = c.state == "stopped";
    EXPECT_EQ(counts->damaged + counts->noEntry,
              static_cast<int>(c.lines.size()) + (endUnknown ? 1 : 0));
    EXPECT_EQ(counts->noEntry > 0, endUnknown || std::string(c.what) == "an entry's line dropped");
    for (const RestoredDocument& document : results) {
      if (document.verdict == RestoreVerdict::kDamaged) {
        EXPECT_EQ(RestoreVerdictText(document), "entry damaged - not restored");
      } else if (document.verdict == RestoreVerdict::kNoEntry) {
        EXPECT_EQ(RestoreVerdictText(document), "no readable entry - not restored");
      }
    }
    for (const auto& [index, number] : {std::pair{0, "1"}, std::pair{2, "3"}}) {
      const bool restored = std::find(c.sound.begin(), c.sound.end(), number) != c.sound.end();
      EXPECT_EQ(after[index], restored ? original[index] : exploded[index]) << number;
    }
  }
}

// Unexplode never guesses: while the journal is damaged, a document it
// cannot account for is left as it is, with a row, unless the host says to
// remove only Kitspan's lines; what a sound entry holds is put back exactly.
TEST_F(JournalRunTest, UnexplodeLeavesWhatADamagedJournalCannotAccountFor) {
  settings_.SetEntry(PerKind(setting::kAssemblyLineType, 0), "M");
  const json original = company_.Export()["invoices"];
  ASSERT_EQ(Explode().exploded, 2);
  const json exploded = company_.Export()["invoices"];
  const fs::path file = ListJournalRuns(Folder()).at(0).file;
  std::vector<std::string> lines = FileLines(file);
  lines[2].replace(lines[2].find("JOB-0289"), 8, "JOB-0288");  // invoice 1's entry
  WriteLines(file, lines, true);

  host_.rows.clear();
  RunOutcome outcome = Explode(true);
  EXPECT_EQ(outcome.exploded, 1);
  EXPECT_EQ(outcome.journalRefusals, 1);
  EXPECT_NE(outcome.journalDamage.find("line 3 (document 1): its check does not match"),
            std::string::npos)
      << outcome.journalDamage;
  ASSERT_EQ(host_.unaccounted.size(), 1u);  // asked once, for the call
  EXPECT_EQ(host_.unaccounted[0].count, 1);
  EXPECT_EQ(host_.rows, (std::vector<ResultRow>{
                            {"Inv", "3", "", "Old Explosion Removed"},
                            {"Inv", "1", "", "ERROR - Not unexploded: the journal is damaged"}}));
  json now = company_.Export()["invoices"];
  EXPECT_EQ(now[0], exploded[0]);
  EXPECT_EQ(now[2], original[2]);

  // Told to, it removes only Kitspan's lines: the "M" line stays an "M".
  host_.withoutJournal = true;
  host_.rows.clear();
  outcome = Explode(true);
  EXPECT_EQ(outcome.exploded, 1);
  EXPECT_EQ(outcome.journalRefusals, 0);
  EXPECT_EQ(host_.unaccounted.size(), 2u);
  now = company_.Export()["invoices"];
  ASSERT_EQ(now[0]["items"].size(), 1u) << now[0].dump(1);
  EXPECT_EQ(now[0]["items"][0]["STOCK_CODE"], "M");
  EXPECT_EQ(now[2], original[2]);
}

// A run's file cut short at any byte (a full disk, a copy broken off, a
// share gone mid-write): no document ever gets the plain removal unasked.
// Each is put back exactly from a whole entry, or, while the file does not
// show its run ended, left as it is with its row and the call's refusal.
TEST_F(JournalRunTest, AJournalCutAtAnyByteNeverCostsADocumentItsExplosionUnasked) {
  settings_.SetEntry(PerKind(setting::kAssemblyLineType, 0), "M");
  const json original = company_.Export()["invoices"];
  ASSERT_EQ(Explode().exploded, 2);
  const json exploded = company_.Export()["invoices"];
  const fs::path file = ListJournalRuns(Folder()).at(0).file;
  std::string whole;
  {
    std::ifstream in(file, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Invoice 3's second line is written as what changed: cuts fall in it too.
  ASSERT_NE(whole.find("],{\""), std::string::npos) << whole;
  // The company as exploded, put back before each cut.
  ScratchFolder saved;
  for (const fs::directory_entry& each : fs::directory_iterator(company_.path())) {
    if (each.is_regular_file()) fs::copy_file(each.path(), saved.path() / each.path().filename());
  }
  // Removed first: the Windows build's copy refuses to overwrite.
  const auto putBackExploded = [&] {
    for (const fs::directory_entry& each : fs::directory_iterator(saved.path())) {
      const fs::path to = fs::path(company_.path()) / each.path().filename();
      fs::remove(to);
      fs::copy_file(each.path(), to);
    }
  };
  // Cut points that leave the same whole lines, and a torn last line or
  // none, are one file to every reader (a torn line is never read): the
  // Unexplode runs once for each such case, and every cut point's index is
  // checked to be its case's.
  struct View {
    size_t entries, damaged, unfinished;
    bool operator==(const View&) const = default;
  };
  std::map<std::pair<size_t, bool>, View> cases;
  int putBack = 0;
  int leftAlone = 0;
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut) + " of " + std::to_string(whole.size()));
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    {
      std::ofstream out(file, std::ios::binary);
      out << whole.substr(0, cut);
    }
    const size_t wholeLines = cut == 0 ? 0 : whole.rfind('\n', cut - 1) + 1;
    const JournalIndex index = JournalIndex::Build(Folder(), "Inv");
    const View view{index.size(), index.damaged().size(), index.unfinished().size()};
    const auto [known, added] = cases.emplace(std::pair{wholeLines, cut > wholeLines}, view);
    if (!added) {
      ASSERT_EQ(known->second, view);
      continue;
    }
    putBackExploded();
    host_.rows.clear();
    const RunOutcome outcome = Explode(true);
    const json now = company_.Export()["invoices"];
    ASSERT_EQ(now[1], original[1]);
    bool left = false;
    for (const size_t i : {size_t{0}, size_t{2}}) {
      const bool back = now[i] == original[i];
      ASSERT_TRUE(back || now[i] == exploded[i]) << "invoice " << i + 1 << " lost its explosion";
      left = left || !back;
      ++(back ? putBack : leftAlone);
    }
    ASSERT_EQ(outcome.journalRefusals > 0, left);
    for (const ResultRow& row : host_.rows) {
      EXPECT_TRUE(row.description == "Old Explosion Removed" ||
                  row.description == "ERROR - Not unexploded: the journal is incomplete" ||
                  row.description == "ERROR - Not unexploded: the journal is damaged")
          << row.description;
    }
  }
  EXPECT_EQ(cases.size(), 11u);  // the empty file, then each of its 5 lines torn or whole
  EXPECT_GT(putBack, 0);
  EXPECT_GT(leftAlone, 0);
  // Asked, it removes only Kitspan's lines from what it cannot account
  // for: the file cut inside invoice 3's entry.
  putBackExploded();
  fs::remove_all(Folder());
  fs::create_directories(Folder());
  std::ofstream(file, std::ios::binary) << whole.substr(0, whole.rfind("{\"doc\":") + 40);
  host_.withoutJournal = true;
  const RunOutcome asked = Explode(true);
  EXPECT_EQ(asked.journalRefusals, 0);
  EXPECT_EQ(asked.exploded, 2);
  const json now = company_.Export()["invoices"];
  EXPECT_EQ(now[0], original[0]);
  ASSERT_EQ(now[2]["items"].size(), 2u);
  EXPECT_EQ(now[2]["items"][0]["STOCK_CODE"], "M");
}

// Another user explodes documents while an Unexplode runs, after it read
// the journal: before any plain removal the Unexplode reads the journal
// again, with the company taken for the write, and finds them in the other
// run's file. What no run accounts for waits while that run's file has no
// end line (it is still running).
TEST(JournalUnexplode, PutsBackExactlyWhatAnotherRunExplodedMeanwhile) {
  // The Unexplode's workspace: the first time it takes the company for a
  // write (its first document to rewrite, long after it read the journal),
  // the other user's run goes first.
  class HookedWorkspace final : public SdoWorkspaceWrapper {
   public:
    HookedWorkspace(SdoWorkspace& target, std::function<void()>& other)
        : SdoWorkspaceWrapper(target), other_(other) {}
    bool TakeForWriting() override {
      if (other_) std::exchange(other_, {})();
      return SdoWorkspaceWrapper::TakeForWriting();
    }

   private:
    std::function<void()>& other_;
  };
  class Connection final : public EngineConnection {
   public:
    Connection(EngineConnection& target, std::function<void()>& other)
        : target_(target), other_(other) {}
    bool OpenSageConnection() override {
      if (!target_.OpenSageConnection()) return false;
      workspace_ = std::make_unique<HookedWorkspace>(target_.Workspace(), other_);
      return true;
    }
    void CloseSageConnection() override {
      workspace_.reset();
      target_.CloseSageConnection();
    }
    SdoWorkspace& Workspace() override { return *workspace_; }
    std::string DataVersion() const override { return target_.DataVersion(); }

   private:
    EngineConnection& target_;
    std::function<void()>& other_;
    std::unique_ptr<SdoWorkspace> workspace_;
  };

  json data = KitCompany({Invoice(1, {Line("KIT", "Kit", 3)}),
                          Invoice(2, {Line("KIT", "Kit", 2, "JOB-0289")}),
                          Invoice(3, {Line("KIT", "Kit", 1), Line("PART-B", "B", 4)})});
  data["users"] = {StandInUser("MANAGER"), StandInUser("OTHER")};
  StandInCompany company(data);
  SettingsTable settings = PresetSettings();
  settings.SetEntry(PerKind(setting::kPostComponents, 0), "Y");
  settings.SetEntry(PerKind(setting::kAssemblyLineType, 0), "M");
  JournalSettings journal{company.path(), "MANAGER", 90, &MovingNow};
  const json original = company.Export()["invoices"];
  const fs::path folder = JournalFolder(company.path());
  const auto explode = [&](EngineConnection& connection, RecordingRunHost& host, bool unexplode,
                           const JournalSettings* kept) {
    EngineServices services{host, settings, connection, {}, false, kept};
    ExplodeCall call = CallAsRequested(host, FixedClock(kTestToday), kInvoiceKind, true);
    call.inputs.unexplode = unexplode;
    return ExplodeDocuments(services, call);
  };
  // Invoice 1 was exploded by a program that keeps no journal.
  {
    StandInConnection connection(company.path());
    RecordingRunHost host;
    host.numberBox = "1";
    ASSERT_EQ(explode(connection, host, false, nullptr).exploded, 1);
  }
  const json firstExploded = company.Export()["invoices"][0];

  for (const bool otherEnded : {false, true}) {
    SCOPED_TRACE(otherEnded ? "the other run ended" : "the other run still writes its file");
    std::function<void()> other = [&] {
      StandInConnection connection(company.path(), "30", "OTHER");
      RecordingRunHost host;
      ASSERT_EQ(explode(connection, host, false, &journal).exploded, 2);  // invoices 2 and 3
      if (otherEnded) return;
      const std::vector<JournalRunSummary> runs = ListJournalRuns(folder);
      ASSERT_FALSE(runs.empty());
      std::vector<std::string> lines = FileLines(runs.back().file);
      lines.pop_back();  // its end line, not yet written
      WriteLines(runs.back().file, lines, true);
    };
    StandInConnection target(company.path());
    Connection connection(target, other);
    RecordingRunHost host;
    const RunOutcome outcome = explode(connection, host, true, &journal);
    EXPECT_FALSE(other);  // the other run went
    const json now = company.Export()["invoices"];
    EXPECT_EQ(now[1], original[1]);
    EXPECT_EQ(now[2], original[2]);
    if (otherEnded) {
      // Invoice 1 has no entry, and every run is known whole: the plain removal.
      EXPECT_EQ(outcome.exploded, 3);
      EXPECT_EQ(outcome.journalRefusals, 0);
      ASSERT_EQ(now[0]["items"].size(), 1u);
      EXPECT_EQ(now[0]["items"][0]["STOCK_CODE"], "M");
    } else {
      EXPECT_EQ(outcome.exploded, 2);
      EXPECT_EQ(outcome.journalRefusals, 1);
      EXPECT_FALSE(outcome.journalDamaged);
      EXPECT_EQ(now[0], firstExploded);
      EXPECT_EQ(host.rows.back(),
                (ResultRow{"Inv", "1", "", "ERROR - Not unexploded: the journal is incomplete"}));
    }
    // The next trial starts as this one did: invoice 1 exploded without a
    // journal, the others as typed, and no runs.
    fs::remove_all(folder);
  }
}

// A run none of whose documents reached Sage says so in its end line: its
// state is "nothing stored: N failed", a restore of it uses none of its
// entries, and Unexplode never follows them, even where another run
// stored the very form they name.
TEST_F(JournalRunTest, ARunThatStoredNothingIsShownSoAndNeverUsed) {
  const json original = company_.Export()["invoices"];
  SdoFaults faults;
  faults.lostUpdates = true;
  {
    FaultyStandInConnection lost(company_.path(), faults);
    EngineServices services{host_, settings_, lost, {}, false, &journal_};
    ASSERT_EQ(ExplodeDocuments(services, CallAsRequested(host_, FixedClock(kTestToday),
                                                         kInvoiceKind, true))
                  .exploded,
              0);
  }
  EXPECT_EQ(company_.Export()["invoices"], original);
  std::vector<JournalRunSummary> runs = ListJournalRuns(Folder());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].state.StateText(), "nothing stored: 2 failed");
  EXPECT_TRUE(runs[0].state.NothingStored());
  const fs::path failed = runs[0].file;

  // The same explosion, stored this time: the documents now have the forms
  // the failed run's entries name.
  ASSERT_EQ(Explode().exploded, 2);
  const json exploded = company_.Export()["invoices"];
  // So too when a line follows its end line: the file's last line alone
  // does not tell the run's end.
  const std::vector<std::string> written = FileLines(failed);
  for (const bool lineAfterTheEnd : {false, true}) {
    SCOPED_TRACE(lineAfterTheEnd);
    std::vector<std::string> lines = written;
    if (lineAfterTheEnd) lines.push_back(lines[2]);  // an entry copied past the end
    WriteLines(failed, lines, true);
    ASSERT_TRUE(connection_.OpenSageConnection());
    int heard = 0;
    const Result<RestoreCounts> counts =
        RestoreJournalRun(connection_.Workspace(), journal_, failed, std::nullopt,
                          [&](const RestoredDocument&) { ++heard; });
    connection_.CloseSageConnection();
    ASSERT_TRUE(counts.ok()) << counts.message();
    EXPECT_TRUE(counts->nothingStored);
    EXPECT_EQ(counts->failed, 2u);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(company_.Export()["invoices"], exploded);
  }
  WriteLines(failed, written, true);
  runs = ListJournalRuns(Folder());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].state.StateText(), "complete");

  // Unexplode follows the run that stored them, and only that one.
  const JournalIndex index = JournalIndex::Build(Folder(), "Inv");
  EXPECT_EQ(index.size(), 2u);
  EXPECT_TRUE(index.unfinished().empty());
  EXPECT_EQ(Explode(true).exploded, 2);
  EXPECT_EQ(company_.Export()["invoices"], original);
}

// Explode, Unexplode, restore of the Unexplode, Unexplode again: the
// journal is followed through every run back to the documents as typed,
// with a rebuild between or not, priced, for every kind.
TEST(JournalUnexplode, FollowsEveryRunBackToTheOriginal) {
  json kit = Line("KIT", "Kit", 4, "JOB-0289");
  kit["UNIT_PRICE"] = 818.36;
  kit["NET_AMOUNT"] = 3273.44;
  kit["TAX_CODE"] = 1;
  json data = KitCompany({Invoice(1, {kit, Line("PART-A", "Plain", 1)})});
  data["sales_orders"] = {Order(1, {kit})};
  data["suppliers"] = {{{"ACCOUNT_REF", "S001"}}};
  data["purchase_orders"] = {Order(1, {kit}, {{"ACCOUNT_REF", "S001"}})};
  for (const DocumentKind& kind : kDocumentKinds) {
    for (const bool rebuild : {false, true}) {
      SCOPED_TRACE(std::string(kind.code) + (rebuild ? " with a rebuild" : ""));
      StandInCompany company(data);
      StandInConnection connection(company.path());
      SettingsTable settings = PresetSettings();
      settings.SetEntry(PerKind(setting::kPostComponents, kind.index), "Y");
      settings.SetEntry(PerKind(setting::kAssemblyLineType, kind.index), "S1");
      JournalSettings journal{company.path(), "MANAGER", 90, &MovingNow};
      const auto run = [&](bool unexplode) {
        RecordingRunHost host;
        host.unexplode = unexplode;
        EngineServices services{host, settings, connection, {}, false, &journal};
        const RunOutcome outcome =
            ExplodeDocuments(services, CallAsRequested(host, FixedClock(kTestToday), kind, true));
        EXPECT_TRUE(host.unaccounted.empty());
        return outcome.exploded;
      };
      const json original = company.Export();
      ASSERT_EQ(run(false), 1);
      if (rebuild) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((company.path() + "/company.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(
                      db, "UPDATE stock SET \"COMPONENT_QTY_1\" = 5 WHERE \"STOCK_CODE\" = 'KIT'",
                      nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        ASSERT_EQ(run(false), 1);
      }
      const json exploded = company.Export();
      ASSERT_EQ(run(true), 1);
      const auto withoutStock = [](json company) {
        company.erase("stock");
        return company.dump(1);
      };
      ASSERT_EQ(withoutStock(company.Export()), withoutStock(original));
      // The Unexplode put back by a restore: the explosion is there again.
      const std::vector<JournalRunSummary> runs = ListJournalRuns(JournalFolder(company.path()));
      ASSERT_EQ(runs.back().header.mode, "unexplode");
      ASSERT_TRUE(connection.OpenSageConnection());
      const Result<RestoreCounts> counts =
          RestoreJournalRun(connection.Workspace(), journal, runs.back().file, std::nullopt,
                            [](const RestoredDocument&) {});
      connection.CloseSageConnection();
      ASSERT_TRUE(counts.ok()) << counts.message();
      EXPECT_EQ(counts->restored, 1);
      EXPECT_EQ(company.Export().dump(1), exploded.dump(1));
      ASSERT_EQ(run(true), 1);
      EXPECT_EQ(withoutStock(company.Export()), withoutStock(original));
    }
  }
}

// Runs of an earlier version, whose files name no form of fingerprint and
// hold SHA-256's, are undone by this one exactly, alone and in a folder
// beside runs of the newest form: each file's fingerprints are compared with
// the document's in that file's form.
TEST(JournalUnexplode, EarlierFormsOfFingerprintUndoExactlyAloneAndMixed) {
  json kit = Line("KIT", "Kit", 4, "JOB-0289");
  kit["UNIT_PRICE"] = 818.36;
  kit["TAX_CODE"] = 1;
  const json data = KitCompany({Invoice(1, {kit, Line("PART-A", "Plain", 1)})});
  constexpr FingerprintForm kSha = FingerprintForm::kSha256;
  constexpr FingerprintForm kXxh3 = FingerprintForm::kXxh3;
  struct Case {
    const char* what;
    FingerprintForm explosion;
    std::optional<FingerprintForm> rebuild;  // of a second explosion over the first
  };
  const Case cases[] = {
      {"an earlier version's explosion", kSha, std::nullopt},
      {"an earlier version's explosion rebuilt by this one", kSha, kXxh3},
      {"this version's explosion rebuilt by an earlier one", kXxh3, kSha},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    StandInCompany company(data);
    StandInConnection connection(company.path());
    SettingsTable settings = PresetSettings();
    settings.SetEntry(PerKind(setting::kPostComponents, 0), "Y");
    settings.SetEntry(PerKind(setting::kAssemblyLineType, 0), "S1");
    JournalSettings journal{company.path(), "MANAGER", 90, &MovingNow};
    const auto run = [&](bool unexplode, FingerprintForm print) {
      journal.print = print;
      RecordingRunHost host;
      host.unexplode = unexplode;
      EngineServices services{host, settings, connection, {}, false, &journal};
      const RunOutcome outcome = ExplodeDocuments(
          services, CallAsRequested(host, FixedClock(kTestToday), kInvoiceKind, true));
      EXPECT_TRUE(host.unaccounted.empty());
      return outcome.exploded;
    };
    const auto restore = [&](const fs::path& file) {
      journal.print = kNewestFingerprintForm;
      EXPECT_TRUE(connection.OpenSageConnection());
      const Result<RestoreCounts> counts = RestoreJournalRun(
          connection.Workspace(), journal, file, std::nullopt, [](const RestoredDocument&) {});
      connection.CloseSageConnection();
      return counts.ok() ? counts->restored : -1;
    };
    const auto runs = [&] { return ListJournalRuns(JournalFolder(company.path())); };
    const json original = company.Export().at("invoices");
    ASSERT_EQ(run(false, each.explosion), 1);
    // A file of SHA-256's form is as an earlier version wrote it: its run
    // line names no form.
    const std::string runLine = FileLines(runs().back().file).at(0);
    EXPECT_EQ(runLine.find("\"print\""),
              each.explosion == kSha ? std::string::npos : runLine.find("\"print\":\"xxh3-128\""));
    EXPECT_EQ(runs().back().header.print, each.explosion);
    const json firstExploded = company.Export().at("invoices");
    if (each.rebuild) {
      settings.SetEntry(setting::kBomLineLayout, "%A x %Q");
      ASSERT_EQ(run(false, *each.rebuild), 1);
    }
    const json exploded = company.Export().at("invoices");
    const fs::path lastExplosion = runs().back().file;

    // Unexplode follows every run back, whatever their forms.
    ASSERT_EQ(run(true, kNewestFingerprintForm), 1);
    EXPECT_EQ(company.Export().at("invoices").dump(1), original.dump(1));
    // Its restore puts the explosion back; the explosion's own restore, in
    // its file's form, then takes it away again.
    EXPECT_EQ(restore(runs().back().file), 1);
    EXPECT_EQ(company.Export().at("invoices").dump(1), exploded.dump(1));
    EXPECT_EQ(restore(lastExplosion), 1);
    EXPECT_EQ(company.Export().at("invoices").dump(1),
              (each.rebuild ? firstExploded : original).dump(1));
  }
}

// A run line naming a form of fingerprint this version cannot make is
// damage: none of the file's fingerprints could ever match.
TEST(JournalFile, AnUnknownFormOfFingerprintIsDamage) {
  ScratchFolder scratch;
  const JournalRunHeader header = MakeRunHeader(TestNow(), "MANAGER", "Inv", "explode");
  std::string text =
      "{\"journal\":2,\"kind\":\"Inv\",\"mode\":\"explode\",\"print\":\"md5\",\"run\":\"" +
      header.run + "\",\"user\":\"MANAGER\",\"when\":\"" + header.when + "\"";
  journal_codec::SealLine(text, 0, "");
  const fs::path file = scratch.path() / (header.run + ".jsonl");
  ASSERT_TRUE(WriteFileAtomically(file, text).ok());
  const Result<JournalFileState> read = ForEachJournalEntry(
      file, [](const JournalRunHeader&) {}, [](JournalEntry&) { return true; });
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_FALSE(read->header);
  ASSERT_EQ(read->damaged.size(), 1u);
  EXPECT_EQ(read->damaged[0].why,
            "its run line names a form of fingerprint this version of Kitspan does not know");
}

// A posting that lets something happen just before its first Update.
class InterruptedPosting : public SdoObjectWrapper {
 public:
  InterruptedPosting(std::unique_ptr<SdoObject> object, std::function<void()>& before)
      : SdoObjectWrapper(std::move(object)), before_(before) {}
  bool Update() override {
    if (before_) std::exchange(before_, nullptr)();
    return SdoObjectWrapper::Update();
  }

 private:
  std::function<void()>& before_;
};

class InterruptedWorkspace : public SdoWorkspaceWrapper {
 public:
  using SdoWorkspaceWrapper::SdoWorkspaceWrapper;
  std::function<void()> beforeUpdate;

 protected:
  std::unique_ptr<SdoObject> Wrap(std::string_view name,
                                  std::unique_ptr<SdoObject> object) override {
    if (name == "InvoicePost")
      return std::make_unique<InterruptedPosting>(std::move(object), beforeUpdate);
    return SdoWorkspaceWrapper::Wrap(name, std::move(object));
  }
};

// A restore reads a document, another user's Unexplode changes it, the
// restore would store: it is refused, with the reason, and the other
// user's change stays.
TEST_F(JournalRunTest, ARestoreLeavesADocumentAnotherUserChangedAfterItWasRead) {
  json data =
      KitCompany({Invoice(1, {Line("KIT", "Kit", 2)}), Invoice(2, {Line("KIT", "Kit", 1)})});
  data["users"] = {{{"name", "MANAGER"}, {"password_hash", *standin::HashPassword("secret", 1000)}},
                   {{"name", "CLERK"}, {"password_hash", *standin::HashPassword("clerk", 1000)}}};
  StandInCompany company(data);
  StandInConnection connection(company.path());
  journal_.dataPath = company.path();
  settings_.SetEntry(PerKind(setting::kAssemblyLineType, 0), "M");
  EngineServices services{host_, settings_, connection, {}, false, &journal_};
  ASSERT_EQ(
      ExplodeDocuments(services, CallAsRequested(host_, FixedClock(kTestToday), kInvoiceKind, true))
          .exploded,
      2);
  const fs::path file = ListJournalRuns(JournalFolder(company.path())).at(0).file;
  json theirs;

  ASSERT_TRUE(connection.OpenSageConnection());
  InterruptedWorkspace workspace(connection.Workspace());
  // The clerk's Unexplode, without the journal: the "M" lines stay.
  workspace.beforeUpdate = [&] {
    // Another user's session on the same company, as a separate login.
    SdoEngineConnection clerk(company.path(), "CLERK", "clerk", "30", CreateLocalSdoEngine);
    RecordingRunHost host;
    host.unexplode = true;
    EngineServices other{host, settings_, clerk, {}, false, nullptr};
    EXPECT_EQ(
        ExplodeDocuments(other, CallAsRequested(host, FixedClock(kTestToday), kInvoiceKind, true))
            .exploded,
        2);
    theirs = company.Export()["invoices"];
  };
  std::vector<RestoredDocument> results;
  const Result<RestoreCounts> counts =
      RestoreJournalRun(workspace, journal_, file, std::nullopt,
                        [&](const RestoredDocument& document) { results.push_back(document); });
  connection.CloseSageConnection();
  ASSERT_TRUE(counts.ok()) << counts.message();
  EXPECT_EQ(counts->restored, 0);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].verdict, RestoreVerdict::kChangedWhileRestoring);
  EXPECT_EQ(RestoreVerdictText(results[0]),
            "changed by someone else after the restore read it - not restored");
  EXPECT_EQ(results[1].verdict, RestoreVerdict::kChangedSince);
  ASSERT_FALSE(theirs.is_null());
  EXPECT_EQ(company.Export()["invoices"], theirs);
}

// A restore stores its documents in groups, each told restored only once
// its group is stored, the journal waiting for the disk once a group. When
// the journal cannot take a group's entries, or Sage cannot store the group,
// or Sage fails in the middle of one, its documents are told so and stay as
// they were, the restore ends there, and its journal's end line counts only
// what was stored. Over the stand-in and over the installed library's way.
TEST(JournalRestore, AGroupThatCannotBeJournalledOrCommittedIsToldSoAndLeftAlone) {
  constexpr int kInvoices = 70;  // more than one group
  std::vector<json> invoices;
  for (int i = 1; i <= kInvoices; ++i) invoices.push_back(Invoice(i, {Line("KIT", "Kit", 1)}));
  const json data = KitCompany(invoices);
  SettingsTable settings = PresetSettings();
  settings.SetEntry(PerKind(setting::kPostComponents, 0), "Y");
  enum class Fault { kNone, kSecondFlush, kEveryCommit, kThirdUpdateRaises };
  for (const bool installed : {false, true}) {
    for (const Fault fault :
         {Fault::kNone, Fault::kSecondFlush, Fault::kEveryCommit, Fault::kThirdUpdateRaises}) {
      // The installed library's way has no commit to fail, nor these faults.
      if (installed && (fault == Fault::kEveryCommit || fault == Fault::kThirdUpdateRaises))
        continue;
      SCOPED_TRACE(std::to_string(static_cast<int>(fault)) + (installed ? " installed" : ""));
      StandInCompany company(data);
      const json original = company.Export()["invoices"];
      JournalSettings journal{company.path(), "MANAGER", 90, &MovingNow};
      {
        StandInConnection connection(company.path());
        RecordingRunHost host;
        EngineServices services{host, settings, connection, {}, false, &journal};
        ASSERT_EQ(ExplodeDocuments(services, CallAsRequested(host, FixedClock(kTestToday),
                                                             kInvoiceKind, true))
                      .exploded,
                  kInvoices);
      }
      const json exploded = company.Export()["invoices"];
      const fs::path run = ListJournalRuns(JournalFolder(company.path())).at(0).file;

      SdoFaults faults;
      faults.lostUpdates = fault == Fault::kEveryCommit;
      faults.raisingUpdate = fault == Fault::kThirdUpdateRaises ? 3 : 0;
      std::unique_ptr<SdoEngineConnection> connection;
      if (installed) {
        connection = std::make_unique<ImmediateStoreConnection>(company.path());
      } else {
        connection = std::make_unique<FaultyStandInConnection>(company.path(), faults);
      }
      TheJournalFileFaults() = {};
      if (fault == Fault::kSecondFlush) TheJournalFileFaults().flushesThatWork = 1;
      journal.openFile = &OpenFaultyJournalFile;
      std::vector<RestoredDocument> told;
      std::optional<Result<RestoreCounts>> counts;
      std::string raised;
      ASSERT_TRUE(connection->OpenSageConnection());
      try {
        counts =
            RestoreJournalRun(connection->Workspace(), journal, run, std::nullopt,
                              [&](const RestoredDocument& document) { told.push_back(document); });
      } catch (const SdoError& error) {
        raised = error.what();
      }
      connection->CloseSageConnection();

      // Told in the run's order: those restored first, then those that were not.
      size_t restored = 0;
      while (restored < told.size() && told[restored].verdict == RestoreVerdict::kRestored)
        ++restored;
      for (size_t i = 0; i < told.size(); ++i) EXPECT_EQ(told[i].number, std::to_string(i + 1));
      const std::string which =
          told.size() - restored == 1
              ? "Invoice " + told.back().number
              : std::to_string(told.size() - restored) + " Invoices, " +
                    (restored < told.size() ? told[restored].number : "") + " to " +
                    told.back().number + ",";
      for (size_t i = restored; i < told.size(); ++i) {
        const std::string text = RestoreVerdictText(told[i]);
        switch (fault) {
          case Fault::kSecondFlush:
            EXPECT_EQ(text, "ERROR - Not restored: the journal could not be written");
            break;
          case Fault::kEveryCommit:
            EXPECT_TRUE(StartsWith(text, "ERROR - Not restored: Sage could not store it: ")) << text;
            break;
          default:
            EXPECT_TRUE(StartsWith(text, "ERROR - Not restored: Sage ended the restore before it "
                                         "was stored: "))
                << text;
        }
      }
      switch (fault) {
        case Fault::kNone:
          ASSERT_TRUE(counts && counts->ok()) << counts->message();
          EXPECT_EQ(restored, static_cast<size_t>(kInvoices));
          EXPECT_EQ(told.size(), restored);
          // The disk is waited for once a group, not once a document.
          EXPECT_LT(TheJournalFileFaults().flushes, kInvoices / 10);
          break;
        case Fault::kSecondFlush:
          ASSERT_TRUE(counts && !counts->ok());
          EXPECT_GE(restored, 1u);
          EXPECT_LT(restored, told.size());
          // Over the installed library the restore ends with the group that
          // could not be journalled; over the stand-in that is the last.
          if (!installed) {
            EXPECT_EQ(told.size(), static_cast<size_t>(kInvoices));
          }
          EXPECT_TRUE(StartsWith(counts->message(),
                                 "The restore stopped: the journal entries of " + which +
                                     " could not be written, so those documents are as they "
                                     "were: the disk is full"))
              << counts->message();
          break;
        case Fault::kEveryCommit:
          EXPECT_EQ(restored, 0u);
          EXPECT_TRUE(StartsWith(raised, "The restore stopped: the changes to " + which +
                                             " could not be stored and those documents are as "
                                             "they were: "))
              << raised;
          break;
        case Fault::kThirdUpdateRaises:
          // The two the library took before the error are stored, their
          // entries first; the third is not, and the error ends the restore.
          EXPECT_FALSE(raised.empty());
          EXPECT_EQ(restored, 2u);
          EXPECT_EQ(told.size(), 3u);
          break;
      }
      // What was told restored is as before the explosion; the rest as exploded.
      const json after = company.Export()["invoices"];
      for (int i = 0; i < kInvoices; ++i) {
        EXPECT_EQ(after[i], static_cast<size_t>(i) < restored ? original[i] : exploded[i]) << i + 1;
      }
      const std::vector<JournalRunSummary> runs = ListJournalRuns(JournalFolder(company.path()));
      ASSERT_EQ(runs.size(), 2u);
      EXPECT_EQ(runs[1].header.mode, "restore");
      EXPECT_EQ(runs[1].state.stored, std::optional<uint64_t>(restored));
    }
  }
}

// Over the installed library's way a restore holds its documents for one
// wait for the journal's disk, each with the header record that read it: a
// document another user changed while it was held is refused, not stored
// over, and the other user's change stays.
TEST_F(JournalRunTest, AHeldRestoreLeavesADocumentAnotherUserChangedWhileItWasHeld) {
  json data = KitCompany({Invoice(1, {Line("KIT", "Kit", 2)}), Invoice(2, {Line("KIT", "Kit", 1)}),
                          Invoice(3, {Line("KIT", "Kit", 3)})});
  data["users"] = {{{"name", "MANAGER"}, {"password_hash", *standin::HashPassword("secret", 1000)}},
                   {{"name", "CLERK"}, {"password_hash", *standin::HashPassword("clerk", 1000)}}};
  StandInCompany company(data);
  journal_.dataPath = company.path();
  settings_.SetEntry(PerKind(setting::kAssemblyLineType, 0), "M");
  const json original = company.Export()["invoices"];
  {
    StandInConnection connection(company.path());
    EngineServices services{host_, settings_, connection, {}, false, &journal_};
    ASSERT_EQ(ExplodeDocuments(services,
                               CallAsRequested(host_, FixedClock(kTestToday), kInvoiceKind, true))
                  .exploded,
              3);
  }
  const fs::path file = ListJournalRuns(JournalFolder(company.path())).at(0).file;
  json theirs;

  ImmediateStoreConnection connection(company.path());
  ASSERT_TRUE(connection.OpenSageConnection());
  InterruptedWorkspace workspace(connection.Workspace());
  // Invoice 1 is read back once stored, and stored at once; 2 and 3 are
  // then held. Before the held invoice 2 is stored, the clerk's Unexplode,
  // without the journal, changes both.
  const std::function<void()> clerk = [&] {
    SdoEngineConnection other(company.path(), "CLERK", "clerk", "30", CreateLocalSdoEngine);
    RecordingRunHost host;
    host.unexplode = true;
    EngineServices services{host, settings_, other, {}, false, nullptr};
    EXPECT_EQ(ExplodeDocuments(services,
                               CallAsRequested(host, FixedClock(kTestToday), kInvoiceKind, true))
                  .exploded,
              2);
    theirs = company.Export()["invoices"];
  };
  workspace.beforeUpdate = [&] { workspace.beforeUpdate = clerk; };
  std::vector<RestoredDocument> results;
  const Result<RestoreCounts> counts =
      RestoreJournalRun(workspace, journal_, file, std::nullopt,
                        [&](const RestoredDocument& document) { results.push_back(document); });
  connection.CloseSageConnection();
  ASSERT_TRUE(counts.ok()) << counts.message();
  EXPECT_EQ(counts->restored, 1);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].verdict, RestoreVerdict::kRestored);
  EXPECT_EQ(results[1].verdict, RestoreVerdict::kChangedWhileRestoring);
  EXPECT_EQ(results[2].verdict, RestoreVerdict::kChangedWhileRestoring);
  ASSERT_FALSE(theirs.is_null());
  const json after = company.Export()["invoices"];
  EXPECT_EQ(after[0], original[0]);
  EXPECT_EQ(after[1], theirs[1]);
  EXPECT_EQ(after[2], theirs[2]);
}

// A run whose only document cannot be journalled stores nothing and leaves
// no journal file, and a run that closes its file says so.
TEST_F(JournalRunTest, ARunWhoseDocumentCannotBeJournalledLeavesNoFile) {
  StandInCompany company(
      KitCompany({Invoice(1, {Line("KIT", "Kit", 1), Line("M", "not \xff UTF-8", 0)})}));
  StandInConnection connection(company.path());
  journal_.dataPath = company.path();
  EngineServices services{host_, settings_, connection, {}, false, &journal_};
  const RunOutcome outcome = ExplodeDocuments(
      services, CallAsRequested(host_, FixedClock(kTestToday), kInvoiceKind, true));
  EXPECT_EQ(outcome.exploded, 0);
  EXPECT_TRUE(ListJournalRuns(JournalFolder(company.path())).empty());
}

// A library that works a field out itself when it stores an invoice, as
// Sage does its totals: the header's ITEMS_NET becomes the sum of the
// lines' NET_AMOUNT, whatever the program gave.
class TotallingPosting : public SdoObjectWrapper {
 public:
  using SdoObjectWrapper::SdoObjectWrapper;
  SdoObject& AddItem() override {
    SdoObject& item = SdoObjectWrapper::AddItem();
    items_.push_back(&item);
    return item;
  }
  bool Update() override {
    double total = 0;
    for (SdoObject* item : items_) total += item->Field("NET_AMOUNT").AsDouble();
    Header().SetField("ITEMS_NET", total);
    return SdoObjectWrapper::Update();
  }

 private:
  std::vector<SdoObject*> items_;
};

class TotallingWorkspace : public SdoWorkspaceWrapper {
 public:
  using SdoWorkspaceWrapper::SdoWorkspaceWrapper;

 protected:
  std::unique_ptr<SdoObject> Wrap(std::string_view name,
                                  std::unique_ptr<SdoObject> object) override {
    if (name == "InvoicePost") return std::make_unique<TotallingPosting>(std::move(object));
    return SdoWorkspaceWrapper::Wrap(name, std::move(object));
  }
};

class TotallingEngine : public SdoEngineWrapper {
 public:
  TotallingEngine() : SdoEngineWrapper(CreateLocalSdoEngine()) {}

 protected:
  std::unique_ptr<SdoWorkspace> Wrap(SdoWorkspace& workspace) override {
    return std::make_unique<TotallingWorkspace>(workspace);
  }
};

// When the library stores other than it was given, each stored document is
// read back and journalled as stored, and Unexplode still knows it.
TEST_F(JournalRunTest, UnexplodeKnowsDocumentsTheLibraryChangedAsItStoredThem) {
  json kit = Line("KIT", "Kit", 4, "JOB-0289");
  kit["NET_AMOUNT"] = 3273.44;
  StandInCompany company(KitCompany(
      {Invoice(1, {kit}, {{"ITEMS_NET", 3273.44}}), Invoice(2, {Line("KIT", "Kit", 1)})}));
  SdoEngineConnection connection(company.path(), "MANAGER", "secret", "30",
                                 [] { return std::make_unique<TotallingEngine>(); });
  journal_.dataPath = company.path();
  settings_.SetEntry(PerKind(setting::kAssemblyLineType, 0), "M");
  const json original = company.Export()["invoices"];
  const auto run = [&](bool unexplode) {
    host_.unexplode = unexplode;
    EngineServices services{host_, settings_, connection, {}, false, &journal_};
    return ExplodeDocuments(services,
                            CallAsRequested(host_, FixedClock(kTestToday), kInvoiceKind, true))
        .exploded;
  };
  ASSERT_EQ(run(false), 2);
  const std::vector<JournalRunSummary> runs = ListJournalRuns(JournalFolder(company.path()));
  ASSERT_EQ(runs.size(), 1u);
  const Result<JournalRun> read = ReadJournalRun(runs[0].file);
  ASSERT_TRUE(read.ok()) << read.message();
  for (const JournalEntry& entry : read->entries) {
    EXPECT_FALSE(entry.storedFingerprint.empty()) << entry.number;
    EXPECT_NE(entry.storedFingerprint, entry.afterFingerprint) << entry.number;
  }
  ASSERT_EQ(run(true), 2);
  // The "M" line has its code, price and job reference back: only the
  // journal's form holds them.
  EXPECT_EQ(company.Export()["invoices"], original);
}

TEST(JournalRetention, IsTheStoredWholeNumberOfDaysElse90) {
  const struct {
    const char* stored;
    int days;
    bool problem;
  } cases[] = {{nullptr, 90, false}, {"", 90, false},          {"30", 30, false},
               {" 7 ", 7, false},    {"36500", 36500, false},  {"0", 90, true},
               {"-5", 90, true},     {"1.5", 90, true},        {"abc", 90, true},
               {"36501", 90, true},  {"99999999999", 90, true}};
  for (const auto& each : cases) {
    sage_test::MemoryRegistryStore store;
    if (each.stored) {
      ASSERT_TRUE(store
                      .SaveRegistryValue(kProgramAppName, kProgramSection, kJournalRetentionKey,
                                         each.stored)
                      .ok());
    }
    const JournalRetention retention = ReadJournalRetention(store);
    EXPECT_EQ(retention.days, each.days) << (each.stored ? each.stored : "(none)");
    EXPECT_EQ(!retention.problem.empty(), each.problem) << retention.problem;
  }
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

// The values as header fields F0, F1, ..., then the document's number, as
// every recorded form has it.
DocumentForm SampleForm(std::vector<Variant> values, int32_t number = 1,
                        const char* numberField = "INVOICE_NUMBER") {
  DocumentForm form;
  for (size_t i = 0; i < values.size(); ++i) form.headerFields.push_back("F" + std::to_string(i));
  form.header = values;
  form.headerFields.push_back(numberField);
  form.header.push_back(Variant(number));
  form.lineFields = {"STOCK_CODE", "QTY_ORDER"};
  form.lines = {{{Variant("KIT-007"), Variant(4.0)}, "a line's text"},
                {{Variant(""), Variant(int32_t{0})}, ""}};
  return form;
}

// Stored documents are read back until one with lines the rebuild made was
// stored as given: a first document of copied lines alone proves nothing of
// the fields a made line never writes.
TEST(JournalRecorderReadBack, StopsOnlyOnceADocumentWithMadeLinesMatched) {
  ScratchFolder scratch;
  JournalSettings settings;
  settings.dataPath = scratch.path().string();
  settings.user = "MANAGER";
  JournalRecorder recorder(settings, "Inv", "explode");
  const DocumentForm before = SampleForm({Variant(1.0)});
  const DocumentForm stored = SampleForm({Variant(2.0)});
  const DocumentForm other = SampleForm({Variant(3.0)});
  const std::string after = FormFingerprint(stored);
  struct Step {
    const DocumentForm* readBack;
    bool madeLines;
    bool stillReadsBack;
  };
  for (const Step& step : {Step{&stored, false, true}, Step{&stored, true, false}}) {
    ASSERT_TRUE(recorder.Record("1", before, after).ok());
    recorder.Confirm("1", *step.readBack, step.madeLines);
    EXPECT_EQ(recorder.WantsStoredForm(), step.stillReadsBack) << step.madeLines;
  }
  // Once a document was stored as other than given, every one is read back.
  JournalRecorder differing(settings, "Inv", "explode");
  ASSERT_TRUE(differing.Record("1", before, after).ok());
  differing.Confirm("1", other, true);
  ASSERT_TRUE(differing.Record("2", before, after).ok());
  differing.Confirm("2", stored, true);
  EXPECT_TRUE(differing.WantsStoredForm());
  // A run that makes no lines writes each line whole: its first document
  // stored as given ends the reading back, one stored otherwise keeps it.
  for (const std::string_view mode : {kUnexplodeMode, kRestoreMode}) {
    JournalRecorder whole(settings, "Inv", mode);
    ASSERT_TRUE(whole.Record("1", before, after).ok());
    whole.Confirm("1", stored, false);
    EXPECT_FALSE(whole.WantsStoredForm()) << mode;
    JournalRecorder changed(settings, "Inv", mode);
    ASSERT_TRUE(changed.Record("1", before, after).ok());
    changed.Confirm("1", other, false);
    ASSERT_TRUE(changed.Record("2", before, after).ok());
    changed.Confirm("2", stored, false);
    EXPECT_TRUE(changed.WantsStoredForm()) << mode;
  }
}

// Every kind of value comes back as the kind it was, and a run killed while
// writing an entry leaves the entries before it readable.
TEST(JournalFile, ValuesKeepTheirKindsAndATornLastEntryIsLeftOut) {
  ScratchFolder scratch;
  const JournalRunHeader header = MakeRunHeader(TestNow(), "MANAGER", "SO", "unexplode");
  const std::vector<JournalEntry> entries = {
      {"7",
       SampleForm({Variant(), Variant(true), Variant(int32_t{-3}), Variant(818.36), Variant(3.0),
                   Variant(SdoDate{45000}), Variant("£ \"quoted\"\nnext")},
                  7, "ORDER_NUMBER"),
       "00112233445566778899aabbccddeeff", ""},
      {"8",
       SampleForm({Variant(), Variant(false), Variant(int32_t{0}), Variant(0.0), Variant(1e300),
                   Variant(SdoDate{0}), Variant("")},
                  8, "ORDER_NUMBER"),
       "ffeeddccbbaa99887766554433221100", ""},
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

// Amounts are written from their cents where those read back exactly, others
// in their shortest digits: every number reads back bit for bit, minus zero
// and numbers near the cents included.
TEST(JournalFile, NumbersReadBackBitForBit) {
  const std::vector<double> numbers = {
      0.0,   -0.0, 12.34,           -12.34, 12.3,   0.05,  -0.05,       0.1 + 0.2,
      9.995, 1e7,  123456789012.34, 5e-324, -1e300, 0.125, 1e13 + 0.01, -7.0};
  ScratchFolder scratch;
  Result<std::unique_ptr<JournalWriter>> writer =
      JournalWriter::Start(scratch.path(), MakeRunHeader(TestNow(), "MANAGER", "Inv", "explode"));
  ASSERT_TRUE(writer.ok()) << writer.message();
  const JournalEntry entry{"1", SampleForm({numbers.begin(), numbers.end()}),
                           "00112233445566778899aabbccddeeff", ""};
  ASSERT_TRUE((*writer)->Record(entry).ok());
  Result<JournalRun> run = ReadJournalRun((*writer)->file());
  ASSERT_TRUE(run.ok()) << run.message();
  ASSERT_EQ(run->entries.size(), 1u);
  const std::vector<Variant>& read = run->entries[0].before.header;
  ASSERT_EQ(read.size(), numbers.size() + 1);  // and the number
  for (size_t i = 0; i < numbers.size(); ++i) {
    ASSERT_EQ(read[i].kind(), Variant::Kind::kDouble) << numbers[i];
    const double back = read[i].AsDouble();
    EXPECT_EQ(std::memcmp(&back, &numbers[i], sizeof back), 0) << numbers[i] << " read as " << back;
  }
}

// One table of forms through every codec of the file: what the writer writes,
// the reader and the index give back the same, with the same fingerprint,
// and each line's check covers what the line holds.
// Entry lines moved within their file keep their checks: each one out of
// its place is damage for itself alone, and the entries around it stay
// sound, for the reader and the index alike.
TEST(JournalFile, AnEntryOutOfItsPlaceIsDamageForItselfAlone) {
  struct Case {
    const char* what;
    std::vector<size_t> order;       // the entries' lines, by their number
    std::vector<uint64_t> damaged;   // the file's lines found damaged
  };
  // Lines: 1 the run line, 2 the field names, 3 to 8 entries 1 to 6, 9 the end.
  const std::vector<Case> cases = {
      {"in order", {1, 2, 3, 4, 5, 6}, {}},
      {"two far apart swapped", {1, 5, 3, 4, 2, 6}, {4, 7}},
      {"two side by side swapped", {1, 3, 2, 4, 5, 6}, {4}},
      {"one moved to the end", {2, 3, 4, 5, 6, 1}, {8}},
      {"one copied over another", {1, 2, 2, 4, 5, 6}, {5}},
      {"two moved ahead together", {1, 5, 6, 2, 3, 4}, {4, 5}},
      {"the last two moved to the start", {5, 6, 1, 2, 3, 4}, {3, 4}},
      {"the halves swapped: the later lines taken", {4, 5, 6, 1, 2, 3}, {3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    const JournalRunHeader header = MakeRunHeader(TestNow(), "MANAGER", "Inv", "explode");
    {
      Result<std::unique_ptr<JournalWriter>> writer = JournalWriter::Start(scratch.path(), header);
      ASSERT_TRUE(writer.ok()) << writer.message();
      for (int32_t number = 1; number <= 6; ++number) {
        const DocumentForm form = SampleForm({}, number);
        ASSERT_TRUE(
            (*writer)->Record(JournalEntry{std::to_string(number), form, FormFingerprint(form), ""})
                .ok());
      }
    }
    const fs::path file = scratch.path() / (header.run + ".jsonl");
    const std::vector<std::string> written = FileLines(file);
    ASSERT_EQ(written.size(), 9u);
    std::vector<std::string> lines = written;
    for (size_t i = 0; i < c.order.size(); ++i) lines[2 + i] = written[1 + c.order[i]];
    WriteLines(file, lines, true);

    std::vector<uint64_t> damaged;
    std::vector<std::string> sound;
    const Result<JournalFileState> read = ForEachJournalEntry(
        file, [](const JournalRunHeader&) {},
        [&](JournalEntry& entry) {
          sound.push_back(entry.number);
          return true;
        },
        [&](const JournalDamage& damage) { damaged.push_back(damage.line); });
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(damaged, c.damaged);
    EXPECT_EQ(sound.size(), 6 - c.damaged.size());
    const JournalIndex index = JournalIndex::Build(scratch.path(), "Inv");
    EXPECT_EQ(index.damaged().size(), c.damaged.size());
    EXPECT_EQ(index.size(), 6 - c.damaged.size());
  }
}

TEST(JournalFile, EveryCodecReadsBackWhatTheWriterWrote) {
  std::string longText;
  while (longText.size() < 100'000) longText += "Zebra £5 é ";
  struct Case {
    const char* what;
    std::vector<Variant> header;
    std::vector<DocumentForm::Line> lines;
    bool stored = false;  // a "stored" line follows the entry
  };
  const std::vector<Case> cases = {
      {"empty and booleans", {Variant(), Variant(true), Variant(false)}, {}},
      {"whole numbers",
       {Variant(int32_t{0}), Variant(int32_t{-1}), Variant(INT32_MIN), Variant(INT32_MAX)},
       {{{Variant(int32_t{7}), Variant(int32_t{-7})}, "seven"}}},
      {"amounts, minus zero among them",
       {Variant(-0.0), Variant(0.0), Variant(12.34), Variant(-0.05), Variant(3.0), Variant(5e-324),
        Variant(1e300)},
       {{{Variant(-0.0), Variant(0.1 + 0.2)}, ""}},
       true},
      {"dates", {Variant(SdoDate{0}), Variant(SdoDate{45000}), Variant(SdoDate{-1})}, {}},
      {"texts to escape",
       {Variant(""), Variant("\"quoted\" \\ back"), Variant("tab\tline\nend\r"),
        Variant(std::string("nul\0and\x01"
                            "control",
                            16))},
       {{{Variant("KIT-007"), Variant("\x1f")}, "\"\\\n"}}},
      {"non-ASCII",
       {Variant("£ € é ß 日本 😀")},
       {{{Variant("Größe"), Variant("naïve")}, "Ελληνικά"}},
       true},
      {"long texts", {Variant(longText)}, {{{Variant(longText), Variant(1.5)}, longText}}},
      {"a form without lines", {Variant(int32_t{1})}, {}},
      // Lines after the first are written as what differs from the line before.
      {"lines the same as the one before",
       {},
       {{{Variant("M"), Variant(0.0)}, ".. text"},
        {{Variant("M"), Variant(0.0)}, ".. text"},
        {{Variant("M"), Variant(0.0)}, ".. text"}}},
      {"a value changed to each kind, then the text alone",
       {},
       {{{Variant("KIT"), Variant(int32_t{1})}, "t"},
        {{Variant("KIT"), Variant(1.0)}, "t"},
        {{Variant("KIT"), Variant("1")}, "t"},
        {{Variant("KIT"), Variant(SdoDate{1})}, "t"},
        {{Variant("KIT"), Variant()}, "t"},
        {{Variant("KIT"), Variant(true)}, "t"},
        {{Variant("KIT"), Variant(-0.0)}, "t"},
        {{Variant("KIT"), Variant(0.0)}, "t"},
        {{Variant("KIT"), Variant(0.0)}, "t \"quoted\"\n£ 日本"},
        {{Variant("KIT"), Variant(0.0)}, ""},
        {{Variant("£ é \\"), Variant(0.0)}, ""},
        {{Variant(""), Variant(0.0)}, "\x01"}}},
  };
  ScratchFolder scratch;
  const JournalRunHeader header = MakeRunHeader(TestNow(), "MANAGER", "Inv", "explode");
  std::vector<JournalEntry> written;
  {
    Result<std::unique_ptr<JournalWriter>> writer = JournalWriter::Start(scratch.path(), header);
    ASSERT_TRUE(writer.ok()) << writer.message();
    for (size_t i = 0; i < cases.size(); ++i) {
      const int32_t number = static_cast<int32_t>(i + 1);
      DocumentForm form = SampleForm(cases[i].header, number);
      form.lines = cases[i].lines;
      if (form.lines.empty()) form.lineFields.clear();
      DocumentForm after = form;
      after.header[0] = Variant("after");
      JournalEntry entry{std::to_string(number), form, FormFingerprint(after),
                         cases[i].stored ? FormFingerprint(SampleForm({}, number)) : ""};
      ASSERT_TRUE((*writer)->Record(entry).ok()) << cases[i].what;
      written.push_back(std::move(entry));
    }
  }

  // Each line is written in the shorter of its two forms.
  const std::vector<std::string> fileLines = FileLines(scratch.path() / (header.run + ".jsonl"));
  const auto writtenAs = [&](std::string_view part) {
    return std::any_of(fileLines.begin(), fileLines.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  };
  EXPECT_TRUE(writtenAs(R"("l":[["M",0.0,".. text"],{},{}])"));
  EXPECT_TRUE(writtenAs(R"(["KIT",1,"t"],{"1":1.0},{"1":"1"},{"1":{"d":1}},{"1":null},)"
                         R"({"1":true},{"1":-0.0},{"1":0.0},{"t":"t \"quoted\"\n£ 日本"},{"t":""},)"
                         R"({"0":"£ é \\"},["",0.0,"\u0001"]])"));

  Result<JournalRun> run = ReadJournalRun(scratch.path() / (header.run + ".jsonl"));
  ASSERT_TRUE(run.ok()) << run.message();
  EXPECT_TRUE(run->state.checked);
  EXPECT_TRUE(run->state.ended);
  EXPECT_TRUE(run->state.damaged.empty());
  ASSERT_EQ(run->entries.size(), cases.size());
  const JournalIndex index = JournalIndex::Build(scratch.path(), "Inv");
  EXPECT_TRUE(index.damaged().empty());
  EXPECT_EQ(index.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const JournalEntry& entry = written[i];
    EXPECT_EQ(run->entries[i], entry);
    EXPECT_EQ(FormFingerprint(run->entries[i].before), FormFingerprint(entry.before));
    EXPECT_EQ(index.EntryOf(entry.number, header.run), entry);
    // The index finds the entry by the fingerprints it read from the line's start.
    EXPECT_EQ(index.OriginalOf(entry.number, KnownBy(entry.afterFingerprint)).form, entry.before);
    if (!entry.storedFingerprint.empty()) {
      EXPECT_EQ(index.OriginalOf(entry.number, KnownBy(entry.storedFingerprint)).form, entry.before);
    }
    // The fingerprint made from parts kept aside is the form's fingerprint.
    const DocumentForm& form = entry.before;
    FingerprintPart headerValues;
    for (const Variant& value : form.header) headerValues.Value(value);
    FingerprintPart lineParts;
    for (const DocumentForm::Line& line : form.lines) {
      lineParts.Count(line.fields.size());
      for (const Variant& value : line.fields) lineParts.Value(value);
      lineParts.Bytes(line.text);
    }
    FingerprintBuilder hash;
    hash.Names(form.headerFields);
    hash.Count(form.header.size());
    hash.AddPart(headerValues);
    hash.Names(form.lineFields);
    hash.Count(form.lines.size());
    hash.AddPart(lineParts);
    EXPECT_EQ(hash.Digest(), FormFingerprint(form));
  }

  // One digit of each entry's fingerprint changed: the line still parses,
  // but its check no longer matches, and neither the reader nor the index
  // hands the entry on.
  const fs::path file = scratch.path() / (header.run + ".jsonl");
  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string key = "\",\"after\":\"";
  size_t changed = 0;
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    char& digit = text[at + key.size()];
    digit = digit == '0' ? '1' : '0';
    ++changed;
  }
  ASSERT_EQ(changed, cases.size());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  run = ReadJournalRun(file);
  ASSERT_TRUE(run.ok()) << run.message();
  EXPECT_TRUE(run->entries.empty());
  ASSERT_EQ(run->state.damaged.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(run->state.damaged[i].number, written[i].number);
    EXPECT_EQ(run->state.damaged[i].why, "its check does not match what it holds");
  }
  const JournalIndex damaged = JournalIndex::Build(scratch.path(), "Inv");
  EXPECT_EQ(damaged.size(), 0u);
  EXPECT_EQ(damaged.damaged().size(), cases.size());
}

// A line of changes damaged costs its own entry alone, whether its check
// tells (a byte changed) or its reading does (a check made anew over a
// line that names no field); a file of a later format than this one is
// refused whole, saying so.
TEST(JournalFile, ADamagedLineOfChangesCostsItsEntryAloneAndALaterFormatIsRefused) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::string>&)> damage;
    std::vector<std::string> sound;  // the entries read, by number
    std::string why;                 // of the first damage named
    size_t indexed;                  // entries the index finds
  };
  // Lines: 1 the run line, 2 the field names, 3 to 5 entries 1 to 3, 6 the end.
  const std::vector<Case> cases = {
      {"a byte of a line of changes",
       [](auto& l) { l[3][l[3].find(".. b")] = ','; },
       {"1", "3"},
       "its check does not match what it holds",
       2},
      {"a line of changes naming no field, its check made anew",
       [](auto& l) {
         l[3].replace(l[3].find("{\"1\":"), 5, "{\"7\":");
         Reseal(l);
       },
       {"1", "3"},
       "its values do not match its field names",
       3},
      {"a later format",
       [](auto& l) {
         const std::string current = "\"journal\":" + std::to_string(journal_codec::kFormatVersion);
         l[0].replace(l[0].find(current), current.size(), "\"journal\":4");
         Reseal(l);
       },
       {},
       "it was written by a later version of Kitspan (journal format 4), which this one cannot "
       "read",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    const JournalRunHeader header = MakeRunHeader(TestNow(), "MANAGER", "Inv", "unexplode");
    std::vector<JournalEntry> entries;
    {
      Result<std::unique_ptr<JournalWriter>> writer = JournalWriter::Start(scratch.path(), header);
      ASSERT_TRUE(writer.ok()) << writer.message();
      for (int32_t number = 1; number <= 3; ++number) {
        DocumentForm form = SampleForm({}, number);
        form.lines = {{{Variant("M"), Variant(2.0)}, ".. a"},
                      {{Variant("M"), Variant(0.0)}, ".. a"},
                      {{Variant("M"), Variant(0.0)}, ".. b"}};
        entries.push_back(JournalEntry{std::to_string(number), form, FormFingerprint(form), ""});
        ASSERT_TRUE((*writer)->Record(entries.back()).ok());
      }
    }
    const fs::path file = scratch.path() / (header.run + ".jsonl");
    std::vector<std::string> lines = FileLines(file);
    ASSERT_EQ(lines.size(), 6u);
    ASSERT_NE(lines[3].find(R"(,{"1":0.0},{"t":".. b"}])"), std::string::npos) << lines[3];
    c.damage(lines);
    WriteLines(file, lines, true);

    std::vector<std::string> sound;
    std::vector<std::string> why;
    const Result<JournalFileState> read = ForEachJournalEntry(
        file, [](const JournalRunHeader&) {},
        [&](JournalEntry& entry) {
          EXPECT_EQ(entry, entries[std::stoul(entry.number) - 1]);
          sound.push_back(entry.number);
          return true;
        },
        [&](const JournalDamage& damage) { why.push_back(damage.why); });
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(sound, c.sound);
    ASSERT_FALSE(why.empty());
    EXPECT_EQ(why[0], c.why);
    if (c.sound.empty()) {
      const Result<JournalRun> run = ReadJournalRun(file);
      ASSERT_FALSE(run.ok());
      EXPECT_EQ(run.message(), Utf8OfPath(file) + " cannot be read: " + c.why);
    }
    // The index finds the entry damaged when it reads it, and the others sound.
    const JournalIndex index = JournalIndex::Build(scratch.path(), "Inv");
    EXPECT_EQ(index.size(), c.indexed);
    for (const JournalEntry& entry : entries) {
      const bool isSound = std::find(c.sound.begin(), c.sound.end(), entry.number) != c.sound.end();
      const JournalIndex::Original original = index.OriginalOf(entry.number, KnownBy(entry.afterFingerprint));
      EXPECT_EQ(original.form.has_value(), isSound) << entry.number;
      if (isSound) {
        EXPECT_EQ(*original.form, entry.before);
      }
    }
  }
}

TEST(JournalFile, AFingerprintChangesWithAnyFieldTextOrLineInEveryForm) {
  const DocumentForm form = SampleForm({Variant(int32_t{1}), Variant("A001")});
  for (const FingerprintForm print : {FingerprintForm::kSha256, FingerprintForm::kXxh3}) {
    SCOPED_TRACE(FingerprintFormName(print));
    const std::string made = FormFingerprint(form, print);
    EXPECT_EQ(made.size(), 32u);
    std::vector<DocumentForm> changed(5, form);
    changed[0].header[0] = Variant(1.0);  // the same number, of another kind
    changed[1].lines[0].text += " ";
    changed[2].lines[1].fields[1] = Variant(int32_t{1});
    changed[3].lines.pop_back();
    changed[4].lineFields[0] = "JOB_REFERENCE";
    for (const DocumentForm& other : changed) EXPECT_NE(FormFingerprint(other, print), made);
    EXPECT_EQ(FormFingerprint(form, print), made);
  }
  EXPECT_NE(FormFingerprint(form, FingerprintForm::kSha256),
            FormFingerprint(form, FingerprintForm::kXxh3));
  // Journals keep fingerprints for later versions to compare with their own:
  // the print a form gives in each form never changes.
  const DocumentForm everyKind =
      SampleForm({Variant(), Variant(true), Variant(int32_t{-3}), Variant(818.36),
                  Variant(SdoDate{45000}), Variant("£ \"quoted\"\nnext")});
  EXPECT_EQ(FormFingerprint(everyKind, FingerprintForm::kSha256),
            "49587503dc4cc2cb0556cb2d4f830fda");
  EXPECT_EQ(FormFingerprint(everyKind, FingerprintForm::kXxh3), "76301e92bb4ef8e01c9e628dba828e0e");
  // The form's name as files carry it, and back.
  for (const FingerprintForm print : {FingerprintForm::kSha256, FingerprintForm::kXxh3})
    EXPECT_EQ(FingerprintFormNamed(FingerprintFormName(print)), print);
  EXPECT_EQ(FingerprintFormNamed("md5"), std::nullopt);
}

}  // namespace
}  // namespace kitspan

namespace kitspan {
namespace {

// A run's file read while the run still writes it is read again once it
// grew: each entry keeps its own stored fingerprint, those of the runs
// indexed after it too, the index holds each entry once, and a document is
// known only while some file holds its entry.
TEST(JournalIndex, AFileReadAgainKeepsEachEntrysStoredFingerprint) {
  ScratchFolder scratch;
  const auto start = [&](int second) {
    const JournalRunHeader header =
        MakeRunHeader(TestNow() + std::chrono::seconds(second), "MANAGER", "Inv", "explode");
    Result<std::unique_ptr<JournalWriter>> started = JournalWriter::Start(scratch.path(), header);
    EXPECT_TRUE(started.ok()) << started.message();
    return std::pair{header, std::move(started).value()};
  };
  std::vector<JournalEntry> written;
  const auto record = [&](JournalWriter& writer, int32_t number, bool stored) {
    DocumentForm form = SampleForm({Variant("before")}, number);
    DocumentForm after = form;
    after.header[0] = Variant("after");
    DocumentForm kept = form;
    kept.header[0] = Variant("as stored");
    written.push_back(JournalEntry{std::to_string(number), form, FormFingerprint(after),
                                   stored ? FormFingerprint(kept) : ""});
    ASSERT_TRUE(writer.Record(written.back()).ok());
  };
  auto [header, writer] = start(0);
  record(*writer, 1, true);
  record(*writer, 2, false);
  {
    // A run that ended, indexed after the one still writing.
    auto ended = start(1);
    record(*ended.second, 5, true);
  }
  {
    JournalIndex index = JournalIndex::Build(scratch.path(), "Inv");
    ASSERT_EQ(index.size(), 3u);
    EXPECT_FALSE(index.Knows("3"));
    record(*writer, 3, true);
    record(*writer, 1, false);  // the same document again, later in the run
    ASSERT_TRUE(index.Refresh());
    EXPECT_EQ(index.size(), 5u);
    for (const JournalEntry& entry : written) {
      SCOPED_TRACE(entry.number);
      EXPECT_TRUE(index.Knows(entry.number));
      EXPECT_EQ(index.OriginalOf(entry.number, KnownBy(entry.afterFingerprint)).form,
                entry.before);
      if (!entry.storedFingerprint.empty()) {
        EXPECT_EQ(index.OriginalOf(entry.number, KnownBy(entry.storedFingerprint)).form,
                  entry.before);
      }
    }
    EXPECT_EQ(index.EntryOf("1", header.run), written[0]);
    EXPECT_FALSE(index.Refresh());
    // Neither a file of another name nor the reader's own run is read.
    std::ofstream(scratch.path() / "notes.txt") << "{}\n";
    record(*writer, 4, false);
    EXPECT_FALSE(index.Refresh(header.run));
    EXPECT_FALSE(index.Knows("4"));
  }  // the index lets go of the file it kept open, which Windows would not remove
  written.pop_back();
  // The file gone: the other run's documents alone are known to a new index.
  writer.reset();
  fs::remove(scratch.path() / (header.run + ".jsonl"));
  const JournalIndex fresh = JournalIndex::Build(scratch.path(), "Inv");
  EXPECT_EQ(fresh.size(), 1u);
  EXPECT_TRUE(fresh.Knows("5"));
  EXPECT_FALSE(fresh.Knows("1"));
  EXPECT_EQ(fresh.OriginalOf("5", KnownBy(written[2].storedFingerprint)).form, written[2].before);
}

// The index reads an entry line straight into its entry: for any line, what
// the codec's reading of the parsed line gives, or nothing where it refuses.
TEST(JournalIndex, DecodesAnEntryLineAsTheCodecReadsIt) {
  const std::vector<std::string> header = {"INVOICE_NUMBER", "NAME", "INVOICE_DATE"};
  const std::vector<std::string> lines = {"STOCK_CODE", "QTY_ORDER"};
  const std::string head = R"({"doc":"7","after":"0123456789abcdef0123456789abcdef",)";
  const std::string sound = R"("h":[7,"A \"B\"\n£",{"d":45000}],"l":[["KIT",2.5,"text"]])";
  // As the writer writes a line: read without the parser, to the same entry.
  const std::string written =
      R"("h":[7,"Acme – £5 10kΩ 𝄞",{"d":-5}],"l":[["KIT",2.5,"t"],[null,-0,""],[true,1e3,"x"]])";
  const std::vector<std::string> cases = {
      head + written + R"(,"n":3,"c":"0000abcd"})",
      head + written + R"(,"n":3,"c":"0000abcd"} )",  // the parser's from here
      head + R"("h":[4294967297,-2147483649,0.1],"l":[["",1E-2,"b"]]})",
      head + R"("h":[18446744073709551616,false,{"d":1.5}],"l":[]})",
      head + sound + R"(,"n":3,"c":"0000abcd"})",
      head + R"("h":[null,true,{"d":1.9,"x":[1]}],"l":[],"extra":{"a":[{}]}})",
      head + R"("h":[4294967297,-2,{"x":"y","d":3}],"l":[[18446744073709551615,false,""]]})",
      R"({"l":[],"h":[1,2,3],"after":"x","doc":"9"})",  // keys in any order
      head + R"("h":[1,2],"h":[1,2,3],"l":[]})",          // a key twice: the last counts
      head + R"("h":[1,2,{"d":"x","d":4}],"l":[]})",
      // Lines of what changed since the line before, as the writer writes them,
      head + R"("h":[1,2,3],"l":[["KIT",2.5,"t"],{},{"1":3},{"0":"£ x","t":"u"},{"1":{"d":4}},)"
             R"({"t":""},{"0":null,"1":-0.0}],"n":3,"c":"0000abcd"})",
      // and as only the parser reads them: keys in any order, escaped, given twice.
      head + R"("h":[1,2,3],"l":[["KIT",2.5,"t"],{ "t" : "u\"", "0":"A" },{"\u0031":1}]})",
      head + R"("h":[1,2,3],"l":[["KIT",2.5,"t"],{"1":[1],"1":{"x":1},"1":2,"t":3,"t":"v"}]})",
      head + R"("h":[1,2,3],"l":[["KIT",2.5,"t"],{"1":{"d":"x"},"1":{"d":5}},{"1":{"d":[1],"d":6}}]})",
      // Refused: what the codec's reading refuses.
      head + R"("h":[01,2,3],"l":[]})",
      head + R"("h":[1.,2,3],"l":[]})",
      head + R"("h":[1,2,3],"l":[["KIT",2,"t"]],"n":3})" + "\x01",
      // Not UTF-8: a lone continuation, an overlong form, a surrogate, a cut.
      head + R"("h":[1,2,")" + "\x80" + R"("],"l":[]})",
      head + R"("h":[1,2,")" + "\xc0\xaf" + R"("],"l":[]})",
      head + R"("h":[1,2,")" + "\xed\xa0\x80" + R"("],"l":[]})",
      head + R"("h":[1,2,")" + "\xe2\x82" + R"("],"l":[]})",
      head + R"("h":[1,2],"l":[]})",                      // a header value short
      head + R"("h":[1,2,3],"l":[["KIT","text"]]})",      // a line value short
      head + R"("h":[1,2,3],"l":[["KIT",1,2]]})",         // no text last
      head + R"("h":[1,2,3],"l":["KIT"]})",
      head + R"("h":[1,2,3],"l":[[]]})",                  // a line of no values
      // Lines of changes that cannot be: the first, one after a line short a
      // value, or naming no field, or of no value for it.
      head + R"("h":[1,2,3],"l":[{"1":2}]})",
      head + R"("h":[1,2,3],"l":[{}]})",
      head + R"("h":[1,2,3],"l":[["KIT","t"],{"1":2}]})",
      head + R"("h":[1,2,3],"l":[["KIT",2,"t"],{"2":1}]})",
      head + R"("h":[1,2,3],"l":[["KIT",2,"t"],{"01":1}]})",
      head + R"("h":[1,2,3],"l":[["KIT",2,"t"],{"-1":1}]})",
      head + R"("h":[1,2,3],"l":[["KIT",2,"t"],{"":1}]})",
      head + R"("h":[1,2,3],"l":[["KIT",2,"t"],{"x":1}]})",
      head + R"("h":[1,2,3],"l":[["KIT",2,"t"],{"t":1}]})",
      head + R"("h":[1,2,3],"l":[["KIT",2,"t"],{"t":null}]})",
      head + R"("h":[1,2,3],"l":[["KIT",2,"t"],{"t":"v","t":{"d":1}}]})",
      head + R"("h":[1,2,3],"l":[["KIT",2,"t"],{"1":[1]}]})",
      head + R"("h":[1,2,3],"l":[["KIT",2,"t"],{"1":{"x":1}}]})",
      head + R"("h":[1,2,3],"l":[["KIT",2,"t"],{"1":2,"1":{"d":null}}]})",
      head + R"("h":[1,2,3],"l":[["KIT",2,"t"],{"1":2]})",
      head + R"("h":[1,2,{"x":1}],"l":[]})",              // a date without its day
      head + R"("h":[1,2,{"d":"x"}],"l":[]})",
      head + R"("h":[1,2,{"d":null}],"l":[]})",
      head + R"("h":[1,2,{"d":[1]}],"l":[]})",
      head + R"("h":[1,2,[3]],"l":[]})",
      head + R"("h":[1,2,3]})",                           // no lines
      R"({"doc":7,"after":"x","h":[1,2,3],"l":[]})",      // a number that is no text
      R"({"after":"x","h":[1,2,3],"l":[]})",
      head + sound.substr(0, sound.size() - 3),           // cut short
      head + sound + "} 1",
      "[1,2,3]",
      "",
  };
  const size_t accepted = 14;  // the cases before those refused
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string& line = cases[i];
    SCOPED_TRACE(line);
    std::optional<JournalEntry> expected;
    try {
      expected = journal_codec::EntryOfJson(nlohmann::json::parse(line), header, lines);
    } catch (const nlohmann::json::exception&) {
    }
    EXPECT_EQ(expected.has_value(), i < accepted);
    EXPECT_EQ(journal_codec::DecodeEntryLine(line, header, lines), expected);
  }
}

}  // namespace
}  // namespace kitspan
