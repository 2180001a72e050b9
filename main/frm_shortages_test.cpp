#include "main/frm_shortages.h"

#include <gtest/gtest.h>

#include <functional>

#include "frontend/shortages_table.h"
#include "lib/date.h"
#include "lib/file.h"
#include "lib/scratch_folder.h"
#include "main/frm_main.h"
#include "main/main_window_fixture.h"
#include "sage/test_registry_store.h"
#include "settings/registry_store.h"
#include "ui/scripted_ui_services.h"

namespace kitspan {
namespace {

// Nothing is worked out here, so the caller must keep the figures consistent: A needs 6 with 4
// free, hence 2 short now, and the 10 on order bring that to 0 afterwards.
ShortageItem Item(const std::string& code, double needed, double free, double onOrder,
                  double shortNow, double shortAfter, double toBuild, const std::string& supplier) {
  ShortageItem item;
  item.stockCode = code;
  item.description = code + " desc";
  item.needed = needed;
  item.free = free;
  item.onOrder = onOrder;
  item.shortNow = shortNow;
  item.shortAfterOrders = shortAfter;
  item.toBuild = toBuild;
  item.supplier = supplier;
  return item;
}

// The worked example, as the engine reports it.
ShortageReport ExampleReport() {
  ShortageReport report;
  // One item for each state the window names: B stays short, A is covered by its orders, and KIT
  // and SUB are to be built. They stand in code order while the window puts B first, so an
  // unsorted list would fail the tests.
  report.items = {Item("A", 6, 4, 10, 2, 0, 0, "SUPA"), Item("B", 6, 5, 0, 1, 1, 0, "SUPB"),
                  Item("KIT", 3, 1, 0, 0, 0, 2, ""), Item("SUB", 2, 0, 0, 0, 0, 2, "")};
  const int32_t day = DayNumberOf(CivilDate{2024, 3, 15});
  // The third order has no short lines. It counts in the total of 3 but must not appear among the
  // orders held up.
  report.orders = {{1, day, false, {{"B", 1}}}, {2, day, false, {{"A", 2}}}, {3, day, true, {}}};
  report.buildable = {{"KIT", "Kit", 1, "B"}};
  return report;
}

// Reads `orders` orders, asking to stop between them, then gives `report`.
class FakeSource : public ShortageSource {
 public:
  // Returns false for a stop and an error for a failure, and in both cases leaves `report`
  // untouched. The window has a different status text for each.
  Result<bool> Read(ShortageProgress& progress, ShortageReport& report) override {
    ++reads;
    for (int32_t done = 0; done < orders; ++done) {
      if (progress.StopRequested()) return false;
      // Reports the orders finished so far, so three orders give 0, 1 and 2 of 3.
      progress.OrdersRead(done, orders);
    }
    if (!error.empty()) return Status::Error(error);
    report = given;
    return true;
  }
  // Keeps each proposal for the test to look at and answers that every order in it was raised, as
  // document 9.
  Result<std::vector<RaisedOrder>> Raise(const PurchaseProposal& proposal) override {
    proposals.push_back(proposal);
    std::vector<RaisedOrder> raised;
    for (const ProposedOrder& order : proposal.orders) {
      raised.push_back({order.supplier, order.lines.size(), true, 9, ""});
    }
    return raised;
  }
  ShortageReport given = ExampleReport();
  std::vector<PurchaseProposal> proposals;
  // Sets the number of progress steps only. It is not tied to the orders in `given`, so a test can
  // ask for 1000 without making any.
  int32_t orders = 3;
  // Empty means that the read succeeds.
  std::string error;
  // Counts stopped and failed reads too, since it goes up before anything else happens.
  int reads = 0;
};

// `at` throws when a row has too few cells, so a missing column fails the test instead of reading
// past the row.
std::vector<std::string> Column(const Control& list, size_t column) {
  std::vector<std::string> cells;
  for (const auto& row : list.Rows()) cells.push_back(row.at(column));
  return cells;
}

TEST(FrmShortages, ShowsTheItemsShortFirstTheOrdersHeldUpAndTheKits) {
  ScriptedUiServices ui;
  FakeSource source;
  FrmShortages window(source, ui, "/");
  EXPECT_FALSE(window.cmdExport().Enabled());
  window.Read();
  EXPECT_EQ(Column(window.lviItems(), 0), (std::vector<std::string>{"B", "A", "KIT", "SUB"}));
  // B needs 6 and has 5 free, so 1 is short now; with nothing on order, 1 is still short
  // afterwards.
  EXPECT_EQ(
      window.lviItems().Rows()[0],
      (std::vector<std::string>{"B", "B desc", "6", "5", "0", "1", "1", "0", "SUPB", "short"}));
  // Same row order as above: B is short even after orders, A's 2 are covered by the 10 on order,
  // and KIT and SUB each have 2 to build.
  EXPECT_EQ(Column(window.lviItems(), 9),
            (std::vector<std::string>{"short", "on order", "build", "build"}));
  EXPECT_EQ(window.lviOrders().Rows(),
            (std::vector<std::vector<std::string>>{{"1", "15/03/2024", "1 x B"},
                                                   {"2", "15/03/2024", "2 x A"}}));
  EXPECT_EQ(window.lblOrders().Text(), "Sales orders held up: 2 of 3");
  EXPECT_EQ(window.lviKits().Rows(),
            (std::vector<std::vector<std::string>>{{"KIT", "Kit", "1", "B"}}));
  // A counts as short here although its orders will cover it; KIT and SUB, which are only to be
  // built, do not.
  EXPECT_EQ(window.lblStatus().Text(), "2 sales orders of 3 held up: 2 items short.");
  EXPECT_TRUE(window.cmdExport().Enabled());
  EXPECT_EQ(window.cmdClose().Text(), "Close");
  EXPECT_TRUE(ui.shown().empty());
}

TEST(FrmShortages, AHeadingSortsByItsColumnAndAgainTheOtherWayRound) {
  ScriptedUiServices ui;
  FakeSource source;
  FrmShortages window(source, ui, "/");
  window.Read();
  // Calls the list's handler directly and returns the stock codes, which are enough to tell the
  // rows apart whichever column is sorted.
  const auto click = [&](int column) {
    window.lviItems().onColumnClick(column);
    return Column(window.lviItems(), 0);
  };
  EXPECT_EQ(click(0), (std::vector<std::string>{"A", "B", "KIT", "SUB"}));
  EXPECT_EQ(click(0), (std::vector<std::string>{"SUB", "KIT", "B", "A"}));
  // Numbers: the largest first, ties as short items first would have them.
  EXPECT_EQ(click(7), (std::vector<std::string>{"KIT", "SUB", "B", "A"}));
  // Only A has anything on order, so its 10 comes first and the three zeros follow as ties.
  EXPECT_EQ(click(4), (std::vector<std::string>{"A", "B", "KIT", "SUB"}));
  // The other way round, A goes last, but the tied rows B, KIT and SUB keep their order among
  // themselves and are not reversed.
  EXPECT_EQ(click(4), (std::vector<std::string>{"B", "KIT", "SUB", "A"}));
  // A newly clicked text column starts ascending. KIT and SUB have no supplier, and the empty text
  // sorts before SUPA and SUPB.
  EXPECT_EQ(click(8), (std::vector<std::string>{"KIT", "SUB", "A", "B"}));
}

TEST(FrmShortages, ExportWritesTheItemsAsCsvToTheFileChosen) {
  ScriptedUiServices ui;
  FakeSource source;
  FrmShortages window(source, ui, "/");
  window.Read();
  ScratchFolder folder;
  const std::string file = folder.Sub("short.csv");
  // Choices are used up in order: the first click is cancelled and must leave no file, the second
  // one saves.
  ui.QueueFileChoice(std::nullopt);  // cancelled
  ui.QueueFileChoice(file);
  EXPECT_TRUE(window.cmdExport().Click());
  EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(file)));
  EXPECT_TRUE(window.cmdExport().Click());
  ASSERT_EQ(ui.fileQuestions().size(), 2u);
  EXPECT_EQ(ui.fileQuestions()[0].fileName, "shortages.csv");
  // Checks that the file holds just what ItemsCsv gives for the report; the layout of the CSV
  // itself is not tested here.
  EXPECT_EQ(*ReadWholeFile(PathFromUtf8(file)), ItemsCsv(window.report()));
  EXPECT_EQ(window.lblStatus().Text(), "4 items saved to " + file + ".");
}

TEST(FrmShortages, RaisePurchaseOrdersAsksOnceThenRaisesAndSaysTheNumbers) {
  ScriptedUiServices ui;
  FakeSource source;
  FrmShortages window(source, ui, "/");
  EXPECT_FALSE(window.cmdRaise().Enabled());
  window.Read();
  ASSERT_TRUE(window.cmdRaise().Enabled());
  EXPECT_TRUE(window.cmdRaise().Click());  // the default button: No
  ASSERT_EQ(ui.shown().size(), 1u);
  const Message& question = ui.shown()[0];
  EXPECT_EQ(question.title, "Raise Purchase Orders");
  // Button 2 is No, so accepting the default raises nothing.
  EXPECT_EQ(question.defaultButton, 2);
  // rfind from position 0 can match only at the very start, so this checks how the text begins and
  // leaves the rest free. A has no line here because its shortage is already covered by orders.
  EXPECT_EQ(question.text.rfind("Raise 1 purchase order (1 line) in Sage?\nSUPB: 1 x B\n\n", 0), 0u)
      << question.text;
  EXPECT_NE(question.text.find("Kitspan cannot delete a document it creates"), std::string::npos);
  EXPECT_TRUE(source.proposals.empty());

  ui.QueueAnswer(MessageAnswer::kYes);
  EXPECT_TRUE(window.cmdRaise().Click());
  ASSERT_EQ(source.proposals.size(), 1u);
  ASSERT_EQ(source.proposals[0].orders.size(), 1u);
  EXPECT_EQ(source.proposals[0].orders[0].supplier, "SUPB");
  EXPECT_EQ(ui.shownTexts().back(), "Purchase order 9 raised for SUPB (1 line)");
  EXPECT_EQ(window.lblStatus().Text(), "1 purchase order raised.");
  EXPECT_FALSE(window.cmdRaise().Enabled()) << "raising again would order it twice";
}

TEST(FrmShortages, StopEndsTheReadAndTheCloseBoxClosesOnceItHasStopped) {
  ScriptedUiServices ui;
  FakeSource source;
  // Far more steps than the default, so that the read is still under way when the queued click on
  // Stop comes.
  source.orders = 1000;
  FrmShortages window(source, ui, "/");
  std::string captionWhileReading;
  bool visibleWhileReading = false;
  // Runs in the middle of Read. What it sees is kept in locals because the caption and the
  // progress bar have changed back by the time Read returns.
  ui.QueueEvent([&] {
    captionWhileReading = window.cmdClose().Text();
    visibleWhileReading = window.ProgressBar().Visible();
    EXPECT_TRUE(window.cmdClose().Click());  // Stop
  });
  window.Read();
  EXPECT_EQ(captionWhileReading, "Stop");
  EXPECT_TRUE(visibleWhileReading);
  // Stop ends only the read; the window stays open and can read again.
  EXPECT_FALSE(window.closed());
  EXPECT_EQ(window.cmdClose().Text(), "Close");
  EXPECT_FALSE(window.ProgressBar().Visible());
  EXPECT_EQ(window.lblStatus().Text(), "Stopped: the sales orders were not read to the end.");
  // A stopped read shows no rows at all, so a partial result cannot be taken for the whole.
  EXPECT_TRUE(window.lviItems().Rows().empty());
  EXPECT_FALSE(window.cmdExport().Enabled());

  // Closing in mid-read also stops the read, and the window must be closed by the time Read
  // returns.
  ui.QueueEvent([&] { window.RequestClose(); });
  window.Read();
  EXPECT_TRUE(window.closed());
  // Both reads reached the source: the earlier stop did not keep the second from starting.
  EXPECT_EQ(source.reads, 2);
}

TEST(FrmShortages, AReadThatFailsSaysWhy) {
  ScriptedUiServices ui;
  FakeSource source;
  source.error = "The shortages cannot be shown: Kitspan could not log in to Sage";
  FrmShortages window(source, ui, "/");
  window.Read();
  // The source's error is shown word for word in a single message, while the status line gives
  // only the general outcome.
  EXPECT_EQ(ui.shownTexts(), (std::vector<std::string>{source.error}));
  EXPECT_EQ(window.lblStatus().Text(), "The sales orders could not be read.");
  EXPECT_FALSE(window.cmdExport().Enabled());
}

// "&Shortages..." in the main window's menu: the window reads the company
// under its own login once it is shown.
TEST(FrmShortages, TheMainWindowsMenuOpensItOverTheCompany) {
  ScriptedUiServices ui;
  main_test::MainWindowFixture fixture(ui);
  FrmMain& main = fixture.Start();
  MenuItem* entry = nullptr;
  // Taken by reference, so that `entry` points into the menu itself and not at a copy that ends
  // with the loop pass.
  for (MenuItem& item : main.mnuMenu().items) {
    if (item.name == "mnuShortages") entry = &item;
  }
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->caption, "&Shortages...");
  std::string status;
  // The hook runs while the window is shown. The text is copied out because the window is gone
  // once onClick returns.
  ui.OnModal("frmShortages", [&](Form& form) {
    ui.ProcessPendingEvents();  // the read posted when the window opened
    status = static_cast<FrmShortages&>(form).lblStatus().Text();
  });
  entry->onClick();
  EXPECT_EQ(ui.modalShows().back(), (ScriptedUiServices::ModalShow{"frmShortages", "frmMain"}));
  // The fixture's company holds invoices but no sales orders, so the report is empty.
  EXPECT_EQ(status, "No sales order has anything left to send.");
  EXPECT_FALSE(fixture.connection().Connected) << "the window's login ends with it";
}

// The window over a stand-in company, through its own login: the report
// read when it opens, and Raise Purchase Orders... storing the order.
TEST(FrmShortages, TheWindowReadsTheCompanyAndRaisesTheOrderInIt) {
  using nlohmann::json;
  json part = {{"STOCK_CODE", "PART-A"}, {"DESCRIPTION", "Part A"}, {"QTY_IN_STOCK", 3},
               {"SUPPLIER_REF", "S001"}, {"QTY_REORDER", 10},       {"LAST_PURCHASE_PRICE", 2},
               {"TAX_CODE", 1}};
  // Each KIT takes 2 PART-A, so the order for 2 kits needs 4 against the 3 in stock, leaving 1
  // short.
  json kit = {{"STOCK_CODE", "KIT"},
              {"DESCRIPTION", "Kit"},
              {"COMPONENT_CODE_1", "PART-A"},
              {"COMPONENT_QTY_1", 2}};
  json order = {{"ORDER_NUMBER", 1},
                {"ORDER_DATE", "2024-03-15"},
                {"ACCOUNT_REF", "A001"},
                {"items", {{{"STOCK_CODE", "KIT"}, {"DESCRIPTION", "Kit"}, {"QTY_ORDER", 2}}}}};
  StandInCompany company({{"control", {{"T0_Rate", 0}, {"T1_Rate", 20}}},
                          {"stock", {kit, part}},
                          {"customers", {{{"ACCOUNT_REF", "A001"}, {"NAME", "A Customer"}}}},
                          {"suppliers", {{{"ACCOUNT_REF", "S001"}, {"NAME", "Parts Ltd"}}}},
                          {"sales_orders", {order}}});
  ScriptedUiServices ui;
  ScratchFolder installation;
  sage_test::MemoryRegistryStore registry;
  (void)registry.SaveRegistryValue(kProgramAppName, kProgramSection, "SageInstallation",
                                   Utf8OfPath(installation.path()));
  ConnectionState state;
  state.DataPath = company.path();
  state.UserName = "MANAGER";
  state.UserPassword = "secret";
  SageConnection sage(state, ui, registry, ProgramSdoAccess());
  // Filled inside the hook, since the window does not outlive ShowShortagesWindow.
  std::vector<std::vector<std::string>> items, orders;
  ui.OnModal("frmShortages", [&](Form& form) {
    ui.ProcessPendingEvents();
    auto& window = static_cast<FrmShortages&>(form);
    items = window.lviItems().Rows();
    orders = window.lviOrders().Rows();
    // Must be queued before the click, because the question is asked and answered within it.
    ui.QueueAnswer(MessageAnswer::kYes);
    EXPECT_TRUE(window.cmdRaise().Click());
  });
  ShowShortagesWindow(ui, sage, "/", nullptr);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (std::vector<std::string>{"PART-A", "Part A", "4", "3", "0", "1", "1", "0",
                                                "S001", "short"}));
  EXPECT_EQ(orders, (std::vector<std::vector<std::string>>{{"1", "15/03/2024", "1 x PART-A"}}));
  ASSERT_FALSE(ui.shownTexts().empty());
  EXPECT_EQ(ui.shownTexts().back(), "Purchase order 1 raised for S001 (1 line)");
  EXPECT_FALSE(state.Connected) << "the window's login ends with it";
  // Read back from the company itself, so the test proves that the order was stored and not merely
  // reported.
  const json lines = company.Lines("purchase_orders", 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["STOCK_CODE"], "PART-A");
  // Only 1 is short, but the part's reorder quantity of 10 is ordered. At 2 each that makes 20
  // net, and tax at the 20 per cent of T1_Rate makes 4.
  EXPECT_EQ(lines[0]["QTY_ORDER"], 10.0);
  EXPECT_EQ(lines[0]["NET_AMOUNT"], 20.0);
  EXPECT_EQ(lines[0]["TAX_AMOUNT"], 4.0);
}

}  // namespace
}  // namespace kitspan
