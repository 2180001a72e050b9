// The secondary windows rendered with real Win32 controls: classes, texts,
// tooltips, geometry, captions that fit, tab order, Enter and Esc; the
// update check over HTTP; the file dialog's filter.
#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "frontend/program_sdo_access.h"
#include "lib/file.h"
#include "lib/fixed_clock.h"
#include "lib/platform.h"
#include "lib/scratch_folder.h"
#include "lib/utf16.h"
#include "main/frm_about.h"
#include "main/frm_get_rss.h"
#include "main/frm_help.h"
#include "main/program_windows.h"
#include "sage/frm_login.h"
#include "sage/frm_path.h"
#include "sage/local/company_folder.h"
#include "sage/test_registry_store.h"
#include "settings/frm_global.h"
#include "settings/frm_options.h"
#include "settings/presets.h"
#include "ui/frm_please_wait.h"
#include "ui/win32/form_window.h"
#include "ui/win32/win32_ui_services.h"

namespace kitspan {
namespace {

using sage_test::MemoryRegistryStore;

// The zeroed buffer makes a failed GetClassNameW come out as an empty string, and a class name of
// 64 characters or more is cut to 63 and the terminator.
std::string ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return Utf8FromWide(name);
}

// Win32 counts the text without its terminator, so one character is added for it. The reported
// length may exceed the real one, hence the cut at the first null before the conversion to UTF-8.
std::string TextOf(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(wcslen(text.c_str()));
  return Utf8FromWide(text);
}

// Several kinds share one window class, so a match proves the class and not the kind: a label and
// an image are both "Static". CheckRendered compares without regard to case. The empty string at
// the end serves a value outside the enumeration.
const char* ClassOfKind(ControlKind kind) {
  switch (kind) {
    case ControlKind::kLabel:
    case ControlKind::kImage: return "Static";
    case ControlKind::kButton:
    case ControlKind::kCheckBox: return "Button";
    case ControlKind::kTextBox:
    case ControlKind::kPasswordBox: return "Edit";
    case ControlKind::kComboBox: return "ComboBox";
    case ControlKind::kFrame:
    case ControlKind::kPictureBox: return "KitspanPanel";
    case ControlKind::kListView: return "SysListView32";
    case ControlKind::kStatusBar: return "msctls_statusbar32";
    case ControlKind::kProgressBar: return "msctls_progress32";
    case ControlKind::kUpDown: return "msctls_updown32";
    case ControlKind::kRichText: return "RichEdit20W";
  }
  return "";
}

// TTF_IDISHWND says that uId holds a window handle, so the tooltip window looks the tool up by the
// pair of form window and control. The zeroed buffer gives an empty text when no such tool was
// registered.
std::string TooltipOf(const FormWindow& window, HWND control) {
  wchar_t tip[1024] = {};
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = window.hwnd();
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = tip;
  SendMessageW(window.tooltipWindow(), TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
  return Utf8FromWide(tip);
}

// The size the caption needs in the control's own font, in pixels.
SIZE CaptionExtent(HWND control, const std::string& caption, int width, bool wrap) {
  HDC dc = GetDC(control);
  // The device context starts with the system font, so the control's own font has to be selected
  // for the measure to match what is painted. The former one is selected again before the release.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  const std::wstring text = WideFromUtf8(caption);
  RECT rect{0, 0, width, 0};
  // DT_CALCRECT measures without drawing. On a single line the rectangle grows to the right as far
  // as the text needs; with word breaks it keeps the width and grows downwards, and widens just
  // for a word that is too long by itself.
  DrawTextW(dc, text.c_str(), -1, &rect, DT_CALCRECT | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// What every window must show, whatever it is: each control its Win32
// class, text, tooltip and place, each caption fitting its control, every
// control inside its container, and the tab order of the form.
void CheckRendered(Form& form, FormWindow& window) {
  SCOPED_TRACE(form.name());
  RECT client;
  GetClientRect(window.hwnd(), &client);
  // The client area is compared, so the title bar and borders do not count. The form's sizes are
  // in its own units, which PixelsX and PixelsY convert for the window.
  EXPECT_EQ(client.right, window.PixelsX(form.ClientWidth()));
  EXPECT_EQ(client.bottom, window.PixelsY(form.ClientHeight()));
  EXPECT_EQ(TextOf(window.hwnd()), form.Caption());
  for (const auto& owned : form.controls()) {
    const Control& control = *owned;
    SCOPED_TRACE(control.name() + "(" + std::to_string(control.index()) + ")");
    HWND handle = window.HandleOf(control);
    // A fatal assertion in a void helper ends this function alone; the test that called it goes on
    // with its own checks.
    ASSERT_NE(handle, nullptr);
    EXPECT_STRCASEEQ(ClassOf(handle).c_str(), ClassOfKind(control.kind()));
    if (!control.Tooltip().empty()) {
      EXPECT_EQ(TooltipOf(window, handle), control.Tooltip());
    }
    const bool captioned = control.kind() == ControlKind::kLabel ||
                           control.kind() == ControlKind::kButton ||
                           control.kind() == ControlKind::kCheckBox;
    // A text box's content is compared but not measured further down, since an edit control can
    // scroll text longer than itself.
    if (captioned || control.kind() == ControlKind::kTextBox) {
      EXPECT_EQ(TextOf(handle), control.Text());
    }
    // The place, in pixels of the real DPI, within the container.
    RECT place;
    // GetWindowRect answers in screen coordinates, while a control's geometry counts from its
    // container. Mapping from the null window, which stands for the screen, converts the two
    // corners of the rectangle as two points.
    GetWindowRect(handle, &place);
    HWND parent = GetParent(handle);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&place), 2);
    const Geometry& g = control.geometry();
    EXPECT_EQ(place.left, window.PixelsX(g.left));
    EXPECT_EQ(place.top, window.PixelsY(g.top));
    EXPECT_EQ(place.right - place.left, window.PixelsX(g.width));
    // A combo box sizes its closed part from its font, and the height given at creation also
    // covers the drop-down list, so its height says nothing here.
    if (control.kind() != ControlKind::kComboBox) {
      EXPECT_EQ(place.bottom - place.top, window.PixelsY(g.height));
    }
    // A frame's group box lies under everything the frame holds.
    if (control.kind() == ControlKind::kFrame) {
      // GW_CHILD gives the topmost child and GW_HWNDLAST the lowest of its siblings. A frame
      // without children gives null at both steps and is caught by the assertion. The button type
      // is a number within the style, not a flag, hence the mask.
      HWND bottom = GetWindow(GetWindow(handle, GW_CHILD), GW_HWNDLAST);
      ASSERT_NE(bottom, nullptr);
      EXPECT_EQ(GetWindowLongW(bottom, GWL_STYLE) & BS_TYPEMASK, BS_GROUPBOX);
      EXPECT_EQ(TextOf(bottom), control.Text());
    }
    // A hidden control has had its class, text and place checked by now; whether it fits matters
    // once it is shown. A window that reveals controls later must be checked again then.
    if (!control.Visible()) continue;
    RECT room;
    GetClientRect(parent, &room);
    EXPECT_GE(place.left, 0);
    EXPECT_GE(place.top, 0);
    EXPECT_LE(place.right, room.right);
    if (control.kind() != ControlKind::kComboBox) {
      EXPECT_LE(place.bottom, room.bottom);
    }
    // Captions are not clipped: a tick box's square and a button's edges
    // take room of their own.
    if (captioned && !control.Text().empty()) {
      const int width = place.right - place.left;
      const int height = place.bottom - place.top;
      // The pixels that the control's own drawing takes from the caption: a tick box 100 pixels
      // wide leaves 82 for its text, a button of the same width 94.
      const int chrome = control.kind() == ControlKind::kCheckBox ? 18
                         : control.kind() == ControlKind::kButton ? 6
                                                                  : 0;
      // A label counts as wrapping from a height of 26 pixels, two lines of 13. One 30 pixels high
      // is measured with word breaks, one 15 pixels high must hold its caption on a single line.
      const bool wrap = control.kind() == ControlKind::kLabel && height >= 2 * 13;
      const SIZE needed =
          CaptionExtent(handle, WithoutAccessKeys(control.Text()), width - chrome, wrap);
      // For a wrapped label this fails on a single word wider than the label, while too many lines
      // show up in the height below.
      EXPECT_LE(needed.cx, width - chrome) << '"' << control.Text() << '"';
      EXPECT_LE(needed.cy, height) << '"' << control.Text() << '"';
    }
  }
  // Tab walks the usable tab stops in the form's order.
  std::vector<HWND> expected;
  for (Control* control : form.TabOrder()) {
    // A label may have a place in the tab order, but a static control does not take the focus, so
    // it is left out as unusable controls are.
    if (Form::IsUsable(*control) && control->kind() != ControlKind::kLabel) {
      expected.push_back(window.HandleOf(*control));
    }
  }
  if (expected.size() < 2) return;
  HWND focused = GetFocus();
  SetFocus(expected.front());
  // The remainder wraps the last stop round to the first: with three stops the steps 1, 2 and 3
  // expect the entries 1, 2 and 0.
  for (size_t step = 1; step <= expected.size(); ++step) {
    HWND next = GetNextDlgTabItem(window.hwnd(), GetFocus(), FALSE);
    // A combo box or list view takes the focus as itself.
    EXPECT_EQ(next, expected[step % expected.size()]) << "tab step " << step;
    // The focus moves to the expected control and not to the one found, so one wrong step does not
    // make the following ones fail too.
    SetFocus(expected[step % expected.size()]);
  }
  // Callers test the focus after this check, as the login window's test does, so the walk must
  // leave it where it was.
  SetFocus(focused);
}

// The keys are posted because a sent message goes straight to the window procedure, past whatever
// the message loop does with Enter and Esc. The queue is emptied before returning, so callers can
// test the outcome at once.
void Key(Win32UiServices& ui, HWND target, WPARAM key) {
  PostMessageW(target, WM_KEYDOWN, key, 0);
  PostMessageW(target, WM_KEYUP, key, 0);
  ui.ProcessPendingEvents();
}

// GoogleTest makes a new fixture for each test, so no test sees the folder, registry, connection
// state or settings another has changed. The members are built in the order declared, which lets
// the constructor's body use the scratch folder, and go in the reverse order.
class DialogsWin32Test : public testing::Test {
 protected:
  DialogsWin32Test() {
    company_ = folder_.Sub("company");
    // The ASSERT macros return from the function they stand in, which a constructor does not
    // allow, so a failure here is recorded with EXPECT.
    EXPECT_TRUE(WriteCompanySetup(company_, CompanySetup{"Kitspan Demo Ltd", 28}).ok());
    state_.DataPath = company_;
    settings_ = PresetSettings();
  }
  // Shows the form for real, checks what every window must show, and leaves
  // it shown for the test's own checks.
  std::unique_ptr<FormWindow> Render(Form& form) {
    // The caller owns the window and declares the form before it; locals go in reverse order, so
    // the window is destroyed while its form still exists.
    auto window = std::make_unique<FormWindow>(form, nullptr);
    EXPECT_TRUE(window->Create());
    window->Show();
    // Showing a window leaves messages in the queue. They are handled first, so that the checks
    // meet the window as the user would.
    ui_.ProcessPendingEvents();
    CheckRendered(form, *window);
    return window;
  }

  ScratchFolder folder_;
  std::string company_;
  Win32UiServices ui_;
  MemoryRegistryStore registry_;
  ConnectionState state_;
  SettingsTable settings_;
};

// Follows one visit to the options that ends in Esc: the window's styles, the link between the
// arrows and the days box, and the way a tick enables the controls that depend on it.
TEST_F(DialogsWin32Test, OptionsDialog) {
  FrmOptions form(settings_, company_, 28, ui_, [] {});
  auto window = Render(form);
  EXPECT_FALSE(GetWindowLongW(window->hwnd(), GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_FALSE(GetWindowLongW(window->hwnd(), GWL_EXSTYLE) & WS_EX_APPWINDOW);
  HWND days = window->HandleOf(form.txtDays());
  // The up-down control changes the number in its buddy window, so the arrows work on the days box
  // just when that box is the buddy.
  EXPECT_EQ(
      reinterpret_cast<HWND>(SendMessageW(window->HandleOf(form.updDays()), UDM_GETBUDDY, 0, 0)),
      days);
  EXPECT_EQ(TextOf(days), "7");
  HWND combo = window->HandleOf(*form.cobBox(28));
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
  EXPECT_FALSE(IsWindowEnabled(combo)) << "Post Components is off";
  // The user ticks Post Components: the code and layout come alive.
  HWND post = window->HandleOf(*form.chkExp(12));
  // BM_CLICK makes the button toggle and notify its parent as a mouse click does, and returns when
  // that is done, so the combo box can be tested without emptying the queue.
  SendMessageW(post, BM_CLICK, 0, 0);
  EXPECT_TRUE(IsWindowEnabled(combo));
  // Esc cancels and stores nothing.
  Key(ui_, days, VK_ESCAPE);
  EXPECT_TRUE(form.closed());
  EXPECT_FALSE(form.saved());
}

// A timer procedure (CALLBACK: a lambda has the wrong calling convention in
// the 32-bit build) that answers the options' message box.
void CALLBACK AnswerTheOptionsMessage(HWND, UINT, UINT_PTR id, DWORD) {
  // A timer made by SetTimer repeats until it is killed, so it is stopped before anything else and
  // answers once. It belongs to no window, which is why the id comes from the parameter.
  KillTimer(nullptr, id);
  // #32770 is the window class of Win32 dialogs, message boxes among them. The title tells this
  // one apart, and the posted IDOK counts as a press of its OK button.
  if (HWND box = FindWindowW(L"#32770", L"Options")) PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST_F(DialogsWin32Test, OptionsDialogRefusesBadDaysWithEnter) {
  FrmOptions form(settings_, company_, 28, ui_);
  auto window = Render(form);
  SetWindowTextW(window->HandleOf(form.txtDays()), L"0");
  // The refusal's message box is answered at once by the timer.
  SetTimer(nullptr, 0, 50, AnswerTheOptionsMessage);
  // The message box runs a loop of its own inside this call, and that loop delivers the timer. The
  // timer must therefore be set beforehand, or the call would wait for a user.
  Key(ui_, window->HandleOf(form.txtDays()), VK_RETURN);
  // A refusal leaves the window open with the focus on the box to correct, so the same window can
  // take a good value next.
  EXPECT_FALSE(form.closed());
  EXPECT_EQ(GetFocus(), window->HandleOf(form.txtDays()));
  SetWindowTextW(window->HandleOf(form.txtDays()), L"12");
  Key(ui_, window->HandleOf(form.txtDays()), VK_RETURN);
  EXPECT_TRUE(form.saved());
  EXPECT_EQ(settings_.Entry(setting::kLookBackDays), "12");
}

TEST_F(DialogsWin32Test, GlobalOptions) {
  FrmGlobal form(registry_, ui_, 28, nullptr);
  auto window = Render(form);
  {
    // Centred over its owner, wherever that is.
    Form ownerForm("frmOptions", 6000, 4000);
    FormWindow owner(ownerForm, nullptr);
    ASSERT_TRUE(owner.Create());
    // Moves the owner away from where the system put it, keeping its size and stacking order, so
    // that a window centred on the screen would not pass for one centred on its owner.
    SetWindowPos(owner.hwnd(), nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    FrmGlobal over(registry_, ui_, 28, nullptr);
    FormWindow overWindow(over, owner.hwnd());
    ASSERT_TRUE(overWindow.Create());
    RECT a, b;
    GetWindowRect(owner.hwnd(), &a);
    GetWindowRect(overWindow.hwnd(), &b);
    // Halving whole pixels loses the odd one: edges at 40 and 441 have their centre at 240, not
    // 240.5. One pixel of difference is therefore allowed.
    EXPECT_NEAR((a.left + a.right) / 2, (b.left + b.right) / 2, 1);
    EXPECT_NEAR((a.top + a.bottom) / 2, (b.top + b.bottom) / 2, 1);
  }
  SendMessageW(window->HandleOf(form.chkBox(3)), BM_CLICK, 0, 0);
  // Enter goes to a tick box other than the one clicked and must accept the window, not toggle
  // that box: the switch read last is still off.
  Key(ui_, window->HandleOf(form.chkBox(0)), VK_RETURN);
  EXPECT_TRUE(form.closed());
  EXPECT_TRUE(*ReadGlobalSwitch(registry_, kNoMultiWinKey));
  EXPECT_FALSE(*ReadGlobalSwitch(registry_, kNoInternetKey));
}

TEST_F(DialogsWin32Test, DataPathWindow) {
  QuickAccessList companies;
  // The first entry has the path of the current connection, which is why the window opens with row
  // 0 selected and that company's name shown.
  companies.entries = {{"Kitspan Demo Ltd", "28", company_},
                       {"Elsewhere", "30", folder_.Sub("none")}};
  ASSERT_TRUE(SaveQuickAccessList(registry_, companies).ok());
  FrmPath form(state_, registry_, ui_, CompanySources{nullptr, nullptr, ProgramSdoAccess()});
  auto window = Render(form);
  EXPECT_TRUE(GetWindowLongW(window->hwnd(), GWL_STYLE) & WS_THICKFRAME);
  HWND company = window->HandleOf(form.txtCompany());
  EXPECT_TRUE(GetWindowLongW(company, GWL_STYLE) & ES_READONLY);
  EXPECT_EQ(TextOf(company), "Kitspan Demo Ltd");
  // Pale yellow behind the read-only boxes.
  HDC dc = GetDC(company);
  // A read-only edit control asks its parent for colours with WM_CTLCOLORSTATIC, not
  // WM_CTLCOLOREDIT. The test sends the same question with a device context of its own and reads
  // back the colour set on it.
  SendMessageW(window->hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(company));
  EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 192));
  ReleaseDC(company, dc);
  HWND list = window->HandleOf(form.lviMain());
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 0);
  // The user selects the second company: its path is loaded.
  ListView_SetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // The list view reports the change of selection to its parent within the call above, so the form
  // already holds the new path and no events need processing.
  EXPECT_EQ(form.txtPath().Text(), folder_.Sub("none"));
  EXPECT_EQ(TextOf(window->HandleOf(form.cmdAdd())), "Remove");
  // Resizing rearranges the real controls.
  RECT frame{0, 0, window->PixelsX(10500), window->PixelsY(5500)};
  // SetWindowPos takes the outer size, whereas the form is laid out by its client area. This adds
  // the borders and caption that the window's styles call for.
  AdjustWindowRectEx(&frame, GetWindowLongW(window->hwnd(), GWL_STYLE), FALSE,
                     GetWindowLongW(window->hwnd(), GWL_EXSTYLE));
  SetWindowPos(window->hwnd(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER);
  RECT listPlace;
  GetWindowRect(list, &listPlace);
  // The list is to be 210 units narrower than the client area: 10290 of 10500.
  EXPECT_EQ(listPlace.right - listPlace.left, window->PixelsX(10500 - 210));
  Key(ui_, window->HandleOf(form.txtPath()), VK_ESCAPE);
  EXPECT_TRUE(form.closed());
  // Selecting the second company changed the boxes of the window, but after Esc the connection
  // still has the first one's path.
  EXPECT_EQ(state_.DataPath, company_);
}

// The file dialog's question, recorded instead of asked.
class FileQuestionRecorder : public Win32UiServices {
 public:
  // Keeps the question for the test and answers that no file was chosen, so no dialog opens and no
  // user is needed.
  std::optional<std::string> ChooseFile(const FileQuestion& question, Form*) override {
    asked = question;
    return std::nullopt;
  }
  FileQuestion asked;
};

// Works on the form alone: no window is created, and Click runs the button's handler directly.
TEST_F(DialogsWin32Test, BrowseAsksForSetupDta) {
  FileQuestionRecorder ui;
  FrmPath form(state_, registry_, ui, CompanySources{nullptr, nullptr, ProgramSdoAccess()});
  form.cmdBrowse().Click();
  const std::wstring filter = FileFilterOf(ui.asked);
  // The filter holds nulls, at which the usual constructor would stop, so the length is given: 27
  // characters of description, a null, 9 of pattern and the two nulls that end the list make 39.
  EXPECT_EQ(filter, std::wstring(L"Sage Data Files (Setup.dta)\0setup.dta\0\0", 39));
  EXPECT_EQ(ui.asked.initialFolder, company_);
}

TEST_F(DialogsWin32Test, LoginWindow) {
  FrmLogin form(state_, "Kitspan Demo Ltd", "MANAGER");
  auto window = Render(form);
  EXPECT_TRUE(GetWindowLongW(window->HandleOf(form.txtPassword()), GWL_STYLE) & ES_PASSWORD);
  EXPECT_FALSE(GetWindowLongW(window->hwnd(), GWL_STYLE) & WS_THICKFRAME);
  RECT place;
  GetWindowRect(window->hwnd(), &place);
  // With no owner the window is centred on the primary screen; the two pixels allow for rounding.
  EXPECT_NEAR((place.left + place.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 2);
  EXPECT_EQ(GetFocus(), window->HandleOf(form.txtPassword()));
  SetWindowTextW(window->HandleOf(form.txtPassword()), L"demo");
  Key(ui_, window->HandleOf(form.txtPassword()), VK_RETURN);
  EXPECT_TRUE(form.closed());
  EXPECT_EQ(state_.UserName, "MANAGER");
  EXPECT_EQ(state_.UserPassword, "demo");
}

TEST_F(DialogsWin32Test, AboutHelpAgreementAndPleaseWait) {
  FrmAbout about(ui_, registry_,
                 AboutFactsOf(ProgramSdoAccess(), nullptr, company_, ProgramFolder()), "", nullptr);
  auto aboutWindow = Render(about);
  // OK is the cancel button as well as the default one, so Esc closes the window.
  Key(ui_, aboutWindow->HandleOf(about.cmdOk()), VK_ESCAPE);
  EXPECT_TRUE(about.closed());

  FrmHelp help(HelpDocument::kHelp, ProgramFolder(), ui_, registry_);
  auto helpWindow = Render(help);
  HWND rich = helpWindow->HandleOf(help.rtfText());
  EXPECT_TRUE(GetWindowLongW(rich, GWL_STYLE) & ES_READONLY);
  // A rich edit control returns its text without the formatting. Finding the words but no control
  // word shows that the document was read as RTF and not put in as plain text.
  const std::string shown = TextOf(rich);
  EXPECT_NE(shown.find("What Kitspan does"), std::string::npos) << "the RTF is shown as text";
  EXPECT_EQ(shown.find("\\rtf"), std::string::npos);

  FrmHelp agreement(HelpDocument::kAgreement, ProgramFolder(), ui_, registry_);
  auto agreementWindow = Render(agreement);
  SendMessageW(agreementWindow->HandleOf(agreement.chkAgree()), BM_CLICK, 0, 0);
  // The tick is stored by the click itself, so the registry has it while the window is still open.
  EXPECT_EQ(*registry_.GetRegistryValue(kProgramAppName, kProgramSection, kEulaAgreeKey), "1");

  // This one creates and shows its window by itself, so Render does not fit; the window is looked
  // up from the form instead.
  PleaseWait wait(ui_, "Waiting to Log In as MANAGER");
  FormWindow* waitWindow = Win32UiServices::WindowOf(wait.form());
  ASSERT_NE(waitWindow, nullptr);
  EXPECT_TRUE(IsWindowVisible(waitWindow->hwnd()));
  CheckRendered(const_cast<FrmPleaseWait&>(wait.form()), *waitWindow);
}

TEST_F(DialogsWin32Test, UpdateCheckWindowShowsWhatItFound) {
  // The check is a function that returns a made-up result, so no network is needed. Render is not
  // used because it would check the window before the result has brought up the release, the tick
  // and the Install button.
  FrmGetRss form(
      ui_,
      [] {
        UpdateCheckResult found;
        found.checked = true;
        found.updateAvailable = true;
        found.newest = {"Kitspan 99.0.0", "99.0.0", "https://example.org/kitspan", "Faster"};
        return found;
      },
      false);
  auto window = std::make_unique<FormWindow>(form, nullptr);
  ASSERT_TRUE(window->Create());
  window->Show();
  // The result arrives through the message loop, so the loop has to run while waiting. After 500
  // rounds of 10 milliseconds, some five seconds, the test gives up and fails at the assertion
  // below.
  for (int i = 0; i < 500 && !form.finished(); ++i) {
    ui_.ProcessPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(form.finished());
  CheckRendered(form, *window);
  EXPECT_TRUE(IsWindowVisible(window->HandleOf(form.cmdInstall())));
  // A search that may match at position 0 alone tests how the text begins; the rest names the
  // program's own version, which changes.
  EXPECT_EQ(TextOf(window->HandleOf(form.lblStatus())).rfind("Kitspan 99.0.0 is available.", 0),
            0u);
  // Install has become the default button by now, but the cancel button is still Close, so Esc
  // leaves without installing.
  Key(ui_, window->HandleOf(form.cmdClose()), VK_ESCAPE);
  EXPECT_TRUE(form.closed());
  EXPECT_FALSE(form.installChosen());
}

// The port of the feed server CTest starts (cmake/feed-server); 0 when the
// suite runs without it.
int FeedServerPort() {
  // The name is relative, so the file is looked for in the working directory. If it is missing or
  // does not start with a number, the port comes out as 0.
  std::ifstream state("feed-server.state");
  int port = 0;
  state >> port;
  return port;
}

TEST_F(DialogsWin32Test, UpdateCheckOverHttp) {
  const int port = FeedServerPort();
  if (port == 0) GTEST_SKIP() << "no feed server: run the suite through ctest";
  const std::string server = "http://127.0.0.1:" + std::to_string(port);

  UpdateCheckResult newer = CheckForUpdate(server + "/feed-newer.xml", "1.0.0");
  EXPECT_TRUE(newer.checked) << newer.problem;
  EXPECT_TRUE(newer.updateAvailable);
  EXPECT_EQ(newer.newest.version, "99.1.0");
  EXPECT_EQ(newer.newest.link, "http://127.0.0.1/kitspan/99.1.0");
  // Three ways to fail: a feed that cannot be used, a page the server does not have, and a port
  // where no server is expected. Each must leave a problem to show to the user.
  for (const std::string& bad : {server + "/feed-broken.xml", server + "/missing.xml",
                                 std::string("http://127.0.0.1:1/feed.xml")}) {
    UpdateCheckResult failed = CheckForUpdate(bad, "1.0.0");
    EXPECT_FALSE(failed.checked) << bad;
    EXPECT_FALSE(failed.problem.empty()) << bad;
  }
  EXPECT_NE(CheckForUpdate(server + "/missing.xml", "1.0.0").problem.find("answered 404"),
            std::string::npos);

  // The start-up check never holds the window: the report comes from the
  // message loop, later.
  FixedClock clock(DayNumberOf(CivilDate{2026, 12, 18}));
  // The address must be in the registry before the program's windows are made, since they are
  // asked for the update check straight afterwards.
  ASSERT_TRUE(registry_
                  .SaveRegistryValue(kProgramAppName, kProgramSection, kUpdateFeedKey,
                                     server + "/feed-newer.xml")
                  .ok());
  ProgramWindows windows(ProgramWindowsServices{ui_, state_, settings_, registry_, clock,
                                                ProgramFolder(), nullptr, nullptr, nullptr, nullptr,
                                                SdoAccess{}});
  ASSERT_TRUE(windows.HasUpdateCheck());
  std::optional<UpdateCheckOutcome> reported;
  windows.StartUpdateCheck([&](const UpdateCheckOutcome& outcome) { reported = outcome; });
  // No events have been processed since the start, so the result cannot have been reported yet,
  // however fast the server answered.
  EXPECT_FALSE(reported);
  for (int i = 0; i < 500 && !reported; ++i) {
    ui_.ProcessPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(reported);
  EXPECT_TRUE(reported->updateAvailable);
  EXPECT_EQ(reported->version, "99.1.0");
  // The version found is also remembered apart from the report.
  EXPECT_EQ(windows.RememberedUpdateVersion(), "99.1.0");
}

}  // namespace
}  // namespace kitspan
