// FormWindow: a Form (ui/form.h) rendered with real Win32 controls (windows
// build only).
//
// Each control kind becomes its Win32 control: STATIC labels and images,
// BUTTON push buttons, check boxes and group boxes, EDIT text and password
// boxes, COMBOBOX drop-down lists, the common controls list view (report
// view), status bar, progress bar and up-down control, a RichEdit 2.0 box,
// and a window class of its own for picture boxes and as the body of frames,
// so that they hold other controls. Every control with a tooltip gets one.
//
// Geometry: twips become pixels by the screen's real DPI (15 twips a pixel
// at 96 DPI); the window is sized so that its client area is the form's. The
// face "MS Sans Serif" is drawn as "MS Shell Dlg", the face Windows itself
// substitutes for dialogs. A status bar stays docked along the bottom and
// lies under any control placed over it.
//
// Placement: every window opens inside the work area of its screen (a
// centred form centred on its owner or the screen, then moved in), so that
// its title bar can be seen and dragged.
//
// Keyboard: the message loop (Win32UiServices) passes every message through
// IsDialogMessage, so Tab walks the tab order, Enter presses the default
// button, Esc the cancel button and Alt with an access key presses its
// button.
//
// The window only forwards: a Win32 notification becomes a *FromView update
// of the model and a call of the control's handler; a change of the model
// (FormView) is applied to the Win32 control. An exception from a handler
// never crosses the window procedure: it is shown and ends the program.
//
// Changes that come in streams while a long operation holds the thread (a
// status bar's texts, a progress bar's value, a list's rows) are gathered
// and applied at most every kStreamedChangeMs, each time painted at once, so
// that a run shows its progress at a pace a person can read without paying
// for every step: a change that comes later than that is applied at once,
// an earlier one when the time is up (a timer, at the first pending events
// after it), however often the operation lets pending events run; so the
// last state shows at most kStreamedChangeMs after the stream stops. Any
// other change of such a control first applies what was gathered for it.
// Nothing is drawn where nothing visible changed: a progress bar's value is
// sent when the bar it draws changes (a reader of the control may see a
// value up to a pixel's worth behind), a status panel when its text changed.
// Where drawing is slow (Wine's themed controls draw a list's scroll bar in
// tens of milliseconds) the changes wait longer between their applications,
// so that drawing takes at most a tenth of the operation's time.
//
// The hourglass (SetHourglass) shows over every form window and its
// controls while it is set.
#pragma once

#include <windows.h>
// After windows.h:
#include <commctrl.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "lib/win32_handles.h"
#include "ui/form.h"

namespace kitspan {

// How often streamed changes are applied, at most.
inline constexpr DWORD kStreamedChangeMs = 40;
// After gathered changes took T to apply and paint, the next ones wait
// kQuietShare times T at least (and kStreamedChangeMs, and never more than
// kLongestStreamedGapMs): drawing takes at most a tenth of the time.
inline constexpr long long kQuietShare = 9;
inline constexpr DWORD kLongestStreamedGapMs = 500;

class FormWindow : public FormView {
 public:
  // `owner` may be null. The form must outlive the window.
  FormWindow(Form& form, HWND owner);
  ~FormWindow() override;
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  // Creates the window and its controls, hidden, and runs the form's resize
  // handler once. False when Windows refused.
  bool Create();
  void Show();

  HWND hwnd() const { return hwnd_; }
  // The Win32 control of a control of the form; null before Create.
  HWND HandleOf(const Control& control) const;
  Form& form() const { return form_; }
  // The tooltip window of the form's controls.
  HWND tooltipWindow() const { return tooltip_; }

  // Pixels of twips, and twips of pixels, at the screen's DPI.
  int PixelsX(int twips) const { return MulDiv(twips, dpiX_, 1440); }
  int PixelsY(int twips) const { return MulDiv(twips, dpiY_, 1440); }
  int TwipsX(int pixels) const { return MulDiv(pixels, 1440, dpiX_); }
  int TwipsY(int pixels) const { return MulDiv(pixels, 1440, dpiY_); }

  // The form window that `window` belongs to, or null.
  static FormWindow* Of(HWND window);

  // The hourglass mouse pointer over every form window while true.
  static void SetHourglass(bool hourglass);

  // Applies the gathered changes now and paints the controls they touched.
  void ApplyGatheredChanges();
  // Streamed changes are gathered, waiting for their time to be applied.
  bool HasGatheredChanges() const { return gatheredAny_; }

  // FormView
  void ControlChanged(Control& control, Change change) override;
  void CaptionChanged() override;
  void FocusRequested(Control& control) override;
  void Closed() override;
  void FormDestroyed() override;

 private:
  struct Rendered {
    Control* control = nullptr;
    HWND hwnd = nullptr;
    HWND body = nullptr;  // a frame's group box drawn behind its children
    unsigned gathered = 0;  // bits of Change: applied later (see above)
    // What a status bar shows, so that only what changed is sent to it.
    std::vector<int> edges;
    std::vector<std::string> texts;
    std::vector<std::pair<std::string, int>> measured;  // a panel's text and its width
    int filledPixels = -1;  // what a progress bar draws filled
  };

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR data);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  bool CreateControl(size_t position);
  // Centres a centred form (on its owner or the screen), then moves the
  // window into the work area of its screen.
  void PlaceInWorkArea();
  void OnCommand(int id, int code);
  LRESULT OnNotify(const NMHDR& header);
  void OnSize();
  bool MouseMessage(const Control* control, UINT message, WPARAM wParam, LPARAM lParam);
  Rendered* RenderedOf(int id);
  Rendered* RenderedOf(const Control& control);
  void Apply(Rendered& rendered, Change change);
  void ApplyGeometry(Rendered& rendered);
  void ApplyText(Rendered& rendered);
  void ApplyProgress(Rendered& rendered, bool always);
  void ApplyRows(Rendered& rendered);
  void ApplyColumns(Rendered& rendered);
  static void CellText(const Control& control, NMLVDISPINFOW& info);
  void ApplyPanels(Rendered& rendered);
  void ApplyTooltip(Rendered& rendered);
  void ApplyImage(Rendered& rendered);
  void ArrangeZOrder();
  static bool IsStreamed(const Control& control, Change change);
  void ApplyGathered(Rendered& rendered);
  HFONT FontOf(const Font& font);
  // The brush of a control with a background colour of its own, or null.
  HBRUSH BackgroundOf(HWND window);
  static COLORREF ColorOf(const Control& control);
  HWND ParentOf(const Control& control) const;
  // Runs a handler; an exception is shown and ends the program.
  template <typename F>
  void Guarded(F&& handler);

  Form& form_;
  HWND owner_;
  HWND hwnd_ = nullptr;
  HWND tooltip_ = nullptr;
  int dpiX_ = 96;
  int dpiY_ = 96;
  bool applying_ = false;  // the window is being changed from the model
  bool formAlive_ = true;
  bool gatheredAny_ = false;
  bool timerSet_ = false;     // the timer of gathered changes is running
  DWORD gap_ = kStreamedChangeMs;  // the least time before gathered changes are applied again
  DWORD lastApplied_ = 0;     // GetTickCount of the last ApplyGatheredChanges
  std::vector<Rendered> rendered_;
  std::map<std::tuple<std::string, double, bool>, UniqueHfont> fonts_;
  std::vector<UniqueHicon> icons_;
  std::map<int, UniqueHbrush> brushes_;
};

// Control ids: the position of the control in Form::controls() plus this.
inline constexpr int kFirstControlId = 100;


}  // namespace kitspan
