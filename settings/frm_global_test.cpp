/*
 * Drives the global options dialog against an in-memory registry and scripted UI services, so a
 * run leaves the machine's own registry alone. A test fills its MemoryStore first, because the
 * dialog takes the stored switches when it opens, then clicks controls and checks the store, the
 * messages and whether the form closed. Tests that never press Test pass nullptr as the query, an
 * empty std::function that must not be called.
 */
#include "settings/frm_global.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ui/scripted_ui_services.h"

namespace kitspan {
namespace {

// A registry store held in memory; `failWrites` makes every save fail.
class MemoryStore : public RegistryStore {
 public:
  Result<std::string> GetRegistryValue(std::string_view appName, std::string_view section,
                                       std::string_view key) override {
    // The three names are joined with slashes into one map key, such as
    // "Shared/GlobalSettings/UseAppObj". A missing value comes back as an empty string, not as an
    // error, and the dialog must show it as unticked.
    auto found =
        values.find(std::string(appName) + "/" + std::string(section) + "/" + std::string(key));
    return found == values.end() ? std::string() : found->second;
  }
  Status SaveRegistryValue(std::string_view appName, std::string_view section, std::string_view key,
                           std::string_view value) override {
    // Failing before the count and the map are touched keeps `writes` a count of successful saves
    // and leaves the old value in place.
    if (failWrites) return Status::Error("Could not set key value");
    ++writes;
    values[std::string(appName) + "/" + std::string(section) + "/" + std::string(key)] = value;
    return Status::Ok();
  }
  std::string Switch(std::string_view key) {
    return values["Shared/GlobalSettings/" + std::string(key)];
  }
  std::map<std::string, std::string> values;
  bool failWrites = false;
  int writes = 0;
};

TEST(FrmGlobal, ShowsTheStoredSwitchesAndTheirTexts) {
  MemoryStore store;
  store.values["Shared/GlobalSettings/UseAppObj"] = "1";
  store.values["Shared/GlobalSettings/NoQuikList"] = "1";
  store.values["Shared/GlobalSettings/NoInternet"] = "Y";  // only "1" is on
  ScriptedUiServices ui;
  FrmGlobal form(store, ui, 28, nullptr);
  EXPECT_EQ(form.Caption(), "Global Options");
  EXPECT_FALSE(form.showInTaskbar);
  EXPECT_EQ(form.ClientWidth(), 4950);
  EXPECT_EQ(form.ClientHeight(), 3495);
  // Places follow kGlobalSwitchKeys: UseAppObj is at 2 and NoQuikList at 4. NoInternet, at 0,
  // stays 0 because "Y" is not "1", and the two absent keys read as 0 as well.
  const int expected[] = {0, 0, 1, 0, 1};
  for (int index = 0; index < 5; ++index) EXPECT_EQ(form.chkBox(index).Value(), expected[index]);
  EXPECT_EQ(form.Find("lblBox", 0)->Text(), "Disable Internet RSS version checking");
  EXPECT_EQ(form.Find("lblBox", 4)->Text(), "Disable Quick Access Company Selection");
  EXPECT_EQ(form.chkBox(1).Tooltip(),
            "Tick this box to disable the \"Check for Updates\" button or menu option.");
  EXPECT_EQ(form.Find("lblNote")->Text(),
            "These option will affect all the Corvane software on this computer");
  EXPECT_EQ(form.Find("fraMain")->Text(), "Global Options");
  // The Test button sits beside the application object's switch.
  EXPECT_EQ(form.cmdTest().container(), form.chkBox(2).container());
  EXPECT_LT(std::abs(form.cmdTest().geometry().top - form.chkBox(2).geometry().top), 100);
}

TEST(FrmGlobal, OkWritesAllFiveAndCancelWritesNothing) {
  MemoryStore store;
  store.values["Shared/GlobalSettings/NoMultiWin"] = "1";
  {
    // The same store serves the second form below, so a count of 0 after Cancel makes the later
    // total of 5 belong to OK alone.
    ScriptedUiServices ui;
    FrmGlobal form(store, ui, 30, nullptr);
    form.chkBox(0).Click();
    form.chkBox(3).Click();
    form.cmdCancel().Click();
    EXPECT_TRUE(form.closed());
    EXPECT_EQ(store.writes, 0);
  }
  ScriptedUiServices ui;
  FrmGlobal form(store, ui, 30, nullptr);
  form.chkBox(0).Click();
  form.chkBox(3).Click();
  // Enter must save as OK does. Box 0 was absent and is clicked on, giving "1"; box 3 was stored
  // as "1" and is clicked off, giving "0". Untouched boxes are written as "0" rather than left
  // absent.
  form.PressEnter();
  EXPECT_TRUE(form.closed());
  EXPECT_EQ(store.writes, 5);
  EXPECT_EQ(store.Switch("NoInternet"), "1");
  EXPECT_EQ(store.Switch("NoUpCheck"), "0");
  EXPECT_EQ(store.Switch("UseAppObj"), "0");
  EXPECT_EQ(store.Switch("NoMultiWin"), "0");
  EXPECT_EQ(store.Switch("NoQuikList"), "0");
}

TEST(FrmGlobal, AFailedWriteIsToldAndTheDialogStaysOpen) {
  MemoryStore store;
  store.failWrites = true;
  ScriptedUiServices ui;
  FrmGlobal form(store, ui, 30, nullptr);
  form.cmdOk().Click();
  EXPECT_FALSE(form.closed());
  // Each save would fail here, yet one message is expected, not one per switch.
  EXPECT_EQ(ui.shownTexts(), std::vector<std::string>{"Could not set key value"});
}

TEST(FrmGlobal, TestShowsTheThreeOutcomes) {
  const SageApplicationObjectReply reply{"C:\\ProgramData\\Sage\\Accounts\\2019\\Company.000",
                                         "MANAGER"};
  struct Case {
    int sageMajor;
    bool objectThere;
    std::string expected;
  };
  // Version 29 with an object and version 30 without one expect the same text, so the version must
  // decide before the object matters.
  const Case cases[] = {
      {28, false, "The Sage Application Object is Missing"},
      {29, true, "Sage have discontinued the Application Object in Sage 50 v29 and higher"},
      {30, false, "Sage have discontinued the Application Object in Sage 50 v29 and higher"},
      {28, true,
       "The Sage 50 v28 Application Object returned:\nData Path = "
       "C:\\ProgramData\\Sage\\Accounts\\2019\\Company.000\nUser Name = MANAGER"},
  };
  for (const Case& c : cases) {
    MemoryStore store;
    ScriptedUiServices ui;
    int asked = 0;
    FrmGlobal form(store, ui, c.sageMajor, [&]() -> std::optional<SageApplicationObjectReply> {
      ++asked;
      if (!c.objectThere) return std::nullopt;
      return reply;
    });
    form.cmdTest().Click();
    ASSERT_EQ(ui.shown().size(), 1u);
    EXPECT_EQ(ui.shown()[0].text, c.expected);
    EXPECT_EQ(ui.shown()[0].title, "Sage Application Object");
    // From version 29 on the query must not run; below that, one press asks once.
    EXPECT_EQ(asked, c.sageMajor >= 29 ? 0 : 1);
    EXPECT_FALSE(form.closed());
  }
}

}  // namespace
}  // namespace kitspan
