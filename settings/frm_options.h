// frmOptions, the options dialog: the one place where the user edits the
// settings table. Each check box, text box and combo box stands for one
// entry, its control-array index the entry's number; the days box with its
// up-down control stands for entry 10.
//
// Opening fills every control from the table (preset layouts where a layout
// entry is empty, 7 days where entry 10 is empty). OK checks the values by
// the rules the options file is read with (settings/option_rules.h), writes
// every control back into the table, saves it for the company and closes; a
// refused value is named in a message and the dialog stays open.
// Cancel closes and changes nothing.
#pragma once

#include <functional>
#include <string>

#include "settings/settings_table.h"
#include "ui/form.h"
#include "ui/ui_services.h"

namespace kitspan {

class FrmOptions : public Form {
 public:
  // `table` is the program's settings table and changes only when OK saves.
  // `dataPath` is the company's; `dataVersion` its data version, 0 when not
  // known (then only what no version can hold is refused). `onGlobalOptions`
  // runs when "Global Options" is pressed; without it the button is hidden.
  FrmOptions(SettingsTable& table, std::string dataPath, int dataVersion, UiServices& ui,
             std::function<void()> onGlobalOptions = {});

  // The first value the user must correct before the options can be saved,
  // worded for the user, with the box it is in given the focus; empty when
  // every value can be saved.
  std::string CheckValues();

  // How OK stores the table; without it, in the company's options file.
  void StoreWith(std::function<Status(const SettingsTable&)> store) { store_ = std::move(store); }
  // True once OK has saved the table.
  bool saved() const { return saved_; }

  Control* chkExp(int n) const { return Find("chkExp", n); }
  Control* txtBox(int n) const { return Find("txtBox", n); }
  Control* cobBox(int n) const { return Find("cobBox", n); }
  Control& txtDays() const { return *Find("txtDays"); }
  Control& updDays() const { return *Find("updDays"); }
  Control& cmdOk() const { return *Find("cmdOk"); }
  Control& cmdCancel() const { return *Find("cmdCancel"); }
  Control& cmdGlobal() const { return *Find("cmdGlobal"); }

 private:
  void Build();
  void BuildKindFrame(int kind, const Geometry& where);
  void BuildCommonFrame(const Geometry& where);
  void BuildVariablesFrame(const Geometry& where);
  Control& AddCheck(int n, int left, int top, int labelWidth, const std::string& label,
                    const std::string& tooltip, Control* frame);
  Control& AddLabel(const std::string& name, const std::string& text, const Geometry& where,
                    Control* frame);
  void Fill();
  // The table with every control written back into its entry.
  SettingsTable Edited() const;
  void Ok();
  void ShowDependentControls();
  std::string Refuse(Control& box, const std::string& message);

  SettingsTable& table_;
  std::string dataPath_;
  int dataVersion_;
  UiServices& ui_;
  std::function<void()> onGlobalOptions_;
  std::function<Status(const SettingsTable&)> store_;
  int nextTab_ = 0;
  int labels_ = 0;
  bool saved_ = false;
};

}  // namespace kitspan
