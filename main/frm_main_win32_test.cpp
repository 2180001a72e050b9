// frmMain as the real window: its Win32 controls, geometry, keyboard, pop-up
// menu and a whole run read back from the real list view and status bar.
#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <utility>

#include "engine/journal_format.h"
#include "engine/journal_reader.h"
#include "lib/file.h"
#include "lib/utf16.h"
#include "main/frm_journal.h"
#include "main/frm_main.h"
#include "main/main_window_fixture.h"
#include "sage/local/company_io.h"
#include "ui/win32/form_window.h"
#include "ui/win32/win32_ui_services.h"
#include "ui/win32/window_testing.h"

namespace kitspan {
namespace {

using main_test::MainWindowFixture;

// Real windows and a real message loop; message boxes take their default
// button and pop-up menus are only recorded, so that nothing waits for a user.
class TestUi : public Win32UiServices {
 public:
  // Kept in the order shown, so the last element is the newest message and a test can check how a
  // run ended.
  std::vector<Message> messages;
  std::vector<std::string> menus;
  // Grows in step with menus. An entry is null when no button opened the menu, as with a right
  // click on the background.
  std::vector<const Control*> menuButtons;  // the control each menu was opened from
  // Used from the front. A test that expects two boxes in a row queues two answers in that order;
  // with the queue empty, the box's own default button is taken.
  std::deque<MessageAnswer> answers;  // taken before the default buttons
  // Runs from the message loop of the next modal window, once it is shown.
  std::function<void(Form&)> whileModal;
  // The message is recorded before it is answered, so a test sees it whichever way the answer
  // came.
  MessageAnswer ShowMessage(const Message& message) override {
    messages.push_back(message);
    if (!answers.empty()) {
      const MessageAnswer answer = answers.front();
      answers.pop_front();
      return answer;
    }
    return AnswerOfButton(message.buttons, message.defaultButton);
  }
  void ShowModal(Form& form, Form* owner) override {
    // The exchange empties whileModal before the window opens, so a second modal window opened by
    // the script does not run the script again. The script is posted first because the base call
    // below runs the modal loop that will pick it up.
    if (auto script = std::exchange(whileModal, nullptr)) {
      PostToUiThread([script, &form] { script(form); });
    }
    Win32UiServices::ShowModal(form, owner);
  }
  // The base class is not called, so no menu tracking loop starts and the caller carries on at
  // once.
  void PopupMenu(Form&, Menu& menu, const Control* button) override {
    menus.push_back(menu.name);
    menuButtons.push_back(button);
  }
};

using win32_test::ClassOf;
using win32_test::TextOf;

// Gives the window's outer rectangle in the parent's client coordinates. A null source window
// means screen coordinates, and the count of 2 maps the RECT as its two corner points.
RECT RectIn(HWND window, HWND parent) {
  RECT rect;
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// A control that has been given no font returns null for WM_GETFONT. The LOGFONTW then stays
// zeroed and the weight is 0, which matches neither FW_NORMAL nor FW_BOLD.
LONG Weight(HWND window) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof(font), &font);
  return font.lfWeight;
}

class FrmMainWindowTest : public testing::Test {
 protected:
  // The invoice count sets the size of the test company, and the row counts and panel texts
  // expected in the tests follow from it.
  explicit FrmMainWindowTest(int invoices = 3) : fixture_(ui_, invoices) {}
  void SetUp() override {
    window_ = &fixture_.Start();
    view_ = Win32UiServices::WindowOf(*window_);
    ASSERT_NE(view_, nullptr);
    // Messages left over from opening the window are handled here, so that a test starts from a
    // settled focus and counts just its own events.
    ui_.ProcessPendingEvents();
  }
  // A test may have closed the window itself, as the one that presses Esc does, so it is closed
  // here only if still open.
  void TearDown() override {
    if (!window_->closed()) window_->Close();
  }
  HWND Of(const Control* control) { return view_->HandleOf(*control); }
  // The keys are posted, not sent, because a sent message goes straight to the window procedure
  // and skips the message loop, where Tab, Enter and Esc are turned into dialog actions. Both
  // messages are queued before either is handled, so key down and key up go to the same window.
  void Key(WPARAM key) {
    PostMessageW(GetFocus(), WM_KEYDOWN, key, 0);
    PostMessageW(GetFocus(), WM_KEYUP, key, 0);
    ui_.ProcessPendingEvents();
  }
  // Row and column count from 0. The buffer starts zeroed, so a cell that yields no text reads as
  // an empty string.
  std::string Cell(int row, int column) {
    wchar_t text[128] = {};
    ListView_GetItemText(Of(window_->lviMain), row, column, text, 128);
    return Utf8FromWide(text);
  }
  // Panels count from 0, so Panel(1) is the middle one of the three.
  std::string Panel(int panel) {
    wchar_t text[128] = {};
    SendMessageW(Of(window_->StatusBar), SB_GETTEXTW, panel, reinterpret_cast<LPARAM>(text));
    return Utf8FromWide(text);
  }

  // Declared before fixture_ because fixture_ takes it in its constructor, and members are built
  // in this order and destroyed in reverse.
  TestUi ui_;
  MainWindowFixture fixture_;
  FrmMain* window_ = nullptr;
  FormWindow* view_ = nullptr;
};

TEST_F(FrmMainWindowTest, TheControlsAreRealWin32ControlsWhereTheLayoutPutsThem) {
  FormWindow& v = *view_;
  RECT client;
  GetClientRect(v.hwnd(), &client);
  // The client rectangle starts at 0,0, so right and bottom are its width and height. Expected
  // sizes are converted from twips by the window itself; at 96 DPI, with 15 twips to a pixel, 9780
  // by 4500 is 652 by 300.
  EXPECT_EQ(client.right, v.PixelsX(9780));
  EXPECT_EQ(client.bottom, v.PixelsY(4500));
  EXPECT_EQ(TextOf(v.hwnd()), "Kitspan v1.0.0 - Frame Test Ltd");
  EXPECT_TRUE(GetWindowLongW(v.hwnd(), GWL_STYLE) & WS_THICKFRAME);

  const struct {
    const Control* control;
    const char* windowClass;
    const char* text;
    int left, top, width, height;  // twips, in the control's container
  } cases[] = {
      {window_->lblModule, "Static", "Invoice Explosion", 120, 180, 3105, 240},
      {window_->picButtons, "KitspanPanel", nullptr, 5205, 120, 4455, 720},
      {window_->cmdMenu, "Button", "&Menu", 480, 0, 855, 360},
      {window_->cmdHelp, "Button", "&Help", 1440, 0, 855, 360},
      {window_->cmdSplit, "Button", "&Explode", 2400, 0, 1095, 360},
      {window_->cmdExit, "Button", "E&xit", 3600, 0, 855, 360},
      {window_->lblOne, "Static", "Invoice Number", 480, 480, 1710, 195},
      {window_->txtOne, "Edit", "", 2280, 435, 855, 285},
      {window_->lblUnx, "Static", "Unexplode", 3360, 480, 765, 195},
      {window_->chkUnx, "Button", "", 4200, 450, 255, 255},
      {window_->picBulbY, "Static", nullptr, 0, 0, 480, 480},
      {window_->lviMain, "SysListView32", nullptr, 120, 960, 9540, 3045},
      {window_->ProgressBar, "msctls_progress32", nullptr, 60, 4200, 2205, 255},
  };
  // A null text leaves the caption unchecked, while an empty string demands an empty one.
  for (const auto& c : cases) {
    HWND control = Of(c.control);
    ASSERT_NE(control, nullptr) << c.control->name();
    // Window class names are not case sensitive in Win32, so the comparison ignores case.
    EXPECT_STRCASEEQ(ClassOf(control).c_str(), c.windowClass) << c.control->name();
    if (c.text) {
      EXPECT_EQ(TextOf(control), c.text) << c.control->name();
    }
    // Measured from the direct parent, so a button in the strip counts from the strip's edge.
    // Exit, for example, ends at 3600 + 855 = 4455, exactly the strip's width.
    const RECT rect = RectIn(control, GetParent(control));
    EXPECT_EQ(rect.left, v.PixelsX(c.left)) << c.control->name();
    EXPECT_EQ(rect.top, v.PixelsY(c.top)) << c.control->name();
    EXPECT_EQ(rect.right - rect.left, v.PixelsX(c.width)) << c.control->name();
    EXPECT_EQ(rect.bottom - rect.top, v.PixelsY(c.height)) << c.control->name();
  }
  HWND list = Of(window_->lviMain);
  // The view type is a number in a two-bit field, not a flag. LVS_LIST also contains the
  // LVS_REPORT bit, so the whole field has to be compared; the button type below is masked for the
  // same reason.
  EXPECT_EQ(GetWindowLongW(list, GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_EQ(ListView_GetColumnWidth(list, 2), v.PixelsX(2560));
  EXPECT_EQ(ListView_GetColumnWidth(list, 3), v.PixelsX(5120));
  EXPECT_EQ(GetWindowLongW(Of(window_->cmdSplit), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(Weight(Of(window_->lblModule)), FW_BOLD);
  EXPECT_EQ(Weight(Of(window_->StatusBar)), FW_BOLD);
  EXPECT_EQ(Weight(Of(window_->cmdMenu)), FW_NORMAL);
  // With a count of 0 and no array, SB_GETPARTS just returns the number of parts.
  EXPECT_EQ(SendMessageW(Of(window_->StatusBar), SB_GETPARTS, 0, 0), 3);
  EXPECT_EQ(Panel(1), "Connected to Sage OK");
  EXPECT_EQ(Panel(2), "Connected to Sage OK");
  // The progress bar lies over panel 1, above the status bar.
  const RECT bar = RectIn(Of(window_->StatusBar), v.hwnd());
  EXPECT_EQ(bar.bottom, client.bottom);
  // Both tops are in the form's client coordinates, so they can be compared directly.
  EXPECT_GT(RectIn(Of(window_->ProgressBar), v.hwnd()).top, bar.top);
}

TEST_F(FrmMainWindowTest, TabWalksTheTabOrderEnterExplodesAndEscExits) {
  EXPECT_EQ(GetFocus(), Of(window_->txtOne));
  std::vector<const Control*> walked;
  // Six presses for six expected stops: the last must wrap round to the box where the focus began,
  // which also shows that there is no further stop in between.
  for (int press = 0; press < 6; ++press) {
    Key(VK_TAB);
    for (const auto& control : window_->controls()) {
      // Focus on a window that belongs to none of the form's controls adds nothing, so the list
      // would come out short and the comparison fail.
      if (Of(control.get()) == GetFocus()) walked.push_back(control.get());
    }
  }
  EXPECT_EQ(walked,
            (std::vector<const Control*>{window_->chkUnx, window_->cmdMenu, window_->cmdHelp,
                                         window_->cmdSplit, window_->cmdExit, window_->txtOne}));
  SetWindowTextW(Of(window_->txtOne), L"2");
  // The focus is still in the edit box, so Enter has to reach Explode as the default button.
  Key(VK_RETURN);
  EXPECT_TRUE(ui_.messages.empty());  // a number needs no confirmation
  ASSERT_EQ(ListView_GetItemCount(Of(window_->lviMain)), 1);
  EXPECT_EQ(Cell(0, 1), "2");
  EXPECT_EQ(GetFocus(), Of(window_->txtOne));
  Key(VK_ESCAPE);
  EXPECT_TRUE(window_->closed());
  // Checks that the native window is really gone, not just that the form counts itself as closed.
  EXPECT_FALSE(IsWindow(view_->hwnd()));
}

TEST_F(FrmMainWindowTest, ThePopUpMenuOpensOnTheRightEvents) {
  FormWindow& v = *view_;
  HWND list = Of(window_->lviMain);
  // A list view reports a right click to its parent by WM_NOTIFY, so the test sends the parent
  // that notification. NM_RCLICK is a negative code, hence the cast to the unsigned field.
  NMHDR rightClick{list, static_cast<UINT_PTR>(GetDlgCtrlID(list)), static_cast<UINT>(NM_RCLICK)};
  const struct {
    const char* what;
    std::function<void()> send;
    bool opens;
  } cases[] = {
      {"background", [&] { SendMessageW(v.hwnd(), WM_RBUTTONUP, 0, MAKELPARAM(5, 5)); }, true},
      {"background, left", [&] { SendMessageW(v.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5)); },
       false},
      {"list",
       [&] {
         SendMessageW(v.hwnd(), WM_NOTIFY, rightClick.idFrom,
                      reinterpret_cast<LPARAM>(&rightClick));
       },
       true},
      {"progress bar",
       [&] { SendMessageW(Of(window_->ProgressBar), WM_RBUTTONUP, 0, MAKELPARAM(2, 2)); }, true},
      {"status bar",
       [&] { SendMessageW(Of(window_->StatusBar), WM_RBUTTONUP, 0, MAKELPARAM(200, 5)); }, true},
      {"strip, right up",
       [&] { SendMessageW(Of(window_->picButtons), WM_RBUTTONUP, 0, MAKELPARAM(2, 40)); }, false},
      {"strip, moving with right",
       [&] { SendMessageW(Of(window_->picButtons), WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(2, 40)); },
       true},
      {"strip, moving with both",
       [&] {
         SendMessageW(Of(window_->picButtons), WM_MOUSEMOVE, MK_RBUTTON | MK_LBUTTON,
                      MAKELPARAM(2, 40));
       },
       false},
      {"menu button", [&] { SendMessageW(Of(window_->cmdMenu), BM_CLICK, 0, 0); }, true},
  };
  for (const auto& c : cases) {
    const size_t before = ui_.menus.size();
    c.send();
    // The difference is taken per case, so a menu that opens twice fails just as one that does not
    // open.
    EXPECT_EQ(ui_.menus.size() - before, c.opens ? 1u : 0u) << c.what;
  }
  window_->SetBusy(true);
  SendMessageW(v.hwnd(), WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
  window_->SetBusy(false);
  // Six cases in the table open a menu. The right click made while busy must not have added a
  // seventh.
  EXPECT_EQ(ui_.menus.size(), 6u);
  // Only the Menu button's menu may drop down from it.
  EXPECT_EQ(ui_.menuButtons.back(), window_->cmdMenu);
  EXPECT_EQ(ui_.menuButtons.front(), nullptr);
  // Alt+M presses Menu.
  SetFocus(Of(window_->txtOne));
  // Bit 29 of lParam marks Alt as held down. The key is posted so that the message loop can treat
  // it as a mnemonic.
  PostMessageW(GetFocus(), WM_SYSKEYDOWN, 'M', 1 << 29);
  ui_.ProcessPendingEvents();
  EXPECT_EQ(ui_.menus.size(), 7u);
}

// The keyboard stops a run: Stop has the focus during it, so Esc presses it,
// and Tab keeps to it, the one usable control; afterwards the focus is back.
class FrmMainLongRunWindowTest : public FrmMainWindowTest {
 protected:
  // With 45 invoices the run is long enough to be interrupted, and a row count below 45 shows that
  // it ended early.
  FrmMainLongRunWindowTest() : FrmMainWindowTest(45) {}
};

TEST_F(FrmMainLongRunWindowTest, EscAndTabReachStopDuringARun) {
  // Stop and Exit are one control whose caption changes, so this handle stays good before, during
  // and after the run.
  HWND stop = Of(window_->cmdExit);
  HWND focusInRun = nullptr;
  HWND focusAfterTab = nullptr;
  std::string caption;
  // Played from the run's first pending events, as keys pressed then.
  ui_.PostToUiThread([&] {
    focusInRun = GetFocus();
    caption = TextOf(stop);
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    PostMessageW(GetFocus(), WM_KEYUP, VK_TAB, 0);
    // Posted from inside the first step so that the loop can handle the Tab keys before the focus
    // is read again.
    ui_.PostToUiThread([&] {
      focusAfterTab = GetFocus();
      PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
      PostMessageW(GetFocus(), WM_KEYUP, VK_ESCAPE, 0);
    });
  });
  // The click is sent, so this call does not return until the button's handler has. The local
  // variables captured above are still alive when the steps write to them.
  SendMessageW(Of(window_->cmdSplit), BM_CLICK, 0, 0);
  ui_.ProcessPendingEvents();
  EXPECT_EQ(caption, "S&top.");
  EXPECT_EQ(focusInRun, stop);
  EXPECT_EQ(focusAfterTab, stop) << "Tab keeps to Stop, the one usable control";
  EXPECT_TRUE(fixture_.state.StopRequested);
  EXPECT_FALSE(window_->closed()) << "Esc stopped the run; it did not exit";
  EXPECT_LT(ListView_GetItemCount(Of(window_->lviMain)), 45);
  EXPECT_NE(Panel(1).find("(stopped)"), std::string::npos) << Panel(1);
  EXPECT_EQ(TextOf(stop), "E&xit");
  EXPECT_EQ(GetFocus(), Of(window_->txtOne));
}

TEST_F(FrmMainWindowTest, AWholeRunShowsItsRowsAndSummaryInTheRealControls) {
  SendMessageW(Of(window_->cmdSplit), BM_CLICK, 0, 0);
  // The number box is empty here, so the run covers all three invoices and asks first; the box's
  // default button lets it go on.
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].title, "Explode Multiple Documents");
  ui_.ProcessPendingEvents();  // the run's last state shows
  HWND list = Of(window_->lviMain);
  ASSERT_EQ(ListView_GetItemCount(list), 3);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(Cell(row, 0), "Inv");
    EXPECT_EQ(Cell(row, 1), std::to_string(row + 1));
    EXPECT_EQ(Cell(row, 2), "KIT");
  }
  EXPECT_EQ(Panel(1), "3 Documents Exploded");
  EXPECT_EQ(TextOf(Of(window_->cmdExit)), "E&xit");
  EXPECT_TRUE(IsWindowEnabled(Of(window_->cmdSplit)));
  // The bar must be back at 0 once the run is over, not left full.
  EXPECT_EQ(SendMessageW(Of(window_->ProgressBar), PBM_GETPOS, 0, 0), 0);
}

// The real journal window puts a run back: the invoices export as they did
// before the run.
TEST_F(FrmMainWindowTest, UndoARunInTheRealWindowPutsTheDocumentsBack) {
  // Compares just the invoices part of the export, so differences elsewhere in the company do not
  // count. A failed export gives an empty string, which the check on the starting state rules out.
  auto invoices = [&] {
    const Result<std::string> exported = ExportCompany(fixture_.companyPath());
    return exported.ok() ? nlohmann::json::parse(*exported).at("invoices").dump() : "";
  };
  const std::string before = invoices();
  ASSERT_FALSE(before.empty());
  SendMessageW(Of(window_->cmdSplit), BM_CLICK, 0, 0);
  ui_.ProcessPendingEvents();
  ASSERT_EQ(Panel(1), "3 Documents Exploded");
  // Shows that the run did change the invoices; without this, the equality at the end would prove
  // nothing about the undo.
  ASSERT_NE(invoices(), before);

  // The -1 stays if the script never runs, so a journal window that did not open cannot pass for
  // an empty list.
  int runs = -1;
  int documents = -1;
  ui_.whileModal = [&](Form& form) {
    FormWindow* journal = Win32UiServices::WindowOf(form);
    ASSERT_NE(journal, nullptr);
    auto& frm = static_cast<FrmJournal&>(form);
    runs = ListView_GetItemCount(journal->HandleOf(frm.lviRuns()));
    documents = ListView_GetItemCount(journal->HandleOf(frm.lviDocuments()));
    // Queued before the click, because the confirmation is shown while the click is being handled.
    ui_.answers.push_back(MessageAnswer::kYes);
    SendMessageW(journal->HandleOf(frm.cmdRestore()), BM_CLICK, 0, 0);
  };
  window_->UndoRunCommand();
  ui_.ProcessPendingEvents();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(documents, 3);
  EXPECT_EQ(ui_.messages.back().title, "Undo a Run");
  EXPECT_EQ(Panel(1), "3 Documents Restored");
  // The run's three rows stay and the undo adds three more, so the last restored document is in
  // row 5.
  EXPECT_EQ(ListView_GetItemCount(Of(window_->lviMain)), 6);
  EXPECT_EQ(Cell(5, 3), "Restored");
  EXPECT_EQ(invoices(), before);
}

// A run with a damaged entry in the real window: its state as the journal
// gives it, the entry's row, and a restore that leaves its document alone.
TEST_F(FrmMainWindowTest, UndoARunInTheRealWindowLeavesADamagedEntryAlone) {
  SendMessageW(Of(window_->cmdSplit), BM_CLICK, 0, 0);
  ui_.ProcessPendingEvents();
  ASSERT_EQ(Panel(1), "3 Documents Exploded");
  const std::vector<JournalRunSummary> journal =
      ListJournalRuns(JournalFolder(fixture_.companyPath()));
  ASSERT_EQ(journal.size(), 1u);
  std::string text;
  {
    // Read as raw bytes, so that the file written back differs from the journal in one digit and
    // not in its line ends.
    std::ifstream in(journal[0].file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // A digit of invoice 2's entry changed.
  const size_t entry = text.find("\"doc\":\"2\"");
  ASSERT_NE(entry, std::string::npos);
  // The matched text is 9 characters long, so a search from 12 starts beyond it and leaves the
  // document number itself unchanged.
  const size_t digit = text.find_first_of("123456789", entry + 12);
  // A 4 becomes 5 and a 9 becomes 8. The result is still a single non-zero digit, so the entry
  // keeps its length and form and differs only in a value.
  text[digit] = text[digit] == '9' ? '8' : static_cast<char>(text[digit] + 1);
  ASSERT_TRUE(WriteFileAtomically(journal[0].file, text).ok());

  std::string state, damaged;
  ui_.whileModal = [&](Form& form) {
    FormWindow* window = Win32UiServices::WindowOf(form);
    ASSERT_NE(window, nullptr);
    auto& frm = static_cast<FrmJournal&>(form);
    wchar_t cell[128] = {};
    ListView_GetItemText(window->HandleOf(frm.lviRuns()), 0, 5, cell, 128);
    state = Utf8FromWide(cell);
    // Row 1 is the second document, invoice 2, whose entry was altered above.
    ListView_GetItemText(window->HandleOf(frm.lviDocuments()), 1, 2, cell, 128);
    damaged = Utf8FromWide(cell);
    // Two boxes follow the click: Yes confirms the undo and OK closes the notice about the damaged
    // journal. The answers are used in the order queued.
    ui_.answers.push_back(MessageAnswer::kYes);
    ui_.answers.push_back(MessageAnswer::kOk);
    SendMessageW(window->HandleOf(frm.cmdRestore()), BM_CLICK, 0, 0);
  };
  window_->UndoRunCommand();
  ui_.ProcessPendingEvents();
  EXPECT_EQ(state, "damaged: 1 entry unreadable");
  EXPECT_EQ(damaged, "entry damaged - not restored");
  EXPECT_EQ(ui_.messages.back().title, "Journal Damaged");
  EXPECT_EQ(Panel(1), "2 Documents Restored");
  // Rows 0 to 2 come from the run and 3 to 5 from the undo, so row 4 is invoice 2.
  EXPECT_EQ(Cell(4, 3), "entry damaged - not restored");
  // Invoice 2 keeps the 6 lines it had after exploding, while invoice 1 is back to 2, so one
  // damaged entry does not hold up the others.
  EXPECT_EQ(fixture_.company().Lines("invoices", 2).size(), 6u);
  EXPECT_EQ(fixture_.company().Lines("invoices", 1).size(), 2u);
}

}  // namespace
}  // namespace kitspan
