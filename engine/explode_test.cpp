#include "engine/explode.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

#include "engine/testing/explode_call.h"
#include "engine/testing/faulty_sdo.h"
#include "engine/testing/recording_run_host.h"
#include "engine/testing/stand_in_fixture.h"
#include "engine/testing/test_company.h"
#include "lib/date.h"
#include "lib/fixed_clock.h"
#include "sage/local/local_sdo.h"
#include "settings/presets.h"

namespace kitspan {
namespace {

using nlohmann::json;

using namespace test_company;

const int32_t kToday = kTestToday;

class ExplodeTest : public testing::Test {
 protected:
  ExplodeTest() {
    settings_ = PresetSettings();
    settings_.SetEntry(setting::kIndentCharacters, "..");
    settings_.SetEntry(setting::kBomLineLayout, "%Q x %P - %D");
    settings_.SetEntry(setting::kTitleLineOne, "Components:");
    settings_.SetEntry(setting::kTitleLineTwo, "");
  }

  void Use(json company) {
    company_ = std::make_unique<StandInCompany>(std::move(company));
    connection_ = std::make_unique<StandInConnection>(company_->path());
  }

  // One engine call over invoices, as the run request makes it.
  RunOutcome Explode(bool checkOnly = false, bool fullRescan = false) {
    host_.rows.clear();
    host_.checks.clear();
    EngineServices services{host_, settings_, *connection_, Save(), checkOnly};
    return ExplodeDocuments(services, CallAsRequested(host_, clock_, kInvoiceKind, fullRescan));
  }
  std::function<Status()> Save() {
    return [this] {
      ++saves_;
      return Status::Ok();
    };
  }

  std::vector<std::string> EntryTexts(size_t check = 0) const {
    std::vector<std::string> texts;
    for (const CheckedEntry& entry : host_.checks.at(check).entries) {
      texts.push_back(entry.marker + " " + entry.stockCode + " " + entry.quantity + " [" +
                      entry.text + "]");
    }
    return texts;
  }

  std::vector<std::string> LineTexts(int number) const {
    std::vector<std::string> texts;
    for (const json& line : company_->Lines("invoices", number)) {
      texts.push_back(line.at("STOCK_CODE").get<std::string>() + " [" +
                      line.at("DESCRIPTION").get<std::string>() + "] " +
                      line.at("JOB_REFERENCE").get<std::string>());
    }
    return texts;
  }

  SettingsTable settings_;
  RecordingRunHost host_;
  std::unique_ptr<StandInCompany> company_;
  std::unique_ptr<StandInConnection> connection_;
  FixedClock clock_{kToday};
  int saves_ = 0;
};

TEST_F(ExplodeTest, SubAssembliesShownGiveTheirOwnEntriesAndTitles) {
  Use(KitCompany({Invoice(1, {Line("KIT", "Kit", 2)})}));
  Explode(/*checkOnly=*/true);
  ASSERT_EQ(host_.checks.size(), 1u);
  EXPECT_TRUE(host_.checks[0].needsRewrite);
  EXPECT_EQ(EntryTexts(), (std::vector<std::string>{
                              "^^T1 KIT 2 [.. Components:]",
                              "^^C PART-A 4 [.. 4 x PART-A - Part A]",
                              "^^A SUB 2 [.. 2 x SUB - Sub]",
                              "^^T1 SUB 2 [.... Components:]",
                              "^^C PART-B 6 [.... 6 x PART-B - Part B]",
                          }));
  EXPECT_EQ(saves_, 0);  // a check stores nothing
}

TEST_F(ExplodeTest, SubAssembliesHiddenMergeEqualComponents) {
  json company = KitCompany({Invoice(1, {Line("KIT", "Kit", 2), Line("KIT", "Kit", 1)})});
  company["stock"][0] = Stock("KIT", "Kit", {{"PART-A", 2}, {"SUB", 1}, {"PART-B", 1}});
  Use(company);
  settings_.SetEntry(PerKind(setting::kShowSubAssembly, 0), "N");
  Explode(/*checkOnly=*/true);
  EXPECT_EQ(EntryTexts(), (std::vector<std::string>{
                              "^^T1 KIT 2 [.. Components:]",
                              "^^C PART-A 4 [.. 4 x PART-A - Part A]",
                              "^^C PART-B 8 [.. 8 x PART-B - Part B]",
                              // the second line's components are not merged into the first's
                              "^^T1 KIT 1 [.. Components:]",
                              "^^C PART-A 2 [.. 2 x PART-A - Part A]",
                              "^^C PART-B 4 [.. 4 x PART-B - Part B]",
                          }));
}

// Lines of the same item and quantity share one expansion; each gets the
// components after itself.
TEST_F(ExplodeTest, LinesOfTheSameItemEachGetTheirOwnComponents) {
  Use(KitCompany(
      {Invoice(1, {Line("KIT", "Kit", 1), Line("WIDGET", "Widget", 1), Line("KIT", "Kit", 1)})}));
  settings_.SetEntry(PerKind(setting::kShowSubAssembly, 0), "N");
  Explode(/*checkOnly=*/true);
  std::vector<int> lineNumbers;
  for (const CheckedEntry& entry : host_.checks.at(0).entries) {
    lineNumbers.push_back(entry.lineNumber);
  }
  EXPECT_EQ(lineNumbers, (std::vector<int>{1, 1, 1, 3, 3, 3}));
  Explode();
  const std::vector<std::string> components = {"M [.. Components:] ^^T1",
                                               "M [.. 2 x PART-A - Part A] ^^C",
                                               "M [.. 3 x PART-B - Part B] ^^C"};
  std::vector<std::string> expected = {"KIT [Kit] "};
  expected.insert(expected.end(), components.begin(), components.end());
  expected.push_back("WIDGET [Widget] ");
  expected.push_back("KIT [Kit] ");
  expected.insert(expected.end(), components.begin(), components.end());
  EXPECT_EQ(LineTexts(1), expected);
}

TEST_F(ExplodeTest, ExplodingTwiceChangesNothingTheSecondTime) {
  Use(KitCompany({Invoice(1, {Line("KIT", "Kit", 2), Line("WIDGET", "Widget", 1)})}));
  Explode();
  EXPECT_EQ(host_.LastStatus(), "1 Document Exploded");
  EXPECT_EQ(host_.rows, (std::vector<ResultRow>{{"Inv", "1", "KIT", "Kit"}}));
  EXPECT_EQ(LineTexts(1), (std::vector<std::string>{
                              "KIT [Kit] ",
                              "M [.. Components:] ^^T1",
                              "M [.. 4 x PART-A - Part A] ^^C",
                              "M [.. 2 x SUB - Sub] ^^A",
                              "M [.... Components:] ^^T1",
                              "M [.... 6 x PART-B - Part B] ^^C",
                              "WIDGET [Widget] ",
                          }));
  Explode();
  EXPECT_EQ(host_.LastStatus(), "0 Documents Exploded");
  EXPECT_TRUE(host_.rows.empty());
  EXPECT_EQ(host_.busyChanges, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(host_.hourglass);
}

// The lines that follow an assembly line match its entries whatever their
// case; any other difference has the document written again.
TEST_F(ExplodeTest, ComponentLinesMatchTheirEntriesWhateverTheirCase) {
  const struct {
    const char* partLine;
    const char* status;
  } cases[] = {{".. 4 x PART-A - Part A", "0 Documents Exploded"},
               {".. 4 X part-a - PART A", "0 Documents Exploded"},
               {".. 4 x PART-A - Part B", "1 Document Exploded"},
               {".. 4 x PART-A - Part A ", "1 Document Exploded"}};
  for (const auto& c : cases) {
    Use(KitCompany(
        {Invoice(1, {Line("KIT", "Kit", 2), Line("M", ".. Components:", 0, "^^T1"),
                     Line("M", c.partLine, 0, "^^C"), Line("M", ".. 2 x SUB - Sub", 0, "^^A"),
                     Line("M", ".... Components:", 0, "^^T1"),
                     Line("M", ".... 6 x part-b - part b", 0, "^^C")})}));
    Explode();
    EXPECT_EQ(host_.LastStatus(), c.status) << c.partLine;
  }
}

// First Level Only posts a sub-assembly as a product line of its own; the
// next run must not take that line for an assembly line, or the entries it
// records are never used and a later kit line loses its components.
TEST_F(ExplodeTest, ARerunKeepsTheComponentsOfALaterAssemblyLine) {
  const struct {
    const char* firstIndent;
    const char* laterIndent;  // the option as the later runs find it
  } cases[] = {{"...", "..."}, {"..", "**"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.firstIndent) + " then " + c.laterIndent);
    Use(KitCompany({Invoice(1, {Line("KIT", "Kit", 1), Line("KIT", "Kit", 2)})}));
    settings_.SetEntry(PerKind(setting::kPostComponents, 0), "Y");
    settings_.SetEntry(PerKind(setting::kFirstLevelOnly, 0), "Y");
    settings_.SetEntry(setting::kIndentCharacters, c.firstIndent);
    Explode();
    const std::string first = c.firstIndent;
    const std::vector<std::string> exploded{
        "M [1 x Assembly KIT - Kit] KIT",
        "M [" + first + " Components:] ^^T1",
        "PART-A [" + first + " 2 x PART-A - Part A] ^^C",
        "SUB [" + first + " 1 x SUB - Sub] ^^C",
        "M [2 x Assembly KIT - Kit] KIT",
        "M [" + first + " Components:] ^^T1",
        "PART-A [" + first + " 4 x PART-A - Part A] ^^C",
        "SUB [" + first + " 2 x SUB - Sub] ^^C",
    };
    ASSERT_EQ(LineTexts(1), exploded);

    settings_.SetEntry(setting::kIndentCharacters, c.laterIndent);
    Explode();
    std::vector<std::string> expected = exploded;
    if (first != c.laterIndent) {
      EXPECT_EQ(host_.LastStatus(), "1 Document Exploded");
      for (std::string& line : expected) {
        if (line.find(first + " ") != std::string::npos) {
          line.replace(line.find(first + " "), first.size(), c.laterIndent);
        }
      }
    }
    EXPECT_EQ(LineTexts(1), expected);
    Explode();
    EXPECT_EQ(host_.LastStatus(), "0 Documents Exploded");
    EXPECT_EQ(LineTexts(1), expected);
  }
}

TEST_F(ExplodeTest, AnOutOfDateExplosionIsRebuiltAndALeftOverOneRemoved) {
  json company = KitCompany(
      {Invoice(1, {Line("KIT", "Kit", 2), Line("M", ".. Components:", 0, "^^T1"),
                   Line("M", ".. 4 x PART-A - Part A", 0, "^^C"), Line("WIDGET", "Widget", 1)})});
  company["stock"][0] = Stock("KIT", "Kit", {{"PART-A", 2}});
  Use(company);
  Explode(/*checkOnly=*/true);
  EXPECT_FALSE(host_.checks.at(0).needsRewrite);

  company["stock"][2]["DESCRIPTION"] = "Part A, new";
  Use(company);
  Explode(/*checkOnly=*/true);
  EXPECT_TRUE(host_.checks.at(0).needsRewrite);
  EXPECT_FALSE(host_.checks.at(0).oldExplosion);

  company["stock"][0] = Stock("KIT", "Kit");  // no longer an assembly
  Use(company);
  Explode(/*checkOnly=*/true);
  EXPECT_TRUE(host_.checks.at(0).needsRewrite);
  EXPECT_TRUE(host_.checks.at(0).oldExplosion);
  Explode();
  EXPECT_EQ(host_.rows, (std::vector<ResultRow>{{"Inv", "1", "", "Old Explosion Removed"}}));
  EXPECT_EQ(LineTexts(1), (std::vector<std::string>{"KIT [Kit] ", "WIDGET [Widget] "}));
}

TEST_F(ExplodeTest, UnexplodeGivesBackTheLinesTheExplosionDidNotConvert) {
  json kitLine = Line("KIT", "Kit", 2);
  kitLine["TAX_CODE"] = 1;  // a taxed line becomes "S1", an untaxed one "S2"
  Use(KitCompany({Invoice(1, {Line("WIDGET", "Widget", 1), kitLine})}));
  settings_.SetEntry(PerKind(setting::kPostComponents, 0), "Y");
  settings_.SetEntry(PerKind(setting::kAssemblyLineType, 0), "S1");
  settings_.SetEntry(PerKind(setting::kAssemblyLineLayout, 0), "%Q x %A %P - %D");
  const json before = company_->Lines("invoices", 1);
  Explode();
  const json exploded = company_->Lines("invoices", 1);
  ASSERT_EQ(exploded.size(), 7u);
  EXPECT_EQ(exploded[1]["STOCK_CODE"], "S1");
  EXPECT_EQ(exploded[1]["JOB_REFERENCE"], "KIT");
  EXPECT_EQ(exploded[1]["DESCRIPTION"], "2 x Assembly KIT - Kit");
  EXPECT_EQ(exploded[3]["STOCK_CODE"], "PART-A");  // a posted component
  EXPECT_EQ(exploded[3]["QTY_ORDER"], 4);

  host_.unexplode = true;
  Explode();
  EXPECT_EQ(host_.rows, (std::vector<ResultRow>{{"Inv", "1", "", "Old Explosion Removed"}}));
  const json after = company_->Lines("invoices", 1);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]);
  json restored = exploded[1];
  restored["SERVICE_FLAG"] = 0;
  restored["STOCK_CODE"] = "KIT";
  EXPECT_EQ(after[1], restored);
}

// The restore reads the line itself, not today's options or bill of
// materials: otherwise a changed option or an emptied kit leaves the line
// without its product code for good.
TEST_F(ExplodeTest, UnexplodeRestoresAConvertedLineWhateverChangedSince) {
  const struct {
    const char* name;
    const char* lineType;  // at the explosion
    std::function<void(json&, SettingsTable&)> since;
  } cases[] = {
      {"kit emptied", "S1",
       [](json& c, SettingsTable&) {
         for (json& item : c["stock"]) {
           if (item["STOCK_CODE"] == "KIT") item["COMPONENT_CODE_1"] = "";
         }
       }},
      {"kit gone", "S3",
       [](json& c, SettingsTable&) {
         json& stock = c["stock"];
         for (size_t n = 0; n < stock.size(); ++n) {
           if (stock[n]["STOCK_CODE"] == "KIT") stock.erase(n);
         }
       }},
      {"line type now M", "S1",
       [](json&, SettingsTable& s) { s.SetEntry(PerKind(setting::kAssemblyLineType, 0), "M"); }},
      {"post components now off", "S3",
       [](json&, SettingsTable& s) { s.SetEntry(PerKind(setting::kPostComponents, 0), "N"); }},
      {"component lines removed by hand", "S1",
       [](json& c, SettingsTable&) {
         json& lines = c["invoices"][0]["items"];
         lines = json::array({lines.front(), lines.back()});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // "Carriage" carries a job reference of its own.
    Use(KitCompany({Invoice(1, {Line("KIT", "Kit", 2), Line("S1", "Carriage", 1, "JOB-9")})}));
    settings_ = PresetSettings();
    settings_.SetEntry(PerKind(setting::kPostComponents, 0), "Y");
    settings_.SetEntry(PerKind(setting::kAssemblyLineType, 0), c.lineType);
    host_.unexplode = false;
    Explode();
    const json exploded = company_->Lines("invoices", 1);
    ASSERT_EQ(exploded[0]["JOB_REFERENCE"], "KIT");

    json now = company_->Export();
    c.since(now, settings_);
    Use(now);
    host_.unexplode = true;
    Explode();
    const json after = company_->Lines("invoices", 1);
    ASSERT_EQ(after.size(), 2u);
    json restored = exploded[0];
    restored["SERVICE_FLAG"] = 0;
    restored["STOCK_CODE"] = "KIT";
    if (c.name != std::string("kit gone")) {
      EXPECT_EQ(after[0], restored);
    } else {
      EXPECT_EQ(after[0], exploded[0]);  // no stock item of that code: the line stays
    }
    EXPECT_EQ(after[1], exploded.back());
    EXPECT_EQ(after[1]["STOCK_CODE"], "S1");
  }
}

TEST_F(ExplodeTest, AConvertedAssemblyLineOfNegativeQuantityStaysExploded) {
  Use(KitCompany({Invoice(1, {Line("KIT", "Kit", -1)})}));
  settings_.SetEntry(PerKind(setting::kPostComponents, 0), "Y");
  Explode();
  EXPECT_EQ(LineTexts(1).size(), 6u);
  EXPECT_EQ(LineTexts(1)[0], "M [-1 x Assembly KIT - Kit] KIT");
  Explode();
  EXPECT_EQ(host_.LastStatus(), "0 Documents Exploded");
  EXPECT_EQ(LineTexts(1).size(), 6u);
}

TEST_F(ExplodeTest, ComponentLinesArePricedForTheAccount) {
  json kitLine = Line("KIT", "Kit", 1);
  kitLine.update({{"NOMINAL_CODE", " 4010 "}, {"DEPT_NUMBER", 3}});
  json company = KitCompany({Invoice(1, {kitLine})});
  company["stock"] = {Stock("KIT", "Kit", {{"PART", 3}}), Stock("PART", "Part")};
  company["stock"][1]["SALES_PRICE"] = 9.99;
  company["customers"][0]["DISCOUNT_RATE"] = 5;
  Use(company);
  settings_.SetEntry(PerKind(setting::kPostComponents, 0), "Y");
  settings_.SetEntry(setting::kTitleLineOne, "");
  Explode();
  json lines = company_->Lines("invoices", 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["STOCK_CODE"], "M");  // the converted assembly line
  EXPECT_EQ(lines[0]["NET_AMOUNT"], 0);
  EXPECT_EQ(lines[1]["UNIT_PRICE"], 9.99);
  EXPECT_EQ(lines[1]["TAX_RATE"], 17.5);
  EXPECT_EQ(lines[1]["FULL_NET_AMOUNT"], 29.97);
  EXPECT_EQ(lines[1]["NET_AMOUNT"], 28.47);
  EXPECT_EQ(lines[1]["TAX_AMOUNT"], 4.98);
  EXPECT_EQ(lines[1]["DISCOUNT_AMOUNT"], 1.5);
  EXPECT_EQ(lines[1]["DISCOUNT_RATE"], 5);
  // The assembly line's nominal code (trimmed) and department.
  EXPECT_EQ(lines[1]["NOMINAL_CODE"], "4010");
  EXPECT_EQ(lines[1]["DEPT_NUMBER"], 3);

  // Band A: level 1 (2 or more, 10%) qualifies, level 2 (5 or more) does not.
  company["customers"][0]["DISCOUNT_TYPE"] = 2;
  company["stock"][1].update({{"DISC_A_LEVEL_1_QTY", 2},
                              {"DISC_A_LEVEL_1_RATE", 10},
                              {"DISC_A_LEVEL_2_QTY", 5},
                              {"DISC_A_LEVEL_2_RATE", 15}});
  Use(company);
  Explode();
  lines = company_->Lines("invoices", 1);
  EXPECT_EQ(lines[1]["NET_AMOUNT"], 25.47);
  EXPECT_EQ(lines[1]["DISCOUNT_AMOUNT"], 4.5);
  EXPECT_EQ(lines[1]["DISCOUNT_RATE"], 15);  // the account's 5% and the break's 10%
}

// Each stock item a call needs is found once through the SDO interface,
// whether the expansion, the pricing, the quantity breaks or the restore of
// an Unexplode asks for it.
TEST_F(ExplodeTest, EachStockItemIsLookedUpOnceACall) {
  json company = KitCompany({Invoice(1, {Line("KIT", "Kit", 1), Line("PART-A", "Part A", 2)}),
                             Invoice(2, {Line("KIT", "Kit", 3)}, {{"ACCOUNT_REF", "A002"}})});
  company["customers"].push_back(
      {{"ACCOUNT_REF", "A002"}, {"NAME", "Banded"}, {"DISCOUNT_TYPE", 2}});
  Use(company);
  settings_.SetEntry(PerKind(setting::kPostComponents, 0), "Y");
  for (const char* lineType : {"M", "S1"}) {
    settings_.SetEntry(PerKind(setting::kAssemblyLineType, 0), lineType);
    for (const bool unexplode : {false, true}) {
      SdoFaults counted;
      counted.countedObject = "StockRecord";
      counted.countedKey = "STOCK_CODE";
      FaultyStandInConnection connection(company_->path(), counted);
      host_.unexplode = unexplode;
      EngineServices services{host_, settings_, connection, Save(), false};
      const RunOutcome outcome =
          ExplodeDocuments(services, CallAsRequested(host_, clock_, kInvoiceKind, true));
      EXPECT_EQ(outcome.exploded, 2) << lineType << " unexplode " << unexplode;
      // Unexplode reads the documents' own items only: KIT and PART-A.
      EXPECT_EQ(counted.finds.size(), unexplode ? 2u : 4u)
          << lineType << " unexplode " << unexplode;
      for (const auto& [code, finds] : counted.finds) {
        EXPECT_EQ(finds, 1) << code << ", " << lineType << " unexplode " << unexplode;
      }
    }
  }
}

TEST_F(ExplodeTest, TheFiltersChooseTheDocuments) {
  Use(KitCompany({
      Invoice(1, {Line("KIT", "Kit", 1)}),
      Invoice(2, {Line("KIT", "Kit", 1)}, {{"INVOICE_DATE", DaysAgo(7)}}),
      Invoice(3, {Line("KIT", "Kit", 1)}, {{"INVOICE_DATE", DaysAgo(8)}}),
      Invoice(4, {Line("KIT", "Kit", 1)}, {{"DELETED_FLAG", 1}}),
      Invoice(5, {Line("KIT", "Kit", 1)}, {{"POSTED_CODE", 1}}),
      Invoice(6, {Line("KIT", "Kit", 1)}, {{"INVOICE_TYPE_CODE", 4}}),
  }));
  settings_.SetEntry(setting::kLookBackDays, "7");
  settings_.SetEntry(PerKind(setting::kIgnoreStatus, 0), "Y");
  Explode(/*checkOnly=*/true);
  std::vector<std::string> seen;
  for (const DocumentCheck& check : host_.checks) seen.push_back(check.type + " " + check.number);
  EXPECT_EQ(seen, (std::vector<std::string>{"Inv 1", "Inv 2", "Crd 6"}));

  // One document by number: its date does not matter, deletion still does.
  const struct {
    const char* box;
    std::vector<std::string> checked;
  } single[] = {{" 3 ", {"3"}}, {"03", {}}, {"4", {}}, {"3abc", {}}};
  for (const auto& c : single) {
    host_.numberBox = c.box;
    Explode(/*checkOnly=*/true);
    std::vector<std::string> numbers;
    for (const DocumentCheck& check : host_.checks) numbers.push_back(check.number);
    EXPECT_EQ(numbers, c.checked) << '"' << c.box << '"';
  }
}

TEST_F(ExplodeTest, TheRecordPointerResumesTheNextScan) {
  std::vector<json> invoices;
  for (int number = 1; number <= 5; ++number) {
    invoices.push_back(Invoice(number, {Line("WIDGET", "Widget", 1)},
                               {{"INVOICE_DATE", DaysAgo(number <= 2 ? 30 : 0)}}));
  }
  Use(KitCompany(invoices));
  Explode();
  EXPECT_EQ(settings_.Entry(4), "3");  // the first document selected
  EXPECT_EQ(saves_, 1);

  const struct {
    const char* stored;
    bool fullRescan;
    int firstStatusNumber;
    int progressTotal;
  } cases[] = {{"3", false, 3, 3}, {"4", false, 4, 2}, {"9", false, 1, 5},
               {"0", false, 1, 5}, {"", false, 1, 5},  {"3", true, 1, 5}};
  for (const auto& c : cases) {
    settings_.SetEntry(4, c.stored);
    host_.statusTexts.clear();
    host_.progressMaximums.clear();
    Explode(false, c.fullRescan);
    EXPECT_EQ(host_.statusTexts.at(1), "Processing Invoice " + std::to_string(c.firstStatusNumber))
        << c.stored;
    EXPECT_EQ(host_.progressMaximums.back(), c.progressTotal) << c.stored;
  }
}

// A run by number, whether the document is found, selected or not, leaves
// the record pointer where the last run over every recent document put it:
// otherwise the next such run would start at that number and skip the
// documents before it.
TEST_F(ExplodeTest, ARunByNumberLeavesTheRecordPointerAlone) {
  std::vector<json> invoices;
  for (int number = 1; number <= 6; ++number) {
    invoices.push_back(Invoice(
        number, {Line("KIT", "Kit", 1)},
        {{"INVOICE_DATE", DaysAgo(number == 1 ? 30 : 0)}, {"DELETED_FLAG", number == 6 ? 1 : 0}}));
  }
  Use(KitCompany(invoices));
  for (const char* box : {"5", "6", "1", "99"}) {
    settings_.SetEntry(4, "2");
    host_.numberBox = box;
    Explode();
    EXPECT_EQ(settings_.Entry(4), "2") << box;
  }
  EXPECT_EQ(saves_, 0);  // nothing of the options changed
  // The next run over every recent document starts where it did and finds
  // every document after it but the one exploded by number.
  host_.numberBox = "";
  host_.statusTexts.clear();
  EXPECT_EQ(Explode().exploded, 3);
  EXPECT_EQ(host_.statusTexts.at(1), "Processing Invoice 2");
}

TEST_F(ExplodeTest, ANumberThatIsNotThereIsReported) {
  Use(KitCompany({Invoice(1, {Line("KIT", "Kit", 1)})}));
  settings_.SetEntry(4, "1");
  host_.numberBox = "1042";
  EXPECT_EQ(Explode().end, RunEnd::kNotFound);
  ASSERT_EQ(host_.ui.shown().size(), 1u);
  EXPECT_EQ(host_.ui.shown()[0].title, "Error Exploding Document");
  EXPECT_EQ(host_.ui.shown()[0].text, "Invoice Number 1042 not found");
  EXPECT_EQ(settings_.Entry(4), "1");  // a run by number leaves the record pointer alone
}

TEST_F(ExplodeTest, ACircularBillOfMaterialsIsReportedAndEnds) {
  json company =
      KitCompany({Invoice(1, {Line("KIT", "Kit", 1)}), Invoice(2, {Line("LOOP", "Loop", 1)})});
  company["stock"].push_back(Stock("LOOP", "Loop", {{"LOOP", 1}, {"LOOP", 1}, {"PART-A", 1}}));
  company["stock"][1] = Stock("SUB", "Sub", {{"KIT", 1}});
  Use(company);
  Explode(/*checkOnly=*/true);
  ASSERT_EQ(host_.checks.size(), 2u);
  EXPECT_EQ(host_.rows, (std::vector<ResultRow>{
                            {"Inv", "1", "KIT", "ERROR - Circular Assembly KIT > SUB > KIT"},
                            {"Inv", "2", "LOOP", "ERROR - Circular Assembly LOOP > LOOP"}}));
  EXPECT_EQ(host_.checks[1].entries.size(), 4u);  // title, LOOP twice as a leaf, PART-A
}

TEST_F(ExplodeTest, AFailedConnectionStillEndsTheCall) {
  Use(KitCompany({Invoice(1, {Line("KIT", "Kit", 1)})}));
  connection_ = std::make_unique<StandInConnection>(company_->path() + "-missing");
  EngineServices services{host_, settings_, *connection_, Save(), false};
  // The summary counts what the request's earlier calls exploded.
  const RunOutcome outcome =
      ExplodeDocuments(services, CallAsRequested(host_, clock_, kInvoiceKind, false, 3));
  EXPECT_EQ(outcome.end, RunEnd::kNotConnected);
  EXPECT_EQ(host_.LastStatus(), "3 Documents Exploded");
  EXPECT_EQ(host_.busyChanges, (std::vector<bool>{true, false}));
  EXPECT_EQ(saves_, 0);
}

// Stop is looked at where pending events run, after every twentieth
// document: the document in hand is finished, the rest are left alone and the
// record pointer is stored as if the scan had ended there.
TEST_F(ExplodeTest, AStopEndsTheCallAfterTheDocumentInHand) {
  std::vector<json> invoices;
  for (int number = 1; number <= 45; ++number) {
    invoices.push_back(Invoice(number, {Line("KIT", "Kit", 1)},
                               {{"INVOICE_DATE", DaysAgo(number <= 5 ? 30 : 0)}}));
  }
  Use(KitCompany(invoices));
  host_.stopAfterEvents = 2;  // the first call is at the start of the call, the second at 20
  const RunOutcome outcome = Explode();
  EXPECT_EQ(outcome.end, RunEnd::kStopped);
  EXPECT_EQ(outcome.examined, 20);
  EXPECT_EQ(outcome.exploded, 15);
  EXPECT_EQ(host_.LastStatus(), "15 Documents Exploded (stopped)");
  EXPECT_EQ(host_.rows.back().number, "20");
  EXPECT_GT(LineTexts(20).size(), 1u);  // the document in hand was finished
  EXPECT_EQ(LineTexts(21), (std::vector<std::string>{"KIT [Kit] "}));
  EXPECT_EQ(settings_.Entry(4), "6");  // the first selected document
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(host_.busyChanges, (std::vector<bool>{true, false}));

  // Without a stop the next run goes on from there.
  host_.stopAfterEvents = 0;
  EXPECT_EQ(Explode().exploded, 25);
}

// A run host that runs `at` once, when the status names `document`.
class SteppedRunHost : public RecordingRunHost {
 public:
  SteppedRunHost(std::string document, std::function<void()> at)
      : document_(std::move(document)), at_(std::move(at)) {}
  void SetStatusText(const std::string& text) override {
    RecordingRunHost::SetStatusText(text);
    if (text == "Processing Invoice " + document_ && at_) std::exchange(at_, nullptr)();
  }

 private:
  std::string document_;
  std::function<void()> at_;
};

// Two runs as different users at once. The second reads invoice 1 while
// the first has it rebuilt but not yet committed: the second waits for that
// commit before it rebuilds, reads the invoice again and finds it exploded,
// rather than having its save refused as changed since it was read.
TEST_F(ExplodeTest, ASecondRunWaitsForTheFirstRunsCommit) {
  json company =
      KitCompany({Invoice(1, {Line("KIT", "Kit", 1)}), Invoice(2, {Line("KIT", "Kit", 2)})});
  company["users"] = {StandInUser("MANAGER"), StandInUser("CLERK")};
  Use(company);
  std::promise<void> firstHolds, secondRead;
  RunOutcome first;
  std::thread firstRun([&] {
    // Invoice 1 is pending when the first run moves on to invoice 2.
    SteppedRunHost host("2", [&] {
      firstHolds.set_value();
      secondRead.get_future().wait_for(std::chrono::seconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    StandInConnection connection(company_->path(), "30", "MANAGER");
    EngineServices services{host, settings_, connection, {}, false};
    first = ExplodeDocuments(services, CallAsRequested(host, clock_, kInvoiceKind, true));
  });
  firstHolds.get_future().wait();
  SteppedRunHost host("1", [&] { secondRead.set_value(); });
  StandInConnection connection(company_->path(), "30", "CLERK");
  EngineServices services{host, settings_, connection, {}, false};
  const RunOutcome second =
      ExplodeDocuments(services, CallAsRequested(host, clock_, kInvoiceKind, true));
  firstRun.join();
  EXPECT_EQ(first.exploded, 2);
  EXPECT_EQ(first.saveFailures, 0);
  EXPECT_EQ(second.saveFailures, 0) << (host.rows.empty() ? "" : host.rows[0].description);
  EXPECT_EQ(second.exploded, 0);
  EXPECT_TRUE(host.rows.empty());
  EXPECT_TRUE(host.notSaved.empty());
  EXPECT_GT(LineTexts(1).size(), 1u);  // exploded, by the first run
}

// A run that cannot take the company for writing within the library's busy
// timeout stops with a message that says another run holds it, and touches
// nothing.
TEST_F(ExplodeTest, ARunThatCannotWaitSaysAnotherRunHoldsTheCompany) {
  Use(KitCompany({Invoice(1, {Line("KIT", "Kit", 1)}), Invoice(2, {Line("KIT", "Kit", 1)})}));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((company_->path() + "/company.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const RunOutcome outcome = Explode();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(outcome.end, RunEnd::kFailed);
  EXPECT_EQ(outcome.exploded, 0);
  ASSERT_EQ(host_.ui.shown().size(), 1u);
  const std::string& text = host_.ui.shown()[0].text;
  EXPECT_EQ(text.rfind("The run stopped before changing Invoice 1: ", 0), 0u) << text;
  EXPECT_NE(text.find("another run holds the company"), std::string::npos) << text;
  EXPECT_TRUE(host_.rows.empty());
  EXPECT_EQ(LineTexts(1).size(), 1u);
}

// A document counts as exploded only once it is stored: not when its save is
// refused, nor when its rebuild fails part way.
TEST_F(ExplodeTest, OnlySavedDocumentsAreCounted) {
  json company =
      KitCompany({Invoice(1, {Line("KIT", "Kit", 1)}), Invoice(2, {Line("KIT", "Kit", 1)}),
                  Invoice(3, {Line("KIT", "Kit", 1)})});
  // The company keeps descriptions of 60 characters; the run, told the data
  // is version 30, writes longer ones, which the company refuses.
  company["company"] = {{"name", "Short Ltd"}, {"data_version", 28}, {"edition", "Sage 50"}};
  Use(company);
  settings_.SetEntry(setting::kBomLineLayout, "%Q x %P - %D" + std::string(70, '.'));
  const RunOutcome refused = Explode();
  EXPECT_EQ(refused.exploded, 0);
  EXPECT_EQ(refused.saveFailures, 3);
  EXPECT_EQ(host_.LastStatus(), "0 Documents Exploded");
  ASSERT_EQ(host_.rows.size(), 3u);
  EXPECT_EQ(host_.rows[0].description.rfind("ERROR - ", 0), 0u) << host_.rows[0].description;

  settings_.SetEntry(setting::kBomLineLayout, "%Q x %P - %D");
  auto held = LockDocument(company_->path(), kInvoiceKind, 2);
  ASSERT_TRUE(held.ok()) << held.message();
  const RunOutcome saved = Explode(false, /*fullRescan=*/true);
  EXPECT_EQ(saved.exploded, 2);
  EXPECT_EQ(saved.saveFailures, 1);
  EXPECT_EQ(saved.documentErrors, 0);
  EXPECT_EQ(host_.LastStatus(), "2 Documents Exploded");
  EXPECT_EQ(host_.rows.at(1), (ResultRow{"Inv", "2", "KIT", "ERROR - Order Update Failed"}));
}

TEST_F(ExplodeTest, OptionsThatCannotBeStoredAreShownAndTold) {
  Use(KitCompany({Invoice(1, {Line("KIT", "Kit", 1)})}));
  EngineServices services{host_, settings_, *connection_,
                          [] { return Status::Error("The disk is full."); }, false};
  const RunOutcome outcome =
      ExplodeDocuments(services, CallAsRequested(host_, clock_, kInvoiceKind, false));
  EXPECT_TRUE(outcome.optionsNotSaved);
  EXPECT_EQ(outcome.exploded, 1);
  ASSERT_EQ(host_.ui.shown().size(), 1u);
  EXPECT_EQ(host_.ui.shown()[0].title, "Options Not Saved");
  EXPECT_EQ(host_.ui.shown()[0].text, "The disk is full.");
  EXPECT_EQ(host_.LastStatus(), "1 Document Exploded");
}

}  // namespace
}  // namespace kitspan
