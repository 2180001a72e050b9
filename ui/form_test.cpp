/*
 * Drives the form model without a real window, mostly through one small dialog, and checks what
 * handlers see and what an attached view is told. The last test covers the scripted services that
 * stand in for modal loops, queued events and menu choices.
 */
#include "ui/form.h"

#include <gtest/gtest.h>

#include <utility>

#include "ui/scripted_ui_services.h"

namespace kitspan {
namespace {

// Logs each notification in arrival order, so a test can compare the whole sequence and notice
// extra or missing calls.
class RecordingView : public FormView {
 public:
  std::vector<std::pair<std::string, Change>> changes;
  std::vector<std::string> focusRequests;
  int captions = 0;
  int closes = 0;
  void ControlChanged(Control& control, Change change) override {
    changes.emplace_back(control.name(), change);
  }
  void CaptionChanged() override { ++captions; }
  void FocusRequested(Control& control) override { focusRequests.push_back(control.name()); }
  void Closed() override { ++closes; }
  void FormDestroyed() override {}
};

// A small dialog: a strip holding OK and Cancel, a text box and a tick.
struct Dialog : Form {
  Dialog() : Form("frmTest", 3000, 2000) {
    strip = &Add(ControlKind::kPictureBox, "picStrip", {0, 1000, 3000, 600});
    ok = &Add(ControlKind::kButton, "cmdOk", {0, 0, 900, 360}, strip);
    cancel = &Add(ControlKind::kButton, "cmdCancel", {1000, 0, 900, 360}, strip);
    text = &Add(ControlKind::kTextBox, "txtName", {0, 0, 2000, 285});
    tick = &Add(ControlKind::kCheckBox, "chkExp", {0, 400, 255, 255}, nullptr, 3);
    // Tab indexes differ from the order of adding, so the tab order test passes only if the
    // controls are really sorted.
    cancel->SetTabIndex(3);
    ok->SetTabIndex(2);
    text->SetTabIndex(0);
    tick->SetTabIndex(1);
    defaultButton = ok;
    cancelButton = cancel;
    ok->onClick = [this] { ++okPresses; };
    cancel->onClick = [this] { Close(); };
  }
  Control* strip;
  Control* ok;
  Control* cancel;
  Control* text;
  Control* tick;
  int okPresses = 0;
};

TEST(Form, FindsControlsByNameAndIndexAndKeepsTheTabOrder) {
  Dialog form;
  EXPECT_EQ(form.Find("chkExp", 3), form.tick);
  // The default index is -1, which does not match the tick's index 3.
  EXPECT_EQ(form.Find("chkExp"), nullptr);
  std::vector<std::string> order;
  for (Control* control : form.TabOrder()) order.push_back(control->name());
  EXPECT_EQ(order, (std::vector<std::string>{"txtName", "chkExp", "cmdOk", "cmdCancel"}));
}

TEST(Form, TellsTheViewOfRealChangesOnly) {
  Dialog form;
  RecordingView view;
  form.AttachView(&view);
  form.text->SetText("abc");
  form.text->SetText("abc");
  form.text->SetTextFromView("typed");  // the view knows already
  form.ok->SetEnabled(false);
  form.strip->SetLeft(120);
  form.SetCaption("Title");
  form.SetFocus(*form.text);
  using C = std::pair<std::string, Change>;
  // Three entries from several calls: the repeated "abc" and the typed text report nothing, while
  // caption and focus changes reach the view through calls of their own.
  EXPECT_EQ(view.changes, (std::vector<C>{{"txtName", Change::kText},
                                          {"cmdOk", Change::kEnabled},
                                          {"picStrip", Change::kGeometry}}));
  EXPECT_EQ(form.text->Text(), "typed");
  EXPECT_EQ(view.captions, 1);
  EXPECT_EQ(view.focusRequests, std::vector<std::string>{"txtName"});
  EXPECT_EQ(form.Focused(), form.text);
}

TEST(Form, EnterAndEscapePressOnlyUsableButtons) {
  Dialog form;
  EXPECT_TRUE(form.PressEnter());
  EXPECT_EQ(form.okPresses, 1);
  form.strip->SetEnabled(false);  // a disabled container disables what it holds
  EXPECT_FALSE(form.PressEnter());
  EXPECT_FALSE(form.PressEscape());
  form.strip->SetEnabled(true);
  // Hiding the button itself blocks it just as the disabled strip did, so the count stays at 1.
  form.ok->SetVisible(false);
  EXPECT_FALSE(form.ok->Click());
  EXPECT_EQ(form.okPresses, 1);
  // Cancel is still visible in the enabled strip, and its handler closes the form.
  EXPECT_TRUE(form.PressEscape());
  EXPECT_TRUE(form.closed());
}

TEST(Form, ACheckBoxClickTogglesBeforeItsHandler) {
  Dialog form;
  std::vector<int> seen;
  form.tick->onClick = [&] { seen.push_back(form.tick->Value()); };
  form.tick->Click();
  form.tick->Click();
  // The tick starts at 0, so the handler sees 1 after the first click and 0 after the second.
  EXPECT_EQ(seen, (std::vector<int>{1, 0}));
}

TEST(Form, TheCloseHandlerMayKeepTheFormOpenAndUnloadRunsOnce) {
  Dialog form;
  RecordingView view;
  form.AttachView(&view);
  bool allow = false;
  int unloads = 0;
  form.onCloseRequest = [&] { return allow; };
  form.onUnload = [&] { ++unloads; };
  form.RequestClose();
  EXPECT_FALSE(form.closed());
  allow = true;
  form.RequestClose();
  // The form is already closed, so this second call must run neither onUnload nor the view's
  // Closed again.
  form.Close();
  EXPECT_TRUE(form.closed());
  EXPECT_EQ(unloads, 1);
  EXPECT_EQ(view.closes, 1);
}

TEST(Form, ListRowsAndRangesStayConsistent) {
  Form form("frmList", 1000, 1000);
  Control& list = form.Add(ControlKind::kListView, "lviMain", {});
  list.SetColumns({{"Type", 600}, {"Number", 900}});
  // Two columns are set, so the third cell is cut off and the first row gets index 0.
  EXPECT_EQ(list.AddRow({"Inv", "1", "dropped"}), 0);
  EXPECT_EQ(list.Rows()[0], (std::vector<std::string>{"Inv", "1"}));
  list.AddRow({"SO"});
  list.SetCell(0, 1, "7");
  // Rows 0 and 1 were added and row 0 was then edited; the lowest of these is 0. Taking it clears
  // the mark, hence -1 next.
  EXPECT_EQ(list.TakeFirstChangedRow(), 0);
  EXPECT_EQ(list.TakeFirstChangedRow(), -1);
  list.SetCell(5, 0, "nothing");  // no such row
  EXPECT_EQ(list.TakeFirstChangedRow(), -1);

  Control& bar = form.Add(ControlKind::kProgressBar, "ProgressBar", {});
  bar.SetRange(0, 10);
  bar.SetValue(25);
  EXPECT_EQ(bar.Value(), 10);
  // Shrinking the range pulls the value along, from 10 down to 4.
  bar.SetRange(0, 4);
  EXPECT_EQ(bar.Value(), 4);
}

TEST(Form, AccessKeyMarksAreLeftOutOfThePlainCaption) {
  EXPECT_EQ(WithoutAccessKeys("&Refresh"), "Refresh");
  // The doubled mark becomes a plain "&", while the one before "x" disappears.
  EXPECT_EQ(WithoutAccessKeys("Save && E&xit"), "Save & Exit");
  EXPECT_EQ(WithoutAccessKeys("Stop."), "Stop.");
}

TEST(ScriptedUiServices, PlaysModalFormsPendingEventsAndMenus) {
  ScriptedUiServices ui;
  Dialog owner;
  Dialog dialog;
  // The script is registered by form name before the form is shown. It only fills in the text, yet
  // the dialog is expected to be closed once ShowModal returns.
  ui.OnModal("frmTest", [](Form& form) { form.Find("txtName")->SetText("MANAGER"); });
  ui.ShowModal(dialog, &owner);
  EXPECT_TRUE(dialog.closed());
  EXPECT_EQ(dialog.text->Text(), "MANAGER");
  // Both dialogs are named "frmTest", so the pair holds the same name twice.
  EXPECT_EQ(ui.modalShows(), (std::vector<ScriptedUiServices::ModalShow>{{"frmTest", "frmTest"}}));

  int ran = 0;
  ui.QueueEvent([&] {
    ++ran;
    // Queued while events are being processed, so the first call must leave it alone: ran is 1,
    // then 2.
    ui.QueueEvent([&] { ++ran; });  // waits for the next call
  });
  ui.ProcessPendingEvents();
  EXPECT_EQ(ran, 1);
  ui.ProcessPendingEvents();
  EXPECT_EQ(ran, 2);

  int refreshed = 0;
  owner.menus.push_back(
      Menu{"mnuMenu", "Menu", {{"mnuRefresh", "&Refresh", true, true, [&] { ++refreshed; }}}});
  // With no choice queued the menu counts as shown but runs no handler, which is why two menus are
  // recorded and only one refresh.
  ui.PopupMenu(owner, owner.menus[0]);  // nothing chosen
  ui.QueueMenuChoice("mnuRefresh");
  ui.PopupMenu(owner, owner.menus[0]);
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(ui.menusShown().size(), 2u);
}

}  // namespace
}  // namespace kitspan
