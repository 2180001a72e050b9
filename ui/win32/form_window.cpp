/*
 * Shows a Form as Win32 windows and carries changes both ways. Create makes a window for each
 * control, and the control's position in rendered_ gives its window id, by which notifications
 * find their way back. Model changes enter through ControlChanged and reach the windows in Apply;
 * window messages enter through the window procedures, update the model and then run the form's
 * handlers. While applying_ is true, notifications caused by the program's own writes are not
 * taken for user input. Changes that come in quick succession are gathered and applied at
 * intervals.
 */
#include "ui/win32/form_window.h"

#include <commctrl.h>
#include <richedit.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "lib/utf16.h"

namespace kitspan {
namespace {

constexpr wchar_t kFormClass[] = L"KitspanForm";
constexpr wchar_t kPanelClass[] = L"KitspanPanel";
// A combo box's window height includes its dropped list, so this is added to the control's own
// height wherever a combo box is sized; without it the list would have no room to open.
constexpr int kDroppedListPixels = 200;
// Posted when changes are gathered: they are applied when it arrives.
constexpr UINT kApplyGatheredMessage = WM_APP + 20;
// One flag for all form windows. It is read when Windows next asks for the pointer (WM_SETCURSOR),
// so setting it changes nothing on the screen by itself.
bool gHourglass = false;

// A change's place in Rendered::gathered: the enumerator with value 3 gives 1 << 3 = 8. Enumerator
// values must stay below the number of bits in an unsigned.
unsigned BitOf(Change change) { return 1u << static_cast<unsigned>(change); }

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// Window classes are registered once for the process, so the procedures given at the first call
// serve every later form.
void RegisterClasses(WNDPROC formProc, WNDPROC panelProc) {
  static bool registered = false;
  if (registered) return;
  registered = true;
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES |
                                                      ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS |
                                                      ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  // Loading the library registers the rich-text class; without it a kRichText control could not be
  // created, and Create would fail.
  LoadLibraryW(L"riched20.dll");  // RICHEDIT_CLASSW; stays loaded for the program's life

  WNDCLASSEXW form{};
  form.cbSize = sizeof(form);
  form.lpfnWndProc = formProc;
  form.hInstance = Instance();
  form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A class background given as a system colour is the colour's index plus one, because zero
  // stands for no brush.
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = kFormClass;
  form.hIcon = LoadIconW(Instance(), L"KITSPAN");
  if (!form.hIcon) form.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  RegisterClassExW(&form);

  // Panels take over the form's cursor and background, so a frame or picture box without a colour
  // of its own blends into the form.
  WNDCLASSEXW panel = form;
  panel.lpfnWndProc = panelProc;
  panel.lpszClassName = kPanelClass;
  panel.hIcon = nullptr;
  RegisterClassExW(&panel);
}

// The face Windows draws for a face the program names.
std::wstring FaceOf(const std::string& face) {
  // MS Shell Dlg is a logical face that Windows maps to a real font of the system.
  if (face == "MS Sans Serif") return L"MS Shell Dlg";
  return WideFromUtf8(face);
}

// The reported length can be larger than the text really is, so the string is cut to the count
// that was copied. The extra character makes room for the terminator.
std::wstring TextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

// Turns the key flags of a mouse-move message into the form's button bits; several buttons can be
// held at once.
unsigned ButtonsHeld(WPARAM keys) {
  unsigned buttons = 0;
  if (keys & MK_LBUTTON) buttons |= kLeftButton;
  if (keys & MK_RBUTTON) buttons |= kRightButton;
  if (keys & MK_MBUTTON) buttons |= kMiddleButton;
  return buttons;
}

}  // namespace

FormWindow::FormWindow(Form& form, HWND owner) : form_(form), owner_(owner) {
  UniqueScreenDc screen(GetDC(nullptr));
  if (screen) {
    dpiX_ = GetDeviceCaps(screen.get(), LOGPIXELSX);
    dpiY_ = GetDeviceCaps(screen.get(), LOGPIXELSY);
  }
  // Without a screen context or a usable answer, the usual 96 dots per inch are assumed, so that
  // later scaling never works with zero.
  if (dpiX_ <= 0) dpiX_ = 96;
  if (dpiY_ <= 0) dpiY_ = 96;
}

FormWindow::~FormWindow() {
  // The form is touched only if it still exists, and detached only if this is still its view;
  // another view attached since then is left in place.
  if (formAlive_ && form_.view() == this) form_.AttachView(nullptr);
  if (hwnd_) DestroyWindow(hwnd_);
  if (tooltip_) DestroyWindow(tooltip_);
}

// Finds the view that holds a window, at whatever depth the window lies. The class name is
// compared before the user data is read, because in a window of another class that data would not
// be a FormWindow pointer. Returns null for such windows and for null.
FormWindow* FormWindow::Of(HWND window) {
  HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
  if (!root) return nullptr;
  wchar_t name[32] = {};
  GetClassNameW(root, name, 32);
  if (wcscmp(name, kFormClass) != 0) return nullptr;
  return reinterpret_cast<FormWindow*>(GetWindowLongPtrW(root, GWLP_USERDATA));
}

// Builds the hidden window with all its children; Show makes it visible. Returns false when the
// form's window or any control's window cannot be made. A missing icon or tooltip window is
// tolerated.
bool FormWindow::Create() {
  RegisterClasses(WindowProc, PanelProc);
  DWORD style =
      form_.resizable ? WS_OVERLAPPEDWINDOW : (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
  style |= WS_CLIPCHILDREN;
  DWORD exStyle = WS_EX_CONTROLPARENT | (form_.showInTaskbar ? WS_EX_APPWINDOW : 0);
  if (!form_.resizable) exStyle |= WS_EX_DLGMODALFRAME;
  RECT frame{0, 0, PixelsX(form_.ClientWidth()), PixelsY(form_.ClientHeight())};
  // The model gives the client size, so the rectangle is widened by borders and caption. Its left
  // and top become negative: a client 300 wide with edges of 3 gives -3 to 303, and so a window
  // width of 306.
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  hwnd_ = CreateWindowExW(exStyle, kFormClass, WideFromUtf8(form_.Caption()).c_str(), style,
                          CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                          frame.bottom - frame.top, owner_, nullptr, Instance(), this);
  if (!hwnd_) return false;
  if (!form_.icon.empty()) {
    HICON icon = static_cast<HICON>(
        LoadImageW(Instance(), WideFromUtf8(form_.icon).c_str(), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    if (icon) {
      // The window does not take ownership of an icon it is sent, so icons_ keeps it alive.
      icons_.emplace_back(icon);
      SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    }
  }
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_,
                             nullptr, Instance(), nullptr);
  // Setting a maximum width also lets a tip run over several lines; longer text wraps at 400
  // pixels.
  if (tooltip_) SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 400);

  // Sized once, before any window exists: ids, subclass ids and pointers into rendered_ all rely
  // on positions that no longer move. A container must come before the controls it holds in
  // controls(), because ParentOf needs its window to exist already.
  rendered_.resize(form_.controls().size());
  for (size_t position = 0; position < rendered_.size(); ++position) {
    if (!CreateControl(position)) return false;
  }
  ArrangeZOrder();
  // Attached only now, when each control has its window to receive changes.
  form_.AttachView(this);
  if (form_.centred) {
    RECT window;
    GetWindowRect(hwnd_, &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (form_.centredOnOwner && owner_) GetWindowRect(owner_, &area);
    // Centres the window in the area. For an owner from 100 to 900 and a width of 320, the left
    // edge is (100 + 900 - 320) / 2 = 340, which leaves 240 on either side.
    SetWindowPos(hwnd_, nullptr, (area.left + area.right - width) / 2,
                 (area.top + area.bottom - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Gives the form the client size it really got and places the status bar, which needs the child
  // windows made above.
  OnSize();
  return true;
}

// Shows the window before it deals with the focus, because FocusRequested ignores a window that is
// not visible. A focus chosen earlier is kept; otherwise the first usable control in tab order
// gets it.
void FormWindow::Show() {
  if (!hwnd_) return;
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
  if (form_.Focused()) {
    FocusRequested(*form_.Focused());
  } else {
    for (Control* control : form_.TabOrder()) {
      if (Form::IsUsable(*control)) {
        form_.SetFocus(*control);
        break;
      }
    }
  }
}

// Returns null for a control of another form, and for one whose window has not been created yet.
HWND FormWindow::HandleOf(const Control& control) const {
  for (const Rendered& rendered : rendered_) {
    if (rendered.control == &control) return rendered.hwnd;
  }
  return nullptr;
}

HWND FormWindow::ParentOf(const Control& control) const {
  return control.container() ? HandleOf(*control.container()) : hwnd_;
}

// Creates the window from the model's present state. What the creation call cannot carry, such as
// rows, ranges, values and images, is applied afterwards.
bool FormWindow::CreateControl(size_t position) {
  Control& control = *form_.controls()[position];
  Rendered& rendered = rendered_[position];
  rendered.control = &control;
  const HWND parent = ParentOf(control);
  // For a child window the menu parameter carries its id, which RenderedOf turns back into the
  // position. The ids have to stay clear of IDOK (1) and IDCANCEL (2), which OnCommand takes for
  // Enter and Escape.
  const HMENU id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + position));
  const std::wstring text = WideFromUtf8(control.Text());
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (control.Visible() ? WS_VISIBLE : 0) |
                (control.Enabled() ? 0 : WS_DISABLED) | (control.TabIndex() >= 0 ? WS_TABSTOP : 0);
  DWORD exStyle = 0;
  const wchar_t* windowClass = L"STATIC";
  switch (control.kind()) {
    // Without SS_NOTIFY a static control lets the mouse through to its parent and reports no
    // clicks, so labels and images would never run their handlers.
    case ControlKind::kLabel: style |= SS_LEFT | SS_NOTIFY; break;
    case ControlKind::kImage: style |= SS_ICON | SS_NOTIFY | SS_CENTERIMAGE; break;
    case ControlKind::kButton:
      windowClass = L"BUTTON";
      // BS_NOTIFY makes a button report BN_SETFOCUS, which keeps the form's focused control up to
      // date.
      style |= BS_NOTIFY | (&control == form_.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      break;
    case ControlKind::kCheckBox:
      windowClass = L"BUTTON";
      style |= BS_AUTOCHECKBOX | BS_NOTIFY;
      break;
    case ControlKind::kTextBox:
    case ControlKind::kPasswordBox:
      windowClass = L"EDIT";
      style |= ES_AUTOHSCROLL | (control.kind() == ControlKind::kPasswordBox ? ES_PASSWORD : 0) |
               (control.ReadOnly() ? ES_READONLY : 0);
      exStyle |= WS_EX_CLIENTEDGE;
      break;
    case ControlKind::kComboBox:
      windowClass = L"COMBOBOX";
      style |= CBS_DROPDOWNLIST | WS_VSCROLL;
      break;
    case ControlKind::kFrame:
    case ControlKind::kPictureBox:
      windowClass = kPanelClass;
      exStyle |= WS_EX_CONTROLPARENT;
      // A frame's group box covers it and paints only its edge and caption:
      // the frame paints its whole background under it.
      if (control.kind() == ControlKind::kPictureBox) style |= WS_CLIPCHILDREN;
      break;
    case ControlKind::kListView:
      windowClass = WC_LISTVIEWW;
      // The list asks for the texts it draws (LVN_GETDISPINFO): rows are
      // added by a count, and only the new rows are drawn.
      style |= LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL | LVS_OWNERDATA;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
    case ControlKind::kStatusBar:
      windowClass = STATUSCLASSNAMEW;
      style |= SBARS_SIZEGRIP | CCS_BOTTOM;
      break;
    case ControlKind::kProgressBar: windowClass = PROGRESS_CLASSW; break;
    case ControlKind::kUpDown:
      windowClass = UPDOWN_CLASSW;
      // With UDS_SETBUDDYINT the control writes its number into its buddy's text, without
      // thousands separators. The buddy itself is linked in ArrangeZOrder.
      style |= UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
      break;
    case ControlKind::kRichText:
      windowClass = RICHEDIT_CLASSW;
      style |= ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
  }
  const Geometry& g = control.geometry();
  int height = PixelsY(g.height);
  if (control.kind() == ControlKind::kComboBox) height += kDroppedListPixels;
  // Other kinds get no window text here: a frame's caption belongs on its group box, and rich text
  // is set by ApplyText.
  const bool hasCaption =
      control.kind() == ControlKind::kLabel || control.kind() == ControlKind::kButton ||
      control.kind() == ControlKind::kCheckBox || control.kind() == ControlKind::kTextBox ||
      control.kind() == ControlKind::kPasswordBox;
  rendered.hwnd = CreateWindowExW(exStyle, windowClass, hasCaption ? text.c_str() : nullptr, style,
                                  PixelsX(g.left), PixelsY(g.top), PixelsX(g.width), height, parent,
                                  id, Instance(), nullptr);
  if (!rendered.hwnd) return false;
  // The position doubles as the subclass id, so ControlProc reaches its control without a search.
  SetWindowSubclass(rendered.hwnd, ControlProc, position, reinterpret_cast<DWORD_PTR>(this));
  SendMessageW(rendered.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(control.font())), FALSE);

  // Filling a control can send the same notifications as a user's action. The flag keeps OnCommand
  // and OnNotify from writing them back to the model and running onChange.
  applying_ = true;
  switch (control.kind()) {
    case ControlKind::kFrame:
      // The group box sits inside the panel and only draws the edge and the caption; the frame's
      // children are placed on the panel, not on the group box.
      rendered.body = CreateWindowExW(
          0, L"BUTTON", text.c_str(), WS_CHILD | WS_VISIBLE | BS_GROUPBOX | WS_CLIPSIBLINGS, 0, 0,
          PixelsX(g.width), PixelsY(g.height), rendered.hwnd, nullptr, Instance(), nullptr);
      SendMessageW(rendered.body, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(control.font())),
                   FALSE);
      break;
    case ControlKind::kListView:
      ListView_SetExtendedListViewStyle(rendered.hwnd, LVS_EX_FULLROWSELECT);
      // Columns come first, then the row count, then the selection, since a row can be selected
      // only once the list counts it.
      ApplyColumns(rendered);
      ApplyRows(rendered);
      Apply(rendered, Change::kValue);
      break;
    case ControlKind::kStatusBar: ApplyPanels(rendered); break;
    case ControlKind::kProgressBar:
    case ControlKind::kUpDown:
      // The range goes first because the position is clamped to it.
      Apply(rendered, Change::kRange);
      Apply(rendered, Change::kValue);
      break;
    case ControlKind::kComboBox: Apply(rendered, Change::kItems); break;
    case ControlKind::kCheckBox: Apply(rendered, Change::kValue); break;
    case ControlKind::kImage: ApplyImage(rendered); break;
    case ControlKind::kRichText: ApplyText(rendered); break;
    default: break;
  }
  if (control.kind() == ControlKind::kTextBox || control.kind() == ControlKind::kPasswordBox) {
    SendMessageW(rendered.hwnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(1, 1));
  }
  applying_ = false;
  ApplyTooltip(rendered);
  return true;
}

// Needs every control's window, so Create calls it after the loop that makes them.
void FormWindow::ArrangeZOrder() {
  // Tab walks the windows in their Z order, so the tab stops go to the
  // bottom of their parent's Z order in tab order; a status bar goes under
  // everything so that a control placed over it shows.
  for (Control* control : form_.TabOrder()) {
    // Each window is sent to the very bottom in turn, so tab order A, B, C ends with A above B
    // above C.
    SetWindowPos(HandleOf(*control), HWND_BOTTOM, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  for (Rendered& rendered : rendered_) {
    // A frame's group box lies under what the frame holds.
    if (rendered.body) {
      SetWindowPos(rendered.body, HWND_BOTTOM, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    if (rendered.control->kind() == ControlKind::kStatusBar) {
      SetWindowPos(rendered.hwnd, HWND_BOTTOM, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // Linked here and not at creation, because the buddy may come later in controls() than the
    // up-down control.
    if (rendered.control->kind() == ControlKind::kUpDown && rendered.control->Buddy()) {
      SendMessageW(rendered.hwnd, UDM_SETBUDDY,
                   reinterpret_cast<WPARAM>(HandleOf(*rendered.control->Buddy())), 0);
    }
  }
}

// Fonts are made once for each face, size and weight and shared by the controls that use them. The
// map owns the handles, so a caller must not delete the one it gets, and a font stays valid as
// long as the map does.
HFONT FormWindow::FontOf(const Font& font) {
  auto key = std::make_tuple(font.face, font.points, font.bold);
  auto found = fonts_.find(key);
  if (found != fonts_.end()) return found->second.get();
  LOGFONTW description{};
  // A negative height asks for the height of the characters and not of the whole line. At 96 dots
  // per inch, 8 points give 8 * 96 / 72 = 10.67, rounded to 11 and passed as -11.
  description.lfHeight = -static_cast<LONG>(std::lround(font.points * dpiY_ / 72.0));
  description.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
  description.lfCharSet = DEFAULT_CHARSET;
  description.lfQuality = DEFAULT_QUALITY;
  const std::wstring face = FaceOf(font.face);
  // Copies at most 31 characters; the description was zeroed, so a longer name is cut and still
  // ends with a terminator.
  wcsncpy(description.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  UniqueHfont made(CreateFontIndirectW(&description));
  HFONT handle = made.get();
  fonts_.emplace(key, std::move(made));
  return handle;
}

// The model holds red in the high byte, while a COLORREF holds it in the low one: 0xFF8000 becomes
// RGB(255, 128, 0), which is 0x0080FF. Call it only for a control whose BackColor is not negative.
COLORREF FormWindow::ColorOf(const Control& control) {
  const int rgb = control.BackColor();
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

HBRUSH FormWindow::BackgroundOf(HWND window) {
  Rendered* rendered = RenderedOf(GetDlgCtrlID(window));
  // A negative colour means the control has none of its own, and null then leaves the painting to
  // Windows. The handle is compared as well as the id, because a window inside a control can carry
  // an id of its own.
  if (!rendered || rendered->hwnd != window || rendered->control->BackColor() < 0) return nullptr;
  const int rgb = rendered->control->BackColor();
  auto found = brushes_.find(rgb);
  // Brushes are kept by colour and owned by the map. Windows does not free a brush returned for
  // painting, so making a new one at each repaint would leak.
  if (found == brushes_.end()) {
    found =
        brushes_.emplace(rgb, UniqueHbrush(CreateSolidBrush(ColorOf(*rendered->control)))).first;
  }
  return found->second.get();
}

// The reverse of the id given in CreateControl: kFirstControlId + 3 leads to rendered_[3]. Ids
// from elsewhere give null, which callers have to test.
FormWindow::Rendered* FormWindow::RenderedOf(int id) {
  const int position = id - kFirstControlId;
  if (position < 0 || position >= static_cast<int>(rendered_.size())) return nullptr;
  return &rendered_[static_cast<size_t>(position)];
}

FormWindow::Rendered* FormWindow::RenderedOf(const Control& control) {
  for (Rendered& rendered : rendered_) {
    if (rendered.control == &control) return &rendered;
  }
  return nullptr;
}

// Runs a handler of the form so that no exception escapes through a window procedure into Windows.
// The error is shown, and the message loop is then asked to end with exit code 1.
template <typename F>
void FormWindow::Guarded(F&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    MessageBoxW(hwnd_, WideFromUtf8(error.what()).c_str(), L"Kitspan", MB_OK | MB_ICONERROR);
    PostQuitMessage(1);
  } catch (...) {
    MessageBoxW(hwnd_, L"Unexpected error", L"Kitspan", MB_OK | MB_ICONERROR);
    PostQuitMessage(1);
  }
}

// --- Model to window ---

void FormWindow::SetHourglass(bool hourglass) { gHourglass = hourglass; }

// Names the changes that a long operation may make many times a second. They are gathered, while
// others are applied at once. A change added here must also be in the list in ApplyGathered, or it
// would be dropped there.
bool FormWindow::IsStreamed(const Control& control, Change change) {
  switch (control.kind()) {
    case ControlKind::kStatusBar: return change == Change::kPanels;
    case ControlKind::kProgressBar: return change == Change::kValue || change == Change::kRange;
    case ControlKind::kListView: return change == Change::kRows;
    default: return false;
  }
}

// Called by the form after its model has changed. A streamed change is marked and applied at once
// if the last round is at least kStreamedChangeMs old; otherwise one posted message sees to it,
// however many changes follow. This bounds the drawing work and still lets the last state reach
// the screen.
void FormWindow::ControlChanged(Control& control, Change change) {
  Rendered* rendered = RenderedOf(control);
  if (!hwnd_ || !rendered || !rendered->hwnd) return;
  if (IsStreamed(control, change)) {
    rendered->gathered |= BitOf(change);
    gatheredAny_ = true;
    if (GetTickCount() - lastApplied_ >= kStreamedChangeMs) {
      ApplyGatheredChanges();
    } else if (!applyPosted_) {
      // If posting fails the flag stays false, so the next change tries again.
      applyPosted_ = PostMessageW(hwnd_, kApplyGatheredMessage, 0, 0) != FALSE;
    }
    return;
  }
  applying_ = true;
  // Changes still waiting for this control go first. A selection, for example, may name a row that
  // was added a moment ago and that the list does not count yet.
  ApplyGathered(*rendered);
  Apply(*rendered, change);
  applying_ = false;
}

void FormWindow::ApplyGathered(Rendered& rendered) {
  // The marks are cleared before the work starts, so each gathered change is applied once.
  const unsigned gathered = std::exchange(rendered.gathered, 0u);
  if (gathered == 0) return;
  // The range before the value, which it may clamp.
  for (Change change : {Change::kRange, Change::kValue, Change::kRows, Change::kPanels}) {
    if (gathered & BitOf(change)) Apply(rendered, change);
  }
}

void FormWindow::ApplyGatheredChanges() {
  // The time is noted even when nothing is waiting, as when the posted message arrives after
  // ControlChanged has already done the work.
  lastApplied_ = GetTickCount();
  if (!std::exchange(gatheredAny_, false) || !hwnd_) return;
  applying_ = true;
  for (Rendered& rendered : rendered_) {
    if (rendered.gathered == 0 || !rendered.hwnd) continue;
    ApplyGathered(rendered);
    // Painted now: the operation that made the changes may hold the thread
    // for a while yet.
    UpdateWindow(rendered.hwnd);
  }
  applying_ = false;
}

// Writes one aspect of the control to its window. It reads the model's state at this moment, so
// ten gathered changes of a value cost one write of the latest. Callers set applying_ around it.
void FormWindow::Apply(Rendered& rendered, Change change) {
  Control& control = *rendered.control;
  const HWND window = rendered.hwnd;
  switch (change) {
    case Change::kText: ApplyText(rendered); break;
    case Change::kGeometry: ApplyGeometry(rendered); break;
    case Change::kEnabled: EnableWindow(window, control.Enabled()); break;
    // SW_SHOWNA shows the control without activating it, so the focus stays where it is.
    case Change::kVisible: ShowWindow(window, control.Visible() ? SW_SHOWNA : SW_HIDE); break;
    case Change::kTooltip: ApplyTooltip(rendered); break;
    case Change::kFont:
      SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(control.font())), TRUE);
      if (control.kind() == ControlKind::kStatusBar) {
        // Measured panel widths hold for the old font only.
        rendered.measured.clear();
        ApplyPanels(rendered);
      }
      break;
    case Change::kValue:
      switch (control.kind()) {
        case ControlKind::kCheckBox:
          SendMessageW(window, BM_SETCHECK, control.Value() == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
          break;
        case ControlKind::kProgressBar: SendMessageW(window, PBM_SETPOS, control.Value(), 0); break;
        case ControlKind::kComboBox: SendMessageW(window, CB_SETCURSEL, control.Value(), 0); break;
        case ControlKind::kUpDown: SendMessageW(window, UDM_SETPOS32, 0, control.Value()); break;
        case ControlKind::kListView:
          // Index -1 addresses every row, so this clears the old selection before the new one is
          // set. A negative value leaves nothing selected.
          ListView_SetItemState(window, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
          if (control.Value() >= 0) {
            ListView_SetItemState(window, control.Value(), LVIS_SELECTED | LVIS_FOCUSED,
                                  LVIS_SELECTED | LVIS_FOCUSED);
            ListView_EnsureVisible(window, control.Value(), FALSE);
          }
          break;
        default: break;
      }
      break;
    case Change::kRange:
      if (control.kind() == ControlKind::kProgressBar) {
        SendMessageW(window, PBM_SETRANGE32, control.RangeMin(), control.RangeMax());
        // Sent again because an earlier position may have been clamped to the old range: 50 sent
        // under a range up to 10 would otherwise stay at 10.
        SendMessageW(window, PBM_SETPOS, control.Value(), 0);
      } else if (control.kind() == ControlKind::kUpDown) {
        SendMessageW(window, UDM_SETRANGE32, control.RangeMin(), control.RangeMax());
      }
      break;
    case Change::kItems:
      SendMessageW(window, CB_RESETCONTENT, 0, 0);
      for (const std::string& item : control.Items()) {
        SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(item).c_str()));
      }
      // Emptying the list dropped the selection, so it is set again; -1 selects nothing.
      SendMessageW(window, CB_SETCURSEL, control.Value(), 0);
      break;
    case Change::kColumns: ApplyColumns(rendered); break;
    case Change::kRows: ApplyRows(rendered); break;
    case Change::kPanels: ApplyPanels(rendered); break;
    case Change::kImage: ApplyImage(rendered); break;
  }
}

void FormWindow::ApplyText(Rendered& rendered) {
  const Control& control = *rendered.control;
  if (control.kind() == ControlKind::kRichText) {
    // The rich-text control takes the UTF-8 text directly, so it needs no conversion; the whole
    // content is replaced.
    SETTEXTEX how{ST_DEFAULT, CP_UTF8};
    SendMessageW(rendered.hwnd, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&how),
                 reinterpret_cast<LPARAM>(control.Text().c_str()));
    return;
  }
  SetWindowTextW(rendered.hwnd, WideFromUtf8(control.Text()).c_str());
  // A frame's visible caption is that of its group box.
  if (rendered.body) SetWindowTextW(rendered.body, WideFromUtf8(control.Text()).c_str());
}

void FormWindow::ApplyGeometry(Rendered& rendered) {
  const Control& control = *rendered.control;
  if (control.kind() == ControlKind::kStatusBar) {
    // A status bar places itself, so only its height is given. Windows adds twice the border to
    // the minimum sent: for 20 pixels and a border of 1, 18 is sent. The WM_SIZE then makes the
    // bar fit its parent's width, on which the panels depend.
    SendMessageW(
        rendered.hwnd, SB_SETMINHEIGHT,
        std::max(0, PixelsY(control.geometry().height) - 2 * GetSystemMetrics(SM_CYBORDER)), 0);
    SendMessageW(rendered.hwnd, WM_SIZE, 0, 0);
    ApplyPanels(rendered);
    return;
  }
  const Geometry& g = control.geometry();
  int height = PixelsY(g.height);
  if (control.kind() == ControlKind::kComboBox) height += kDroppedListPixels;
  MoveWindow(rendered.hwnd, PixelsX(g.left), PixelsY(g.top), PixelsX(g.width), height, TRUE);
  if (rendered.body) MoveWindow(rendered.body, 0, 0, PixelsX(g.width), PixelsY(g.height), TRUE);
}

// Reuses the columns the list has, inserts missing ones and deletes the surplus. With three
// present and two wanted, columns 0 and 1 are overwritten and column 2 is deleted. Deleting from
// the right keeps the remaining indices valid.
void FormWindow::ApplyColumns(Rendered& rendered) {
  const Control& control = *rendered.control;
  HWND list = rendered.hwnd;
  HWND header = ListView_GetHeader(list);
  const int have = header ? Header_GetItemCount(header) : 0;
  const auto& columns = control.Columns();
  for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
    std::wstring text = WideFromUtf8(columns[static_cast<size_t>(column)].header);
    LVCOLUMNW description{};
    description.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    description.pszText = text.data();
    description.cx = PixelsX(columns[static_cast<size_t>(column)].width);
    description.iSubItem = column;
    if (column < have) {
      ListView_SetColumn(list, column, &description);
    } else {
      ListView_InsertColumn(list, column, &description);
    }
  }
  for (int column = have - 1; column >= static_cast<int>(columns.size()); --column) {
    ListView_DeleteColumn(list, column);
  }
}

void FormWindow::ApplyRows(Rendered& rendered) {
  Control& control = *rendered.control;
  HWND list = rendered.hwnd;
  // A negative result means no row has changed. Otherwise, with 10 rows shown, 12 in the model and
  // 8 the first changed, the count is raised to 12, rows 8 and 9 are redrawn, and the list scrolls
  // to row 11 unless it is read from the top.
  const int first = control.TakeFirstChangedRow();
  if (first < 0) return;
  const int total = static_cast<int>(control.Rows().size());
  const int shown = ListView_GetItemCount(list);
  if (total != shown) {
    // Fewer rows: everything is drawn again; more: only the new ones.
    ListView_SetItemCountEx(list, total, total > shown ? LVSICF_NOINVALIDATEALL : 0);
  }
  // Rows that were there already and changed.
  if (first < std::min(total, shown)) ListView_RedrawItems(list, first, std::min(total, shown) - 1);
  // The newest row is kept in view, unless the list is read from the top.
  if (total > shown && !control.ReadFromTop()) ListView_EnsureVisible(list, total - 1, FALSE);
}

// The text of a cell the list is about to draw; rows it still counts but the
// model no longer holds (cleared, not yet applied) read empty.
void FormWindow::CellText(const Control& control, NMLVDISPINFOW& info) {
  // The list may ask for other things than text, and the buffer to fill is its own.
  if (!(info.item.mask & LVIF_TEXT) || !info.item.pszText || info.item.cchTextMax <= 0) return;
  const auto& rows = control.Rows();
  std::wstring text;
  if (info.item.iItem >= 0 && static_cast<size_t>(info.item.iItem) < rows.size()) {
    const auto& cells = rows[static_cast<size_t>(info.item.iItem)];
    if (info.item.iSubItem >= 0 && static_cast<size_t>(info.item.iSubItem) < cells.size()) {
      text = WideFromUtf8(cells[static_cast<size_t>(info.item.iSubItem)]);
    }
  }
  // One place is kept for the terminator, so a buffer of 260 takes 259 characters and longer text
  // is cut. The copy below writes no terminator itself.
  const size_t room = static_cast<size_t>(info.item.cchTextMax) - 1;
  const size_t length = std::min(text.size(), room);
  text.copy(info.item.pszText, length);
  info.item.pszText[length] = L'\0';
}

// Works in three passes: the width each panel wants, the right edges after sharing out the spare
// room, and finally the texts. What was last sent is remembered in rendered, so frequent updates
// cause little traffic and flicker.
void FormWindow::ApplyPanels(Rendered& rendered) {
  const Control& control = *rendered.control;
  HWND bar = rendered.hwnd;
  const auto& panels = control.Panels();
  if (panels.empty()) return;
  RECT client;
  GetClientRect(bar, &client);
  const int gripPixels = GetSystemMetrics(SM_CXVSCROLL);
  // The widths each panel wants, then the spring panels share what is left.
  // A panel as wide as its text is measured again only when its text changed.
  rendered.measured.resize(panels.size(), {std::string(), -1});
  std::vector<int> widths;
  int used = 0;
  int springs = 0;
  HDC dc = nullptr;
  HGDIOBJ oldFont = nullptr;
  for (size_t panel = 0; panel < panels.size(); ++panel) {
    int width = PixelsX(panels[panel].width);
    if (panels[panel].sizing == PanelSizing::kContents) {
      auto& [measuredText, measuredWidth] = rendered.measured[panel];
      // A width of -1 marks a panel that was never measured. The device context is fetched only
      // when some text needs measuring, and once for all panels.
      if (measuredWidth < 0 || measuredText != panels[panel].text) {
        if (!dc) {
          dc = GetDC(bar);
          oldFont = SelectObject(dc, FontOf(control.font()));
        }
        const std::wstring text = WideFromUtf8(panels[panel].text);
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        measuredText = panels[panel].text;
        // The 12 pixels leave some room around the text.
        measuredWidth = static_cast<int>(size.cx) + 12;
      }
      width = std::max(width, measuredWidth);
    }
    if (panels[panel].sizing == PanelSizing::kSpring) ++springs;
    widths.push_back(width);
    used += width;
  }
  if (dc) {
    // The context must get its old font back before it is released.
    SelectObject(dc, oldFont);
    ReleaseDC(bar, dc);
  }
  // Never negative: when the panels already want more than the bar has, the springs get nothing
  // extra.
  const int spare = std::max(0, static_cast<int>(client.right) - gripPixels - used);
  std::vector<int> edges;
  int edge = 0;
  int springIndex = 0;
  for (size_t panel = 0; panel < panels.size(); ++panel) {
    int width = widths[panel];
    if (panels[panel].sizing == PanelSizing::kSpring) {
      // The last spring takes the remainder: 203 spare pixels over two springs give 101 and 102.
      // The division is sound because this panel was itself counted in springs.
      width += spare / springs + (++springIndex == springs ? spare % springs : 0);
    }
    edge += width;
    // Windows wants right edges and not widths, and -1 stretches the last part to the end of the
    // bar: widths 100, 50 and 80 give 100, 150 and -1.
    edges.push_back(panel + 1 == panels.size() ? -1 : edge);
  }
  // Only what changed is sent: new parts take every text again.
  const bool newParts = edges != rendered.edges;
  if (newParts) {
    SendMessageW(bar, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    rendered.edges = edges;
    rendered.texts.assign(panels.size(), std::string());
  }
  for (size_t panel = 0; panel < panels.size(); ++panel) {
    if (!newParts && rendered.texts[panel] == panels[panel].text) continue;
    SendMessageW(bar, SB_SETTEXTW, panel,
                 reinterpret_cast<LPARAM>(WideFromUtf8(panels[panel].text).c_str()));
    rendered.texts[panel] = panels[panel].text;
  }
}

void FormWindow::ApplyTooltip(Rendered& rendered) {
  if (!tooltip_) return;
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = GetParent(rendered.hwnd);
  tool.uId = reinterpret_cast<UINT_PTR>(rendered.hwnd);
  // The old tool is removed first, so a changed text replaces it and an empty text leaves the
  // control without a tip. The window and its parent identify the tool, so both must be filled in
  // before this.
  SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  if (rendered.control->Tooltip().empty()) return;
  std::wstring text = WideFromUtf8(rendered.control->Tooltip());
  tool.lpszText = text.data();
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void FormWindow::ApplyImage(Rendered& rendered) {
  const Control& control = *rendered.control;
  if (control.kind() != ControlKind::kImage) {
    InvalidateRect(rendered.hwnd, nullptr, TRUE);
    return;
  }
  HICON icon = nullptr;
  if (!control.Image().empty()) {
    icon = static_cast<HICON>(LoadImageW(Instance(), WideFromUtf8(control.Image()).c_str(),
                                         IMAGE_ICON, PixelsX(control.geometry().width),
                                         PixelsY(control.geometry().height), 0));
    // The static control does not own the icon, so it is kept for the life of the view. An empty
    // name or a failed load sends null, which clears the picture.
    if (icon) icons_.emplace_back(icon);
  }
  SendMessageW(rendered.hwnd, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

void FormWindow::CaptionChanged() {
  if (hwnd_) SetWindowTextW(hwnd_, WideFromUtf8(form_.Caption()).c_str());
}

void FormWindow::FocusRequested(Control& control) {
  // A hidden window cannot usefully take the focus; Show asks again for the form's focused control
  // once the window is visible.
  if (HWND window = HandleOf(control); window && IsWindowVisible(hwnd_)) SetFocus(window);
}

void FormWindow::Closed() {
  // The owner is enabled before this window goes. While it is disabled, Windows would pass
  // activation to some other window, perhaps one of another program.
  if (owner_) EnableWindow(owner_, TRUE);
  tooltip_ = nullptr;  // owned by the window, destroyed with it
  // Clearing hwnd_ first makes WindowProc treat messages sent during destruction as not ours, so
  // they do not reach Handle.
  if (HWND window = std::exchange(hwnd_, nullptr)) DestroyWindow(window);
}

void FormWindow::FormDestroyed() {
  // From here on the destructor must leave form_ alone, because the reference leads to a form that
  // is gone.
  formAlive_ = false;
  if (HWND window = std::exchange(hwnd_, nullptr)) DestroyWindow(window);
  tooltip_ = nullptr;
}

// --- Window to model ---

LRESULT CALLBACK FormWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The view arrives as the creation parameter. It is stored along with the handle here because
  // further messages come before CreateWindowExW returns.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<FormWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = window;
  }
  auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Covers messages sent before WM_NCCREATE, when there is no view yet, and those sent after
  // Closed has let go of the window.
  if (!self || self->hwnd_ != window) return DefWindowProcW(window, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

// A picture box or frame: passes its children's notifications to the form.
LRESULT CALLBACK FormWindow::PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_VSCROLL:
    case WM_HSCROLL:
      // A control notifies its direct parent, which may be a panel inside a panel; going to the
      // root reaches the form's window in one step.
      if (HWND root = GetAncestor(window, GA_ROOT))
        return SendMessageW(root, message, wParam, lParam);
      break;
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK FormWindow::ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR data) {
  auto* self = reinterpret_cast<FormWindow*>(data);
  if (message == WM_NCDESTROY) {
    // The subclass has to be taken off before the window is gone; the message itself still goes on
    // below.
    RemoveWindowSubclass(window, ControlProc, id);
  } else if (id < self->rendered_.size() &&
             self->MouseMessage(self->rendered_[id].control, message, wParam, lParam)) {
    // The handler may have destroyed the window: the message is not passed on.
    if (!IsWindow(window)) return 0;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

// Serves the controls and, with a null control, the form itself. Returns true only if a handler
// ran, which tells ControlProc to check that the window still exists.
bool FormWindow::MouseMessage(const Control* control, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto& onUp = control ? control->onMouseUp : form_.onMouseUp;
  const auto& onMove = control ? control->onMouseMove : form_.onMouseMove;
  // The coordinates are read as signed, since a captured mouse can be left of or above the window.
  MouseEvent event{0, TwipsX(GET_X_LPARAM(lParam)), TwipsY(GET_Y_LPARAM(lParam))};
  switch (message) {
    case WM_LBUTTONUP: event.buttons = kLeftButton; break;
    case WM_RBUTTONUP: event.buttons = kRightButton; break;
    case WM_MBUTTONUP: event.buttons = kMiddleButton; break;
    case WM_MOUSEMOVE:
      if (!onMove) return false;
      event.buttons = ButtonsHeld(wParam);
      Guarded([&] { onMove(event); });
      return true;
    default: return false;
  }
  // A list view reports its right-click as NM_RCLICK.
  if (control && control->kind() == ControlKind::kListView) return false;
  if (!onUp) return false;
  Guarded([&] { onUp(event); });
  return true;
}

LRESULT FormWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: OnCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_NOTIFY: return OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_VSCROLL:
    case WM_HSCROLL:
      // An up-down control moved.
      if (lParam) OnCommand(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)), 0);
      return 0;
    // Dialog keyboard handling asks this to learn which button Enter presses. Zero says there is
    // none, and Enter then arrives as IDOK.
    case DM_GETDEFID:
      if (form_.defaultButton) {
        if (Rendered* rendered = RenderedOf(*form_.defaultButton)) {
          return MAKELRESULT(GetDlgCtrlID(rendered->hwnd), DC_HASDEFID);
        }
      }
      return 0;
    case WM_SIZE:
      // A minimised window has an empty client area, which must not become the form's size.
      if (wParam != SIZE_MINIMIZED) OnSize();
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      if (HBRUSH brush = BackgroundOf(reinterpret_cast<HWND>(lParam))) {
        // The brush fills the control, while this colours the ground behind its characters; both
        // are needed for an even surface. RenderedOf cannot be null here, as BackgroundOf has just
        // found the same control.
        SetBkColor(reinterpret_cast<HDC>(wParam),
                   ColorOf(*RenderedOf(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)))->control));
        return reinterpret_cast<LRESULT>(brush);
      }
      break;
    case kApplyGatheredMessage:
      // Cleared before the work, so that a change made from now on can post a new message.
      applyPosted_ = false;
      ApplyGatheredChanges();
      return 0;
    case WM_SETCURSOR:
      // Asked first for every control of the window (DefWindowProc asks the
      // parent), so the hourglass shows over all of them.
      if (gHourglass) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        // TRUE stops the search for a pointer, so the control under the mouse does not set its
        // own.
        return TRUE;
      }
      break;
    // The default handling would destroy the window at once. The form decides instead, and an
    // accepted close comes back through Closed.
    case WM_CLOSE: Guarded([&] { form_.RequestClose(); }); return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_MOUSEMOVE: MouseMessage(nullptr, message, wParam, lParam); return 0;
    case WM_ACTIVATE:
      // The focus goes back where it was when the window is activated again.
      if (LOWORD(wParam) != WA_INACTIVE && form_.Focused()) {
        if (HWND focus = HandleOf(*form_.Focused()); focus && IsWindowEnabled(focus)) {
          SetFocus(focus);
          // The default handling is skipped because it would move the focus to the form's window
          // itself.
          return 0;
        }
      }
      break;
    // The window can also be destroyed from outside, for instance with its owner; forgetting the
    // handle keeps later calls from using it.
    case WM_DESTROY: hwnd_ = nullptr; return 0;
    default: break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void FormWindow::OnSize() {
  if (!hwnd_) return;
  RECT client;
  GetClientRect(hwnd_, &client);
  for (Rendered& rendered : rendered_) {
    if (rendered.control && rendered.control->kind() == ControlKind::kStatusBar) {
      ApplyGeometry(rendered);
    }
  }
  // Told last, when the status bar is in place. The client rectangle starts at zero, so right and
  // bottom are its width and height.
  Guarded([&] { form_.SetClientSizeFromView(TwipsX(client.right), TwipsY(client.bottom)); });
}

// Handles commands from controls and, through the two reserved ids, the Enter and Escape keys. For
// a control the model is updated before the handler runs, so the handler reads the new value.
void FormWindow::OnCommand(int id, int code) {
  if (id == IDOK) {
    Guarded([&] { form_.PressEnter(); });
    return;
  }
  if (id == IDCANCEL) {
    Guarded([&] { form_.PressEscape(); });
    return;
  }
  Rendered* rendered = RenderedOf(id);
  // Enter and Escape are dealt with above, so only the controls' own notifications are dropped
  // while the program writes to the windows.
  if (!rendered || applying_) return;
  Control& control = *rendered->control;
  switch (control.kind()) {
    case ControlKind::kButton:
      if (code == BN_CLICKED) Guarded([&] { control.Click(); });
      if (code == BN_SETFOCUS) form_.SetFocusFromView(&control);
      break;
    case ControlKind::kCheckBox:
      if (code == BN_CLICKED) {
        // The check box has already switched itself, so its state is read and not reversed here.
        control.SetValueFromView(
            SendMessageW(rendered->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
        if (control.onClick) Guarded([&] { control.onClick(); });
      }
      if (code == BN_SETFOCUS) form_.SetFocusFromView(&control);
      break;
    case ControlKind::kLabel:
    case ControlKind::kImage:
      if (code == STN_CLICKED && control.onClick) Guarded([&] { control.onClick(); });
      break;
    case ControlKind::kTextBox:
    case ControlKind::kPasswordBox:
      if (code == EN_CHANGE) {
        control.SetTextFromView(Utf8FromWide(TextOf(rendered->hwnd)));
        if (control.onChange) Guarded([&] { control.onChange(); });
      }
      if (code == EN_SETFOCUS) form_.SetFocusFromView(&control);
      break;
    case ControlKind::kComboBox:
      if (code == CBN_SELCHANGE) {
        control.SetValueFromView(
            static_cast<int>(SendMessageW(rendered->hwnd, CB_GETCURSEL, 0, 0)));
        if (control.onChange) Guarded([&] { control.onChange(); });
      }
      if (code == CBN_SETFOCUS) form_.SetFocusFromView(&control);
      break;
    case ControlKind::kUpDown:
      // The code is not looked at: scroll messages are passed on with 0, and the position is read
      // from the control.
      control.SetValueFromView(static_cast<int>(SendMessageW(rendered->hwnd, UDM_GETPOS32, 0, 0)));
      if (control.onChange) Guarded([&] { control.onChange(); });
      break;
    default: break;
  }
}

LRESULT FormWindow::OnNotify(const NMHDR& header) {
  Rendered* rendered = RenderedOf(static_cast<int>(header.idFrom));
  // Windows inside or beside a control, such as a list's header or the tooltip, send notifications
  // with ids of their own; comparing the handle keeps them out.
  if (!rendered || rendered->hwnd != header.hwndFrom) return 0;
  Control& control = *rendered->control;
  switch (header.code) {
    case NM_RCLICK:
      // Other controls' right-clicks arrive as WM_RBUTTONUP.
      if (control.kind() == ControlKind::kListView && control.onMouseUp) {
        POINT at;
        GetCursorPos(&at);
        ScreenToClient(rendered->hwnd, &at);
        Guarded([&] { control.onMouseUp(MouseEvent{kRightButton, TwipsX(at.x), TwipsY(at.y)}); });
      }
      return 0;
    case NM_DBLCLK:
      // In a list onClick means a double click; a single click only moves the selection and is
      // reported through onChange.
      if (control.kind() == ControlKind::kListView && control.onClick) {
        Guarded([&] { control.onClick(); });
      }
      return 0;
    case LVN_COLUMNCLICK:
      if (control.kind() == ControlKind::kListView && control.onColumnClick) {
        const int column = reinterpret_cast<const NMLISTVIEW&>(header).iSubItem;
        Guarded([&] { control.onColumnClick(column); });
      }
      return 0;
    case NM_SETFOCUS: form_.SetFocusFromView(&control); return 0;
    case LVN_GETDISPINFOW:
      if (control.kind() == ControlKind::kListView) {
        // The list expects its answer in the structure it sent, so the const added by the
        // parameter has to be removed.
        CellText(control, *reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header)));
      }
      return 0;
    case LVN_ITEMCHANGED: {
      const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
      // This also arrives when only the focus moves. The exclusive or keeps what differs: old
      // state 3 (focused and selected) and new state 1 (focused) give 2, the selected bit.
      if (applying_ || control.kind() != ControlKind::kListView ||
          !((change.uOldState ^ change.uNewState) & LVIS_SELECTED)) {
        return 0;
      }
      const int selected = ListView_GetNextItem(rendered->hwnd, -1, LVNI_SELECTED);
      // Moving the selection can send several notifications. The list is asked for its present
      // selection, -1 for none, and onChange runs only if that differs from the model.
      if (selected == control.Value()) return 0;
      control.SetValueFromView(selected);
      if (control.onChange) Guarded([&] { control.onChange(); });
      return 0;
    }
    default: return 0;
  }
}

}  // namespace kitspan
