/*
 * Tests of the form window against real Win32 controls: a form with many kinds of control is built
 * and shown, then changed either through its model or by Win32 messages, and the other side is
 * read back. The fixture keeps form, window and message pump together. Geometry, enabling and
 * selection are checked straight after the change, while status texts, progress values and list
 * rows are gathered, so those checks first pump messages through Settle or make a change that
 * brings the gathered ones out. The later tests open modal dialogs and a pop-up menu, which hold
 * the calling thread, so a timer or a second thread set going beforehand has to end them.
 */
#include "ui/win32/form_window.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "lib/utf16.h"
#include "ui/win32/win32_ui_services.h"
#include "ui/win32/window_testing.h"

namespace kitspan {
namespace {

using win32_test::ClassOf;
using win32_test::TextOf;

// One control of every kind.
struct Sampler : Form {
  // Bounds are left, top, width and height in twips, counted from the parent passed last, or from
  // the form without one. Controls made later refer to earlier ones as parent or buddy, so the
  // order of the Add calls matters.
  Sampler() : Form("frmSampler", 6000, 4500) {
    resizable = true;
    SetCaption("Sampler");
    label = &Add(ControlKind::kLabel, "lblName", {120, 120, 1200, 240});
    label->SetText("&Name");
    text = &Add(ControlKind::kTextBox, "txtName", {1440, 120, 1500, 285});
    password = &Add(ControlKind::kPasswordBox, "txtPassword", {1440, 480, 1500, 285});
    tick = &Add(ControlKind::kCheckBox, "chkTick", {3000, 120, 255, 255});
    tick->SetTooltip("Tick this");
    combo = &Add(ControlKind::kComboBox, "cobKind", {3300, 120, 1500, 300});
    combo->SetItems({"Inv", "SO", "PO"});
    frame = &Add(ControlKind::kFrame, "fraBox", {120, 900, 2400, 1200});
    frame->SetText("Box");
    number = &Add(ControlKind::kTextBox, "txtDays", {120, 300, 600, 285}, frame);
    upDown = &Add(ControlKind::kUpDown, "updDays", {720, 300, 240, 285}, frame);
    // The up-down needs its text box to exist already; the window passes the pairing on to Win32,
    // where UDM_GETBUDDY reads it back.
    upDown->SetBuddy(number);
    upDown->SetRange(1, 99);
    strip = &Add(ControlKind::kPictureBox, "picButtons", {2700, 900, 3000, 600});
    ok = &Add(ControlKind::kButton, "cmdOk", {0, 0, 1200, 360}, strip);
    ok->SetText("OK");
    cancel = &Add(ControlKind::kButton, "cmdCancel", {1320, 0, 1200, 360}, strip);
    cancel->SetText("Cancel");
    image = &Add(ControlKind::kImage, "picBulb", {5100, 120, 480, 480});
    list = &Add(ControlKind::kListView, "lviMain", {120, 2200, 5700, 1400});
    list->SetColumns({{"Type", 600}, {"Number", 900}});
    rich = &Add(ControlKind::kRichText, "rtfHelp", {2700, 1600, 3000, 500});
    rich->SetText("{\\rtf1 Hello}");
    // Top 4125 plus height 375 is 4500, the form's height, so the bar starts out where docking
    // keeps it.
    status = &Add(ControlKind::kStatusBar, "StatusBar", {0, 4125, 6000, 375});
    status->SetPanels({{1500, PanelSizing::kFixed, ""}, {1440, PanelSizing::kSpring, "Ready"}});
    // Lies over the status bar: 4200 to 4455 is within the bar's 4125 to 4500, and its right edge
    // at 1460 stays inside the first panel, 1500 wide.
    progress = &Add(ControlKind::kProgressBar, "ProgressBar", {60, 4200, 1400, 255});
    // These four indexes are the whole walk that the Tab test expects; a control given an index
    // here lengthens that walk.
    text->SetTabIndex(0);
    password->SetTabIndex(1);
    ok->SetTabIndex(2);
    cancel->SetTabIndex(3);
    defaultButton = ok;
    cancelButton = cancel;
    // The handlers capture this and count in the object itself, so a Sampler has to stay where it
    // was built.
    ok->onClick = [this] { ++okPresses; };
    cancel->onClick = [this] { ++cancelPresses; };
    text->onChange = [this] { ++textChanges; };
  }
  // Addresses of the controls that Add returned; Sampler frees none of them.
  Control *label, *text, *password, *tick, *combo, *frame, *number, *upDown, *strip, *ok, *cancel,
      *image, *list, *rich, *status, *progress;
  int okPresses = 0;
  int cancelPresses = 0;
  int textChanges = 0;
};

// Gives each test a fresh form in a window that is created, shown and has handled its first
// messages.
class FormWindowTest : public testing::Test {
 protected:
  // A failed Create is fatal here, and GoogleTest then skips the test body, so the tests can use
  // the handles without checking the window first.
  void SetUp() override {
    ASSERT_TRUE(window_.Create());
    window_.Show();
    ui_.ProcessPendingEvents();
  }
  HWND Of(const Control* control) { return window_.HandleOf(*control); }
  // Lets the window handle its messages until the changes gathered are
  // applied, as it does once an operation has stopped making them.
  void Settle() {
    // At most 200 waits of 10 ms, about 2 seconds, well above the 500 ms that gathered changes may
    // wait at the longest. Messages that arrive cut a wait short.
    for (int wait = 0; wait < 200; ++wait) {
      ui_.ProcessPendingEvents();
      if (!window_.HasGatheredChanges()) return;
      // Sleeps until a message or timer arrives instead of spinning; the timer that applies the
      // gathered changes ends the wait too.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    // Not fatal: the test goes on, and its own checks then show which state was missing.
    ADD_FAILURE() << "the gathered changes were never applied";
  }
  // Posts the key instead of sending it, because Tab, Enter and Esc are handled by IsDialogMessage
  // in the message loop, and a sent message goes straight to the control's window procedure
  // without passing there.
  void Key(HWND target, WPARAM key) {
    PostMessageW(target, WM_KEYDOWN, key, 0);
    PostMessageW(target, WM_KEYUP, key, 0);
    ui_.ProcessPendingEvents();
  }

  // Declared before the window, which keeps a reference to it: members are destroyed in reverse
  // order, so the form outlives the window.
  Sampler form_;
  FormWindow window_{form_, nullptr};
  Win32UiServices ui_;
};

TEST_F(FormWindowTest, EveryKindIsItsWin32Control) {
  const struct {
    const Control* control;
    const char* windowClass;
  } cases[] = {
      {form_.label, "Static"},
      {form_.text, "Edit"},
      {form_.password, "Edit"},
      {form_.tick, "Button"},
      {form_.combo, "ComboBox"},
      {form_.frame, "KitspanPanel"},
      {form_.strip, "KitspanPanel"},
      {form_.ok, "Button"},
      {form_.image, "Static"},
      {form_.list, "SysListView32"},
      {form_.status, "msctls_statusbar32"},
      {form_.progress, "msctls_progress32"},
      {form_.upDown, "msctls_updown32"},
      {form_.rich, "RichEdit20W"},
  };
  for (const auto& c : cases) {
    // Fatal, since the class of a null handle can't be asked for in the next check.
    ASSERT_NE(Of(c.control), nullptr) << c.control->name();
    // Win32 class names don't depend on case, so neither does the comparison.
    EXPECT_STRCASEEQ(ClassOf(Of(c.control)).c_str(), c.windowClass) << c.control->name();
  }
  EXPECT_TRUE(GetWindowLongW(Of(form_.password), GWL_STYLE) & ES_PASSWORD);
  // A button's type is a number in the low style bits, not a set of flags: BS_AUTOCHECKBOX is 3
  // and BS_DEFPUSHBUTTON is 1, so testing single bits would confuse the two. The mask takes out
  // the whole number.
  EXPECT_EQ(GetWindowLongW(Of(form_.tick), GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
  EXPECT_EQ(GetWindowLongW(Of(form_.ok), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(GetParent(Of(form_.ok)), Of(form_.strip));
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(Of(form_.upDown), UDM_GETBUDDY, 0, 0)),
            Of(form_.number));
  EXPECT_EQ(TextOf(window_.hwnd()), "Sampler");
  // The ampersand stays in the window text, where Win32 reads it as the mark of the access key.
  EXPECT_EQ(TextOf(Of(form_.label)), "&Name");
}

TEST_F(FormWindowTest, GeometryIsInPixelsOfTheRealDpiAndTheClientAreaHasTheFormsSize) {
  RECT client;
  GetClientRect(window_.hwnd(), &client);
  EXPECT_EQ(client.right, window_.PixelsX(6000));
  EXPECT_EQ(client.bottom, window_.PixelsY(4500));
  RECT button;
  GetWindowRect(Of(form_.cancel), &button);
  // Turns the rectangle's two corners from screen coordinates into those of the strip, the
  // button's parent. At 96 DPI the left edge of 1320 twips is then 88 pixels, and the size 80 by
  // 24.
  MapWindowPoints(nullptr, Of(form_.strip), reinterpret_cast<POINT*>(&button), 2);
  EXPECT_EQ(button.left, window_.PixelsX(1320));
  EXPECT_EQ(button.right - button.left, window_.PixelsX(1200));
  EXPECT_EQ(button.bottom - button.top, window_.PixelsY(360));
  // Geometry is not gathered, so the new place is read back without Settle.
  form_.cancel->SetLeft(1440);
  GetWindowRect(Of(form_.cancel), &button);
  MapWindowPoints(nullptr, Of(form_.strip), reinterpret_cast<POINT*>(&button), 2);
  EXPECT_EQ(button.left, window_.PixelsX(1440));
  // The status bar is docked along the bottom.
  RECT bar;
  GetWindowRect(Of(form_.status), &bar);
  MapWindowPoints(nullptr, window_.hwnd(), reinterpret_cast<POINT*>(&bar), 2);
  EXPECT_EQ(bar.bottom, client.bottom);
  EXPECT_EQ(bar.right - bar.left, client.right);
}

TEST_F(FormWindowTest, ResizingReportsTheNewClientSizeInTwips) {
  int resizes = 0;
  form_.onResize = [&] { ++resizes; };
  // The wanted client area, 500 by 400 pixels at 96 DPI. AdjustWindowRectEx widens it by the
  // borders and title bar of the window's own styles, because SetWindowPos takes the outer size.
  RECT frame{0, 0, window_.PixelsX(7500), window_.PixelsY(6000)};
  AdjustWindowRectEx(&frame, GetWindowLongW(window_.hwnd(), GWL_STYLE), FALSE,
                     GetWindowLongW(window_.hwnd(), GWL_EXSTYLE));
  SetWindowPos(window_.hwnd(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER);
  // SetWindowPos delivers the size change before it returns, so no pumping is needed. How many
  // size messages come is left open.
  EXPECT_GE(resizes, 1);
  EXPECT_EQ(form_.ClientWidth(), 7500);
  EXPECT_EQ(form_.ClientHeight(), 6000);
}

// A long operation's stream of changes (a run: a status text, a progress
// value and rows for every document) is gathered, and its last state shows
// once the window handles its messages; a change of another sort first
// applies what was gathered.
TEST_F(FormWindowTest, StreamedChangesAreGatheredAndTheLastStateShows) {
  HWND list = Of(form_.list);
  form_.progress->SetRange(0, 5000);
  // Nothing is pumped inside the loop, as in an operation that never lets pending events run.
  for (int document = 1; document <= 5000; ++document) {
    form_.progress->SetValue(document);
    form_.status->SetPanelText(1, "Processing Invoice " + std::to_string(document));
    form_.list->AddRow({"Inv", std::to_string(document)});
  }
  // These replace whatever value and text were gathered last, so the checks below must find them
  // and not those of document 5000.
  form_.progress->SetValue(0);
  form_.status->SetPanelText(1, "5000 Documents Exploded");
  Settle();
  EXPECT_EQ(ListView_GetItemCount(list), 5000);
  wchar_t cell[32] = {};
  // Rows count from 0 and documents from 1, so row 4999 holds document 5000; column 1 is the
  // number.
  ListView_GetItemText(list, 4999, 1, cell, 32);
  EXPECT_EQ(Utf8FromWide(cell), "5000");
  EXPECT_EQ(SendMessageW(Of(form_.progress), PBM_GETPOS, 0, 0), 0);
  wchar_t panel[64] = {};
  SendMessageW(Of(form_.status), SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(panel));
  EXPECT_EQ(Utf8FromWide(panel), "5000 Documents Exploded");
  // The newest row is in view.
  const int top = ListView_GetTopIndex(list);
  EXPECT_LE(top, 4999);
  // With 10 full rows to a page, the top row must be 4989 or later. That leaves one row of
  // tolerance at the bottom edge.
  EXPECT_GE(top + ListView_GetCountPerPage(list), 4999);

  form_.list->ClearRows();
  form_.list->AddRow({"SO", "12"});
  form_.list->AddRow({"PO", "7"});
  form_.list->SetValue(1);  // a selection: applied at once, after the rows
  // Two rows, not 5002, and no Settle before it: the selection has to bring out the clearing and
  // both new rows in their order.
  EXPECT_EQ(ListView_GetItemCount(list), 2);
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 1);
  // The end of an operation (its buttons enabled again) shows its last state.
  form_.status->SetPanelText(1, "Processing Invoice 1");
  form_.status->SetPanelText(1, "1 Document Exploded");
  // The button is another control than the status bar, yet disabling it must bring out the bar's
  // gathered text, as the next check reads it without pumping.
  form_.ok->SetEnabled(false);
  SendMessageW(Of(form_.status), SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(panel));
  EXPECT_EQ(Utf8FromWide(panel), "1 Document Exploded");
}

// Counts one message sent to a control.
struct MessageCount {
  UINT message;
  int count = 0;
};

// A subclass procedure that sees each message before the control does, counts the wanted one and
// passes all on, so the control behaves as usual. The data is the address of a MessageCount, which
// must live until the subclass is removed.
LRESULT CALLBACK CountMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                              DWORD_PTR data) {
  auto& counted = *reinterpret_cast<MessageCount*>(data);
  if (message == counted.message) ++counted.count;
  return DefSubclassProc(window, message, wParam, lParam);
}

// However often a long operation lets the pending events run, a stream's
// changes are applied at most every kStreamedChangeMs; and a change that
// draws nothing new is not sent.
TEST_F(FormWindowTest, StreamedChangesAreAppliedAtMostEvery40MsAndOnlyWhenTheyShow) {
  MessageCount texts{SB_SETTEXTW};
  MessageCount positions{PBM_SETPOS};
  // The procedure and the id 77 together name the subclass on a window; the same pair removes it
  // at the end.
  SetWindowSubclass(Of(form_.status), CountMessage, 77, reinterpret_cast<DWORD_PTR>(&texts));
  SetWindowSubclass(Of(form_.progress), CountMessage, 77, reinterpret_cast<DWORD_PTR>(&positions));
  // Applies what is still gathered from before, so that the stream starts from a quiet window.
  Settle();
  const DWORD start = GetTickCount();
  int changes = 0;
  // The unsigned difference stays right even when the tick count wraps round to 0 during the loop.
  while (GetTickCount() - start < 400) {
    // The number makes every text new; a repeated text would not be sent and so not counted.
    form_.status->SetPanelText(1, "Processing Invoice " + std::to_string(++changes));
    ui_.ProcessPendingEvents();  // the pump, after every change
  }
  const DWORD took = GetTickCount() - start;
  Settle();
  EXPECT_GT(changes, 40) << "the test needs a change far more often than every 40 ms";
  // Kept low because slow drawing may stretch the gap to 500 ms, longer than the whole stream.
  EXPECT_GE(texts.count, 2);
  // For 400 ms this allows 400 / 40 + 2 = 12: one for each full gap, one for the change applied at
  // the start and one for the last state.
  EXPECT_LE(texts.count, static_cast<int>(took / kStreamedChangeMs) + 2);
  wchar_t panel[64] = {};
  SendMessageW(Of(form_.status), SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(panel));
  EXPECT_EQ(Utf8FromWide(panel), "Processing Invoice " + std::to_string(changes));

  // The same text again draws nothing; a progress bar value within the pixel
  // it shows neither; a value that moves the bar does.
  texts.count = 0;
  form_.status->SetPanelText(1, "Processing Invoice " + std::to_string(changes));
  form_.progress->SetRange(0, 1000000);
  form_.progress->SetValue(500000);
  Settle();
  EXPECT_EQ(texts.count, 0);
  positions.count = 0;
  // One step in a million is far less than a pixel of the bar, so the filled part stays the same
  // and no PBM_SETPOS may follow.
  form_.progress->SetValue(500001);
  Settle();
  EXPECT_EQ(positions.count, 0);
  form_.progress->SetValue(1000000);
  Settle();
  EXPECT_EQ(positions.count, 1);
  EXPECT_EQ(SendMessageW(Of(form_.progress), PBM_GETPOS, 0, 0), 1000000);
  // The counters are locals while the windows live on until the fixture is destroyed, so the
  // subclasses must go before the test returns.
  RemoveWindowSubclass(Of(form_.status), CountMessage, 77);
  RemoveWindowSubclass(Of(form_.progress), CountMessage, 77);
}

TEST_F(FormWindowTest, ModelAndWindowStayInStep) {
  // Enabling and check marks are applied at once, so these two checks need no Settle.
  form_.ok->SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(Of(form_.ok)));
  form_.tick->SetValue(1);
  EXPECT_EQ(SendMessageW(Of(form_.tick), BM_GETCHECK, 0, 0), BST_CHECKED);
  // Progress, rows and panel texts show once the window handles its messages.
  form_.progress->SetRange(0, 50);
  form_.progress->SetValue(20);
  Settle();
  EXPECT_EQ(SendMessageW(Of(form_.progress), PBM_GETPOS, 0, 0), 20);
  form_.list->AddRow({"Inv", "176"});
  form_.list->AddRow({"SO", "12"});
  // Changes the cell of a row that may still be gathered; the list must show 177 and not the value
  // the row was added with.
  form_.list->SetCell(0, 1, "177");
  Settle();
  HWND list = Of(form_.list);
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  wchar_t cell[32] = {};
  ListView_GetItemText(list, 0, 1, cell, 32);
  EXPECT_EQ(Utf8FromWide(cell), "177");
  form_.list->ClearRows();
  Settle();
  EXPECT_EQ(ListView_GetItemCount(list), 0);
  form_.status->SetPanelText(1, "3 Documents Exploded");
  Settle();
  wchar_t panel[64] = {};
  SendMessageW(Of(form_.status), SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(panel));
  EXPECT_EQ(Utf8FromWide(panel), "3 Documents Exploded");
  form_.tick->SetTooltip("Changed tip");
  wchar_t tip[64] = {};
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  // With this flag uId is the control's window handle, and together with the form window's handle
  // it picks the tool whose text is read.
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = window_.hwnd();
  tool.uId = reinterpret_cast<UINT_PTR>(Of(form_.tick));
  tool.lpszText = tip;
  SendMessageW(window_.tooltipWindow(), TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&tool));
  EXPECT_EQ(Utf8FromWide(tip), "Changed tip");

  // What the user does reaches the model, and the handler runs once.
  SetWindowTextW(Of(form_.text), L"1042");
  EXPECT_EQ(form_.text->Text(), "1042");
  EXPECT_EQ(form_.textChanges, 1);
  form_.text->SetText("7");  // from the model: no handler
  EXPECT_EQ(form_.textChanges, 1);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the test sends the notification a user's choice would
  // cause, with the control's id in the low word and the code in the high word.
  SendMessageW(Of(form_.combo), CB_SETCURSEL, 2, 0);
  SendMessageW(window_.hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(Of(form_.combo)), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(Of(form_.combo)));
  EXPECT_EQ(form_.combo->Value(), 2);
}

TEST_F(FormWindowTest, TabEnterAndEscapeWorkThroughTheMessageLoop) {
  form_.SetFocus(*form_.text);
  EXPECT_EQ(GetFocus(), Of(form_.text));
  Key(Of(form_.text), VK_TAB);
  EXPECT_EQ(GetFocus(), Of(form_.password));
  Key(Of(form_.password), VK_TAB);
  EXPECT_EQ(GetFocus(), Of(form_.ok));
  Key(GetFocus(), VK_TAB);
  EXPECT_EQ(GetFocus(), Of(form_.cancel));
  Key(GetFocus(), VK_TAB);
  EXPECT_EQ(GetFocus(), Of(form_.text));  // round again

  // The focus is in the text box, so OK is pressed as the default button and not as the focused
  // one.
  Key(Of(form_.text), VK_RETURN);
  EXPECT_EQ(form_.okPresses, 1);
  Key(Of(form_.text), VK_ESCAPE);
  EXPECT_EQ(form_.cancelPresses, 1);
  form_.cancel->SetEnabled(false);
  // A disabled cancel button must not be pressed by Esc, so the count stays at 1.
  Key(Of(form_.text), VK_ESCAPE);
  EXPECT_EQ(form_.cancelPresses, 1);
}

TEST_F(FormWindowTest, MouseEventsReachTheirHandlersInTwips) {
  std::vector<unsigned> ups;
  std::vector<unsigned> moves;
  form_.progress->onMouseUp = [&](const MouseEvent& e) { ups.push_back(e.buttons); };
  form_.strip->onMouseMove = [&](const MouseEvent& e) {
    moves.push_back(e.buttons);
    // Ten pixels are 150 twips at 96 DPI.
    EXPECT_EQ(e.x, window_.TwipsX(10));
  };
  // The extra bit marks events from the list, so one vector shows both the source and the order.
  form_.list->onMouseUp = [&](const MouseEvent& e) { ups.push_back(e.buttons | 0x100); };
  // The key state is 0 because the button is already up; the handler's button has to come from the
  // message itself.
  SendMessageW(Of(form_.progress), WM_RBUTTONUP, 0, MAKELPARAM(3, 3));
  // For a move the buttons come from the key state, and both must arrive together.
  SendMessageW(Of(form_.strip), WM_MOUSEMOVE, MK_RBUTTON | MK_LBUTTON, MAKELPARAM(10, 5));
  // The list's right click is tested as the NM_RCLICK notification that a list view sends to its
  // parent, built by hand here.
  NMHDR click{Of(form_.list), static_cast<UINT_PTR>(GetDlgCtrlID(Of(form_.list))),
              static_cast<UINT>(NM_RCLICK)};
  SendMessageW(window_.hwnd(), WM_NOTIFY, click.idFrom, reinterpret_cast<LPARAM>(&click));
  EXPECT_EQ(ups, (std::vector<unsigned>{kRightButton, kRightButton | 0x100}));
  EXPECT_EQ(moves, (std::vector<unsigned>{kRightButton | kLeftButton}));
}

TEST_F(FormWindowTest, TheCloseBoxAsksTheFormAndClosingDestroysTheWindow) {
  bool allow = false;
  form_.onCloseRequest = [&] { return allow; };
  SendMessageW(window_.hwnd(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(form_.closed());
  EXPECT_NE(window_.hwnd(), nullptr);
  allow = true;
  // Copied before closing, so that IsWindow can be asked about the old handle afterwards.
  HWND hwnd = window_.hwnd();
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(form_.closed());
  EXPECT_FALSE(IsWindow(hwnd));
}

// A timer procedure (CALLBACK: a lambda has the wrong calling convention in
// the 32-bit build) that presses OK of the active window once.
void CALLBACK PressOkOfActiveWindow(HWND, UINT, UINT_PTR id, DWORD) {
  // Win32 timers repeat, so this one stops itself on its first tick; otherwise it would press OK
  // again in whatever window is active next.
  KillTimer(nullptr, id);
  // Posted, so that the timer procedure has returned before the click handler runs and closes the
  // dialog.
  PostMessageW(GetActiveWindow(), WM_COMMAND, IDOK, 0);
}

TEST(Win32UiServices, AModalFormDisablesItsOwnerUntilItCloses) {
  Win32UiServices ui;
  Sampler owner;
  ui.ShowForm(owner);
  FormWindow* ownerWindow = Win32UiServices::WindowOf(owner);
  ASSERT_NE(ownerWindow, nullptr);
  Sampler dialog;
  bool ownerEnabledInside = true;
  dialog.ok->onClick = [&] {
    // Read while the modal loop is running; after ShowModal the owner is enabled again and this
    // state is gone.
    ownerEnabledInside = IsWindowEnabled(ownerWindow->hwnd());
    EXPECT_EQ(GetWindow(Win32UiServices::WindowOf(dialog)->hwnd(), GW_OWNER), ownerWindow->hwnd());
    dialog.Close();
  };
  PostMessageW(ownerWindow->hwnd(), WM_NULL, 0, 0);
  // Pressed from inside the modal loop, once the dialog is up.
  SetTimer(nullptr, 0, 10, PressOkOfActiveWindow);
  // Doesn't return until the dialog closes, so the timer must be set before this call.
  ui.ShowModal(dialog, &owner);
  EXPECT_TRUE(dialog.closed());
  EXPECT_FALSE(ownerEnabledInside);
  EXPECT_TRUE(IsWindowEnabled(ownerWindow->hwnd()));
  owner.Close();
}

// Centred on an owner at an edge of the screen, a window taller or wider
// than the owner still opens wholly inside the work area, title bar and all.
TEST(Win32UiServices, ADialogCentredOnItsOwnerOpensInsideTheWorkArea) {
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  Win32UiServices ui;
  struct Small : Form {
    // At 96 DPI the client area is 200 by 60 pixels against the dialog's 400 by 300. Centred over
    // an owner in the top left corner, the dialog would start about 100 pixels left of the work
    // area and 120 above it.
    Small() : Form("frmSmall", 3000, 900) { SetCaption("Small"); }
  } owner;
  ui.ShowForm(owner);
  HWND ownerWindow = Win32UiServices::WindowOf(owner)->hwnd();
  const struct {
    const char* where;
    int left, top;  // of the owner, from the work area's corner
    bool fromRight, fromBottom;
  } cases[] = {
      {"top left", 0, 0, false, false},
      {"bottom right", 0, 0, true, true},
      {"above the screen", -200, -300, false, false},
  };
  for (const auto& c : cases) {
    RECT ownerRect;
    GetWindowRect(ownerWindow, &ownerRect);
    const int width = ownerRect.right - ownerRect.left;
    const int height = ownerRect.bottom - ownerRect.top;
    SetWindowPos(ownerWindow, nullptr, c.fromRight ? work.right - width : work.left + c.left,
                 c.fromBottom ? work.bottom - height : work.top + c.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Sampler dialog;  // 6000 by 4500 twips: larger than its owner
    dialog.resizable = false;
    dialog.centred = true;
    dialog.centredOnOwner = true;
    // Stays empty if OK is never pressed. An empty rectangle could pass the four edge checks, so
    // the last check asks for a real width.
    RECT placed{};
    dialog.ok->onClick = [&] {
      // Measured before Close, which destroys the window.
      GetWindowRect(Win32UiServices::WindowOf(dialog)->hwnd(), &placed);
      dialog.Close();
    };
    SetTimer(nullptr, 0, 10, PressOkOfActiveWindow);
    ui.ShowModal(dialog, &owner);
    EXPECT_GE(placed.left, work.left) << c.where;
    EXPECT_GE(placed.top, work.top) << c.where;
    EXPECT_LE(placed.right, work.right) << c.where;
    EXPECT_LE(placed.bottom, work.bottom) << c.where;
    EXPECT_GT(placed.right, placed.left) << c.where;
  }
  owner.Close();
}

// The pop-up menu's window, once it is up: its place is noted and the menu
// cancelled, as EndMenu would.
struct MenuWatch {
  // The window that gets WM_CANCELMODE, which ends its menu.
  HWND owner = nullptr;
  RECT rect{};
  // Set after rect is filled; the test reads both once the thread has been waited for.
  bool seen = false;
};

// Runs on a thread of its own, because an open menu holds the thread that opened it. It looks up
// to 500 times, 10 ms apart, and gives up after about 5 seconds.
DWORD WINAPI WatchForMenu(void* data) {
  auto& watch = *static_cast<MenuWatch*>(data);
  for (int tries = 0; tries < 500 && !watch.seen; ++tries) {
    // The window class that Windows itself uses for menus.
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (menu && IsWindowVisible(menu)) {
      GetWindowRect(menu, &watch.rect);
      watch.seen = true;
      PostMessageW(watch.owner, WM_CANCELMODE, 0, 0);
    }
    Sleep(10);
  }
  return 0;
}

// The menu of a button drops down from the button when the keyboard pressed
// it (the mouse is elsewhere), and opens at the mouse when it was clicked.
TEST_F(FormWindowTest, AButtonsMenuOpenedFromTheKeyboardDropsDownFromTheButton) {
  form_.menus.push_back(Menu{"mnuMenu", "Menu", {{"mnuOne", "&One", true, true, nullptr}}});
  RECT button;
  GetWindowRect(Of(form_.ok), &button);
  // The button is passed in both cases and only the pointer differs: 150 pixels beyond the
  // button's bottom right corner, the menu must hang from its bottom left corner; 5 pixels inside,
  // it must open at the pointer.
  const struct {
    const char* how;
    POINT mouse;
    POINT expected;  // the menu's top left corner
  } cases[] = {
      {"keyboard", {button.right + 150, button.bottom + 150}, {button.left, button.bottom}},
      {"mouse", {button.left + 5, button.top + 5}, {button.left + 5, button.top + 5}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetCursorPos(c.mouse.x, c.mouse.y));
    MenuWatch watch{window_.hwnd()};
    HANDLE thread = CreateThread(nullptr, 0, WatchForMenu, &watch, 0, nullptr);
    // The watcher has to be running already, as this call waits for the menu to end.
    ui_.PopupMenu(form_, form_.menus.back(), form_.ok);
    // Longer than the watcher's 5 seconds, so the thread is done with the local it writes to
    // before that is read or goes out of scope.
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    // Comes after the handle is closed, because a failed ASSERT leaves the test at once.
    ASSERT_TRUE(watch.seen) << c.how;
    EXPECT_EQ(watch.rect.left, c.expected.x) << c.how;
    EXPECT_EQ(watch.rect.top, c.expected.y) << c.how;
  }
}

}  // namespace
}  // namespace kitspan
