/*
 * Lays out the options dialog in code, shows a copy of the settings table in its controls and
 * turns the controls back into a table when OK is pressed. The constructor runs Build and then
 * Fill, which needs the finished controls. Fill and Edited mirror each other: both walk the form's
 * controls, tell them apart by name and use the control index as the entry number. CheckValues and
 * Ok work on the copy that Edited returns, and table_ is replaced only after that copy has been
 * stored. The days box has a name of its own and is handled outside those loops.
 */
#include "settings/frm_options.h"

#include <utility>

#include "lib/text.h"
#include "settings/option_rules.h"
#include "settings/options_file.h"
#include "settings/presets.h"
#include "settings/setting_labels.h"

namespace kitspan {
namespace {

constexpr const char* kTitle = "Options";
// Indexed by document kind, 0 to 2. BoxName also matches these words against the end of a
// setting's label, so they must stay the same as the words the labels use.
const char* const kKindNames[] = {"Invoices", "Sales Orders", "Purchase Orders"};
// The position in this array is the combo box's Value: 0 is M, 1 is S1 and 2 is S3. The item list,
// Fill and Edited all rely on this one order.
const char* const kAssemblyLineCodes[] = {"M", "S1", "S3"};
// Shown when the days entry is empty, and also the up-down control's first value, so that box and
// arrows agree.
constexpr int kFirstDays = 7;

// Geometry of the dialog, twips.
constexpr int kFrameWidth = 5865;
constexpr int kKindFrameHeight = 3210;
constexpr int kLeftColumn = 60;
// Follows from the frame width: the left column ends at 60 + 5865 = 5925, 60 short of this, and
// 5985 + 5865 = 11850 leaves 60 at the right of the 11910 wide form.
constexpr int kRightColumn = 5985;
constexpr int kBoxLeft = 1905;  // text boxes of a kind frame
constexpr int kBoxWidth = 3810;
constexpr int kLabelWidth = 1710;
constexpr int kRowHeight = 285;  // a text box
constexpr int kTickSize = 255;
constexpr int kLabelOffset = 30;  // a label's top below its text box's

// The box of entry n as a message names it: "Title Line One" of Sales Orders.
std::string BoxName(int n) {
  if (n == setting::kLookBackDays) return "\"Process Records up to\"";
  const std::string label = SettingLabel(n);
  for (const char* kind : kKindNames) {
    const std::string suffix = std::string(" (") + kind + ")";
    // A label ending in " (Sales Orders)" loses that ending, and the kind is put after the closing
    // quote instead. A label without such an ending is quoted whole.
    if (label.ends_with(suffix)) {
      return "\"" + label.substr(0, label.size() - suffix.size()) + "\" of " + kind;
    }
  }
  return "\"" + label + "\"";
}

}  // namespace

FrmOptions::FrmOptions(SettingsTable& table, std::string dataPath, int dataVersion, UiServices& ui,
                       std::function<void()> onGlobalOptions)
    : Form("frmOptions", 11910, 7575),
      table_(table),
      dataPath_(std::move(dataPath)),
      dataVersion_(dataVersion),
      ui_(ui),
      onGlobalOptions_(std::move(onGlobalOptions)) {
  SetCaption("Kitspan - Options");
  showInTaskbar = false;
  centred = true;
  Build();
  Fill();
}

Control& FrmOptions::AddLabel(const std::string& name, const std::string& text,
                              const Geometry& where, Control* frame) {
  // One running index serves every label name used with this method. The three kind frames take
  // five each, so the first "lblDays" is number 15, not 0. These indexes are not entry numbers.
  Control& label = Add(ControlKind::kLabel, name, where, frame, labels_++);
  label.SetText(text);
  return label;
}

Control& FrmOptions::AddCheck(int n, int left, int top, int labelWidth, const std::string& label,
                              const std::string& tooltip, Control* frame) {
  Control& tick =
      Add(ControlKind::kCheckBox, "chkExp", {left, top, kTickSize, kTickSize}, frame, n);
  tick.SetTooltip(tooltip);
  // Tab order is the order in which controls draw from nextTab_, so moving a call that adds an
  // input also moves its place in the tab order.
  tick.SetTabIndex(nextTab_++);
  // The label is a caption of its own beside the box; a click on it ticks.
  Control& caption = Add(ControlKind::kLabel, "lblExp",
                         {left + kTickSize + 30, top + 15, labelWidth, 225}, frame, n);
  caption.SetText(label);
  caption.SetTooltip(tooltip);
  // Goes through Click instead of setting the value, so that a click on the caption takes the same
  // road as one on the box. The box is captured by reference and must live as long as its caption.
  caption.onClick = [&tick] { tick.Click(); };
  return tick;
}

void FrmOptions::Build() {
  // The first argument is the document kind and picks the names, texts and entries of the frame.
  // The order of these calls is also the tab order between the frames.
  BuildKindFrame(0, {kLeftColumn, 105, kFrameWidth, kKindFrameHeight});
  BuildKindFrame(1, {kRightColumn, 105, kFrameWidth, kKindFrameHeight});
  BuildKindFrame(2, {kLeftColumn, 3405, kFrameWidth, kKindFrameHeight});
  BuildCommonFrame({kRightColumn, 3405, kFrameWidth, 1440});
  BuildVariablesFrame({kRightColumn, 4935, kFrameWidth, 1440});

  Control& global = Add(ControlKind::kButton, "cmdGlobal", {kLeftColumn, 7095, 1590, 375});
  global.SetText("&Global Options");
  global.SetTooltip(
      "Press this button to change the options that apply to every company on this computer.");
  global.SetVisible(static_cast<bool>(onGlobalOptions_));
  global.onClick = [this] {
    if (onGlobalOptions_) onGlobalOptions_();
  };
  Control& ok = Add(ControlKind::kButton, "cmdOk", {9300, 7095, 1185, 375});
  ok.SetText("OK");
  ok.SetTooltip("Press this button to save any changes and close this window.");
  ok.onClick = [this] { Ok(); };
  Control& cancel = Add(ControlKind::kButton, "cmdCancel", {10620, 7095, 1185, 375});
  cancel.SetText("Cancel");
  cancel.SetTooltip("Press this button to close this window without saving any changes.");
  // There is nothing to undo here: what the user typed stays in the controls until Ok copies it
  // out.
  cancel.onClick = [this] { Close(); };
  // The buttons take their tab places here, after the inputs, so that OK comes first and Global
  // Options last although that button was created before the others.
  ok.SetTabIndex(nextTab_++);
  cancel.SetTabIndex(nextTab_++);
  global.SetTabIndex(nextTab_++);
  defaultButton = &ok;
  cancelButton = &cancel;
}

// PerKind turns a setting's base entry and the kind into the entry number that becomes the
// control's index. Fill and Edited have only the control's name and index to go by, so a wrong
// base here would show and save a different setting.
void FrmOptions::BuildKindFrame(int kind, const Geometry& where) {
  static const char* const kFrameNames[] = {"fraInv", "fraSop", "fraPop"};
  static const char* const kExplodeLabels[] = {"Explode Invoices", "Explode Sales Orders",
                                               "Explode Purchase Orders"};
  static const char* const kExplodeTips[] = {
      "Put a tick in this box to enable Invoice BOM Explosions.",
      "Put a tick in this box to enable Sales Order BOM Explosions.",
      "Put a tick in this box to enable Purchase Order BOM Explosions."};
  static const char* const kPointerTips[] = {
      "The program will skip over invoices upto this Invoice Number. This box is automatically "
      "updated by the program.",
      "The program will skip over SOs upto this SO Number. This box is automatically updated by "
      "the program.",
      "The program will skip over POs upto this PO Number. This box is automatically updated by "
      "the program."};
  static const char* const kIgnoreLabels[] = {"Ignore Posted", "Ignore Allocated",
                                              "Ignore Ordered"};
  static const char* const kIgnoreTips[] = {
      "If this box is ticked the program will ignore all invoices that have been posted "
      "(updated).",
      "If this box is ticked the program will ignore all sales orders that have been allocated.",
      "If this box is ticked the program will ignore all purchase orders that have been "
      "ordered."};
  const std::string titleBefore =
      "The title lines will be inserted before the components for the assembly and each sub "
      "assembly.";
  // Only the last sentence depends on the kind: for invoices the title goes after the assembly
  // line, for the two order kinds before the components of each assembly.
  const std::string titleTwoTip =
      "Enter the text to be used for the second title line here. You may use replaceable "
      "variables as required. " +
      (kind == 0 ? std::string("The title lines will be inserted after the assembly line and "
                               "before the component lines.")
                 : titleBefore);

  Control& frame = Add(ControlKind::kFrame, kFrameNames[kind], where);
  frame.SetText(kKindNames[kind]);

  AddCheck(PerKind(setting::kExplodeKind, kind), 120, 300, 1935, kExplodeLabels[kind],
           kExplodeTips[kind], &frame);
  AddCheck(PerKind(setting::kFirstLevelOnly, kind), 2355, 300, 1260, "First Level Only",
           "Tick this box to only explode BOMs to their top level components and sub assemblies.",
           &frame);
  AddCheck(PerKind(setting::kShowSubAssembly, kind), 3930, 300, 1590, "Show Sub Assembly",
           "Tick this box to show an entry for each sub assembly and indent it's components "
           "below. If unticked, only components are shown and duplicate part nos are added "
           "together on one line.",
           &frame);
  Control& post = AddCheck(
      PerKind(setting::kPostComponents, kind), 120, 645, 1935, "Post Components",
      "Tick this box if you want the components to be entered as product lines instead of "
      "messages. The original assembly line will be changed to an M, S1 or S3 line as defined "
      "below.",
      &frame);
  // ShowDependentControls reads the box's Value, so the new state must be in place when this
  // handler runs. It refreshes all three kinds, which does no harm to the other two.
  post.onClick = [this] { ShowDependentControls(); };

  struct Row {
    int base;
    const char* label;
    std::string tooltip;
    int top;
  };
  const Row rows[] = {
      {setting::kTitleLineOne, "Title Line One",
       "Enter the text to be used for the first title line here. You may use replaceable "
       "variables as required. " +
           titleBefore,
       990},
      {setting::kTitleLineTwo, "Title Line Two", titleTwoTip, 1350},
      {setting::kBomLineLayout, "BOM Line Layout",
       "Define the layout of the component lines here. You may use replaceable variables as "
       "required.",
       1710},
  };
  // These three rows differ only in base entry, wording and height. The assembly line's controls
  // are built separately below because a combo box shares their row.
  for (const Row& row : rows) {
    AddLabel("lblBox", row.label, {120, row.top + kLabelOffset, kLabelWidth, 225}, &frame);
    Control& box = Add(ControlKind::kTextBox, "txtBox", {kBoxLeft, row.top, kBoxWidth, kRowHeight},
                       &frame, PerKind(row.base, kind));
    box.SetTooltip(row.tooltip);
    box.SetTabIndex(nextTab_++);
  }

  AddLabel("lblBox", "Assembly Line Layout", {120, 2085, kLabelWidth, 225}, &frame);
  Control& code = Add(ControlKind::kComboBox, "cobBox", {120, 2325, 855, 315}, &frame,
                      PerKind(setting::kAssemblyLineType, kind));
  // The items must be given in array order, because the chosen position is later used as an index
  // into kAssemblyLineCodes.
  code.SetItems({kAssemblyLineCodes[0], kAssemblyLineCodes[1], kAssemblyLineCodes[2]});
  code.SetTooltip(
      "If the Post Components box above has been ticked you can select whether to convert the "
      "assembly line to a Message Line (M), Special Product Line (S1) or a Service Line (S3).");
  code.SetTabIndex(nextTab_++);
  Control& layout = Add(ControlKind::kTextBox, "txtBox", {kBoxLeft, 2340, kBoxWidth, kRowHeight},
                        &frame, PerKind(setting::kAssemblyLineLayout, kind));
  layout.SetTooltip(
      "Define the layout of the assembly lines here. You may use replaceable variables as "
      "required. The assembly line will only be changed if the Post Components box above has "
      "been ticked.");
  layout.SetTabIndex(nextTab_++);

  AddLabel("lblBox", "Record Pointer", {120, 2745 + kLabelOffset, kLabelWidth, 225}, &frame);
  Control& pointer = Add(ControlKind::kTextBox, "txtBox", {kBoxLeft, 2745, 1200, kRowHeight},
                         &frame, PerKind(setting::kRecordPointer, kind));
  pointer.SetTooltip(kPointerTips[kind]);
  pointer.SetTabIndex(nextTab_++);
  AddCheck(PerKind(setting::kIgnoreStatus, kind), 3405, 2760, 1860, kIgnoreLabels[kind],
           kIgnoreTips[kind], &frame);
}

void FrmOptions::BuildCommonFrame(const Geometry& where) {
  Control& frame = Add(ControlKind::kFrame, "fraOptions", where);
  frame.SetText("Common Options");
  const std::string daysTip =
      "Select a number of days between 1 and 99.  The program will ignore any records that are "
      "older than this number of days.";
  AddLabel("lblDays", "Process Records up to", {150, 300 + kLabelOffset, 1740, 225}, &frame);
  // Not named "txtBox", so the loops in Fill and Edited pass it by. Both handle this box by
  // itself, because it has a default and is trimmed.
  Control& days = Add(ControlKind::kTextBox, "txtDays", {1905, 300, 465, kRowHeight}, &frame);
  days.SetTooltip(daysTip);
  days.SetTabIndex(nextTab_++);
  Control& upDown = Add(ControlKind::kUpDown, "updDays", {2370, 300, 240, kRowHeight}, &frame);
  upDown.SetBuddy(&days);
  upDown.SetRange(1, 99);
  upDown.SetValue(kFirstDays);
  upDown.SetTooltip(daysTip);
  // The arrows step the number in the box.
  upDown.onChange = [&days, &upDown] { days.SetText(std::to_string(upDown.Value())); };
  days.onChange = [&days, &upDown] {
    const std::string typed = TrimSpaces(days.Text());
    // The arrows follow the box only for one or two digits, which also keeps stoi from failing: "
    // 14 " gives 14, while "", "7a" and "100" leave the arrows where they were. Nothing is refused
    // while typing; CheckValues does that on OK.
    if (!typed.empty() && typed.find_first_not_of("0123456789") == std::string::npos &&
        typed.size() <= 2) {
      upDown.SetValueFromView(std::stoi(typed));
    }
  };
  AddLabel("lblDays", "days old.", {2700, 300 + kLabelOffset, 1000, 225}, &frame);

  AddLabel("lblIndent", "Indent Characters", {150, 660 + kLabelOffset, 1740, 225}, &frame);
  // Shares the name "txtBox" with the layout boxes, so the general loops load and save it through
  // its index.
  Control& indent = Add(ControlKind::kTextBox, "txtBox", {1905, 660, 705, kRowHeight}, &frame,
                        setting::kIndentCharacters);
  indent.SetTabIndex(nextTab_++);
  AddLabel("lblIndent", "^ = Space", {2700, 660 + kLabelOffset, 1000, 225}, &frame);

  AddCheck(setting::kUseProductNominal, 150, 1035, 2100, "Use Product Nominal",
           "Put a tick in this box if you want generated product lines to use the nominal code "
           "from their own product record rather than the nominal code entered against the "
           "assembly.",
           &frame);
  AddCheck(setting::kAllowUnexplode, 3045, 1035, 2100, "Allow Unexplode",
           "Tick this box to enable the new Unexplode feature.", &frame);
}

void FrmOptions::BuildVariablesFrame(const Geometry& where) {
  Control& frame = Add(ControlKind::kFrame, "fraRepCodes", where);
  frame.SetText("Replaceable Variables");
  static const char* const kLines[] = {
      "%A = Assembly / Sub Assembly", "%P = Product Code",         "%Q = Quantity",
      "%D = Product Description",     "%S = Supplier Part Number", "%L = Precede with a Blank Line",
      "%W = Web Description",         "%X = Web Long Description"};
  for (int line = 0; line < 8; ++line) {
    const int column = line / 4;
    const int row = line % 4;
    Control& caption = Add(ControlKind::kLabel, "lblRepCode",
                           {150 + column * 2835, 285 + row * 255, 2760, 225}, &frame, line);
    caption.SetText(kLines[line]);
  }
}

void FrmOptions::Fill() {
  // A company that was never set up starts from the presets.
  SettingsTable shown = table_ == SettingsTable() ? PresetSettings() : table_;
  // Works on the copy, so layouts filled in here reach table_ only if the user presses OK.
  ApplyPresetLayouts(shown);
  for (const auto& control : controls()) {
    const int n = control->index();
    if (control->name() == "chkExp") {
      control->SetValue(shown.IsChecked(n) ? 1 : 0);
    } else if (control->name() == "txtBox") {
      control->SetText(shown.Entry(n));
    } else if (control->name() == "cobBox") {
      // Stays -1 when the entry holds none of the three codes. Edited then leaves the stored text
      // alone and CheckValues refuses it, so the user has to choose a code instead of getting one
      // unasked.
      int chosen = -1;
      for (int code = 0; code < 3; ++code) {
        if (shown.Entry(n) == kAssemblyLineCodes[code]) chosen = code;
      }
      control->SetValue(chosen);
    }
  }
  const std::string& days = shown.Entry(setting::kLookBackDays);
  // Build has already set the arrows to the same 7, so only the other branch has to bring them
  // into line.
  if (days.empty()) {
    txtDays().SetText(std::to_string(kFirstDays));
  } else {
    txtDays().SetText(days);
    // Runs the box's change handler so that the arrows start from the stored number: with "30"
    // stored, they step from 30.
    txtDays().onChange();
  }
  // Has to come after the loop, since it reads the Post Components boxes that the loop sets.
  ShowDependentControls();
}

// Without Post Components the assembly line is left as it is, so its code
// and layout mean nothing: they are greyed.
void FrmOptions::ShowDependentControls() {
  for (int kind = 0; kind < kDocumentKindCount; ++kind) {
    // Needs the controls of every kind to exist, as the lookups are dereferenced unchecked.
    // Greying leaves the contents alone, and Edited does not look at the enabled state, so greyed
    // values are still checked and saved.
    const bool posted = chkExp(PerKind(setting::kPostComponents, kind))->Value() == 1;
    cobBox(PerKind(setting::kAssemblyLineType, kind))->SetEnabled(posted);
    txtBox(PerKind(setting::kAssemblyLineLayout, kind))->SetEnabled(posted);
  }
}

// Hands the message back unchanged, so that CheckValues can move the focus and return in one step.
std::string FrmOptions::Refuse(Control& box, const std::string& message) {
  SetFocus(box);
  return message;
}

SettingsTable FrmOptions::Edited() const {
  // Starts from the stored table, not from what Fill showed, so an entry that no control writes
  // keeps its stored value.
  SettingsTable edited = table_;
  for (const auto& control : controls()) {
    const int n = control->index();
    if (control->name() == "chkExp") {
      // An entry that was empty is written as kUnticked from here on, since a check box cannot
      // tell empty from unticked.
      edited.SetEntry(n, std::string(control->Value() == 1 ? kTicked : kUnticked));
    } else if (control->name() == "txtBox") {
      edited.SetEntry(n, control->Text());
    } else if (control->name() == "cobBox" && control->Value() >= 0) {
      // With no code chosen the entry keeps what it held.
      edited.SetEntry(n, kAssemblyLineCodes[control->Value()]);
    }
  }
  edited.SetEntry(setting::kLookBackDays, TrimSpaces(txtDays().Text()));
  return edited;
}

std::string FrmOptions::CheckValues() {
  // Judges the edited copy, which is the text that would be stored, and stops at the lowest entry
  // number with a problem. The user therefore corrects one value at a time.
  const std::optional<OptionProblem> problem = FirstOptionProblem(Edited(), dataVersion_);
  if (!problem) return std::string();
  const int n = problem->entry;
  // The entry number does not tell the kind of control, so the lookups are tried in turn. The last
  // result is dereferenced, so an entry that can be refused needs a control under one of these
  // names.
  Control* box = n == setting::kLookBackDays ? &txtDays() : txtBox(n);
  if (box == nullptr) box = cobBox(n);
  if (box == nullptr) box = chkExp(n);
  // The reasons are worded to follow the box's name and carry no full stop: The box "Process
  // Records up to" takes a whole number of days from 1 to 99. Please correct it.
  return Refuse(*box, "The box " + BoxName(n) + " " + problem->reason + ". Please correct it.");
}

void FrmOptions::Ok() {
  if (const std::string refusal = CheckValues(); !refusal.empty()) {
    ui_.Tell(refusal, kTitle, MessageIcon::kExclamation);
    return;
  }
  SettingsTable edited = Edited();
  // Drops a leading zero, so "07" is stored as "7". The conversion cannot fail here, because
  // CheckValues has just accepted the same text as one or two digits.
  edited.SetEntry(setting::kLookBackDays,
                  std::to_string(std::stoi(edited.Entry(setting::kLookBackDays))));
  // The table changes only once it is safely stored, so a failed save loses
  // neither the old options nor what the user typed.
  if (const Status saved = store_ ? store_(edited) : SaveOptions(dataPath_, edited); !saved.ok()) {
    ui_.Tell(saved.message(), kOptionsNotSavedTitle, MessageIcon::kExclamation);
    return;
  }
  // The table and the flag are set before Close, so code that runs on closing would already find
  // the new state.
  table_ = std::move(edited);
  saved_ = true;
  Close();
}

}  // namespace kitspan
