// Properties of whole runs on randomly made companies: exploding twice
// changes nothing the second time, whatever the indent and when the indent is
// changed between runs; Unexplode gives back what the explosion did not
// convert; a failed save leaves its document as it was; and no data makes a
// run fail or hang.
//
// The default run takes each indent once. KITSPAN_LONG_TESTS=1 in the
// environment asks for the long run of many more companies:
//   KITSPAN_LONG_TESTS=1 ctest --test-dir build/native -R ExplodeProperties
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "engine/explode.h"
#include "engine/fingerprint.h"
#include "engine/journal_reader.h"
#include "engine/journal_recorder.h"
#include "engine/testing/explode_call.h"
#include "engine/testing/immediate_store.h"
#include "engine/testing/recording_run_host.h"
#include "engine/testing/stand_in_fixture.h"
#include "lib/date.h"
#include "lib/text.h"
#include "sage/local/local_sdo.h"
#include "settings/presets.h"

namespace kitspan {
namespace {

using nlohmann::json;

class RandomCompany {
 public:
  explicit RandomCompany(unsigned seed) : random_(seed) {}

  template <typename T>
  const T& Pick(const std::vector<T>& choices) {
    return choices[std::uniform_int_distribution<size_t>(0, choices.size() - 1)(random_)];
  }
  int Number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(int percent) { return Number(1, 100) <= percent; }

  json Make(int dataVersion) {
    std::vector<std::string> parts, assemblies;
    for (int n = 1; n <= 8; ++n) parts.push_back("P" + std::to_string(n));
    for (int n = 1; n <= 5; ++n) assemblies.push_back("ASM-" + std::to_string(n));
    json stock = json::array();
    for (const std::string& code : parts) stock.push_back(Item(code));
    for (const std::string& code : assemblies) {
      json item = Item(code);
      const int count = Number(1, 4);
      for (int n = 1; n <= count; ++n) {
        // Now and then a component that is an assembly, which may lead back
        // to this one, or that is not in the stock file at all.
        const std::string component = Chance(25)   ? Pick(assemblies)
                                      : Chance(10) ? std::string("MISSING")
                                                   : Pick(parts);
        item["COMPONENT_CODE_" + std::to_string(n)] = component;
        item["COMPONENT_QTY_" + std::to_string(n)] = Pick<double>({1, 2, 3, 0.5, 0, -1});
      }
      stock.push_back(item);
    }
    json invoices = json::array();
    for (int number = 1; number <= 4; ++number) {
      json lines = json::array();
      const int count = Number(0, 6);
      for (int n = 0; n < count; ++n) lines.push_back(Line(parts, assemblies));
      invoices.push_back({{"INVOICE_NUMBER", number},
                          {"INVOICE_DATE", FormatIsoDate(TodayDayNumber())},
                          {"ACCOUNT_REF", Pick<std::string>({"A001", "A002", "NOBODY"})},
                          {"INVOICE_TYPE_CODE", Pick<int>({0, 2, 3, 4, 7})},
                          {"items", lines}});
    }
    return {{"company",
             {{"name", "Random Ltd"}, {"data_version", dataVersion}, {"edition", "Sage 50"}}},
            {"control", {{"T0_Rate", 0}, {"T1_Rate", 20}, {"T2_Rate", 5}}},
            {"stock", stock},
            {"customers",
             {{{"ACCOUNT_REF", "A001"},
               {"DISCOUNT_TYPE", Number(0, 7)},
               {"DISCOUNT_RATE", Number(0, 10)}},
              {{"ACCOUNT_REF", "A002"}, {"DISCOUNT_TYPE", 2}, {"DISCOUNT_RATE", 2.5}}}},
            {"invoices", invoices}};
  }

  SettingsTable Settings() {
    SettingsTable settings = PresetSettings();
    settings.SetEntry(7, Pick<std::string>({"Y", "N"}));
    settings.SetEntry(11, Pick<std::string>({"Y", "N"}));
    settings.SetEntry(27, Pick<std::string>({"M", "S1", "S3"}));
    settings.SetEntry(34, Pick<std::string>({"Y", "N"}));
    settings.SetEntry(17, Pick<std::string>({"", "Components:", "%LParts List For %Q x %A %P"}));
    settings.SetEntry(20, Pick<std::string>({"", "Qty x Our Code - Description", "%L"}));
    settings.SetEntry(14, Pick<std::string>({"%Q x %A %P - %D", "%Q x %A %S - %D", "%D"}));
    settings.SetEntry(33, Pick<std::string>({"Y", "N"}));
    return settings;
  }

 private:
  json Item(const std::string& code) {
    std::string description = Pick<std::string>({"Bolt", "Frame", "Panel", "Cable set", ""});
    if (Chance(10)) description = std::string(60, 'D');  // as long as the field allows
    return {{"STOCK_CODE", code},
            {"DESCRIPTION", description},
            {"SUPPLIER_PART_NUMBER", "SP-" + code},
            {"SALES_PRICE", Number(0, 5000) / 100.0},
            {"TAX_CODE", Number(0, 2)},
            {"DISC_A_LEVEL_1_QTY", 2},
            {"DISC_A_LEVEL_1_RATE", 10}};
  }

  json Line(const std::vector<std::string>& parts, const std::vector<std::string>& assemblies) {
    const double quantity = Pick<double>({1, 2, 5, 0.5, 0, -2});
    switch (Number(0, 5)) {
      case 0:
      case 1:
        return {
            {"STOCK_CODE", Pick(assemblies)}, {"DESCRIPTION", "Assembly"}, {"QTY_ORDER", quantity},
            {"TAX_CODE", Number(0, 1)},       {"UNIT_PRICE", 12.5},        {"NET_AMOUNT", 25}};
      case 2:
        return {{"STOCK_CODE", Pick(parts)}, {"DESCRIPTION", "Part"}, {"QTY_ORDER", quantity}};
      case 3: return {{"STOCK_CODE", "M"}, {"DESCRIPTION", "A note"}, {"Text", "free text"}};
      case 4: return {{"STOCK_CODE", "M"}, {"DESCRIPTION", ".. typed by hand"}};
      default:
        return {{"STOCK_CODE", "S1"},
                {"DESCRIPTION", "Carriage"},
                {"JOB_REFERENCE", "JOB-9"},
                {"QTY_ORDER", 1}};
    }
  }

  std::mt19937 random_;
};

struct EngineRun {
  RecordingRunHost host;
  const JournalSettings* journal = nullptr;
  void Explode(EngineConnection& connection, SettingsTable& settings, bool unexplode,
               bool checkOnly) {
    host.unexplode = unexplode;
    host.rows.clear();
    host.checks.clear();
    EngineServices services{host, settings, connection, {}, checkOnly, journal};
    ExplodeDocuments(services, CallAsRequested(host, SystemClock(), kInvoiceKind, true));
  }
};

bool IsEarlierExplosionLine(const json& line) {
  return StartsWith(ToUpperAscii(line.at("DESCRIPTION").get<std::string>()), "..") ||
         StartsWith(TrimSpaces(line.at("JOB_REFERENCE").get<std::string>()), "^^");
}

// Setting 23 as typed: every length from 1 to 4, "^" for a space, lower-case
// letters (never matched by an upper-cased description) and characters
// outside ASCII.
const std::vector<std::string> kIndents = {".",  "..", "...", "....", "^",  "^^",
                                           "--", "ab", "»",   "»»",   "é.", "~~~~"};

int CompanyCount() {
  const char* longRun = std::getenv("KITSPAN_LONG_TESTS");
  const bool asked = longRun != nullptr && *longRun != '\0' && std::string(longRun) != "0";
  return static_cast<int>(kIndents.size()) * (asked ? 40 : 1);
}

void ExpectNoErrorRows(const EngineRun& run) {
  ASSERT_TRUE(run.host.ui.shown().empty()) << run.host.ui.shown()[0].text;
  for (const ResultRow& row : run.host.rows) {
    EXPECT_FALSE(StartsWith(row.description, "ERROR") &&
                 row.description.find("Circular") == std::string::npos)
        << row.description;
  }
}

// A second run finds nothing to do, and a third one changes nothing.
void ExpectNothingLeftToDo(EngineRun& run, StandInConnection& connection, SettingsTable& settings) {
  run.Explode(connection, settings, false, true);
  for (const DocumentCheck& check : run.host.checks)
    EXPECT_FALSE(check.needsRewrite) << check.number;
  run.Explode(connection, settings, false, false);
  EXPECT_EQ(run.host.LastStatus(), "0 Documents Exploded");
}

TEST(ExplodeProperties, HoldOnRandomCompanies) {
  const int companies = CompanyCount();
  for (int n = 0; n < companies; ++n) {
    const unsigned seed = static_cast<unsigned>(n) + 1;
    RandomCompany random(seed);
    const int dataVersion = random.Pick<int>({10, 11, 16, 28, 30});
    StandInCompany company(random.Make(dataVersion));
    StandInConnection connection(company.path(), std::to_string(dataVersion));
    SettingsTable settings = random.Settings();
    const std::string& indent = kIndents[static_cast<size_t>(n) % kIndents.size()];
    // Every other company has its indent changed after the first explosion.
    const std::string& laterIndent =
        n % 2 == 0 ? indent : kIndents[static_cast<size_t>(n) * 5 % kIndents.size()];
    settings.SetEntry(23, indent);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", indent \"" + indent + "\" then \"" +
                 laterIndent + "\"");
    const json original = company.Export().at("invoices");

    EngineRun run;
    run.Explode(connection, settings, false, false);
    ExpectNoErrorRows(run);
    ExpectNothingLeftToDo(run, connection, settings);

    if (laterIndent != indent) {
      settings.SetEntry(23, laterIndent);
      run.Explode(connection, settings, false, false);
      ExpectNoErrorRows(run);
      ExpectNothingLeftToDo(run, connection, settings);
    }

    // Unexplode gives back every line the explosion did not convert.
    run.Explode(connection, settings, true, false);
    const json after = company.Export().at("invoices");
    const bool converted = settings.IsChecked(11);
    const bool restored = converted && settings.Entry(27) != "M";
    for (size_t d = 0; d < original.size(); ++d) {
      // A document no run had to rewrite is as it was, hand-typed ".." lines
      // included; a rewritten one has lost them.
      if (after[d].at("items") == original[d].at("items")) continue;
      std::vector<json> kept;
      for (const json& line : original[d].at("items")) {
        if (!IsEarlierExplosionLine(line)) kept.push_back(line);
      }
      const json& lines = after[d].at("items");
      ASSERT_EQ(lines.size(), kept.size()) << "invoice " << d + 1;
      for (size_t i = 0; i < kept.size(); ++i) {
        const bool assembly = StartsWith(kept[i].at("STOCK_CODE").get<std::string>(), "ASM-");
        if (!assembly || !converted || lines[i] == kept[i]) {
          EXPECT_EQ(lines[i], kept[i]) << "invoice " << d + 1 << " line " << i + 1;
        } else if (restored) {
          EXPECT_EQ(lines[i].at("STOCK_CODE"), kept[i].at("STOCK_CODE"));
          EXPECT_EQ(lines[i].at("QTY_ORDER"), kept[i].at("QTY_ORDER"));
        } else {
          EXPECT_EQ(lines[i].at("STOCK_CODE"), "M");
        }
      }
    }
  }
}

// Every entry of the newest journal run names the form its document now
// has: the stand-in stores what it is given, so the fingerprint the run
// made without reading the document back must be the stored form's, in
// the form the run's file names.
void ExpectEntriesNameTheStoredForms(const std::string& path, EngineConnection& connection) {
  const std::vector<JournalRunSummary> runs = ListJournalRuns(JournalFolder(path));
  ASSERT_FALSE(runs.empty());
  const Result<JournalRun> run = ReadJournalRun(runs.back().file);
  ASSERT_TRUE(run.ok()) << run.message();
  ASSERT_TRUE(connection.OpenSageConnection());
  for (const JournalEntry& entry : run->entries) {
    std::unique_ptr<SdoObject> header = connection.Workspace().CreateObject("InvoiceRecord");
    header->SetField("INVOICE_NUMBER", std::stoi(entry.number));
    ASSERT_TRUE(header->Find(false)) << entry.number;
    std::unique_ptr<SdoObject> lines = header->Link();
    EXPECT_EQ(entry.afterFingerprint,
              FormFingerprint(ReadDocumentForm(*header, *lines), run->header.print))
        << "invoice " << entry.number;
    EXPECT_EQ(entry.storedFingerprint, "") << "invoice " << entry.number;
  }
  connection.CloseSageConnection();
}

// With the journal kept, Unexplode gives back the company exactly as it
// was, for every combination of the options that change what an explosion
// writes: explode, rebuild with other layouts, Unexplode, the first
// explosion's fingerprints in either form. Both where Updates
// wait for the commit (the stand-in) and where each stores its document at
// once (the installed library).
class ExplodePropertiesByStore : public testing::TestWithParam<bool> {};

TEST_P(ExplodePropertiesByStore,
       UnexplodeWithTheJournalGivesBackTheOriginalForEveryOptionCombination) {
  int combination = 0;
  for (const char* subAssemblies : {"Y", "N"}) {
    for (const char* post : {"Y", "N"}) {
      for (const char* type : {"M", "S1", "S3"}) {
        for (const char* firstLevel : {"Y", "N"}) {
          for (const char* productNominal : {"Y", "N"}) {
            const unsigned seed = static_cast<unsigned>(++combination) + 100;
            RandomCompany random(seed);
            const int dataVersion = random.Pick<int>({10, 11, 16, 28, 30});
            StandInCompany company(random.Make(dataVersion));
            std::unique_ptr<EngineConnection> connection;
            if (GetParam()) {
              connection = std::make_unique<ImmediateStoreConnection>(company.path(),
                                                                      std::to_string(dataVersion));
            } else {
              connection =
                  std::make_unique<StandInConnection>(company.path(), std::to_string(dataVersion));
            }
            SettingsTable settings = random.Settings();
            settings.SetEntry(setting::kShowSubAssembly, subAssemblies);
            settings.SetEntry(setting::kPostComponents, post);
            settings.SetEntry(setting::kAssemblyLineType, type);
            settings.SetEntry(setting::kFirstLevelOnly, firstLevel);
            settings.SetEntry(setting::kUseProductNominal, productNominal);
            SCOPED_TRACE("seed " + std::to_string(seed) + ": " + subAssemblies + post + type +
                         firstLevel + productNominal);
            const json original = company.Export();
            JournalSettings journal{company.path(), "MANAGER"};
            // Every other first explosion is an earlier version's, whose
            // file holds SHA-256's fingerprints: the runs after it are of
            // the newest form.
            if (combination % 2 == 0) journal.print = FingerprintForm::kSha256;
            EngineRun run;
            run.journal = &journal;
            run.Explode(*connection, settings, false, false);
            ExpectNoErrorRows(run);
            ExpectEntriesNameTheStoredForms(company.path(), *connection);
            journal.print = kNewestFingerprintForm;
            // Other layouts: every explosion is rebuilt over the first one.
            settings.SetEntry(setting::kBomLineLayout, "%A x %Q");
            settings.SetEntry(PerKind(setting::kTitleLineOne, 0), "Made of:");
            run.Explode(*connection, settings, false, false);
            ExpectNoErrorRows(run);
            ExpectEntriesNameTheStoredForms(company.path(), *connection);
            run.Explode(*connection, settings, true, false);
            ExpectNoErrorRows(run);
            EXPECT_EQ(company.Export().at("invoices").dump(1), original.at("invoices").dump(1));
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(StoredAtCommitOrAtOnce, ExplodePropertiesByStore, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "EachUpdateStoresAtOnce" : "UpdatesWaitForCommit";
                         });

TEST(ExplodeProperties, AFailedSaveLeavesTheDocumentAsItWas) {
  RandomCompany random(7);
  json data = random.Make(30);
  for (json& invoice : data["invoices"]) {
    invoice["items"] = {{{"STOCK_CODE", "ASM-1"}, {"DESCRIPTION", "Assembly"}, {"QTY_ORDER", 1}}};
  }
  data["stock"].push_back(
      {{"STOCK_CODE", "ASM-1"}, {"COMPONENT_CODE_1", "P1"}, {"COMPONENT_QTY_1", 2}});
  data["stock"].erase(8);  // the random ASM-1, replaced by the one above
  StandInCompany company(data);
  StandInConnection connection(company.path());
  SettingsTable settings = PresetSettings();
  const json before = company.Lines("invoices", 2);
  {
    auto lock = LockDocument(company.path(), kInvoiceKind, 2);
    ASSERT_TRUE(lock.ok()) << lock.message();
    EngineRun run;
    run.Explode(connection, settings, false, false);
    EXPECT_EQ(run.host.LastStatus(), "3 Documents Exploded");  // the unsaved one is not counted
    ASSERT_EQ(run.host.rows.size(), 4u);
    EXPECT_EQ(run.host.rows[1].description, "ERROR - Order Update Failed");
    EXPECT_EQ(run.host.rows[2].description, run.host.rows[0].description);
  }
  EXPECT_EQ(company.Lines("invoices", 2), before);
  EXPECT_GT(company.Lines("invoices", 3).size(), before.size());
}

}  // namespace
}  // namespace kitspan
