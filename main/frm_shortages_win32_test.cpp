// frmShortages as the real window: the report read once it is shown, its
// lists read back from the real list views, a click on a real column
// heading, and the Close button.
#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <gtest/gtest.h>

#include "lib/date.h"
#include "lib/utf16.h"
#include "main/frm_shortages.h"
#include "ui/win32/form_window.h"
#include "ui/win32/win32_ui_services.h"
#include "ui/win32/window_testing.h"

namespace kitspan {
namespace {

// Gives a fixed report of two orders, both held up, so the test can compare the real controls with
// known text.
class ExampleSource : public ShortageSource {
 public:
  Result<bool> Read(ShortageProgress& progress, ShortageReport& report) override {
    progress.OrdersRead(0, 2);
    if (progress.StopRequested()) return false;
    progress.OrdersRead(2, 2);
    // Suppliers and quantities on order keep their defaults; the figures given here are enough to
    // place the items in the list.
    auto item = [](const char* code, double needed, double free, double shortNow, double shortAfter,
                   double toBuild) {
      ShortageItem made;
      made.stockCode = code;
      made.description = std::string(code) + " desc";
      made.needed = needed;
      made.free = free;
      made.shortNow = shortNow;
      made.shortAfterOrders = shortAfter;
      made.toBuild = toBuild;
      return made;
    };
    report.items = {item("A", 6, 4, 2, 0, 0), item("B", 6, 5, 1, 1, 0), item("KIT", 3, 1, 0, 0, 2)};
    const int32_t day = DayNumberOf(CivilDate{2024, 3, 15});
    report.orders = {{1, day, false, {{"B", 1}}}, {2, day, false, {{"A", 2}}}};
    report.buildable = {{"KIT", "Kit", 1, "B"}};
    return true;
  }
  // Present because the interface requires it; the test never presses the button that would call
  // it.
  Result<std::vector<RaisedOrder>> Raise(const PurchaseProposal&) override {
    return std::vector<RaisedOrder>{};
  }
};

// Asks the real control for its text, so it returns what the list holds and not what the form's
// model says. The 128 characters include the closing null, so longer text is cut at 127.
std::string CellOf(HWND list, int row, int column) {
  wchar_t cell[128] = {};
  ListView_GetItemText(list, row, column, cell, 128);
  return Utf8FromWide(cell);
}

TEST(FrmShortagesWindow, TheRealWindowShowsTheReportAndSortsByAClickedHeading) {
  Win32UiServices ui;
  ExampleSource source;
  FrmShortages window(source, ui, "/");
  std::vector<std::string> firstColumn, sorted;
  std::string order, kit, close, status;
  // Starts at -1 so that a posted task that never ran cannot pass for an empty list.
  int orders = -1;
  // ShowModal does not return until the window closes, so the whole check is posted beforehand and
  // runs inside its message loop. The results go into locals, to be compared once the window is
  // gone.
  ui.PostToUiThread([&] {
    window.Read();
    ui.ProcessPendingEvents();  // the rows reach the real list as the loop runs
    FormWindow* shown = Win32UiServices::WindowOf(window);
    ASSERT_NE(shown, nullptr);
    const HWND items = shown->HandleOf(window.lviItems());
    EXPECT_EQ(win32_test::ClassOf(items), "SysListView32");
    for (int row = 0; row < ListView_GetItemCount(items); ++row)
      firstColumn.push_back(CellOf(items, row, 0));
    orders = ListView_GetItemCount(shown->HandleOf(window.lviOrders()));
    order = CellOf(shown->HandleOf(window.lviOrders()), 0, 2);
    kit = CellOf(shown->HandleOf(window.lviKits()), 0, 3);
    status = win32_test::TextOf(shown->HandleOf(window.lblStatus()));
    // The heading of the first column, clicked as the list tells its parent.
    NMLISTVIEW click{};
    click.hdr.hwndFrom = items;
    click.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(items));
    click.hdr.code = LVN_COLUMNCLICK;
    // A heading belongs to no row, so the item is -1 and the column goes in iSubItem.
    click.iItem = -1;
    click.iSubItem = 0;
    // A list view notifies its parent, so the message goes there. It has to be sent, not posted,
    // because it carries the address of a local that must still exist when it is handled.
    SendMessageW(GetParent(items), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
    ui.ProcessPendingEvents();
    for (int row = 0; row < ListView_GetItemCount(items); ++row)
      sorted.push_back(CellOf(items, row, 0));
    close = win32_test::TextOf(shown->HandleOf(window.cmdClose()));
    // Comes last: it closes the window, which lets ShowModal return.
    SendMessageW(shown->HandleOf(window.cmdClose()), BM_CLICK, 0, 0);
  });
  ui.ShowModal(window, nullptr);
  EXPECT_TRUE(window.closed());
  EXPECT_EQ(firstColumn, (std::vector<std::string>{"B", "A", "KIT"}));
  // B led as the item still short after orders; one click on the code heading puts A first.
  EXPECT_EQ(sorted, (std::vector<std::string>{"A", "B", "KIT"}));
  EXPECT_EQ(orders, 2);
  EXPECT_EQ(order, "1 x B");
  EXPECT_EQ(kit, "B");
  EXPECT_EQ(status, "2 sales orders of 2 held up: 2 items short.");
  EXPECT_EQ(close, "Close");
}

}  // namespace
}  // namespace kitspan
