// The adapter proved through real COM: the test automation server, registered
// by the test set-up, serves stand-in companies through IDispatch, and the
// same engine runs give the same companies, rows and messages as runs on the
// stand-in directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "engine/explode.h"
#include "engine/journal_reader.h"
#include "engine/journal_recorder.h"
#include "engine/journal_restore.h"
#include "engine/purchase_orders.h"
#include "engine/shortages.h"
#include "engine/testing/explode_call.h"
#include "engine/testing/recording_run_host.h"
#include "engine/testing/sdo_engine_connection.h"
#include "engine/testing/stand_in_fixture.h"
#include "lib/data_versions.h"
#include "lib/date.h"
#include "lib/file.h"
#include "lib/scratch_folder.h"
#include "lib/text.h"
#include "lib/utf16.h"
#include "lib/win32_handles.h"
#include "main/frm_shortages.h"
#include "sage/com/com_sdo.h"
#include "sage/com/com_variant.h"
#include "sage/com/sdo_registration.h"
#include "sage/com/test_server/sdo_test_server.h"
#include "sage/connection.h"
#include "sage/local/company_folder.h"
#include "sage/local/company_io.h"
#include "sage/local/demo_company.h"
#include "sage/local/local_sdo.h"
#include "sage/quick_access_list.h"
#include "sage/test_registry_store.h"
#include "sage/version_check.h"
#include "settings/presets.h"
#include "ui/scripted_ui_services.h"

namespace kitspan {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

// MANAGER appears in the expected texts of the refusal tests, so a changed user name has to be
// changed there too. DemoCompany writes this pair into its own users list.
constexpr const char* kUser = "MANAGER";
constexpr const char* kPassword = "secret";
// EachRefusalShowsItsOwnMessage compares this text whole, line breaks included; the other
// user-in-use tests compare just the first line, as a literal of their own.
constexpr const char* kUserInUseText =
    "The Sage User Name that you use for this\n"
    "add-on must not be in use anywhere else\n"
    "and that includes the copy of Sage that\n"
    "is running on this computer.";

// A folder that looks like a real Sage company (its setup.dta is not the
// stand-in's) and whose data the test server serves from kServedFolder.
class ServedCompany {
 public:
  // From a stand-in company's export, so that both start byte-identical.
  explicit ServedCompany(const std::string& exported) : path_(folder_.Sub("company")) {
    // The data goes into the served subfolder, not into path_. A failure throws because gtest's
    // ASSERT macros cannot be used in a constructor; gtest reports the exception as a failure of
    // the test.
    const Status imported = ImportCompany(exported, Served());
    if (!imported.ok()) throw std::runtime_error("served company: " + imported.message());
    // The escape \x02 ends at the S, which is no hex digit, so the file starts with two control
    // bytes followed by the letters.
    if (!WriteFileAtomically(PathFromUtf8(path_) / kSetupFileName, "\x01\x02SAGE DATA").ok()) {
      throw std::runtime_error("served company: setup.dta");
    }
  }
  const std::string& path() const { return path_; }
  std::string Served() const { return Utf8OfPath(PathFromUtf8(path_) / kServedFolder); }
  std::string Export() const { return *ExportCompany(Served()); }

 private:
  // Declared before path_, whose initialiser calls folder_.Sub; members are initialised in the
  // order of declaration.
  ScratchFolder folder_;
  std::string path_;
};

// The engine's connection through the adapter, logged in as MANAGER.
class ComConnection : public SdoEngineConnection {
 public:
  // The version goes to the base twice: as text, and captured by value in the factory, which the
  // base may call after this constructor's arguments are gone.
  explicit ComConnection(std::string dataPath, int dataVersion = 30)
      : SdoEngineConnection(std::move(dataPath), kUser, kPassword, std::to_string(dataVersion),
                            [dataVersion]() -> std::unique_ptr<SdoEngine> {
                              // A version without a registered library gives null. ADD_FAILURE
                              // records that and carries on, where an ASSERT could not compile
                              // here because it returns without a value; the null engine then goes
                              // on to the base.
                              std::unique_ptr<SdoEngine> engine = CreateComSdoEngine(dataVersion);
                              if (!engine) {
                                ADD_FAILURE()
                                    << "SDOEngine." << dataVersion
                                    << " is not registered: the test server's set-up did not run";
                              }
                              return engine;
                            }) {}
};

// Reads the counters of the server DLL loaded in this process. GetModuleHandleW does not load the
// DLL, so before the first engine is made the counts come back as zeros. The export is called
// directly, not through IDispatch, so a reading adds nothing to the calls being counted. Tests
// compare two readings, as the counters run on from test to test.
TestServerCounts ServerCounts() {
  TestServerCounts counts{};
  HMODULE server = GetModuleHandleW(WideFromUtf8(kTestServerDllName).c_str());
  if (!server) return counts;
  auto read = reinterpret_cast<TestServerCountsFunction>(
      reinterpret_cast<void*>(GetProcAddress(server, "KitspanTestServerCounts")));
  // Without the export the counts stay at the zeros they were initialised with.
  if (read) read(&counts);
  return counts;
}

// One engine call and what the user saw of it.
struct Step {
  // The helpers below fill this struct by position, so a field added or moved here has to be
  // followed in each of them.
  DocumentKind kind;
  bool unexplode = false;
  // Goes to CallAsRequested as the last argument. ExplodeNumber is the one helper that turns it
  // off, together with filling the number box.
  bool fullRescan = true;
  bool checkOnly = false;
  std::string numberBox;
};
// The values after the kind are unexplode, fullRescan, checkOnly and numberBox, here and in the
// three helpers that follow.
Step Explode(const DocumentKind& kind) { return Step{kind, false, true, false, ""}; }
Step Unexplode(const DocumentKind& kind) { return Step{kind, true, true, false, ""}; }
Step Check(const DocumentKind& kind) { return Step{kind, false, true, true, ""}; }
// Asks for one document: "2" goes into the number box as the user would type it, and the full
// rescan is off.
Step ExplodeNumber(const DocumentKind& kind, const std::string& number) {
  return Step{kind, false, false, false, number};
}

struct Outcome {
  // One string per step, so entry 0 belongs to the first step; a mismatch can be reported with the
  // number of its step.
  std::vector<std::string> seen;  // rows, checks, messages and the summary, in order
  std::string exported;
};

// Flattens what the host recorded into one text to compare. Rows come first on purpose: a step's
// text starts with "row " exactly when it produced a row, and ExpectSameThroughCom relies on that.
std::string Describe(const RecordingRunHost& host) {
  std::string text;
  for (const ResultRow& row : host.rows) {
    text += "row " + row.type + "|" + row.number + "|" + row.code + "|" + row.description + "\n";
  }
  for (const DocumentCheck& check : host.checks) {
    // Of a check's entries just the count is compared, not what they hold.
    text += "check " + check.type + "|" + check.number + "|" + std::to_string(check.needsRewrite) +
            "|" + std::to_string(check.entries.size()) + "\n";
  }
  for (const Message& message : host.ui.shown()) {
    text += "message " + message.title + "|" + message.text + "\n";
  }
  // LastStatus is asked for only when a status was shown; a run without one gives an empty status
  // line.
  return text + "status " + (host.statusTexts.empty() ? "" : host.LastStatus()) + "\n";
}

// Adds the engine's own result to what the user saw, so two runs with the same messages but
// different counts still differ. The end is written as its enum number.
std::string Describe(const RunOutcome& ran) {
  return "outcome " + std::to_string(static_cast<int>(ran.end)) + "|" +
         std::to_string(ran.examined) + "|" + std::to_string(ran.exploded) + "|" +
         std::to_string(ran.saveFailures) + "|" + std::to_string(ran.documentErrors) + "|" +
         ran.error + "\n";
}

// Runs the steps in order over one connection, each with a fresh host so that rows and messages do
// not pile up. The settings are a copy of its own, which the services refer to. exportNow lets the
// caller say which company folder to read, since the direct and the served one lie in different
// places.
Outcome RunSteps(EngineConnection& connection, SettingsTable settings,
                 const std::vector<Step>& steps, const std::function<std::string()>& exportNow) {
  Outcome outcome;
  for (const Step& step : steps) {
    RecordingRunHost host;
    host.unexplode = step.unexplode;
    host.numberBox = step.numberBox;
    EngineServices services{host, settings, connection, [] { return Status::Ok(); },
                            step.checkOnly};
    // The host carries the unexplode flag and number box set above, so it must be filled in before
    // CallAsRequested reads it.
    const RunOutcome ran = ExplodeDocuments(
        services, CallAsRequested(host, SystemClock(), step.kind, step.fullRescan));
    outcome.seen.push_back(Describe(host) + Describe(ran));
  }
  // Taken once, after the last step. A difference that a later step undoes shows in the step texts
  // or not at all.
  outcome.exported = exportNow();
  return outcome;
}

// The steps run once on the stand-in directly and once through COM.
void ExpectSameThroughCom(const json& company, const SettingsTable& settings,
                          const std::vector<Step>& steps, const std::string& what,
                          int dataVersion = 30) {
  json atVersion = company;
  atVersion["company"]["data_version"] = dataVersion;
  StandInCompany direct(atVersion);
  const std::string before = *ExportCompany(direct.path());
  ServedCompany served(before);
  // Import followed by export has to give the same bytes before any step runs; otherwise the
  // comparison at the end would say nothing about the adapter.
  ASSERT_EQ(served.Export(), before) << what;

  StandInConnection directConnection(direct.path(), std::to_string(dataVersion));
  const Outcome expected =
      RunSteps(directConnection, settings, steps, [&] { return *ExportCompany(direct.path()); });
  // The direct run is complete by now. Each side works on its own copy of the data, so the first
  // run cannot influence the second.
  ComConnection comConnection(served.path(), dataVersion);
  const Outcome actual = RunSteps(comConnection, settings, steps, [&] { return served.Export(); });

  // Guards the indexing below. An ASSERT returns from this helper alone, so the calling test goes
  // on with its next company.
  ASSERT_EQ(actual.seen.size(), expected.seen.size());
  for (size_t i = 0; i < expected.seen.size(); ++i) {
    EXPECT_EQ(actual.seen[i], expected.seen[i]) << what << ", step " << i + 1;
  }
  // Guards against an empty success: two runs that both found nothing to do would match as well.
  // One step with a row is enough.
  const bool wroteRows =
      std::any_of(expected.seen.begin(), expected.seen.end(),
                  [](const std::string& seen) { return seen.starts_with("row "); });
  EXPECT_TRUE(wroteRows) << what << ": the steps did nothing";
  // Compared with == inside EXPECT_TRUE, so a failure prints the message and not two whole company
  // exports.
  EXPECT_TRUE(actual.exported == expected.exported)
      << what << ": the company exports differ after the steps";
}

// Without components the record is a plain part. The price defaults to 10, which KIT, SUB and
// WIDGET keep in KitCompany.
json Stock(const std::string& code, const std::string& description,
           std::vector<std::pair<std::string, double>> components = {}, double price = 10) {
  json stock = {{"STOCK_CODE", code},
                {"DESCRIPTION", description},
                {"SALES_PRICE", price},
                {"TAX_CODE", 1},
                {"NOMINAL_CODE", "4000"}};
  // Component fields are numbered from 1, the vector from 0. KIT's {PART-A, 2} and {SUB, 1} become
  // COMPONENT_CODE_1 = PART-A, COMPONENT_QTY_1 = 2, COMPONENT_CODE_2 = SUB and COMPONENT_QTY_2 =
  // 1.
  for (size_t n = 0; n < components.size(); ++n) {
    stock["COMPONENT_CODE_" + std::to_string(n + 1)] = components[n].first;
    stock["COMPONENT_QTY_" + std::to_string(n + 1)] = components[n].second;
  }
  return stock;
}

// An empty code with quantity 0 stands for a line of plain text, as in the last line of
// KitCompany's first invoice.
json Line(const std::string& code, const std::string& description, double quantity) {
  return {{"STOCK_CODE", code}, {"DESCRIPTION", description}, {"QTY_ORDER", quantity}};
}

// KIT: 2 x PART-A and 1 x SUB; SUB: 3 x PART-B. Invoice 1 holds the worked
// example's four lines, invoice 2 a priced kit for a customer with a
// discount rate and a quantity-break band.
json KitCompany() {
  // Read once, so both invoices carry the same day even if midnight passes while the company is
  // built.
  const std::string today = FormatIsoDate(TodayDayNumber());
  return {
      {"control", {{"T0_Rate", 0}, {"T1_Rate", 17.5}}},
      {"stock",
       {Stock("KIT", "Kit", {{"PART-A", 2}, {"SUB", 1}}), Stock("SUB", "Sub", {{"PART-B", 3}}),
        Stock("PART-A", "Part A", {}, 9.99), Stock("PART-B", "Part B", {}, 4.5),
        Stock("WIDGET", "Widget")}},
      {"customers",
       {{{"ACCOUNT_REF", "A001"}, {"NAME", "A Customer"}},
        {{"ACCOUNT_REF", "B002"}, {"NAME", "Banded Ltd"}, {"DISCOUNT_RATE", 5}}}},
      {"invoices",
       {{{"INVOICE_NUMBER", 1},
         {"INVOICE_DATE", today},
         {"ACCOUNT_REF", "A001"},
         {"items",
          {Line("KIT", "Kit", 2), Line("WIDGET", "Widget", 1), Line("KIT", "Kit", 1),
           Line("", "A text line", 0)}}},
        {{"INVOICE_NUMBER", 2},
         {"INVOICE_DATE", today},
         {"ACCOUNT_REF", "B002"},
         {"items", {Line("KIT", "Kit", 3)}}}}},
  };
}

// Starts from the presets and fixes the entries the tests depend on. postComponents chooses
// between components posted as priced lines (true) and written as text lines (false), the same for
// each document kind.
SettingsTable ExampleSettings(bool postComponents) {
  SettingsTable settings = PresetSettings();
  settings.SetEntry(setting::kIndentCharacters, "..");
  settings.SetEntry(setting::kBomLineLayout, "%Q x %P - %D");
  settings.SetEntry(setting::kTitleLineOne, "Components:");
  settings.SetEntry(setting::kTitleLineTwo, "");
  settings.SetEntry(setting::kShowSubAssembly, "Y");
  settings.SetEntry(setting::kAllowUnexplode, "Y");
  // The per-kind settings are addressed as base plus kind, so their entries must stand in the
  // order of the document kinds without a gap: kind 1 uses kExplodeKind + 1 and kPostComponents +
  // 1.
  for (int kind = 0; kind < kDocumentKindCount; ++kind) {
    settings.SetEntry(setting::kExplodeKind + kind, "Y");
    settings.SetEntry(setting::kPostComponents + kind, postComponents ? "Y" : "N");
  }
  return settings;
}

// A small company made at random: assemblies nesting now and then into one
// another or into a missing code, documents of mixed lines.
json RandomCompany(unsigned seed) {
  // The seed fixes the whole company apart from its dates, which count back from today. Each draw
  // moves the generator on, so a draw added or removed changes everything made after it. The
  // standard fixes mt19937's numbers but not the distribution's, so another standard library may
  // build a different company from the same seed.
  std::mt19937 random(seed);
  auto number = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  json stock = json::array();
  for (int n = 1; n <= 6; ++n)
    stock.push_back(Stock("P" + std::to_string(n), "Part " + std::to_string(n)));
  for (int n = 1; n <= 4; ++n) {
    std::vector<std::pair<std::string, double>> components;
    // The count is drawn once, when the loop starts: one to four components, and the same code may
    // come up twice.
    for (int c = number(1, 4); c > 0; --c) {
      // One draw from 1 to 10 decides the sort of component. 1 to 6 is also the part's number, so
      // 4 gives P4; 7 to 9 draws again for an assembly; 10 names a code that is not in the stock.
      // An assembly may draw itself or one that leads back to it, so loops are possible too.
      const int pick = number(1, 10);
      const std::string code = pick <= 6   ? "P" + std::to_string(pick)
                               : pick <= 9 ? "ASM-" + std::to_string(number(1, 4))
                                           : "MISSING";
      // The index 0 to 3 picks from the list, so 2 gives a quantity of 0.5: fractions are covered
      // as well as whole numbers.
      components.emplace_back(code, std::vector<double>{1, 2, 0.5, 3}[number(0, 3)]);
    }
    stock.push_back(Stock("ASM-" + std::to_string(n), "Assembly " + std::to_string(n), components));
  }
  json invoices = json::array();
  for (int documentNumber = 1; documentNumber <= 4; ++documentNumber) {
    json lines = json::array();
    // Zero is a possible draw, so a document may have no lines at all.
    for (int n = number(0, 5); n > 0; --n) {
      const bool assembly = number(0, 1) == 1;
      const std::string code =
          assembly ? "ASM-" + std::to_string(number(1, 4)) : "P" + std::to_string(number(1, 6));
      lines.push_back(Line(code, code, number(1, 3)));
    }
    // Dated from today back to three days ago, drawn separately for each document.
    invoices.push_back({{"INVOICE_NUMBER", documentNumber},
                        {"INVOICE_DATE", FormatIsoDate(TodayDayNumber() - number(0, 3))},
                        {"ACCOUNT_REF", "A001"},
                        {"items", lines}});
  }
  return {{"control", {{"T0_Rate", 0}, {"T1_Rate", 20}}},
          {"stock", stock},
          {"customers", {{{"ACCOUNT_REF", "A001"}, {"NAME", "A Customer"}}}},
          {"invoices", invoices}};
}

// The demo company, with the tests' own login.
json DemoCompany(int invoices) {
  // The users list is replaced as a whole, so the demo company accepts the login that
  // ComConnection and StandInConnection use here.
  json company = MakeDemoCompany(invoices, TodayDayNumber());
  company["users"] = {{{"name", kUser}, {"password", kPassword}}};
  return company;
}

// The test server's behaviour for the engines made while the object lives
// (see the server's KITSPAN_SDO_TEST_SERVER).
class ServerMode {
 public:
  // The variable belongs to the whole process, which the in-process server shares. Words are
  // separated by spaces, as in "refuse=23 connect-raises".
  explicit ServerMode(const wchar_t* words) {
    SetEnvironmentVariableW(L"KITSPAN_SDO_TEST_SERVER", words);
  }
  // Removes the variable and does not bring back an earlier value, so two of these must not
  // overlap: the end of the inner one would switch off the outer one's mode too.
  ~ServerMode() { SetEnvironmentVariableW(L"KITSPAN_SDO_TEST_SERVER", nullptr); }
};

class ComSdoTest : public testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test calls COM in a thread
  // where it could not be started.
  void SetUp() override { ASSERT_TRUE(com_.status().ok()) << com_.status().message(); }
  // A member of the base fixture, so it outlives the locals of a test body and the members of
  // derived fixtures: engines held there are released before the apartment closes.
  ComApartment com_;
};

// The same, run once as the installed library's records do, answering their
// fields only through Fields.Item, and once with the records answering
// member 0 (the server's "default-member").
class ComSdoModeTest : public ComSdoTest, public testing::WithParamInterface<bool> {
 protected:
  ComSdoModeTest() : mode_(GetParam() ? L"" : L"default-member") {}
  ServerMode mode_;
};
// Bool() gives false and then true. The suffix becomes part of the test's name, where gtest
// accepts letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(ServerModes, ComSdoModeTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "FieldsOnlyThroughFieldsItem" : "DefaultMember";
                         });

TEST_P(ComSdoModeTest, EngineRunsThroughComMatchTheStandInByteForByte) {
  const std::vector<Step> explodeThenUnexplode = {Explode(kInvoiceKind), Check(kInvoiceKind),
                                                  Unexplode(kInvoiceKind), Explode(kInvoiceKind)};
  ExpectSameThroughCom(KitCompany(), ExampleSettings(false), explodeThenUnexplode,
                       "worked example, text lines");
  ExpectSameThroughCom(KitCompany(), ExampleSettings(true), explodeThenUnexplode,
                       "worked example, priced components");
  ExpectSameThroughCom(KitCompany(), ExampleSettings(true), {ExplodeNumber(kInvoiceKind, "2")},
                       "one document by number");

  const std::vector<Step> everyKind = {Explode(kInvoiceKind), Explode(kSalesOrderKind),
                                       Explode(kPurchaseOrderKind), Unexplode(kInvoiceKind),
                                       Check(kSalesOrderKind)};
  ExpectSameThroughCom(DemoCompany(12), ExampleSettings(true), everyKind, "demo company, priced");
  ExpectSameThroughCom(DemoCompany(8), ExampleSettings(false), everyKind,
                       "demo company, text lines");

  // Companies of older and of today's data versions, each through its own
  // version's library.
  for (int version : {10, 16, 28, 31, 32, 33}) {
    ExpectSameThroughCom(KitCompany(), ExampleSettings(true), explodeThenUnexplode,
                         "worked example, v" + std::to_string(version), version);
  }

  for (unsigned seed : {1u, 7u, 42u, 1234u, 99991u}) {
    json company = RandomCompany(seed);
    ExpectSameThroughCom(company, ExampleSettings(seed % 2 == 0),
                         {Explode(kInvoiceKind), Unexplode(kInvoiceKind)},
                         "random company " + std::to_string(seed));
  }
}

TEST_P(ComSdoModeTest, RefusedUpdateReachesTheUserAsTheStandInsDoes) {
  StandInCompany direct(KitCompany());
  ServedCompany served(*ExportCompany(direct.path()));
  // The same document is locked on both sides. The served lock goes on Served(), where the data
  // lies that the server opens, and both results stay in scope until the two runs are over.
  const auto directLock = LockDocument(direct.path(), kInvoiceKind, 1);
  const auto servedLock = LockDocument(served.Served(), kInvoiceKind, 1);
  ASSERT_TRUE(directLock.ok() && servedLock.ok());

  StandInConnection directConnection(direct.path());
  ComConnection comConnection(served.path());
  const Outcome expected =
      RunSteps(directConnection, ExampleSettings(false), {Explode(kInvoiceKind)},
               [&] { return *ExportCompany(direct.path()); });
  const Outcome actual = RunSteps(comConnection, ExampleSettings(false), {Explode(kInvoiceKind)},
                                  [&] { return served.Export(); });
  // The first invoice is refused and the second is free, so this covers the message for the one
  // and the normal result for the other. The exports must agree on both.
  EXPECT_EQ(actual.seen, expected.seen);
  EXPECT_EQ(actual.exported, expected.exported);
}

// Raised errors carry the library's own words, without its raw HRESULT.
TEST_P(ComSdoModeTest, RaisedErrorsCarryTheLibrarysWords) {
  StandInCompany direct(KitCompany());
  ServedCompany served(*ExportCompany(direct.path()));
  std::unique_ptr<SdoEngine> local = CreateLocalSdoEngine();
  ASSERT_TRUE(local->Workspace("MainSpace").Connect(direct.path(), kUser, kPassword));
  std::unique_ptr<SdoEngine> com = CreateComSdoEngine(30);
  ASSERT_TRUE(com);
  ASSERT_TRUE(com->Workspace("MainSpace").Connect(served.path(), kUser, kPassword));

  struct Case {
    const char* what;
    std::function<void(SdoWorkspace&)> call;
  } cases[] = {
      {"unknown field", [](SdoWorkspace& w) { w.CreateObject("StockRecord")->Field("NO_SUCH"); }},
      // The adapter knows the field's length: the text is never written.
      {"refused field write",
       [](SdoWorkspace& w) {
         auto post = w.CreateObject("InvoicePost");
         post->Header().SetField("ACCOUNT_REF", std::string(200, 'X'));
       }},
      {"item field write",
       [](SdoWorkspace& w) {
         auto post = w.CreateObject("InvoicePost");
         post->AddItem().SetField("QTY_ORDER", "not a number at all, and far too long for it");
       }},
      {"unknown object", [](SdoWorkspace& w) { w.CreateObject("NoSuchRecord"); }},
  };
  for (const Case& c : cases) {
    std::string expected;
    try {
      c.call(local->Workspace("MainSpace"));
    } catch (const SdoError& error) {
      expected = error.what();
    }
    std::string actual;
    try {
      c.call(com->Workspace("MainSpace"));
    } catch (const SdoError& error) {
      actual = error.what();
    }
    if (expected.empty()) {
      EXPECT_EQ(actual, "") << c.what;
      continue;
    }
    EXPECT_EQ(actual, expected) << c.what;
    EXPECT_EQ(actual.find("(0x"), std::string::npos) << c.what;
  }
  // A member the library's interface does not have: its name is unknown.
  try {
    // Tried on the COM side alone. Unlike the errors above, this text does keep its HRESULT:
    // 0x80020006 is DISP_E_UNKNOWNNAME, the answer of IDispatch to a name it does not know.
    com->Workspace("MainSpace").CreateObject("Pricing")->MoveFirst();
    // Reached just when the call returns normally; without it, a missing error would let the test
    // pass.
    ADD_FAILURE() << "MoveFirst of Pricing did not raise";
  } catch (const SdoError& error) {
    EXPECT_EQ(error.code(), SdoErrorCode::kNotSupported);
    EXPECT_EQ(std::string(error.what()), "Pricing has no member MoveFirst (0x80020006)");
  }
  // The objects made in the cases are gone by now, destroyed at the end of each call or while its
  // error was unwinding, so none of them outlives its connection.
  com->Workspace("MainSpace").Disconnect();
  local->Workspace("MainSpace").Disconnect();
}

// Values come in the program's one form by their declared types, whichever
// VARIANT carried them: bits (booleans in COM) as the whole numbers 1 and 0
// the stand-in holds, small and tiny integers as whole numbers, dates as
// dates, time stamps with their time of day, amounts as doubles.
TEST_P(ComSdoModeTest, FieldValuesComeInOneFormByTheirDeclaredTypes) {
  StandInCompany direct(KitCompany());
  ServedCompany served(*ExportCompany(direct.path()));
  std::unique_ptr<SdoEngine> com = CreateComSdoEngine(30);
  ASSERT_TRUE(com);
  SdoWorkspace& workspace = com->Workspace("MainSpace");
  ASSERT_TRUE(workspace.Connect(served.path(), kUser, kPassword));
  {
    std::unique_ptr<SdoObject> invoices = workspace.CreateObject("InvoiceRecord");
    ASSERT_TRUE(invoices->MoveFirst());
    EXPECT_EQ(invoices->Field("DELETED_FLAG"), Variant(int32_t{0}));
    EXPECT_EQ(invoices->Field("INVOICE_TYPE_CODE").kind(), Variant::Kind::kInteger);
    EXPECT_EQ(invoices->Field("INVOICE_DATE").kind(), Variant::Kind::kDate);
    // The library's time stamps keep their time of day.
    const int32_t day = invoices->Field("INVOICE_DATE").AsDayNumber();
    EXPECT_EQ(invoices->Field("RECORD_MODIFY_DATE"), Variant(day + 0.75));
    EXPECT_EQ(invoices->Field("RECORD_CREATE_DATE"), Variant(day + 0.25));
    std::unique_ptr<SdoObject> stock = workspace.CreateObject("StockRecord");
    ASSERT_TRUE(stock->MoveFirst());
    EXPECT_EQ(stock->Field("TAX_CODE"), Variant(int32_t{1}));
    EXPECT_EQ(stock->Field("SALES_PRICE").kind(), Variant::Kind::kDouble);
    // A bit written as a boolean is stored as the stand-in keeps it: 1.
    std::unique_ptr<SdoObject> post = workspace.CreateObject("InvoicePost");
    post->Header().SetField("DELETED_FLAG", Variant(true));
    EXPECT_EQ(post->Header().Field("DELETED_FLAG"), Variant(int32_t{1}));
  }
  workspace.Disconnect();
}

// The library's special and reserved fields (the time stamps it keeps) are
// neither among the fields the program copies and fingerprints nor written
// to a posting: the library sets them itself, and refuses a write.
TEST_P(ComSdoModeTest, SpecialAndReservedFieldsAreNeitherCopiedNorWritten) {
  StandInCompany direct(KitCompany());
  ServedCompany served(*ExportCompany(direct.path()));
  std::unique_ptr<SdoEngine> com = CreateComSdoEngine(30);
  std::unique_ptr<SdoEngine> local = CreateLocalSdoEngine();
  ASSERT_TRUE(com);
  SdoWorkspace& workspace = com->Workspace("MainSpace");
  ASSERT_TRUE(workspace.Connect(served.path(), kUser, kPassword));
  ASSERT_TRUE(local->Workspace("MainSpace").Connect(direct.path(), kUser, kPassword));
  {
    std::unique_ptr<SdoObject> invoices = workspace.CreateObject("InvoiceRecord");
    std::unique_ptr<SdoObject> directInvoices =
        local->Workspace("MainSpace").CreateObject("InvoiceRecord");
    ASSERT_TRUE(invoices->MoveFirst());
    EXPECT_EQ(invoices->FieldNames(), directInvoices->FieldNames());
    std::unique_ptr<SdoObject> post = workspace.CreateObject("InvoicePost");
    // The adapter leaves them to the library; the server would refuse them.
    EXPECT_NO_THROW(post->Header().SetField("RECORD_MODIFY_DATE", Variant(45000.5)));
    EXPECT_NO_THROW(post->Header().SetField("RECORD_CREATE_DATE", Variant(45000.5)));
  }
  local->Workspace("MainSpace").Disconnect();
  workspace.Disconnect();
}

// A written field's Type and Length are read once per connection: a second
// write of the field is one call (three where the field is reached through
// Fields.Item), and a new connection reads them again.
TEST_P(ComSdoModeTest, FieldTypesAndLengthsAreReadOncePerConnection) {
  StandInCompany direct(KitCompany());
  ServedCompany served(*ExportCompany(direct.path()));
  std::unique_ptr<SdoEngine> com = CreateComSdoEngine(30);
  ASSERT_TRUE(com);
  SdoWorkspace& workspace = com->Workspace("MainSpace");
  // A parameter of true is the server without a default member, where each write goes the longer
  // way through Fields.Item.
  const int64_t perWrite = GetParam() ? 3 : 1;
  // Both rounds use the same workspace object, so the second shows that a cache kept there does
  // not survive a disconnect.
  for (int connection = 0; connection < 2; ++connection) {
    ASSERT_TRUE(workspace.Connect(served.path(), kUser, kPassword));
    {
      std::unique_ptr<SdoObject> post = workspace.CreateObject("InvoicePost");
      SdoObject& header = post->Header();
      header.SetField("NAME", "first");  // the header's way to its fields is found here
      // The counter is cumulative, so each write is a difference. If it stood at 100, then 105,
      // then 106, first would be 5 and second 106 - 100 - 5 = 1.
      const int64_t before = ServerCounts().invokes;
      header.SetField("ACCOUNT_REF", "A001");
      const int64_t first = ServerCounts().invokes - before;
      header.SetField("ACCOUNT_REF", "A001");
      const int64_t second = ServerCounts().invokes - before - first;
      EXPECT_EQ(second, perWrite) << "connection " << connection + 1;
      // The first write also pays for reading the field's Type and Length. That this holds in the
      // second round too shows they were read afresh.
      EXPECT_GT(first, second) << "connection " << connection + 1;
    }
    workspace.Disconnect();
  }
}

void ExpectJournalledRunUndone(int dataVersion) {
  json company = KitCompany();
  company["company"]["data_version"] = dataVersion;
  json invoices = json::array();
  for (int number = 1; number <= 45; ++number) {
    json invoice = company["invoices"][number % 2];
    invoice["INVOICE_NUMBER"] = number;
    invoices.push_back(invoice);
  }
  company["invoices"] = invoices;
  StandInCompany direct(company);
  ServedCompany served(*ExportCompany(direct.path()));
  const std::string original = served.Export();
  ComConnection connection(served.path(), dataVersion);
  ASSERT_TRUE(connection.OpenSageConnection());
  EXPECT_FALSE(connection.Workspace().UpdatesWaitForCommit());
  connection.CloseSageConnection();

  JournalSettings journal;
  journal.dataPath = served.path();
  journal.user = kUser;
  SettingsTable settings = ExampleSettings(true);
  auto run = [&](bool unexplode, int stopAfterEvents) {
    RecordingRunHost host;
    host.unexplode = unexplode;
    host.stopAfterEvents = stopAfterEvents;
    EngineServices services{host, settings, connection, {}, false, &journal};
    const RunOutcome outcome =
        ExplodeDocuments(services, CallAsRequested(host, SystemClock(), kInvoiceKind, true));
    EXPECT_TRUE(host.ui.shown().empty()) << host.ui.shown()[0].text;
    return outcome;
  };
  const RunOutcome stopped = run(false, 2);  // the second call is at the twentieth document
  EXPECT_EQ(stopped.end, RunEnd::kStopped);
  EXPECT_EQ(stopped.examined, 20);
  EXPECT_EQ(stopped.exploded, 20);
  EXPECT_NE(served.Export(), original);
  ASSERT_EQ(ListJournalRuns(JournalFolder(served.path())).size(), 1u);
  EXPECT_EQ(ListJournalRuns(JournalFolder(served.path()))[0].documents, 20u);

  EXPECT_EQ(run(true, 0).exploded, 20);
  EXPECT_TRUE(served.Export() == original) << "Unexplode did not give the company back";

  // Exploded again, then the run's journal restores what it changed.
  EXPECT_EQ(run(false, 0).exploded, 45);
  const std::vector<JournalRunSummary> runs = ListJournalRuns(JournalFolder(served.path()));
  const auto whole = std::find_if(
      runs.begin(), runs.end(), [](const JournalRunSummary& each) { return each.documents == 45; });
  ASSERT_NE(whole, runs.end());
  ASSERT_TRUE(connection.OpenSageConnection());
  const Result<RestoreCounts> restored = RestoreJournalRun(
      connection.Workspace(), journal, whole->file, std::nullopt, [](const RestoredDocument&) {});
  connection.CloseSageConnection();
  ASSERT_TRUE(restored.ok()) << restored.message();
  EXPECT_EQ(restored->restored, 45);
  EXPECT_TRUE(served.Export() == original) << "the restore did not give the company back";
}

// The installed library's path through the engine: each Update stores its
// document at once, so rebuilt documents wait for one journal flush. A
// journalled run stopped part way, then Unexplode, gives the company back
// exactly.
TEST_P(ComSdoModeTest, AJournalledRunStoppedThenUnexplodedGivesBackTheCompany) {
  for (int version : {30, 32}) {
    SCOPED_TRACE("v" + std::to_string(version));
    ExpectJournalledRunUndone(version);
  }
}

// One journal, whichever way its run went: a run journalled through COM is
// restored on the stand-in directly, and one journalled on the stand-in is
// restored through COM, each document as it was before its run. The same
// document has the same fingerprint whichever way its values travelled.
TEST_F(ComSdoTest, AJournalCrossesBetweenComAndTheStandIn) {
  json company = DemoCompany(10);
  company["company"]["data_version"] = 32;
  for (const bool throughComFirst : {true, false}) {
    SCOPED_TRACE(throughComFirst ? "journalled through COM" : "journalled on the stand-in");
    StandInCompany made(company);
    ServedCompany served(*ExportCompany(made.path()));
    const std::string original = served.Export();
    ComConnection com(served.path(), 32);
    StandInConnection direct(served.Served(), "32");
    EngineConnection& first = throughComFirst ? static_cast<EngineConnection&>(com) : direct;
    SdoEngineConnection& second = throughComFirst ? static_cast<SdoEngineConnection&>(direct) : com;

    // The journal lives beside the company the user chose: the same folder
    // whichever way the company is reached.
    JournalSettings journal;
    journal.dataPath = served.path();
    journal.user = kUser;
    SettingsTable settings = ExampleSettings(true);
    RecordingRunHost host;
    EngineServices services{host, settings, first, {}, false, &journal};
    const RunOutcome ran =
        ExplodeDocuments(services, CallAsRequested(host, SystemClock(), kInvoiceKind, true));
    ASSERT_GT(ran.exploded, 0);
    ASSERT_NE(served.Export(), original);

    const std::vector<JournalRunSummary> runs = ListJournalRuns(JournalFolder(served.path()));
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(second.OpenSageConnection());
    std::vector<std::string> verdicts;
    const Result<RestoreCounts> restored =
        RestoreJournalRun(second.Workspace(), journal, runs[0].file, std::nullopt,
                          [&](const RestoredDocument& document) {
                            verdicts.push_back(RestoreVerdictText(document));
                          });
    second.Workspace().CommitUpdates();
    second.CloseSageConnection();
    ASSERT_TRUE(restored.ok()) << restored.message();
    EXPECT_EQ(restored->restored, ran.exploded) << verdicts.front();
    EXPECT_EQ(restored->changedSince, 0);
    EXPECT_TRUE(served.Export() == original) << "the restore did not give the company back";
  }
}

// The shortages report reads the same through COM as from the stand-in
// directly: every item with its levels, supplier and reorder quantity, every
// order's verdict, the kits buildable now; and the purchase orders it
// proposes are raised alike, with the same numbers, leaving the same company.
ordered_json ShortagesJson(const ShortageReport& report) {
  ordered_json items = ordered_json::array();
  for (const ShortageItem& item : report.items) {
    items.push_back({item.stockCode, item.description, item.found, item.isAssembly, item.needed,
                     item.free, item.onOrder, item.shortNow, item.shortAfterOrders, item.toBuild,
                     item.supplier, item.reorderQuantity});
  }
  ordered_json orders = ordered_json::array();
  for (const OrderVerdict& order : report.orders) {
    ordered_json missing = ordered_json::array();
    for (const MissingItem& item : order.missing)
      missing.push_back({item.stockCode, item.quantity});
    orders.push_back({order.number, order.date, order.canBeMet, missing});
  }
  ordered_json kits = ordered_json::array();
  for (const BuildableKit& kit : report.buildable) {
    kits.push_back({kit.stockCode, kit.description, kit.now, kit.limitedBy});
  }
  return {{"items", items},
          {"orders", orders},
          {"buildable", kits},
          {"circular", report.circularAssemblies},
          {"read", report.ordersRead}};
}

struct ShortagesSeen {
  ordered_json report;
  ordered_json raised = ordered_json::array();
};

ShortagesSeen ReadAndRaise(SdoEngineConnection& connection, int dataVersion) {
  ShortagesSeen seen;
  if (!connection.OpenSageConnection()) {
    ADD_FAILURE() << "no login";
    return seen;
  }
  ShortageReport report;
  EXPECT_TRUE(
      ReadShortages(connection.Workspace(), ComponentLimitAt(dataVersion), nullptr, report));
  seen.report = ShortagesJson(report);
  const PurchaseProposal proposal = ProposePurchaseOrders(report);
  for (const RaisedOrder& order :
       RaisePurchaseOrders(connection.Workspace(), proposal, TodayDayNumber(), dataVersion,
                           [&connection] { return connection.LastError().text; })) {
    seen.raised.push_back({order.supplier, order.lines, order.raised, order.number, order.why});
  }
  connection.CloseSageConnection();
  return seen;
}

TEST_P(ComSdoModeTest, TheShortagesReportAndItsPurchaseOrdersMatchTheStandIn) {
  // v10 has no "Pricing", no purchase nominal code and bills of 10
  // components; v30 has them all.
  for (int version : {10, 30}) {
    SCOPED_TRACE("v" + std::to_string(version));
    json company = DemoCompany(120);
    company["company"]["data_version"] = version;
    if (version < kPurchaseNominalFrom) {
      for (json& stock : company["stock"]) {
        stock.erase("PURCHASE_NOMINAL_CODE");
        for (int n = ComponentLimitAt(version) + 1; n <= ComponentLimitAt(kHighestDataVersion);
             ++n) {
          stock.erase("COMPONENT_CODE_" + std::to_string(n));
          stock.erase("COMPONENT_QTY_" + std::to_string(n));
        }
      }
      const auto shorten = [version](json& record) {
        if (!record.contains("DESCRIPTION")) return;
        record["DESCRIPTION"] =
            record["DESCRIPTION"].get<std::string>().substr(0, LineDescriptionLength(version));
      };
      for (auto& [table, records] : company.items()) {
        if (!records.is_array()) continue;
        for (json& record : records) {
          shorten(record);
          if (record.contains("items")) std::ranges::for_each(record["items"], shorten);
        }
      }
    }
    StandInCompany direct(company);
    const std::string before = *ExportCompany(direct.path());
    ServedCompany served(before);

    StandInConnection directConnection(direct.path(), std::to_string(version));
    const ShortagesSeen expected = ReadAndRaise(directConnection, version);
    ComConnection comConnection(served.path(), version);
    const ShortagesSeen actual = ReadAndRaise(comConnection, version);

    ASSERT_FALSE(expected.report["orders"].empty());
    ASSERT_TRUE(std::ranges::any_of(expected.raised, [](const ordered_json& order) {
      return order[2] == true;
    })) << "no purchase order was raised";
    EXPECT_EQ(actual.report.dump(1), expected.report.dump(1));
    EXPECT_EQ(actual.raised.dump(1), expected.raised.dump(1));
    EXPECT_TRUE(served.Export() == *ExportCompany(direct.path()))
        << "the company exports differ after the purchase orders were raised";
  }
}

// Two runs at once on one company through the library behave as on the
// stand-in: the second waits for the first to let the company go and reads
// again what it changed, so no document fails to save and the company ends
// as one run leaves it.
TEST_F(ComSdoTest, TwoRunsAtOnceThroughTheLibraryWaitForEachOther) {
  json company = DemoCompany(60);
  company["users"].push_back({{"name", "SECOND"}, {"password", kPassword}});
  StandInCompany alone(company);
  StandInCompany made(company);
  ServedCompany served(*ExportCompany(made.path()));
  const SettingsTable settings = ExampleSettings(true);

  StandInConnection direct(alone.path());
  RecordingRunHost aloneHost;
  SettingsTable aloneSettings = settings;
  EngineServices aloneServices{aloneHost, aloneSettings, direct, {}, false};
  const RunOutcome once = ExplodeDocuments(
      aloneServices, CallAsRequested(aloneHost, SystemClock(), kInvoiceKind, true));
  ASSERT_GT(once.exploded, 0);

  RunOutcome outcomes[2];
  auto runAs = [&](int which, const char* user) {
    ComApartment com;
    SdoEngineConnection connection(served.path(), user, kPassword, "30",
                                   [] { return CreateComSdoEngine(30); });
    SettingsTable own = settings;
    RecordingRunHost host;
    EngineServices services{host, own, connection, {}, false};
    outcomes[which] =
        ExplodeDocuments(services, CallAsRequested(host, SystemClock(), kInvoiceKind, true));
  };
  std::thread first(runAs, 0, kUser);
  std::thread second(runAs, 1, "SECOND");
  first.join();
  second.join();
  for (const RunOutcome& outcome : outcomes) {
    EXPECT_EQ(outcome.saveFailures, 0) << outcome.error;
    EXPECT_EQ(outcome.documentErrors, 0) << outcome.error;
  }
  EXPECT_EQ(outcomes[0].exploded + outcomes[1].exploded, once.exploded);
  // The users' password hashes are salted afresh in each company.
  json together = json::parse(served.Export());
  json oneRun = json::parse(*ExportCompany(alone.path()));
  together.erase("users");
  oneRun.erase("users");
  EXPECT_TRUE(together == oneRun) << "the company is not as one run leaves it";
}

TEST_F(ComSdoTest, NamesAreLookedUpOncePerObjectTypeWhateverTheNumberOfDocuments) {
  // The kit company's two invoices, `copies` times over.
  auto lookupsOfRun = [](int copies) {
    json company = KitCompany();
    json invoices = json::array();
    for (int copy = 0; copy < copies; ++copy) {
      for (json invoice : company["invoices"]) {
        // The number comes from how many invoices are there already, so the copies count on: two
        // copies give 1, 2, 3 and 4. Repeated numbers would make the documents indistinguishable.
        invoice["INVOICE_NUMBER"] = static_cast<int>(invoices.size()) + 1;
        invoices.push_back(invoice);
      }
    }
    company["invoices"] = invoices;
    StandInCompany direct(company);
    ServedCompany served(*ExportCompany(direct.path()));
    ComConnection connection(served.path());
    // Both counters are read before the run and subtracted afterwards: one is kept by the adapter,
    // the other by the server.
    const int64_t adapterBefore = ComSdoNameLookups();
    const int64_t serverBefore = ServerCounts().nameLookups;
    // Only the lookups matter here, so the outcome is dropped and the export is an empty string.
    RunSteps(connection, ExampleSettings(true), {Explode(kInvoiceKind)},
             [] { return std::string(); });
    return std::pair(ComSdoNameLookups() - adapterBefore,
                     ServerCounts().nameLookups - serverBefore);
  };
  // One copy makes 2 documents and twenty copies make 40, with the same stock, customers and
  // settings.
  const auto few = lookupsOfRun(1);
  const auto many = lookupsOfRun(20);
  // Without this, two counts of zero would satisfy the comparisons below.
  EXPECT_GT(few.first, 0);
  // Each engine call has a cache of its own; a run of ten times the
  // documents looks up no more names.
  EXPECT_EQ(many.first, few.first);
  EXPECT_EQ(many.second, many.first) << "every lookup reached the server";
}

// Each connection has a name of its own: the program's, the process id and
// a time stamp, so that a quick second one is never taken for the first.
TEST_F(ComSdoTest, EachConnectionHasANameOfItsOwn) {
  StandInCompany direct(KitCompany());
  ServedCompany served(*ExportCompany(direct.path()));
  std::vector<std::string> names;
  for (int connection = 0; connection < 2; ++connection) {
    std::unique_ptr<SdoEngine> engine = CreateComSdoEngine(30);
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->Workspace("MainSpace").Connect(served.path(), kUser, kPassword));
    // Read while the connection is open and kept as a string of its own, before the next Connect
    // replaces the server's last name.
    names.push_back(ServerCounts().lastConnectionName);
    engine->Workspace("MainSpace").Disconnect();
  }
  // The test knows the process id because the adapter runs in this same process.
  const std::string start = "Kitspan-" + std::to_string(GetCurrentProcessId()) + "-";
  for (const std::string& name : names) {
    // rfind with position 0 looks at the start alone, so it gives 0 for a name with this prefix
    // and npos for others.
    EXPECT_EQ(name.rfind(start, 0), 0u) << name;
    EXPECT_GE(name.size(), start.size() + 17 + 2) << name;  // the stamp to the millisecond
  }
  EXPECT_NE(names[0], names[1]);
}

// Every data version the program supports meets a library of its own
// version, each a DLL of its own.
TEST_F(ComSdoTest, EveryDataVersionHasALibraryOfItsOwnVersion) {
  std::unique_ptr<SdoEngine> engine = CreateComSdoEngine(30);
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->Version(), kTestServerVersion);
  // Just outside the served range, on either side, the answer is null and not an exception, which
  // is what ComConnection's factory checks for.
  EXPECT_EQ(CreateComSdoEngine(kLowestServedVersion - 1), nullptr);
  EXPECT_EQ(CreateComSdoEngine(kHighestServedVersion + 1), nullptr);

  // A set, so two versions served by the same file would leave it smaller than the number of
  // versions.
  std::set<std::string> servers;
  for (int version = kLowestServedVersion; version <= kHighestServedVersion; ++version) {
    SCOPED_TRACE("v" + std::to_string(version));
    std::unique_ptr<SdoEngine> made = CreateComSdoEngine(version);
    ASSERT_TRUE(made);
    // The dot belongs to the prefix: version 28 must be followed by ".", so a longer number that
    // merely starts with 28 does not pass.
    EXPECT_EQ(made->Version().rfind(std::to_string(version) + ".", 0), 0u) << made->Version();
    EXPECT_EQ(CheckSdoVersion(version, made->Version()).verdict, CheckVerdict::kPass);
    EXPECT_EQ(CheckSageBuild(version, kEditionSage50, made->Version()).verdict,
              CheckVerdict::kPass);
    // The registration is looked up for this program's bitness, and must tell the same version as
    // the library itself does once it is made.
    const std::optional<RegisteredSdo> registration = FindSdoRegistration(version, kProgramBits);
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->version, made->Version());
    servers.insert(registration->serverPath);
  }
  // Both ends of the range count, hence the + 1.
  EXPECT_EQ(servers.size(), static_cast<size_t>(kHighestServedVersion - kLowestServedVersion + 1));
}

TEST(ComVariantTest, AutomationValuesBecomeTheProgramsVariants) {
  // Sets the type tag first and then lets the caller fill the matching member of the union. The
  // UniqueVariant owns what is put in and clears it when the lambda returns, after the conversion
  // has made its result.
  auto variantOf = [](VARTYPE type, auto set) {
    UniqueVariant value;
    V_VT(value.receive()) = type;
    set(value.get());
    return VariantFromCom(value.get(), "test");
  };
  EXPECT_EQ(variantOf(VT_EMPTY, [](VARIANT&) {}), Variant());
  EXPECT_EQ(variantOf(VT_NULL, [](VARIANT&) {}), Variant());
  EXPECT_EQ(variantOf(VT_I2, [](VARIANT& v) { V_I2(&v) = -7; }), Variant(int32_t{-7}));
  EXPECT_EQ(variantOf(VT_I4, [](VARIANT& v) { V_I4(&v) = 100000; }), Variant(int32_t{100000}));
  EXPECT_EQ(variantOf(VT_R4, [](VARIANT& v) { V_R4(&v) = 2.5f; }), Variant(2.5));
  EXPECT_EQ(variantOf(VT_R8, [](VARIANT& v) { V_R8(&v) = 17.5; }), Variant(17.5));
  // VT_CY is a 64-bit integer counting ten-thousandths: 123456 / 10000 = 12.3456.
  EXPECT_EQ(variantOf(VT_CY, [](VARIANT& v) { V_CY(&v).int64 = 123456; }), Variant(12.3456));
  // The fraction of an automation date is the time of day, here .75 for 18:00. It is dropped, and
  // day 45000 remains.
  EXPECT_EQ(variantOf(VT_DATE, [](VARIANT& v) { V_DATE(&v) = 45000.75; }), Variant(SdoDate{45000}));
  EXPECT_EQ(variantOf(VT_BOOL, [](VARIANT& v) { V_BOOL(&v) = VARIANT_TRUE; }), Variant(true));
  // release() hands the string over to the variant, which frees it when cleared; keeping it in the
  // UniqueBstr as well would free it twice.
  EXPECT_EQ(
      variantOf(VT_BSTR,
                [](VARIANT& v) { V_BSTR(&v) = UniqueBstr::FromUtf8("Ünïcode £5").release(); }),
      Variant("Ünïcode £5"));
  // 200 lies above the range of a signed byte, so reading it as signed would give -56 and fail.
  EXPECT_EQ(variantOf(VT_UI1, [](VARIANT& v) { V_UI1(&v) = 200; }), Variant(int32_t{200}));
  EXPECT_EQ(variantOf(VT_BOOL, [](VARIANT& v) { V_BOOL(&v) = VARIANT_FALSE; }), Variant(false));
  // An unsigned 32-bit value may be too large for int32_t, so it arrives as a double, which holds
  // each of them exactly.
  EXPECT_EQ(variantOf(VT_UI4, [](VARIANT& v) { V_UI4(&v) = 7; }), Variant(7.0));

  // A VT_BYREF variant just points at the value: clearing it frees nothing, and the value must
  // outlive it, as this local does by being declared first.
  LONG referred = 42;
  UniqueVariant byReference;
  V_VT(byReference.receive()) = VT_I4 | VT_BYREF;
  V_I4REF(&byReference.get()) = &referred;
  EXPECT_EQ(VariantFromCom(byReference.get(), "test"), Variant(int32_t{42}));

  UniqueVariant unusable;
  // A type with no counterpart among the program's values has to raise. The null pointer leaves
  // nothing to release when the variant is cleared.
  V_VT(unusable.receive()) = VT_UNKNOWN;
  V_UNKNOWN(&unusable.get()) = nullptr;
  EXPECT_THROW(VariantFromCom(unusable.get(), "test"), SdoError);

  // One value of each sort goes out and comes back. The pound sign takes two bytes in UTF-8, so
  // the text case covers the conversion of encodings too.
  for (const Variant& value : {Variant(), Variant(true), Variant(int32_t{-3}), Variant(0.125),
                               Variant(SdoDate{45123}), Variant("Text £")}) {
    UniqueVariant converted;
    VariantToCom(value, converted);
    EXPECT_EQ(VariantFromCom(converted.get(), "round trip"), value) << value.AsText();
  }
}

// Opening real Sage companies through the connection checks: the data
// version from the company list, the library found by its registration.
class ComConnectionTest : public ComSdoTest {
 protected:
  // Serves four versions and points the program at the folder with their description. The registry
  // is held in memory, so the computer's own settings are not touched. These are EXPECTs because a
  // constructor cannot use ASSERT.
  ComConnectionTest() {
    for (int version : {30, 29, 28, 27}) Serve(version);
    EXPECT_TRUE(registry_
                    .SaveRegistryValue(kProgramAppName, kProgramSection, kSageInstallationKey,
                                       Utf8OfPath(installation_.path()))
                    .ok());
  }

  // A served company of the data version, at that version, in the
  // description of the installation.
  void Serve(int version, const std::string& name = "", json company = KitCompany()) {
    company["company"]["data_version"] = version;
    if (!name.empty()) company["company"]["name"] = name;
    StandInCompany made(company);
    served_[version] = std::make_unique<ServedCompany>(*ExportCompany(made.path()));
    json companies = json::array();
    for (const auto& [each, served] : served_) {
      companies.push_back({{"name", "Company v" + std::to_string(each)},
                           {"path", served->path()},
                           {"data_version", std::to_string(each)}});
    }
    const json description = {{"sage_version", "30.0.170.0"}, {"companies", companies}};
    EXPECT_TRUE(
        WriteFileAtomically(installation_.path() / kInstallationFileName, description.dump()).ok());
  }

  // Opens the company of that data version; the messages shown. `refused`:
  // whether the login itself was refused (kitspan-cli's exit status 4).
  std::vector<Message> Open(int dataVersion, const std::string& password = kPassword,
                            bool* opened = nullptr, bool* refused = nullptr) {
    ScriptedUiServices ui;
    ConnectionState state;
    state.DataPath = served_.at(dataVersion)->path();
    state.UserName = kUser;
    state.UserPassword = password;
    SageConnection connection(state, ui, registry_, BothLibraries(), NoSageWindows());
    const bool open = connection.OpenSageConnection();
    if (opened) *opened = open;
    if (refused) *refused = !open && connection.LoginRefused();
    if (open) {
      EXPECT_EQ(connection.DataVersion(), std::to_string(dataVersion));
    }
    return ui.shown();
  }

  // The stand-in's library for stand-in companies, the registered one (the
  // test server) for real ones, as Kitspan.exe has them.
  static SdoAccess BothLibraries() {
    SdoAccess sdo;
    sdo.readStandInSetup = ReadStandInSetup;
    sdo.createStandInEngine = CreateLocalSdoEngine;
    sdo.createInstalledEngine = [](int version) { return CreateComSdoEngine(version); };
    sdo.findRegistered = FindRegisteredSdos;
    return sdo;
  }
  static ConnectionOptions NoSageWindows() {
    ConnectionOptions options;
    options.countSageWindows = [] { return 0; };
    return options;
  }

  ScratchFolder installation_;
  std::map<int, std::unique_ptr<ServedCompany>> served_;
  sage_test::MemoryRegistryStore registry_;
};

// The shortages window over a real company reads and raises through COM as
// over the same company on the stand-in: the same rows, the same purchase
// orders told, the same company afterwards.
TEST_F(ComConnectionTest, TheShortagesWindowReadsAndRaisesAsOnTheStandIn) {
  json company = DemoCompany(60);
  company["company"]["data_version"] = 30;
  Serve(30, "", company);
  // The same company on the stand-in: a copy of the served one, whose users'
  // password hashes are its own.
  ScratchFolder folder;
  const std::string direct = folder.Sub("direct");
  ASSERT_TRUE(ImportCompany(served_.at(30)->Export(), direct).ok());
  // Listed among the installation's companies too, as a login asks.
  const fs::path listFile = installation_.path() / kInstallationFileName;
  json description = json::parse(*ReadWholeFile(listFile));
  description["companies"].push_back(
      {{"name", company["company"]["name"]}, {"path", direct}, {"data_version", "30"}});
  ASSERT_TRUE(WriteFileAtomically(listFile, description.dump()).ok());

  struct Seen {
    std::vector<std::vector<std::string>> items, orders, kits;
    std::vector<std::string> told;
  };
  const auto show = [this](const std::string& path) {
    Seen seen;
    ScriptedUiServices ui;
    ConnectionState state;
    state.DataPath = path;
    state.UserName = kUser;
    state.UserPassword = kPassword;
    SageConnection connection(state, ui, registry_, BothLibraries(), NoSageWindows());
    ui.OnModal("frmShortages", [&](Form& form) {
      ui.ProcessPendingEvents();  // the read the window posted itself
      auto& window = static_cast<FrmShortages&>(form);
      seen.items = window.lviItems().Rows();
      seen.orders = window.lviOrders().Rows();
      seen.kits = window.lviKits().Rows();
      ui.QueueAnswer(MessageAnswer::kYes);
      EXPECT_TRUE(window.cmdRaise().Click());
    });
    ShowShortagesWindow(ui, connection, "/", nullptr);
    seen.told = ui.shownTexts();
    EXPECT_FALSE(state.Connected) << "the window's login ends with it";
    return seen;
  };
  const Seen expected = show(direct);
  const Seen actual = show(served_.at(30)->path());
  ASSERT_FALSE(expected.orders.empty());
  ASSERT_FALSE(expected.told.empty());
  EXPECT_NE(expected.told.back().find("raised for"), std::string::npos) << expected.told.back();
  EXPECT_EQ(actual.items, expected.items);
  EXPECT_EQ(actual.orders, expected.orders);
  EXPECT_EQ(actual.kits, expected.kits);
  EXPECT_EQ(actual.told, expected.told);
  EXPECT_TRUE(served_.at(30)->Export() == *ExportCompany(direct))
      << "the company exports differ after the purchase orders were raised";
}

TEST_F(ComConnectionTest, RegisteredLibraryOfTheDataVersionLogsIn) {
  bool opened = false;
  EXPECT_TRUE(Open(30, kPassword, &opened).empty());
  EXPECT_TRUE(opened);
}

TEST_F(ComConnectionTest, WithoutADescriptionTheRegisteredLibrariesDescribeTheInstallation) {
  Serve(kHighestServedVersion);
  ScratchFolder empty;
  ASSERT_TRUE(registry_
                  .SaveRegistryValue(kProgramAppName, kProgramSection, kSageInstallationKey,
                                     Utf8OfPath(empty.path()))
                  .ok());
  // The newest registered library is the installed Sage's, and with no
  // company list a company is taken to be of its version.
  bool opened = false;
  EXPECT_TRUE(Open(kHighestServedVersion, kPassword, &opened).empty());
  EXPECT_TRUE(opened);
  // The library refuses a company of another version (code 26).
  const std::vector<Message> shown = Open(30, kPassword, &opened);
  EXPECT_FALSE(opened);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Login Failed");
  EXPECT_EQ(shown[0].text, "The company's data is not of the version that the Sage v" +
                               std::to_string(kHighestServedVersion) + " SDO reads.");
}

// A login reads the company's name from its SetupData: from then on the
// company shows it, in kitspan-cli companies and the Data Path window.
TEST_F(ComConnectionTest, ALoginRemembersTheCompanysOwnName) {
  Serve(32, "Today's Sage Ltd");
  const std::string path = served_.at(32)->path();
  EXPECT_EQ(KnownCompanyName(registry_, path), "");
  bool opened = false;
  EXPECT_TRUE(Open(32, kPassword, &opened).empty());
  ASSERT_TRUE(opened);
  const std::string name = "Today's Sage Ltd";
  EXPECT_EQ(KnownCompanyName(registry_, path), name);
  // However its path is written.
  EXPECT_EQ(KnownCompanyName(registry_, ToLowerAscii(path) + "\\"), name);
}

// Connect(Path, Usr, Psw, Unique) declares all four optional: the server
// takes the call with two to four arguments, as the library does.
TEST_F(ComConnectionTest, ConnectTakesTwoToFourArguments) {
  CLSID clsid;
  ASSERT_TRUE(SUCCEEDED(CLSIDFromProgID(L"SDOEngine.30", &clsid)));
  ComPtr<IDispatch> engine;
  ASSERT_TRUE(SUCCEEDED(
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, engine.receiveVoid())));
  // Calls a member by name with the arguments in the library's order.
  auto call = [](IDispatch* object, const wchar_t* member, std::vector<VARIANT> arguments,
                 WORD flags, UniqueVariant& result) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(member);
    if (FAILED(object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id))) {
      return E_FAIL;
    }
    std::reverse(arguments.begin(), arguments.end());
    DISPPARAMS parameters{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
    EXCEPINFO exception{};
    const HRESULT called = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                                          result.receive(), &exception, nullptr);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return called;
  };
  const UniqueBstr path = UniqueBstr::FromUtf8(served_.at(30)->path());
  const UniqueBstr user = UniqueBstr::FromUtf8(kUser);
  const UniqueBstr password = UniqueBstr::FromUtf8(kPassword);
  auto text = [](BSTR value) {
    VARIANT argument;
    VariantInit(&argument);
    V_VT(&argument) = VT_BSTR;
    V_BSTR(&argument) = value;
    return argument;
  };
  UniqueVariant workspaces;
  ASSERT_EQ(call(engine.get(), L"Workspaces", {}, DISPATCH_PROPERTYGET, workspaces), S_OK);
  const UniqueBstr mainSpace = UniqueBstr::FromUtf8("MainSpace");
  UniqueVariant workspace;
  ASSERT_EQ(call(V_DISPATCH(&workspaces.get()), L"Add", {text(mainSpace.get())}, DISPATCH_METHOD,
                 workspace),
            S_OK);
  IDispatch* space = V_DISPATCH(&workspace.get());
  UniqueVariant connected;
  // Three: no name for the connection.
  ASSERT_EQ(call(space, L"Connect", {text(path.get()), text(user.get()), text(password.get())},
                 DISPATCH_METHOD, connected),
            S_OK);
  EXPECT_EQ(V_BOOL(&connected.get()), VARIANT_TRUE);
  UniqueVariant ignored;
  EXPECT_EQ(call(space, L"Disconnect", {}, DISPATCH_METHOD, ignored), S_OK);
  // Two: no password, which is not MANAGER's.
  ASSERT_EQ(
      call(space, L"Connect", {text(path.get()), text(user.get())}, DISPATCH_METHOD, connected),
      S_OK);
  EXPECT_EQ(V_BOOL(&connected.get()), VARIANT_FALSE);
  // One is too few, five too many.
  EXPECT_EQ(call(space, L"Connect", {text(path.get())}, DISPATCH_METHOD, connected),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(call(space, L"Connect",
                 {text(path.get()), text(user.get()), text(password.get()), text(user.get()),
                  text(user.get())},
                 DISPATCH_METHOD, connected),
            DISP_E_BADPARAMCOUNT);
}

// The server is as strict as the library: a posting whose header was never
// filled in is refused, and Connect takes its optional arguments.
TEST_F(ComConnectionTest, AnEmptyHeaderIsRefusedAtUpdate) {
  std::unique_ptr<SdoEngine> engine = CreateComSdoEngine(30);
  ASSERT_TRUE(engine);
  SdoWorkspace& workspace = engine->Workspace("MainSpace");
  ASSERT_TRUE(workspace.Connect(served_.at(30)->path(), kUser, kPassword));
  {
    std::unique_ptr<SdoObject> post = workspace.CreateObject("InvoicePost");
    post->AddItem().SetField("DESCRIPTION", "a line without a document");
    EXPECT_FALSE(post->Update());
    EXPECT_EQ(engine->LastError().libraryCode, 63);
  }
  workspace.Disconnect();
}

// Every data version's company opens through its own version's library.
TEST_F(ComConnectionTest, EveryDataVersionsCompanyLogsIn) {
  for (int version = kLowestServedVersion; version < 27; ++version) Serve(version);
  for (int version = 31; version <= kHighestServedVersion; ++version) Serve(version);
  for (int version = kLowestServedVersion; version <= kHighestServedVersion; ++version) {
    bool opened = false;
    const std::vector<Message> shown = Open(version, kPassword, &opened);
    EXPECT_TRUE(opened) << "v" << version;
    EXPECT_TRUE(shown.empty()) << "v" << version << ": " << shown[0].text;
  }
}

// The registration of "SDOEngine." + version changed while the object lives:
// gone, or naming the class of another version.
class ChangedRegistration {
 public:
  // saved_ reads the present class id in the initialiser list, before the body changes it. With
  // (28, nullopt) the CLSID key of SDOEngine.28 is removed; with (29, 30) SDOEngine.29 leads to
  // the version 30 library.
  ChangedRegistration(int version, std::optional<int> classOf)
      : key_(L"SDOEngine." + std::to_wstring(version) + L"\\CLSID"), saved_(Clsid(key_)) {
    if (classOf) {
      Set(key_, Clsid(L"SDOEngine." + std::to_wstring(*classOf) + L"\\CLSID"));
    } else {
      RegDeleteTreeW(HKEY_CLASSES_ROOT, key_.c_str());
    }
  }
  // Writing the value creates the key again if it was deleted, so one call undoes both kinds of
  // change.
  ~ChangedRegistration() { Set(key_, saved_); }

 private:
  // Reads the key's default value. The buffer starts zeroed, so a key that is missing gives an
  // empty string; a class id takes 38 characters, well within the 64.
  static std::wstring Clsid(const std::wstring& key) {
    wchar_t value[64] = {};
    // In bytes, not characters, as the registry functions count.
    LONG size = sizeof value;
    RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), value, &size);
    return value;
  }
  static void Set(const std::wstring& key, const std::wstring& value) {
    RegSetValueW(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(),
                 static_cast<DWORD>(value.size() * sizeof(wchar_t)));
  }
  // Must stay before saved_, whose initialiser reads the registry under this key.
  std::wstring key_;
  std::wstring saved_;
};

TEST_F(ComConnectionTest, LibraryProblemsAndFailedLoginsAreReportedAsForTheStandIn) {
  struct Case {
    int dataVersion;
    const char* password;
    const char* title;
    const char* text;
    std::optional<int> registration;  // the class "SDOEngine.NN" names; nothing: none
    // Needed next to registration because an empty registration means "remove it"; with changed
    // false, the registration is not looked at.
    bool changed = false;
  } cases[] = {
      {28, kPassword, "SDO Not Found", "The Sage v28 SDO has not been installed on this computer",
       std::nullopt, true},
      {29, kPassword, "Bad SDO Version", "Your Sage SDO is v30.0.170.0", 30, true},
      {30, "wrong", "Login Failed", nullptr, std::nullopt, false},
  };
  for (const Case& c : cases) {
    // Lives for one round of the loop, so the registration is back in place before the next case.
    std::optional<ChangedRegistration> changed;
    if (c.changed) changed.emplace(c.dataVersion, c.registration);
    // Starts as true, so the check below shows that Open really set it to false.
    bool opened = true;
    const std::vector<Message> shown = Open(c.dataVersion, c.password, &opened);
    EXPECT_FALSE(opened) << c.title;
    ASSERT_EQ(shown.size(), 1u) << c.title;
    EXPECT_EQ(shown[0].title, c.title);
    // A null text means that just the title is fixed for this case.
    if (c.text) {
      EXPECT_EQ(shown[0].text, c.text);
    }
  }

  // The user is logged in elsewhere: the server's company is in use.
  std::unique_ptr<SdoEngine> elsewhere = CreateLocalSdoEngine();
  // Logs in to the served folder directly, on the very data the server opens, so the server finds
  // the user in use.
  ASSERT_TRUE(
      elsewhere->Workspace("MainSpace").Connect(served_.at(30)->Served(), kUser, kPassword));
  bool opened = true;
  const std::vector<Message> shown = Open(30, kPassword, &opened);
  EXPECT_FALSE(opened);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Login Failed");
  EXPECT_EQ(shown[0].text.rfind("The Sage User Name that you use for this\n", 0), 0u);
  elsewhere->Workspace("MainSpace").Disconnect();
}

// A Connect that raises for a user in use, as public integration code meets
// it: a failed login like any other, recognised from its text.
TEST_F(ComConnectionTest, AConnectThatRaisesIsAFailedLogin) {
  // Set before any engine is made through COM and kept for the whole test, so both the login
  // through the checks and the direct one below meet a Connect that raises.
  ServerMode mode(L"connect-raises");
  std::unique_ptr<SdoEngine> elsewhere = CreateLocalSdoEngine();
  ASSERT_TRUE(
      elsewhere->Workspace("MainSpace").Connect(served_.at(30)->Served(), kUser, kPassword));
  bool opened = true;
  const std::vector<Message> shown = Open(30, kPassword, &opened);
  EXPECT_FALSE(opened);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Login Failed");
  EXPECT_EQ(shown[0].text.rfind("The Sage User Name that you use for this\n", 0), 0u)
      << shown[0].text;
  // Ends the first login elsewhere; the same engine logs in once more below for the second half.
  elsewhere->Workspace("MainSpace").Disconnect();

  // Through the adapter alone: the raised Connect's text tells the cause.
  std::unique_ptr<SdoEngine> engine = CreateComSdoEngine(30);
  // Puts the user in use again, so the adapter's own Connect meets the same refusal without the
  // connection checks around it.
  ASSERT_TRUE(
      elsewhere->Workspace("MainSpace").Connect(served_.at(30)->Served(), kUser, kPassword));
  try {
    engine->Workspace("MainSpace").Connect(served_.at(30)->path(), kUser, kPassword);
    ADD_FAILURE() << "Connect did not raise";
  } catch (const SdoError& error) {
    // Both the code and the exact words are checked: the library's text must arrive unaltered and
    // still be recognised as a user in use.
    EXPECT_EQ(error.code(), SdoErrorCode::kUserInUse);
    EXPECT_EQ(std::string(error.what()),
              "Unable to log on: the user name MANAGER is already in use");
  }
  elsewhere->Workspace("MainSpace").Disconnect();
}

// Logins the library refuses for its other causes: each shows its own
// message, and a Connect that raises (its code in LastError, its cause in
// words) gives the same message and the same verdict as one that returns
// false: the code is read before any words.
TEST_F(ComConnectionTest, EachRefusalShowsItsOwnMessageReturnedOrRaised) {
  const std::string dataPath = served_.at(30)->path();
  const struct {
    int code;
    bool loginRefused;
    const char* title;
    std::string text;
  } cases[] = {
      {22, true, "Login Failed", "The password is not the right one for the Sage user MANAGER."},
      {23, true, "Login Failed", kUserInUseText},
      {24, false, "Login Failed",
       "Someone is using this Sage company exclusively, so nobody else can log in to it until "
       "they have finished."},
      {25, false, "Invalid Data Path", "Invalid Data Path " + dataPath},
      {26, false, "Login Failed",
       "The company's data is not of the version that the Sage v30 SDO reads."},
      {30, false, "Login Failed",
       "Every user licence of this Sage company is in use: log out of Sage somewhere else and try "
       "again."},
      {32, true, "Login Failed",
       "The Sage user MANAGER may only read this company, and Kitspan must save the documents it "
       "changes: log in as a user who may change documents."},
      {48, false, "Login Failed",
       "Unable to log on: Sage 50 Accounts is busy. Please try again later."},
      // A code of no meaning of its own is named once.
      {64, false, "Login Failed", "Unable to log on (error 64)"},
  };
  for (const auto& c : cases) {
    for (const wchar_t* raised : {L"", L" connect-raises"}) {
      const std::wstring words = L"refuse=" + std::to_wstring(c.code) + raised;
      SCOPED_TRACE(Utf8FromWide(words));
      ServerMode mode(words.c_str());
      bool opened = true;
      bool refused = false;
      const std::vector<Message> shown = Open(30, kPassword, &opened, &refused);
      EXPECT_FALSE(opened);
      EXPECT_EQ(refused, c.loginRefused);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].title, c.title);
      EXPECT_EQ(shown[0].text, c.text);
    }
  }
}

// LastError.Code is the library's ErrorCode: a refused login is 21.
TEST_F(ComConnectionTest, LastErrorGivesTheLibrarysCodes) {
  std::unique_ptr<SdoEngine> engine = CreateComSdoEngine(30);
  ASSERT_TRUE(engine);
  // A wrong password makes Connect return false without raising. The reason is fetched with
  // LastError straight afterwards, before another call could replace it.
  EXPECT_FALSE(engine->Workspace("MainSpace").Connect(served_.at(30)->path(), kUser, "wrong"));
  const SdoLastError refused = engine->LastError();
  EXPECT_EQ(refused.libraryCode, 21);
  EXPECT_EQ(refused.code, SdoErrorCode::kLoginFailed);
  // From here on the mapping is tested on its own, without a library.
  EXPECT_EQ(SdoErrorCodeOfLastError(22), SdoErrorCode::kWrongPassword);
  EXPECT_EQ(SdoErrorCodeOfLastError(23), SdoErrorCode::kUserInUse);
  EXPECT_EQ(SdoErrorCodeOfLastError(24), SdoErrorCode::kCompanyExclusive);
  EXPECT_EQ(SdoErrorCodeOfLastError(25), SdoErrorCode::kInvalidDataPath);
  EXPECT_EQ(SdoErrorCodeOfLastError(26), SdoErrorCode::kWrongDataVersion);
  EXPECT_EQ(SdoErrorCodeOfLastError(30), SdoErrorCode::kTooManyUsers);
  EXPECT_EQ(SdoErrorCodeOfLastError(32), SdoErrorCode::kReadOnly);
  EXPECT_EQ(SdoErrorCodeOfLastError(16), SdoErrorCode::kNotConnected);
  EXPECT_EQ(SdoErrorCodeOfLastError(17), SdoErrorCode::kInvalidKey);
  EXPECT_EQ(SdoErrorCodeOfLastError(18), SdoErrorCode::kValueRefused);
  EXPECT_EQ(SdoErrorCodeOfLastError(64), SdoErrorCode::kFailed);
  // Each code with a meaning of its own must lead back to itself. Two codes sharing a meaning
  // would fail, since the way back gives one number. kFailed is left out because it collects the
  // codes without a meaning, such as 64.
  for (int code = 0; code <= 125; ++code) {
    const SdoErrorCode meaning = SdoErrorCodeOfLastError(code);
    if (meaning != SdoErrorCode::kFailed) {
      EXPECT_EQ(LastErrorCodeOf(meaning), code);
    }
  }
}

// A library registered for the other bitness only: a DLL whose header names
// the other machine.
class OtherBitnessRegistration {
 public:
  // Writes a file with just enough of a PE header to tell its machine, then registers it under the
  // version's name. It is not a library that could be loaded.
  OtherBitnessRegistration(int dataVersion, const fs::path& folder)
      : progId_(L"SDOEngine." + std::to_wstring(dataVersion)) {
    const fs::path dll = folder / "other-bitness-sdo.dll";
    std::string image(512, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    // The four bytes at 0x3C give the offset of the PE header, low byte first; the other three are
    // zero already, so the header is at 0x40.
    image[0x3C] = 0x40;
    // The length is given because the signature ends in two zero bytes, at which a plain string
    // literal would be cut short.
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    // The opposite of this program's own machine, so the test works in both builds.
    const WORD machine = kProgramBits == 32 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
    // The machine follows the four signature bytes, at 0x44, low byte first: 0x8664 is stored as
    // 0x64, 0x86.
    image[0x44] = static_cast<char>(machine & 0xFF);
    image[0x45] = static_cast<char>(machine >> 8);
    EXPECT_TRUE(WriteFileAtomically(dll, image).ok());
    // Two steps as COM takes them: from the name to the class id, then from the class id to the
    // DLL.
    Set(progId_ + L"\\CLSID", kClsid);
    Set(std::wstring(L"CLSID\\") + kClsid + L"\\InprocServer32", dll.wstring());
  }
  // Deletes the whole SDOEngine key, including a CLSID that was there before this object. Whoever
  // needs the old one back must restore it after this destructor has run.
  ~OtherBitnessRegistration() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, progId_.c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kClsid).c_str());
  }

 private:
  // The destructor deletes this class's whole tree, so the id must not belong to a library that is
  // registered for real.
  static constexpr const wchar_t* kClsid = L"{6B1F1CFF-5A1E-4C7E-9AFF-4B69747370FF}";
  // A void function of its own, so ASSERT can be used here although the callers are in a
  // constructor; a failure returns from Set alone. RegCreateKeyExW makes missing keys along the
  // path and opens existing ones.
  static void Set(const std::wstring& path, const std::wstring& value) {
    UniqueHkey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, key.receive(), nullptr),
              ERROR_SUCCESS);
    // Here the size counts the terminating null as well, in bytes: hence the + 1 before the
    // multiplication.
    RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  std::wstring progId_;
};

TEST_F(ComConnectionTest, LibraryOfTheOtherBitnessNamesTheBuildToInstall) {
  ScratchFolder folder;
  // Declared before the registration below and so destroyed after it: first the made-up keys are
  // deleted, then the saved class id is written back. In the other order version 27 would stay
  // unregistered for later tests. Naming 27 for 27 changes nothing by itself.
  const ChangedRegistration restored(27, 27);  // the served v27 comes back afterwards
  OtherBitnessRegistration registration(27, folder.path());
  // The library is found for the other bitness and not for this one. 96 - kProgramBits turns 32
  // into 64 and 64 into 32.
  EXPECT_FALSE(FindSdoRegistration(27, kProgramBits));
  EXPECT_TRUE(FindSdoRegistration(27, 96 - kProgramBits));
  EXPECT_EQ(CreateComSdoEngine(27), nullptr);

  bool opened = true;
  const std::vector<Message> shown = Open(27, kPassword, &opened);
  EXPECT_FALSE(opened);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Wrong Kitspan Build");
  // The message must name the build that matches the registered library, which is the one this
  // program is not.
  const std::string other = kProgramBits == 32 ? "64-bit" : "32-bit";
  EXPECT_NE(shown[0].text.find("Please install the " + other + " Kitspan"), std::string::npos)
      << shown[0].text;
}

}  // namespace
}  // namespace kitspan
