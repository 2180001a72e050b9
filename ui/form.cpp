/*
 * Holds the state of a window and its controls and reports changes to an attached view. Most
 * control setters store the value first and then go through Changed and Form::Notify, so the view
 * reads the new state when it is called; without a view the model works alone. Key presses and
 * clicks end in Control::Click, and closing ends in Form::Close.
 */
#include "ui/form.h"

#include <algorithm>
#include <utility>

namespace kitspan {

Control::Control(Form& form, ControlKind kind, std::string name, int index, Control* container)
    : form_(form), kind_(kind), name_(std::move(name)), index_(index), container_(container) {
  // For a list view the value is the selected row, so 0 would mean the first row is selected.
  if (kind_ == ControlKind::kListView) value_ = -1;
}

void Control::Changed(Change change) { form_.Notify(*this, change); }

void Control::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  Changed(Change::kText);
}

void Control::SetGeometry(const Geometry& geometry) {
  if (geometry == geometry_) return;
  geometry_ = geometry;
  Changed(Change::kGeometry);
}

void Control::SetLeft(int left) {
  SetGeometry({left, geometry_.top, geometry_.width, geometry_.height});
}
void Control::SetTop(int top) {
  SetGeometry({geometry_.left, top, geometry_.width, geometry_.height});
}
void Control::SetWidth(int width) {
  SetGeometry({geometry_.left, geometry_.top, width, geometry_.height});
}
void Control::SetHeight(int height) {
  SetGeometry({geometry_.left, geometry_.top, geometry_.width, height});
}

void Control::SetTooltip(const std::string& tooltip) {
  if (tooltip == tooltip_) return;
  tooltip_ = tooltip;
  Changed(Change::kTooltip);
}

void Control::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Changed(Change::kEnabled);
}

void Control::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  Changed(Change::kVisible);
}

void Control::SetFont(const Font& font) {
  font_ = font;
  Changed(Change::kFont);
}

void Control::SetValue(int value) {
  if (kind_ == ControlKind::kProgressBar || kind_ == ControlKind::kUpDown) {
    // Clamping comes before the comparison: with range 0 to 10 and value 10, setting 25 changes
    // nothing and tells the view nothing.
    value = std::clamp(value, rangeMin_, std::max(rangeMin_, rangeMax_));
  }
  if (value == value_) return;
  value_ = value;
  Changed(Change::kValue);
}

void Control::SetRange(int minimum, int maximum) {
  rangeMin_ = minimum;
  // A maximum below the minimum collapses the range: 5 and 2 give 5 to 5. The value may move too,
  // but only kRange is reported, so a view must reread both.
  rangeMax_ = std::max(minimum, maximum);
  value_ = std::clamp(value_, rangeMin_, rangeMax_);
  Changed(Change::kRange);
}

void Control::SetItems(std::vector<std::string> items) {
  items_ = std::move(items);
  // The choice is kept by position, not by text; it is dropped only when its index lies past the
  // new end.
  if (value_ >= static_cast<int>(items_.size())) value_ = -1;
  Changed(Change::kItems);
}

void Control::SetColumns(std::vector<ListColumn> columns) {
  columns_ = std::move(columns);
  Changed(Change::kColumns);
}

void Control::SetColumnWidth(size_t column, int width) {
  if (column >= columns_.size() || columns_[column].width == width) return;
  columns_[column].width = width;
  Changed(Change::kColumns);
}

int Control::AddRow(std::vector<std::string> cells) {
  // Pads short rows and cuts long ones to the column count, with at least one cell even before
  // columns are set.
  cells.resize(std::max<size_t>(columns_.size(), 1));
  rows_.push_back(std::move(cells));
  const int row = static_cast<int>(rows_.size()) - 1;
  // Keeps the lowest row touched since the last TakeFirstChangedRow: changes to rows 5 and then 2
  // leave 2.
  if (firstChangedRow_ < 0 || row < firstChangedRow_) firstChangedRow_ = row;
  Changed(Change::kRows);
  return row;
}

void Control::SetCell(size_t row, size_t column, const std::string& text) {
  if (row >= rows_.size() || column >= rows_[row].size()) return;
  rows_[row][column] = text;
  const int changed = static_cast<int>(row);
  if (firstChangedRow_ < 0 || changed < firstChangedRow_) firstChangedRow_ = changed;
  Changed(Change::kRows);
}

void Control::ClearRows() {
  rows_.clear();
  if (kind_ == ControlKind::kListView) value_ = -1;
  // Row 0 counts as changed although no rows remain, so the view redraws from the top.
  firstChangedRow_ = 0;
  Changed(Change::kRows);
}

// Reading resets the mark, so a second reader would get -1.
int Control::TakeFirstChangedRow() { return std::exchange(firstChangedRow_, -1); }

void Control::SetPanels(std::vector<StatusPanel> panels) {
  panels_ = std::move(panels);
  Changed(Change::kPanels);
}

void Control::SetPanelText(size_t panel, const std::string& text) {
  // at() throws on a bad index, which covers the unchecked access below.
  if (panels_.at(panel).text == text) return;
  panels_[panel].text = text;
  Changed(Change::kPanels);
}

void Control::SetImage(const std::string& image) {
  if (image == image_) return;
  image_ = image;
  Changed(Change::kImage);
}

bool Control::Click() {
  if (!Form::IsUsable(*this)) return false;
  if (kind_ == ControlKind::kCheckBox) {
    // Toggled and reported before onClick, so the handler reads the new state.
    value_ = value_ == 1 ? 0 : 1;
    Changed(Change::kValue);
  }
  if (onClick) onClick();
  return true;
}

Form::Form(std::string name, int clientWidth, int clientHeight)
    : name_(std::move(name)), clientWidth_(clientWidth), clientHeight_(clientHeight) {}

Form::~Form() {
  // Runs before the members are destroyed, so the controls still exist during this call.
  if (view_) view_->FormDestroyed();
}

void Form::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  if (view_) view_->CaptionChanged();
}

void Form::SetClientSizeFromView(int width, int height) {
  clientWidth_ = width;
  clientHeight_ = height;
  if (onResize) onResize();
}

Control& Form::Add(ControlKind kind, const std::string& name, const Geometry& geometry,
                   Control* container, int index) {
  // Each control is allocated separately, so references and container pointers stay valid as the
  // vector grows.
  controls_.push_back(std::make_unique<Control>(*this, kind, name, index, container));
  Control& control = *controls_.back();
  control.SetGeometry(geometry);
  return control;
}

Control* Form::Find(const std::string& name, int index) const {
  for (const auto& control : controls_) {
    if (control->name() == name && control->index() == index) return control.get();
  }
  return nullptr;
}

std::vector<Control*> Form::TabOrder() const {
  std::vector<Control*> order;
  for (const auto& control : controls_) {
    if (control->TabIndex() >= 0) order.push_back(control.get());
  }
  // Stable, so controls with equal tab indexes keep the order they were added in.
  std::stable_sort(order.begin(), order.end(), [](const Control* a, const Control* b) {
    return a->TabIndex() < b->TabIndex();
  });
  return order;
}

Menu* Form::FindMenu(const std::string& name) {
  for (Menu& menu : menus) {
    if (menu.name == name) return &menu;
  }
  return nullptr;
}

void Form::SetFocus(Control& control) {
  focused_ = &control;
  if (view_) view_->FocusRequested(control);
}

bool Form::IsUsable(const Control& control) {
  // Walks outward through the containers; one disabled or hidden ancestor is enough to make the
  // control unusable.
  for (const Control* c = &control; c; c = c->container()) {
    if (!c->Enabled() || !c->Visible()) return false;
  }
  return true;
}

bool Form::PressEnter() { return defaultButton && defaultButton->Click(); }

bool Form::PressEscape() { return cancelButton && cancelButton->Click(); }

void Form::RequestClose() {
  if (closed_) return;
  // Only this path asks the handler; a direct Close cannot be refused.
  if (onCloseRequest && !onCloseRequest()) return;
  Close();
}

void Form::Close() {
  if (closed_) return;
  // Set before onUnload, so a handler that closes the form again returns at once and does not
  // recurse.
  closed_ = true;
  if (onUnload) onUnload();
  if (view_) view_->Closed();
}

void Form::Notify(Control& control, Change change) {
  if (view_) view_->ControlChanged(control, change);
}

std::string WithoutAccessKeys(const std::string& caption) {
  std::string plain;
  for (size_t i = 0; i < caption.size(); ++i) {
    // Skips the mark and copies the next character unseen, so "&&" yields one "&". A lone "&" at
    // the end is kept.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    plain += caption[i];
  }
  return plain;
}

}  // namespace kitspan
