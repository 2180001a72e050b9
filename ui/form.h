// The form model: a window of the program as plain data with handlers.
//
// A window (frmMain, frmOptions, frmLogin, ...) is a Form that holds its
// controls as data: kind, name and index, caption or text, geometry in twips,
// tooltip, enabled, visible, font, tab order, the default and cancel buttons,
// list columns and rows, status bar panels, progress range and value, an
// up-down control's buddy text box, images, and pop-up menus. The window's
// logic lives in handlers on the controls and the form; it never sees a
// platform handle, so tests drive it natively (with ScriptedUiServices) and
// ui/win32/ renders it with real controls.
//
// Keeping both sides in step:
// - Whatever the program changes through a setter is passed to the attached
//   FormView (the renderer) at once, so a long operation's progress shows
//   even before pending events are processed.
// - What the user changes (typing, ticking, choosing, resizing) the renderer
//   writes back through the *FromView setters, which do not echo to the view,
//   and then calls the matching handler.
//
// Geometry is in twips (1/1440 inch), relative to the client area of the
// control's container: the form, or a picture box or frame that holds it. A
// status bar is docked along the form's bottom edge; its geometry's height is
// its height and the renderer keeps it docked.
//
// Handlers run on the user-interface thread only. A handler may change any
// control, close the form or show other forms modally; a handler that throws
// ends the program with the error's message (the renderer catches it at the
// window procedure).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kitspan {

enum class ControlKind {
  kLabel,        // a caption; Text() is the caption
  kButton,       // a push button; the form's default or cancel button when named so
  kTextBox,      // one-line text box; Text() is what it holds
  kPasswordBox,  // one-line text box that shows "*" for each character
  kCheckBox,     // Value() 0 unticked, 1 ticked; tick square only when the caption is empty
  kComboBox,     // drop-down list: Items(), Value() the chosen item's index or -1
  kFrame,        // group box with a caption, also a container
  kPictureBox,   // container for other controls, with a background of its own
  kImage,        // a picture from the program's resources, Image() names it
  kListView,     // list view in report (details) view: Columns() and Rows()
  kStatusBar,    // status bar docked at the bottom: Panels(), bold when Font().bold
  kProgressBar,  // RangeMin() to RangeMax(), Value()
  kUpDown,       // up-down arrows bound to Buddy(), a text box holding the number
  kRichText,     // rich-text box, read-only; Text() is RTF ("{\rtf...") or plain text
};

// Twips.
struct Geometry {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

struct Font {
  std::string face = "MS Sans Serif";
  double points = 8.25;
  bool bold = false;
  friend bool operator==(const Font&, const Font&) = default;
};

struct ListColumn {
  std::string header;
  int width = 0;  // twips
  friend bool operator==(const ListColumn&, const ListColumn&) = default;
};

enum class PanelSizing {
  kFixed,     // always `width`
  kSpring,    // takes the width left over by the others, at least `width`
  kContents,  // as wide as its text, at least `width`
};

struct StatusPanel {
  int width = 0;  // twips
  PanelSizing sizing = PanelSizing::kFixed;
  std::string text;
  friend bool operator==(const StatusPanel&, const StatusPanel&) = default;
};

// Mouse buttons, combined as a bit set.
inline constexpr unsigned kLeftButton = 1;
inline constexpr unsigned kRightButton = 2;
inline constexpr unsigned kMiddleButton = 4;

struct MouseEvent {
  // Up: the button let go. Move: the buttons held down.
  unsigned buttons = 0;
  int x = 0;  // twips, within the control
  int y = 0;
};

// What changed on a control, for the renderer.
enum class Change {
  kText,
  kGeometry,
  kEnabled,
  kVisible,
  kTooltip,
  kFont,
  kValue,
  kRange,
  kItems,
  kColumns,
  kRows,    // rows added, cleared or a cell changed (RowsChanged says which)
  kPanels,  // panel texts or widths
  kImage,
};

class Form;

class Control {
 public:
  Control(Form& form, ControlKind kind, std::string name, int index, Control* container);
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  ControlKind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  int index() const { return index_; }  // -1 when the control is not one of an array
  Form& form() const { return form_; }
  Control* container() const { return container_; }  // null: the form itself

  const std::string& Text() const { return text_; }
  void SetText(const std::string& text);

  const Geometry& geometry() const { return geometry_; }
  void SetGeometry(const Geometry& geometry);
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);

  const std::string& Tooltip() const { return tooltip_; }
  void SetTooltip(const std::string& tooltip);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);

  const Font& font() const { return font_; }
  void SetFont(const Font& font);

  // Place in the tab order, from 0; -1 when the control takes no focus by Tab.
  int TabIndex() const { return tabIndex_; }
  void SetTabIndex(int tabIndex) { tabIndex_ = tabIndex; }

  // Check box tick (0, 1), combo box choice (-1 none), progress bar and
  // up-down position, a list view's selected row (-1 none; onChange runs
  // when the user selects another).
  int Value() const { return value_; }
  void SetValue(int value);
  int RangeMin() const { return rangeMin_; }
  int RangeMax() const { return rangeMax_; }
  void SetRange(int minimum, int maximum);

  // Set before the form is shown: a text box the user cannot change, and a
  // background colour other than the system's (0xRRGGBB; -1 the system's).
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  // A list view whose rows are a report read from the top, not a log: rows
  // added leave it scrolled where it is, rather than bring the newest into
  // view.
  bool ReadFromTop() const { return readFromTop_; }
  void SetReadFromTop(bool fromTop) { readFromTop_ = fromTop; }
  int BackColor() const { return backColor_; }
  void SetBackColor(int rgb) { backColor_ = rgb; }

  const std::vector<std::string>& Items() const { return items_; }
  void SetItems(std::vector<std::string> items);

  const std::vector<ListColumn>& Columns() const { return columns_; }
  void SetColumns(std::vector<ListColumn> columns);
  void SetColumnWidth(size_t column, int width);
  const std::vector<std::vector<std::string>>& Rows() const { return rows_; }
  // Adds a row and returns its index; cells beyond the columns are dropped.
  int AddRow(std::vector<std::string> cells);
  void SetCell(size_t row, size_t column, const std::string& text);
  void ClearRows();
  // Rows and cells changed since the renderer last looked: the first row
  // changed (rows from there to the end are to be drawn again), or -1.
  int TakeFirstChangedRow();

  const std::vector<StatusPanel>& Panels() const { return panels_; }
  void SetPanels(std::vector<StatusPanel> panels);
  // REQUIRES: panel < Panels().size()
  void SetPanelText(size_t panel, const std::string& text);

  // The text box an up-down control is bound to.
  Control* Buddy() const { return buddy_; }
  void SetBuddy(Control* buddy) { buddy_ = buddy; }

  // Resource name of a picture (kImage) or a picture box's background.
  const std::string& Image() const { return image_; }
  void SetImage(const std::string& image);

  // The user changed the control; the view is not told again.
  void SetTextFromView(const std::string& text) { text_ = text; }
  void SetValueFromView(int value) { value_ = value; }

  // Handlers. onClick: a button pressed (also by Enter, Esc or its access
  // key), a check box ticked or unticked, an image or label clicked, a list
  // entry double-clicked. onChange: text typed, a combo box choice, an
  // up-down step. Mouse events carry the buttons as described at MouseEvent.
  std::function<void()> onClick;
  std::function<void()> onChange;
  std::function<void(const MouseEvent&)> onMouseUp;
  std::function<void(const MouseEvent&)> onMouseMove;
  // A list view's column heading clicked: the column, from 0.
  std::function<void(int column)> onColumnClick;

  // Presses the control as the user would: nothing when it or a container
  // is disabled or hidden; a check box toggles first. True when pressed.
  bool Click();

 private:
  void Changed(Change change);

  Form& form_;
  ControlKind kind_;
  std::string name_;
  int index_;
  Control* container_;
  std::string text_;
  Geometry geometry_;
  std::string tooltip_;
  bool enabled_ = true;
  bool visible_ = true;
  Font font_;
  int tabIndex_ = -1;
  int value_ = 0;
  int rangeMin_ = 0;
  int rangeMax_ = 100;
  std::vector<std::string> items_;
  std::vector<ListColumn> columns_;
  std::vector<std::vector<std::string>> rows_;
  int firstChangedRow_ = -1;
  std::vector<StatusPanel> panels_;
  Control* buddy_ = nullptr;
  std::string image_;
  bool readOnly_ = false;
  bool readFromTop_ = false;
  int backColor_ = -1;
};

// One entry of a pop-up menu.
struct MenuItem {
  std::string name;     // "mnuRefresh"
  std::string caption;  // "&Refresh": "&" marks the access key
  bool enabled = true;
  bool visible = true;
  std::function<void()> onClick;
};

struct Menu {
  std::string name;  // "mnuMenu"
  std::string caption;
  std::vector<MenuItem> items;
};

// What the renderer of a form implements.
class FormView {
 public:
  virtual ~FormView() = default;
  virtual void ControlChanged(Control& control, Change change) = 0;
  virtual void CaptionChanged() = 0;
  virtual void FocusRequested(Control& control) = 0;
  virtual void Closed() = 0;
  // The form is being destroyed: the view must not touch it again.
  virtual void FormDestroyed() = 0;
};

class Form {
 public:
  // `clientWidth` and `clientHeight` are the client area's size in twips
  // when the form opens.
  Form(std::string name, int clientWidth, int clientHeight);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string& name() const { return name_; }

  // Title bar text.
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);

  // The window's icon, a resource name; empty for the program's own.
  std::string icon;
  // A normal top-level window with a sizing border and a taskbar entry;
  // otherwise a fixed dialog frame.
  bool resizable = false;
  bool showInTaskbar = true;
  // Centred on the screen when it opens; otherwise where Windows puts it.
  bool centred = false;
  // With centred: over the owner's window rather than the screen, when it
  // has an owner.
  bool centredOnOwner = false;

  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }
  // The renderer reports the client area's new size (twips) and onResize runs.
  void SetClientSizeFromView(int width, int height);

  // Adds a control; `container` is a picture box or frame of this form, or
  // null for the form. Names with an index form a control array.
  Control& Add(ControlKind kind, const std::string& name, const Geometry& geometry,
               Control* container = nullptr, int index = -1);
  // The control so named; null when there is none.
  Control* Find(const std::string& name, int index = -1) const;
  // Every control, in the order they were added (containers before what
  // they hold).
  const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
  // The controls with a tab index, in tab order.
  std::vector<Control*> TabOrder() const;

  Control* defaultButton = nullptr;  // Enter presses it
  Control* cancelButton = nullptr;   // Esc presses it

  // Pop-up menus, shown by UiServices::PopupMenu.
  std::vector<Menu> menus;
  Menu* FindMenu(const std::string& name);

  // The control that has the focus, as far as the form knows.
  Control* Focused() const { return focused_; }
  // Gives the control the focus (the renderer moves it there).
  void SetFocus(Control& control);
  void SetFocusFromView(Control* control) { focused_ = control; }

  // True while the control and every container of it are visible and enabled.
  static bool IsUsable(const Control& control);

  // The keys, as the renderer passes them on: Enter presses the default
  // button, Esc the cancel button, when usable. True when pressed.
  bool PressEnter();
  bool PressEscape();

  // The close box: onCloseRequest decides (true: close); with no handler
  // the form closes.
  void RequestClose();
  // Closes the form: onUnload runs once, the view is told.
  void Close();
  bool closed() const { return closed_; }

  std::function<void()> onResize;
  // Mouse events over the form's own background.
  std::function<void(const MouseEvent&)> onMouseUp;
  std::function<void(const MouseEvent&)> onMouseMove;
  std::function<bool()> onCloseRequest;
  std::function<void()> onUnload;

  void AttachView(FormView* view) { view_ = view; }
  FormView* view() const { return view_; }
  void Notify(Control& control, Change change);

 private:
  std::string name_;
  std::string caption_;
  int clientWidth_;
  int clientHeight_;
  std::vector<std::unique_ptr<Control>> controls_;
  Control* focused_ = nullptr;
  FormView* view_ = nullptr;
  bool closed_ = false;
};

// The caption without its access-key marks: "&Refresh" reads "Refresh",
// "&&" reads "&".
std::string WithoutAccessKeys(const std::string& caption);

}  // namespace kitspan
