/*
 * Tests the options dialog from the outside: a settings table goes in, controls are clicked or
 * typed into, and the table, the saved options and the messages are checked. The fixture gives
 * each test a scratch company folder with nothing stored in it, so saved options found there came
 * from the dialog. Entry numbers are written out as plain numbers in many checks, which pins the
 * link between control index and entry that the dialog depends on. Where a test runs a list of
 * cases, each case gets its own form, table and UI services.
 */
#include "settings/frm_options.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/scratch_folder.h"
#include "settings/options_file.h"
#include "settings/presets.h"
#include "ui/scripted_ui_services.h"

namespace kitspan {
namespace {

class FrmOptionsTest : public testing::Test {
 protected:
  // Four entries differ from the presets so that shown values can be traced: 5 holds "1042", 13 is
  // ticked, 29 is "S3" and 10 is "14". Nothing is saved here, so the company folder starts without
  // options.
  FrmOptionsTest() {
    table_ = PresetSettings();
    table_.SetEntry(PerKind(setting::kRecordPointer, 1), "1042");
    table_.SetEntry(PerKind(setting::kPostComponents, 2), "Y");
    table_.SetEntry(PerKind(setting::kAssemblyLineType, 2), "S3");
    table_.SetEntry(setting::kLookBackDays, "14");
  }
  // The options as stored for the company, or an empty table.
  SettingsTable Stored() {
    // Loading can fail, find nothing or find a table. The first two both give an empty table, so
    // comparing with SettingsTable() shows that no options could be read, not why.
    const Result<std::optional<SettingsTable>> stored = LoadOptions(company_.Sub(""));
    return stored.ok() && *stored ? **stored : SettingsTable();
  }

  ScratchFolder company_;
  ScriptedUiServices ui_;
  SettingsTable table_;
};

TEST_F(FrmOptionsTest, EveryControlShowsItsEntryByIndex) {
  table_.SetEntry(PerKind(setting::kExplodeKind, 1), "y");  // only "Y" ticks
  FrmOptions form(table_, company_.Sub(""), 30, ui_);
  EXPECT_EQ(form.Caption(), "Kitspan - Options");
  EXPECT_EQ(form.chkExp(1)->Value(), 1);
  EXPECT_EQ(form.chkExp(2)->Value(), 0);
  EXPECT_EQ(form.chkExp(13)->Value(), 1);
  EXPECT_EQ(form.txtBox(5)->Text(), "1042");
  EXPECT_EQ(form.txtBox(16)->Text(), "%Q x %A %S - %D");
  EXPECT_EQ(form.txtBox(23)->Text(), "..");
  EXPECT_EQ(form.cobBox(27)->Items(), (std::vector<std::string>{"M", "S1", "S3"}));
  EXPECT_EQ(form.cobBox(27)->Value(), 0);
  // "S3" is the third code, hence place 2; entry 27 above still has the preset "M" at place 0.
  EXPECT_EQ(form.cobBox(29)->Value(), 2);
  EXPECT_EQ(form.txtDays().Text(), "14");
  EXPECT_EQ(form.updDays().Value(), 14);
  EXPECT_EQ(form.updDays().RangeMin(), 1);
  EXPECT_EQ(form.updDays().RangeMax(), 99);
  // Every entry but 10 has exactly one control.
  for (int n = 1; n <= kSettingCount; ++n) {
    // A missing control would make CheckValues use a null pointer for that entry, and a second one
    // would let two controls write the same entry. The days entry counts 0 because its box has
    // another name.
    const int controls =
        (form.chkExp(n) ? 1 : 0) + (form.txtBox(n) ? 1 : 0) + (form.cobBox(n) ? 1 : 0);
    EXPECT_EQ(controls, n == setting::kLookBackDays ? 0 : 1) << "entry " << n;
  }
}

TEST_F(FrmOptionsTest, AnEmptyCompanyShowsPresetLayoutsAndSevenDays) {
  SettingsTable empty;
  FrmOptions form(empty, company_.Sub(""), 30, ui_);
  EXPECT_EQ(form.txtBox(14)->Text(), "%Q x %A %P - %D");
  EXPECT_EQ(form.txtBox(17)->Text(), "Parts List For %Q x %A %P");
  EXPECT_EQ(form.txtBox(20)->Text(), "Qty x Our Code - Description");
  EXPECT_EQ(form.txtBox(22)->Text(), "Qty x Your Code - Description");
  EXPECT_EQ(form.txtDays().Text(), "7");
  EXPECT_EQ(form.updDays().Value(), 7);
  // The form holds this table by reference, so presets written straight into it instead of into a
  // copy would show up here.
  EXPECT_EQ(empty, SettingsTable()) << "opening changes nothing";
}

TEST_F(FrmOptionsTest, TheLabelsAndTooltipsAreTheProgramsOwn) {
  FrmOptions form(table_, company_.Sub(""), 30, ui_);
  EXPECT_EQ(form.Find("fraInv")->Text(), "Invoices");
  EXPECT_EQ(form.Find("fraSop")->Text(), "Sales Orders");
  EXPECT_EQ(form.Find("fraPop")->Text(), "Purchase Orders");
  EXPECT_EQ(form.Find("fraOptions")->Text(), "Common Options");
  EXPECT_EQ(form.Find("fraRepCodes")->Text(), "Replaceable Variables");
  EXPECT_EQ(form.Find("lblRepCode", 7)->Text(), "%X = Web Long Description");
  EXPECT_EQ(form.chkExp(3)->Tooltip(),
            "Put a tick in this box to enable Purchase Order BOM Explosions.");
  EXPECT_EQ(form.txtDays().Tooltip(),
            "Select a number of days between 1 and 99.  The program will ignore any records that "
            "are older than this number of days.");
  EXPECT_EQ(form.txtDays().Tooltip(), form.updDays().Tooltip());
  // Invoices have their own wording for the second title line, while the other two kinds share
  // one.
  EXPECT_NE(form.txtBox(20)->Tooltip(), form.txtBox(21)->Tooltip());
  EXPECT_EQ(form.txtBox(21)->Tooltip(), form.txtBox(22)->Tooltip());
  EXPECT_EQ(form.cmdOk().Tooltip(), "Press this button to save any changes and close this window.");
  EXPECT_EQ(form.defaultButton, &form.cmdOk());
  EXPECT_EQ(form.cancelButton, &form.cmdCancel());
  EXPECT_FALSE(form.cmdGlobal().Visible()) << "no global options to open";
  std::vector<std::string> labels;
  for (const auto& control : form.controls()) {
    // Captions of ticks and of text boxes have different names but the same control kind, so this
    // gathers both, in the order in which the form lists them.
    if (control->container() == form.Find("fraPop") && control->kind() == ControlKind::kLabel) {
      labels.push_back(control->Text());
    }
  }
  EXPECT_EQ(labels, (std::vector<std::string>{
                        "Explode Purchase Orders", "First Level Only", "Show Sub Assembly",
                        "Post Components", "Title Line One", "Title Line Two", "BOM Line Layout",
                        "Assembly Line Layout", "Record Pointer", "Ignore Ordered"}));
}

TEST_F(FrmOptionsTest, OkWritesEveryControlBackAndSaves) {
  // The script is registered under the form's name before ShowModal, which runs it in place of a
  // user. The cast holds because the form shown under that name is a FrmOptions.
  ui_.OnModal("frmOptions", [](Form& form) {
    auto& options = static_cast<FrmOptions&>(form);
    options.chkExp(24)->Click();  // on
    options.chkExp(1)->Click();   // off
    options.txtBox(4)->SetTextFromView("77");
    options.cobBox(28)->SetValueFromView(1);
    // Stands for a press on the arrows: the value is set and the handler then copies 30 into the
    // days box. The second step matters because the entry is read from the box, not from the
    // up-down control.
    options.updDays().SetValueFromView(30);
    options.updDays().onChange();
    options.cmdOk().Click();
  });
  FrmOptions form(table_, company_.Sub(""), 30, ui_);
  ui_.ShowModal(form, nullptr);
  EXPECT_TRUE(form.saved());
  EXPECT_EQ(table_.Entry(1), "N");
  EXPECT_EQ(table_.Entry(24), "Y");
  EXPECT_EQ(table_.Entry(4), "77");
  EXPECT_EQ(table_.Entry(28), "S1");
  EXPECT_EQ(table_.Entry(10), "30");
  EXPECT_EQ(table_.Entry(25), "N");  // unticked boxes are written as "N"
  // Memory and stored options must agree after OK, including the entries the script did not touch.
  EXPECT_EQ(Stored(), table_);
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(FrmOptionsTest, CancelAfterEditingChangesNothing) {
  const SettingsTable before = table_;
  ui_.OnModal("frmOptions", [](Form& form) {
    auto& options = static_cast<FrmOptions&>(form);
    options.chkExp(1)->Click();
    options.txtBox(23)->SetTextFromView("^^");
    options.cmdCancel().Click();
  });
  FrmOptions form(table_, company_.Sub(""), 30, ui_);
  ui_.ShowModal(form, nullptr);
  EXPECT_FALSE(form.saved());
  EXPECT_EQ(table_, before);
  // The fixture's table was never saved, so an empty result means Cancel wrote nothing.
  EXPECT_EQ(Stored(), SettingsTable()) << "nothing was stored";
}

TEST_F(FrmOptionsTest, RefusedValuesNameTheirBoxAndKeepTheDialogOpen) {
  const std::string longText(61, 'x');
  struct Case {
    const char* what;
    // Zero is a marker, not an entry: the days are entry 10, but that number finds no "txtBox".
    int entry;  // 0: the days box
    std::string typed;
    int dataVersion;
    std::string expected;  // a part of the message
  };
  // Variables do not count towards a length, other characters do. At version 28 the 61 letters
  // before "%Q" are one over the 60 allowed; at 29, 121 letters and the space before "%D" make
  // 122. With version 0 a text is refused only when no version could hold it, so 121 letters are
  // needed.
  const Case cases[] = {
      {"no days", 0, "", 30, "\"Process Records up to\""},
      {"0 days", 0, "0", 30, "from 1 to 99"},
      {"100 days", 0, "100", 30, "from 1 to 99"},
      {"letters", 0, "7a", 30, "from 1 to 99"},
      {"indent of one", 23, ".", 30, "\"Indent Characters\""},
      {"no indent", 23, "", 30, "at least two characters"},
      {"title too long before 29", 18, longText + "%Q", 28,
       "\"Title Line One\" of Sales Orders holds 61 characters besides its variables, but a line "
       "description holds 60 at data version 28."},
      {"layout too long at 29", 32, std::string(121, 'y') + " %D", 29,
       "\"Assembly Line Layout\" of Purchase Orders holds 122"},
      {"unknown version, beyond any", 14, std::string(121, 'z'), 0, "\"BOM Line Layout\""},
      // The rules the options file is read with, so the window stores
      // nothing that would not be read again.
      {"a pointer with letters", 6, "12a", 30,
       "The box \"Record Pointer\" of Purchase Orders takes a document number"},
      {"an unknown variable", 20, "%Q %G", 30, "uses %G, which is not a variable"},
      {"a layout beyond twice a line", 15, std::string(241, '%'), 30, "more than the 240"},
      {"an indent too long", 23, std::string(61, '.'), 28, "holds 61 characters"},
  };
  for (const Case& c : cases) {
    ScriptedUiServices ui;
    // A copy per case keeps one case's text out of the next and leaves table_ as the value to
    // compare with.
    SettingsTable table = table_;
    FrmOptions form(table, company_.Sub(""), c.dataVersion, ui);
    Control& box = c.entry == 0 ? form.txtDays() : *form.txtBox(c.entry);
    box.SetTextFromView(c.typed);
    form.cmdOk().Click();
    EXPECT_FALSE(form.closed()) << c.what;
    EXPECT_FALSE(form.saved()) << c.what;
    ASSERT_EQ(ui.shown().size(), 1u) << c.what;
    EXPECT_NE(ui.shown()[0].text.find(c.expected), std::string::npos)
        << c.what << ": " << ui.shown()[0].text;
    // Comparing addresses shows that the focus went to the very box that was typed into, not
    // merely to one with the same text.
    EXPECT_EQ(form.Focused(), &box) << c.what;
    EXPECT_EQ(table, table_) << c.what;
  }
  // The cases share one company folder, so a single check after the loop catches a save made by
  // any of them.
  EXPECT_EQ(Stored(), SettingsTable());
}

TEST_F(FrmOptionsTest, AcceptsWhatTheFieldsCanHold) {
  struct Case {
    int entry;
    std::string typed;
    int dataVersion;
  };
  // These sit at or near the edges: 1 and 99 are the ends of the range, with 99 also showing that
  // spaces are trimmed, two characters are the shortest indent, and 120 letters fit at version 29.
  const Case cases[] = {
      {0, "1", 30},
      {0, " 99 ", 30},
      {23, "^^", 30},
      {17, std::string(59, 'x') + " %Q %A %P %D %S %W %X %L %U", 28},
      {14, std::string(120, 'x'), 29},
  };
  for (const Case& c : cases) {
    ScriptedUiServices ui;
    SettingsTable table = table_;
    FrmOptions form(table, company_.Sub(""), c.dataVersion, ui);
    (c.entry == 0 ? form.txtDays() : *form.txtBox(c.entry)).SetTextFromView(c.typed);
    form.cmdOk().Click();
    // The refusal text is added to the output, so a failure tells which rule objected.
    EXPECT_TRUE(form.saved()) << c.typed << (ui.shown().empty() ? "" : ui.shown()[0].text);
  }
}

TEST_F(FrmOptionsTest, AFailedSaveIsToldAndLosesNothing) {
  const SettingsTable before = table_;
  // The folder is not there, so the values pass the checks and it is the save itself that fails.
  FrmOptions form(table_, company_.Sub("no such company"), 30, ui_);
  form.chkExp(1)->Click();
  form.cmdOk().Click();
  EXPECT_FALSE(form.closed()) << "what was typed is still there to try again";
  EXPECT_FALSE(form.saved());
  EXPECT_EQ(table_, before);
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].title, kOptionsNotSavedTitle);
  // The click took entry 1 from ticked to unticked. The control keeps that edit while the table
  // above keeps its old value.
  EXPECT_EQ(form.chkExp(1)->Value(), 0);
}

TEST_F(FrmOptionsTest, PostComponentsOffGreysTheAssemblyLineControls) {
  FrmOptions form(table_, company_.Sub(""), 30, ui_);
  // Invoices have Post Components off in the presets, while the fixture turned it on for Purchase
  // Orders, so both states are seen at opening, before a click has run the handler.
  EXPECT_FALSE(form.cobBox(27)->Enabled());
  EXPECT_FALSE(form.txtBox(30)->Enabled());
  EXPECT_TRUE(form.cobBox(29)->Enabled());
  EXPECT_TRUE(form.txtBox(32)->Enabled());
  form.chkExp(11)->Click();
  EXPECT_TRUE(form.cobBox(27)->Enabled());
  EXPECT_TRUE(form.txtBox(30)->Enabled());
  form.Find("lblExp", 11)->Click();  // the label beside the tick ticks it too
  EXPECT_EQ(form.chkExp(11)->Value(), 0);
  EXPECT_FALSE(form.txtBox(30)->Enabled());
}

TEST_F(FrmOptionsTest, GlobalOptionsButtonRunsItsCommand) {
  int opened = 0;
  FrmOptions form(table_, company_.Sub(""), 30, ui_, [&opened] { ++opened; });
  ASSERT_TRUE(form.cmdGlobal().Visible());
  // The button runs the callback once and leaves the options dialog open, so edits not yet saved
  // are still there afterwards.
  form.cmdGlobal().Click();
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(form.closed());
}

}  // namespace
}  // namespace kitspan
