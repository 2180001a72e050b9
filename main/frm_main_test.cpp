/*
 * Drives the main window through its buttons, menu items, commands and window events, and checks
 * the captions, status panels, result rows, messages, options file and journal that come out of
 * it. Most tests share one fixture, which makes and starts the window over a company folder, while
 * scripted UI services record what is shown and hold queued answers and events. Dialogs, questions
 * and events run inside the call that raises them, so handlers, answers and events have to be set
 * before that call. Recorded messages and result rows add up across commands, and even across a
 * second start, so many expected counts include earlier steps.
 */
#include "main/frm_main.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "engine/journal_format.h"
#include "engine/journal_reader.h"
#include "engine/journal_writer.h"
#include "lib/file.h"
#include "lib/scratch_folder.h"
#include "main/frm_journal.h"
#include "main/main_window_fixture.h"
#include "sage/company.h"
#include "sage/local/local_connection.h"
#include "sage/local/local_sdo.h"
#include "ui/scripted_ui_services.h"

namespace kitspan {
namespace {

using main_test::MainWindowFixture;
using main_test::TestOptions;

class FrmMainTest : public testing::Test {
 protected:
  // The argument is the number of invoices the company is made with. Three are enough for most
  // tests; a derived fixture passes more when a run has to last longer.
  explicit FrmMainTest(int invoices = 3) : fixture_(ui_, invoices) {}
  // The states of the six controls SetBusy switches, in the order start-up lists them.
  std::vector<bool> Enabled() {
    // The position in the list matters: one test expects {false, true, false, false, false, false}
    // during a run, where the second place is cmdExit, the button then reading Stop. Reordering
    // these entries would break that comparison.
    FrmMain& w = fixture_.window();
    return {w.cmdSplit->Enabled(), w.cmdExit->Enabled(), w.cmdMenu->Enabled(),
            w.cmdHelp->Enabled(),  w.txtOne->Enabled(),  w.chkUnx->Enabled()};
  }
  // Declared before fixture_ on purpose: members are constructed in the order they are declared,
  // and fixture_ is handed ui_ in its constructor. They are destroyed in reverse, so ui_ also
  // outlives the fixture.
  ScriptedUiServices ui_;
  MainWindowFixture fixture_;
};

// The size has to match the list Enabled() returns, since vectors of different length never
// compare equal.
const std::vector<bool> kAllEnabled(6, true);
const std::vector<bool> kNoneEnabled(6, false);

// A command line of exactly S, P or I, once trimmed, decides the labels whatever kinds are
// enabled: " S " with only invoices on still gives the Sales Order title. Other text, such as "s"
// or "SO", falls back to the enabled kinds, so the letter is case sensitive.
TEST_F(FrmMainTest, StartUpLabelsTheWindowByTheCommandLetterOrTheEnabledKinds) {
  const struct {
    const char* commandLine;
    // One character for each of the settings 1 to 3, which switch invoices, sales orders and
    // purchase orders in that order. "NYY" therefore reads "SO and PO", and "YYN" reads "SO and
    // Invoice": the title lists sales orders first although invoices are setting 1.
    const char* enabled;  // settings 1 to 3
    const char* allowUnexplode;
    const char* title;
    const char* numberLabel;
  } cases[] = {
      {" S ", "YNN", "Y", "Sales Order Explosion", "Sales Order Number"},
      {"P", "YNN", "N", "Purchase Order Explosion", "Purchase Order Number"},
      {"I", "NNN", "Y", "Invoice Explosion", "Invoice Number"},
      {"s", "YYY", "N", "SO, PO and Invoice Explosion", "Invoice/Order Number"},
      {"SO", "YYN", "Y", "SO and Invoice Explosion", "Invoice/Order Number"},
      {"", "NYY", "", "SO and PO Explosion", "Order Number"},
      {"", "NYN", "Y", "Sales Order Explosion", "Sales Order Number"},
      {"", "NNN", "N", "No Module Selected", "Document Number"},
  };
  for (const auto& c : cases) {
    SettingsTable options = TestOptions();
    for (int kind = 0; kind < 3; ++kind)
      options.SetEntry(1 + kind, std::string(1, c.enabled[kind]));
    options.SetEntry(setting::kAllowUnexplode, c.allowUnexplode);
    // Saved into the company folder before the start, because loading the window reads the options
    // from there. Each case starts the window anew, so nothing is carried over from the labels of
    // the case before.
    MainWindowFixture::SaveCompanyOptions(fixture_.companyPath(), options);
    FrmMain& window = fixture_.Start(c.commandLine);
    // The text is kept as given apart from the trimming, even when it is no known letter: "SO"
    // stays "SO" while the title comes from the enabled kinds.
    EXPECT_EQ(window.CommandLetter(), main_test::TrimmedForTest(c.commandLine));
    EXPECT_EQ(window.lblModule->Text(), c.title) << '"' << c.commandLine << '"' << c.enabled;
    EXPECT_EQ(window.lblOne->Text(), c.numberLabel) << '"' << c.commandLine << '"';
    // Just "Y" shows the box and its label. An empty entry, as in the sixth case, hides them like
    // "N".
    const bool shown = std::string(c.allowUnexplode) == "Y";
    EXPECT_EQ(window.chkUnx->Visible(), shown);
    EXPECT_EQ(window.lblUnx->Visible(), shown);
    EXPECT_EQ(window.Caption(), "Kitspan v1.0.0 - Frame Test Ltd");
  }
}

TEST_F(FrmMainTest, StartUpRunsItsStepsInOrderBusyUntilTheEnd) {
  // With a login already known, the start goes straight to the connection test, so the login
  // window stays shut and the panels can show a result.
  fixture_.LogInAs("MANAGER", "secret");
  FrmMain& window = fixture_.Make();
  std::vector<std::string> seen;
  // Queued before Load, so it runs at the point where Load lets pending events through. That gives
  // a look at the window in the middle of its start, which could not be had once Load has
  // returned.
  ui_.QueueEvent([&] {
    // Step 6: the window is shown and busy.
    seen.push_back("events: busy " + std::to_string(fixture_.state.Busy) + ", loaded " +
                   std::to_string(fixture_.state.MainLoaded));
    EXPECT_EQ(Enabled(), kNoneEnabled);
    EXPECT_EQ(ui_.formsShown(), std::vector<std::string>{"frmMain"});
  });
  window.Load("");
  // Also proves that the event ran at all: had Load never processed events, the expectations
  // inside it would have been skipped silently. The flags print as 1 because std::to_string turns
  // a bool into an int first.
  EXPECT_EQ(seen, std::vector<std::string>{"events: busy 1, loaded 1"});
  EXPECT_EQ(fixture_.toolbarUpdates, 1);
  EXPECT_FALSE(fixture_.state.Busy);
  EXPECT_EQ(Enabled(), kAllEnabled);
  // Panels are counted from 0 here, so Panel(1) is what the window's description calls status
  // panel 2, the one that shares its place with the progress bar, and Panel(2) is status panel 3,
  // the connection's state.
  EXPECT_EQ(fixture_.Panel(1), "Connected to Sage OK");
  EXPECT_EQ(fixture_.Panel(2), "Connected to Sage OK");
  EXPECT_FALSE(fixture_.connection().Connected);  // the test closed it again
  EXPECT_TRUE(fixture_.windows.shown.empty());    // the login was known
  EXPECT_TRUE(ui_.shown().empty());
  // Both bulbs stand in the same place, so showing one has to go with hiding the other.
  EXPECT_EQ(window.picBulbR->geometry().left, window.picBulbY->geometry().left);
  EXPECT_FALSE(window.picBulbR->Visible());
  EXPECT_EQ(window.cmdSplit->Text(), "&Explode");
  EXPECT_EQ(window.Focused(), window.txtOne);
}

TEST_F(FrmMainTest, AtTheFirstStartTheLoginWindowOpensInsteadOfAFailingLogin) {
  // Nothing holds a user name: the login window, cancelled, opens while the
  // window is busy (step 10).
  fixture_.windows.onLogin = [&] {
    EXPECT_TRUE(fixture_.state.Busy);
    EXPECT_EQ(Enabled(), kNoneEnabled);
    EXPECT_EQ(fixture_.Panel(1), "Connecting to Sage");
    fixture_.connection().LoginCancelled = true;
  };
  // Load returns only after the login handler above has run, so the expectations in the handler
  // describe the window in the middle of its start and those below describe it once idle again.
  fixture_.Make().Load("");
  EXPECT_EQ(fixture_.windows.shown, std::vector<std::string>{"frmLogin"});
  EXPECT_TRUE(ui_.shown().empty());  // no "Login Failed"
  EXPECT_EQ(fixture_.Panel(2), "") << "nothing was tried, so nothing failed";
  EXPECT_EQ(fixture_.Panel(1), "Not logged in to Sage - log in with Menu, User Name");
  EXPECT_EQ(Enabled(), kAllEnabled);

  // A good login remembers the name, never the password; the next start
  // offers it.
  fixture_.windows.onLogin = [&] {
    EXPECT_EQ(fixture_.connection().UserName, "");
    fixture_.connection().UserName = "MANAGER";
    fixture_.connection().UserPassword = "secret";
  };
  fixture_.window().UserNameCommand();
  EXPECT_EQ(fixture_.Panel(1), "Connected to Sage OK");
  EXPECT_EQ(*fixture_.registry().GetRegistryValue("Kitspan", "Settings", "UserName"), "MANAGER");
  // A new ConnectionState stands for a new session, while the registry is kept. The name offered
  // at the next start can then have come only from the registry, and the empty password shows that
  // none was stored there.
  fixture_.connection() = ConnectionState{};
  std::string offered;
  fixture_.windows.onLogin = [&] { offered = fixture_.connection().UserName; };
  fixture_.Make().Load("");
  EXPECT_EQ(offered, "MANAGER");
  EXPECT_EQ(fixture_.connection().UserPassword, "");
}

TEST_F(FrmMainTest, WithoutACompanyTheWindowOpensIdleAndSaysHowToChooseOne) {
  // Both sources of a data path are made useless: the remembered folder does not exist, and
  // neither does the one given as Sage's last. DataPath must then end up empty instead of keeping
  // a path that holds no company.
  fixture_.Remember("/no/such/company");
  fixture_.lastSageDataPath = fixture_.companyPath() + "/nothing-here";
  FrmMain& window = fixture_.Start();
  EXPECT_EQ(fixture_.connection().DataPath, "");
  EXPECT_EQ(window.Caption(), "Kitspan v1.0.0");  // no company name: no " - " either
  EXPECT_EQ(fixture_.Panel(1), "No Sage company chosen - choose one with Menu, Data Path");
  EXPECT_EQ(window.lblModule->Text(), "No Module Selected");
  EXPECT_TRUE(ui_.shown().empty());
  EXPECT_EQ(Enabled(), kAllEnabled);
  EXPECT_EQ(fixture_.Panel(2), "") << "nothing was tried, so nothing failed";
  // Explode (and Refresh) say to choose a company, asking nothing.
  window.cmdSplit->Click();
  window.RefreshCommand();
  // One message for each of the two commands. A further question about a run would raise the
  // count, so the size proves that nothing was asked. It is an ASSERT because the lines below
  // index into the list.
  ASSERT_EQ(ui_.shown().size(), 2u);
  EXPECT_EQ(ui_.shown()[0].title, "No Company Chosen");
  EXPECT_EQ(ui_.shown()[0].text,
            "No Sage company is chosen, so there is nothing to explode yet.\n\nChoose the "
            "company with Menu, Data Path, then press Explode again.");
  EXPECT_EQ(ui_.shown()[1].title, "No Company Chosen");
  EXPECT_EQ(fixture_.Panel(2), "");

  // Sage's last company is taken when nothing is remembered.
  fixture_.Remember("");
  fixture_.lastSageDataPath = fixture_.companyPath();
  fixture_.Start();
  EXPECT_EQ(fixture_.connection().DataPath, fixture_.companyPath());
}

TEST_F(FrmMainTest, OptionsNotSetUpOpenTheOptionsDialogAndASecondFailureEndsTheProgram) {
  // Without its options file the company loads as not set up, which is what sends the start to the
  // options dialog.
  std::filesystem::remove(OptionsFilePath(fixture_.companyPath()));
  // OK, as the dialog presses it: a stand-in company is written at once.
  fixture_.windows.onOptions = [&] {
    // optionsStore is the function the window hands to the dialog for its OK button. The file must
    // exist once it returns, because the window then loads the options a second time from the
    // folder.
    ASSERT_TRUE(fixture_.windows.optionsStore(TestOptions()).ok());
    fixture_.settings() = TestOptions();
    EXPECT_TRUE(std::filesystem::exists(OptionsFilePath(fixture_.companyPath())));
  };
  FrmMain& window = fixture_.Start();
  EXPECT_EQ(ui_.shownTexts(), std::vector<std::string>{"The program options have not been set up"});
  EXPECT_EQ(fixture_.windows.shown, std::vector<std::string>{"frmOptions"});
  EXPECT_FALSE(window.closed());
  EXPECT_EQ(window.lblModule->Text(), "Invoice Explosion");

  std::filesystem::remove(OptionsFilePath(fixture_.companyPath()));
  // An empty handler leaves the settings and the folder untouched, so the second load fails as the
  // first did and the window closes itself.
  fixture_.windows.onOptions = nullptr;  // left without saving
  FrmMain& second = fixture_.Start();
  EXPECT_TRUE(second.closed());
  EXPECT_FALSE(fixture_.state.MainLoaded);
  // The program says why it ends, and how to go on.
  ASSERT_EQ(ui_.shown().size(), 3u);
  EXPECT_EQ(ui_.shown()[2].title, "Kitspan Ends: No Options");
  EXPECT_EQ(ui_.shown()[2].text,
            "Kitspan ends now: the options of this company were not set up, and Kitspan cannot "
            "explode its documents without them.\n\nStart Kitspan again and choose OK in the "
            "Options window to set them up.");
}

// A folder that looks like a Sage company may hold none: only Sage's library
// can tell, so the options the dialog gives go into it only once a login has
// opened it. Until then they are held and used; a failed login leaves the
// folder as it was, whether the dialog opened at start or from the menu.
TEST_F(FrmMainTest, OptionsForAFolderNoLoginHasOpenedAreHeldNotWritten) {
  ScratchFolder folder;
  const std::string real = folder.Sub("real");
  // The setup file is the only thing in the folder, enough for it to be accepted as the data path
  // although no login has yet opened it.
  ASSERT_TRUE(WriteFileAtomically(PathFromUtf8(real) / kSetupFileName, "\x01\x02SAGE DATA").ok());
  const std::filesystem::path file = OptionsFilePath(real);
  fixture_.Remember(real);
  SettingsTable chosen = TestOptions();
  // Purchase orders are switched on so that these options can be told from the usual ones. The
  // title "PO and Invoice Explosion" further down shows that the held options are in use, where
  // the plain test options would give "Invoice Explosion".
  chosen.SetEntry(3, "Y");
  fixture_.windows.onOptions = [&] {
    // Storing reports success although nothing is written yet: for the dialog, options that are
    // held count as accepted. The checks on the file below are what tell holding from writing.
    ASSERT_TRUE(fixture_.windows.optionsStore(chosen).ok());
    fixture_.settings() = chosen;
  };
  FrmMain& window = fixture_.Start();
  ASSERT_EQ(fixture_.connection().DataPath, real);
  EXPECT_EQ(fixture_.windows.shown, std::vector<std::string>{"frmOptions"});
  EXPECT_FALSE(window.closed()) << "the options held are the company's for this session";
  EXPECT_EQ(window.lblModule->Text(), "PO and Invoice Explosion");
  EXPECT_NE(fixture_.Panel(1), "Connected to Sage");
  EXPECT_FALSE(std::filesystem::exists(file));

  window.mnuMenu().items[3].onClick();  // Options
  EXPECT_FALSE(std::filesystem::exists(file));
  window.RefreshCommand();  // a run whose login fails
  EXPECT_FALSE(std::filesystem::exists(file));
  // Counts the entries of the folder, the default-constructed iterator being the end. A count of 1
  // rules out more than the options file: a temporary file left by an interrupted write, or a
  // journal folder made by the failed run, would also raise it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(real),
                          std::filesystem::directory_iterator()),
            1)
      << "only setup.dta";
}

TEST_F(FrmMainTest, ADamagedOptionsFileIsToldAndLeftAsItIsAndTheDialogStartsFromNothing) {
  const std::filesystem::path file = OptionsFilePath(fixture_.companyPath());
  std::string damaged = *ReadWholeFile(file);
  // Both strings are 8 characters long, so only the value of option 10 changes. The line breaks in
  // the search tie it to a whole line, so an entry such as 110=7 cannot match. If the line were
  // missing, find would give npos and replace would throw, so the test cannot pass on an undamaged
  // file.
  damaged.replace(damaged.find("\r\n10=7\r\n"), 8, "\r\n10=0\r\n");
  ASSERT_TRUE(WriteFileAtomically(file, damaged).ok());
  // An optional, so that a dialog that never opened (no value) differs from one that opened with
  // an empty table. The comparison further down fails in the first case.
  std::optional<SettingsTable> offered;
  fixture_.windows.onOptions = [&] { offered = fixture_.settings(); };  // left without saving
  FrmMain& window = fixture_.Start();
  const std::vector<std::string> told = ui_.shownTexts();
  // Four messages in order: the damage, that the options are not set up, the damage again from the
  // second load, and why the program ends.
  ASSERT_EQ(told.size(), 4u);
  EXPECT_NE(told[0].find("is damaged: option 10"), std::string::npos) << told[0];
  EXPECT_EQ(told[1], "The program options have not been set up");
  EXPECT_EQ(told[2], told[0]) << "the second load fails for the same reason";
  EXPECT_EQ(ui_.shown()[3].title, "Kitspan Ends: No Options");
  EXPECT_EQ(fixture_.windows.shown, std::vector<std::string>{"frmOptions"});
  EXPECT_EQ(offered, SettingsTable()) << "the dialog opens as for a company not set up";
  EXPECT_TRUE(window.closed());
  // Compared byte for byte: neither the failed loads nor the cancelled dialog may rewrite the
  // file, so what can still be read in it is not lost.
  EXPECT_EQ(*ReadWholeFile(file), damaged);
}

// The expected numbers follow from the client size. The strip's left is width - 4575, the list is
// width - 240 by height - 1455, and the progress bar's top is height - 300. The code column gets a
// third of the list's width less 1860 and the description twice that: 9540 - 1860 = 7680, giving
// 2560 and 5120.
TEST_F(FrmMainTest, ResizeRulesFollowTheClientSizeAndSkipWhatCannotApply) {
  FrmMain& window = fixture_.Start();
  const struct {
    int width, height;
    int stripLeft, listWidth, listHeight, progressTop, code, description;
  } cases[] = {
      {9780, 4500, 5205, 9540, 3045, 4200, 2560, 5120},  // the opening size
      {12000, 6000, 7425, 11760, 4545, 5700, 3300, 6600},
      {3000, 4500, -1575, 2760, 3045, 4200, 300, 600},  // strip partly out of view
      {200, 1000, -4375, 2760, 3045, 700, 300, 600},    // 2 and 3 cannot apply: kept
  };
  // The order of the cases matters, because one window is resized throughout. At 200 by 1000 the
  // list would come to -40 by -455, so it keeps 2760 by 3045 from the case before, and its columns
  // stay as well. The strip and the progress bar still move.
  for (const auto& c : cases) {
    window.SetClientSizeFromView(c.width, c.height);
    EXPECT_EQ(window.picButtons->geometry().left, c.stripLeft) << c.width << "x" << c.height;
    EXPECT_EQ(window.lviMain->geometry().width, c.listWidth) << c.width << "x" << c.height;
    EXPECT_EQ(window.lviMain->geometry().height, c.listHeight) << c.width << "x" << c.height;
    EXPECT_EQ(window.ProgressBar->geometry().top, c.progressTop) << c.width << "x" << c.height;
    EXPECT_EQ(window.lviMain->Columns()[2].width, c.code) << c.width << "x" << c.height;
    EXPECT_EQ(window.lviMain->Columns()[3].width, c.description) << c.width << "x" << c.height;
  }
}

TEST_F(FrmMainTest, TheMenuOpensOnlyForTheRightButtonAloneWhileIdle) {
  FrmMain& window = fixture_.Start();
  const struct {
    const char* where;
    // Each case carries its own way of raising the event, as the strip opens the menu from a mouse
    // move while the background, list, progress bar and status bar do so when the button is
    // released.
    std::function<void(unsigned)> event;
    unsigned buttons;
    bool busy;
    bool opens;
  } cases[] = {
      {"background up",
       [&](unsigned b) {
         window.onMouseUp({b, 0, 0});
       },
       kRightButton, false, true},
      {"list up",
       [&](unsigned b) {
         window.lviMain->onMouseUp({b, 0, 0});
       },
       kRightButton, false, true},
      {"progress up",
       [&](unsigned b) {
         window.ProgressBar->onMouseUp({b, 0, 0});
       },
       kRightButton, false, true},
      {"status up",
       [&](unsigned b) {
         window.StatusBar->onMouseUp({b, 0, 0});
       },
       kRightButton, false, true},
      {"strip move",
       [&](unsigned b) {
         window.picButtons->onMouseMove({b, 0, 0});
       },
       kRightButton, false, true},
      {"strip move, no button",
       [&](unsigned b) {
         window.picButtons->onMouseMove({b, 0, 0});
       },
       0, false, false},
      {"strip move, left and right",
       [&](unsigned b) {
         // Left and right held together open nothing: the buttons are compared for equality, so
         // testing the right button's bit alone would not be enough.
         window.picButtons->onMouseMove({b, 0, 0});
       },
       kRightButton | kLeftButton, false, false},
      {"list up, left",
       [&](unsigned b) {
         window.lviMain->onMouseUp({b, 0, 0});
       },
       kLeftButton, false, false},
      {"list up, busy",
       [&](unsigned b) {
         window.lviMain->onMouseUp({b, 0, 0});
       },
       kRightButton, true, false},
      {"strip move, busy",
       [&](unsigned b) {
         window.picButtons->onMouseMove({b, 0, 0});
       },
       kRightButton, true, false},
  };
  for (const auto& c : cases) {
    window.SetBusy(c.busy);
    // The record of menus shown grows through all the cases, so each one is judged by the
    // difference it makes.
    const size_t before = ui_.menusShown().size();
    c.event(c.buttons);
    EXPECT_EQ(ui_.menusShown().size() - before, c.opens ? 1u : 0u) << c.where;
  }
  window.SetBusy(false);
  EXPECT_FALSE(window.picButtons->onMouseUp);  // a click on the strip opens nothing
  ASSERT_TRUE(window.cmdMenu->Click());
  EXPECT_EQ(ui_.menusShown().back(), "mnuMenu");
  std::vector<std::string> captions;
  for (const MenuItem& item : window.mnuMenu().items) captions.push_back(item.caption);
  // The order counts as well as the wording, because other tests press the items by index: 1 is
  // Undo, 3 is Options and 7 is Help. An item inserted in the menu shifts those numbers.
  EXPECT_EQ(captions,
            (std::vector<std::string>{"&Refresh", "U&ndo a Run...", "&Shortages...", "&Options",
                                      "&Data Path", "&User Name", "&About", "&Help"}));
}

// Alt with a letter, or the letter in the open menu, reaches one command
// only: every button and menu item has an access key, none shared.
TEST_F(FrmMainTest, EveryCommandHasAnAccessKeyOfItsOwn) {
  FrmMain& window = fixture_.Start();
  // Gives the letter after the ampersand in upper case, so "U&ndo a Run..." yields N and "S&top."
  // yields T. With no ampersand, or one at the very end, it yields '\0'. The cast to unsigned char
  // is needed because toupper is undefined for negative values.
  auto keyOf = [](const std::string& caption) {
    const size_t amp = caption.find('&');
    return amp == std::string::npos || amp + 1 >= caption.size()
               ? '\0'
               : static_cast<char>(std::toupper(static_cast<unsigned char>(caption[amp + 1])));
  };
  // Insertion into the set reports false in second when the key is already there, which is how a
  // shared letter is found. The menu and the buttons are checked in separate calls, since a letter
  // may serve in both: Help has H as a button and as a menu item.
  auto unique = [&](const std::vector<std::string>& captions) {
    std::set<char> keys;
    for (const std::string& caption : captions) {
      const char key = keyOf(caption);
      EXPECT_NE(key, '\0') << caption << " has no access key";
      EXPECT_TRUE(keys.insert(key).second) << caption << " shares its key";
    }
  };
  std::vector<std::string> menu;
  for (const MenuItem& item : window.mnuMenu().items) menu.push_back(item.caption);
  unique(menu);
  unique({window.cmdMenu->Text(), window.cmdHelp->Text(), window.cmdSplit->Text(),
          window.cmdExit->Text()});
  window.chkUnx->SetVisible(true);
  // Ticking the box changes the caption of cmdSplit from "&Explode" to "&Unexplode", and with it
  // the key from E to U, so the four buttons have to be compared once more.
  ASSERT_TRUE(window.chkUnx->Click());
  unique({window.cmdMenu->Text(), window.cmdHelp->Text(), window.cmdSplit->Text(),
          window.cmdExit->Text()});
  // During a run Exit reads Stop, with a key of its own.
  std::string stop;
  // The caption is copied from inside the run, because Exit gets its own text back before the
  // click on cmdSplit returns.
  ui_.QueueEvent([&] { stop = window.cmdExit->Text(); });
  window.txtOne->SetText("1");
  window.cmdSplit->Click();
  EXPECT_EQ(stop, "S&top.");
}

TEST_F(FrmMainTest, GetRssExitShowsTheYellowBulbAndOpensAboutOnlyWhenIdle) {
  FrmMain& window = fixture_.Start();
  const struct {
    bool available;
    bool busy;
    bool yellow;
    bool about;
  } cases[] = {{false, false, false, false},
               {false, true, false, false},
               {true, false, true, true},
               {true, true, true, false}};
  for (const auto& c : cases) {
    // Each case begins with the bulbs the other way round, yellow hidden and red shown. The checks
    // then see what GetRssExit itself switches and not what an earlier case left behind.
    window.picBulbY->SetVisible(false);
    window.picBulbR->SetVisible(true);
    fixture_.windows.shown.clear();
    fixture_.state.UpdateVersion = "1.1.0";
    window.SetBusy(c.busy);
    window.GetRssExit(c.available);
    EXPECT_FALSE(window.picBulbR->Visible());
    EXPECT_EQ(window.picBulbY->Visible(), c.yellow);
    // While the window is busy an available update lights the yellow bulb but opens no About
    // window; the bulb stays as the way to it.
    EXPECT_EQ(fixture_.windows.shown.size(), c.about ? 1u : 0u);
    if (c.about) {
      EXPECT_EQ(fixture_.windows.aboutUpdateVersion, "1.1.0");
    }
    if (c.yellow) {
      EXPECT_EQ(window.picBulbY->Tooltip(),
                "A program update to 1.1.0 is available - Click the Bulb for details");
    }
  }
  // The yellow bulb's check: busy around it, About afterwards by default.
  window.SetBusy(false);
  fixture_.windows.shown.clear();
  // The version found by this check replaces the 1.1.0 left in the state by the cases above, which
  // shows that the click takes over the result of its own check.
  fixture_.windows.updateOutcome = {true, "1.2.0", std::nullopt};
  window.picBulbY->onClick();
  EXPECT_EQ(fixture_.windows.shown, (std::vector<std::string>{"frmGetRss", "frmAbout"}));
  EXPECT_EQ(fixture_.state.UpdateVersion, "1.2.0");
  EXPECT_FALSE(fixture_.state.Busy);
}

TEST_F(FrmMainTest, DataPathCommandChangesCompanyOnlyWhenThePathChanged) {
  FrmMain& window = fixture_.Start();
  // A row is put in the list so that emptying it can be seen. Closing the dialog without a change
  // must leave the row, and the toolbars at the single update of the start.
  window.AddResultRow({"Inv", "1", "KIT", "Kit"});
  fixture_.windows.onDataPath = [] {};  // closed without a change
  window.DataPathCommand();
  EXPECT_EQ(window.lviMain->Rows().size(), 1u);
  EXPECT_EQ(fixture_.toolbarUpdates, 1);

  StandInCompany other(main_test::KitCompany("Other Company Ltd", 1));
  SettingsTable options = TestOptions();
  options.SetEntry(2, "Y");
  MainWindowFixture::SaveCompanyOptions(other.path(), options);
  // Opened by hand so that the check for a closed connection below means something: changing the
  // company has to close the connection to the old one, and the login test that follows closes its
  // own.
  ASSERT_TRUE(fixture_.sage().OpenSageConnection());  // a connection is open
  fixture_.windows.onDataPath = [&] { fixture_.connection().DataPath = other.path(); };
  window.DataPathCommand();
  EXPECT_TRUE(window.lviMain->Rows().empty());
  EXPECT_TRUE(window.lviMain->Visible());
  EXPECT_EQ(window.Caption(), "Kitspan v1.0.0 - Other Company Ltd");
  // Only the other company has sales orders switched on, so this title shows that its options were
  // loaded and the labels set again.
  EXPECT_EQ(window.lblModule->Text(), "SO and Invoice Explosion");
  EXPECT_EQ(fixture_.toolbarUpdates, 2);
  EXPECT_FALSE(fixture_.connection().Connected);
  EXPECT_EQ(fixture_.Panel(1), "Connected to Sage OK");
}

TEST_F(FrmMainTest, UserNameCommandTestsTheLoginAndEmptiesTheListWhenItFails) {
  FrmMain& window = fixture_.Start();
  window.AddResultRow({"Inv", "1", "KIT", "Kit"});
  fixture_.windows.onLogin = [&] { fixture_.connection().LoginCancelled = true; };
  window.UserNameCommand();
  EXPECT_EQ(window.lviMain->Rows().size(), 1u);
  EXPECT_TRUE(ui_.shown().empty());

  // This handler does not clear the LoginCancelled that the first visit set. The login is tested
  // and its failure reported only if that earlier cancel is not carried over into this visit.
  fixture_.windows.onLogin = [&] {
    fixture_.connection().UserName = "MANAGER";
    fixture_.connection().UserPassword = "wrong";
  };
  window.UserNameCommand();
  EXPECT_TRUE(window.lviMain->Rows().empty());
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].title, "Login Failed");
  EXPECT_EQ(fixture_.Panel(2), "Failed to Connect to Sage");
  EXPECT_EQ(fixture_.Panel(1), "Failed to Connect to Sage - check the login with Menu, User Name");
}

TEST_F(FrmMainTest, OptionsAboutHelpAndExitCommands) {
  FrmMain& window = fixture_.Start();
  SettingsTable options = TestOptions();
  options.SetEntry(3, "Y");
  options.SetEntry(setting::kAllowUnexplode, "N");
  // The handler changes the settings in memory, as the dialog's OK would. The command must then
  // bring the title, the Unexplode box and Sage's toolbars into line with them, which makes the
  // second toolbar update after the one at start.
  fixture_.windows.onOptions = [&] { fixture_.settings() = options; };
  window.mnuMenu().items[3].onClick();
  EXPECT_EQ(window.lblModule->Text(), "PO and Invoice Explosion");
  EXPECT_FALSE(window.chkUnx->Visible());
  EXPECT_EQ(fixture_.toolbarUpdates, 2);

  window.cmdHelp->Click();
  window.mnuMenu().items[7].onClick();
  EXPECT_EQ(fixture_.windows.shown, (std::vector<std::string>{"frmOptions", "frmHelp", "frmHelp"}));

  // The handler's return value tells the window whether to end after About: false leaves it open,
  // true closes it and clears MainLoaded.
  fixture_.windows.onAbout = [] { return false; };
  window.AboutCommand();
  EXPECT_FALSE(window.closed());
  fixture_.windows.onAbout = [] { return true; };
  window.AboutCommand();
  EXPECT_TRUE(window.closed());
  EXPECT_FALSE(fixture_.state.MainLoaded);
}

TEST_F(FrmMainTest, ExitReadingStopOnlyRaisesStopRequestedAndEscPressesExit) {
  FrmMain& window = fixture_.Start();
  // Only the caption is changed and no run is going, so the text on the button is what decides
  // between stopping and closing. Whoever changes the caption changes what the button does.
  window.cmdExit->SetText("S&top.");
  EXPECT_TRUE(window.PressEscape());
  EXPECT_TRUE(fixture_.state.StopRequested);
  EXPECT_FALSE(window.closed());
  window.cmdExit->SetText("E&xit");
  window.SetBusy(true);
  EXPECT_FALSE(window.PressEscape());  // disabled while busy
  window.SetBusy(false);
  EXPECT_TRUE(window.PressEscape());
  EXPECT_TRUE(window.closed());
}

// A document the library would not store keeps its row's text; why it was
// refused follows the summary in the status bar.
TEST_F(FrmMainTest, TheStatusBarSaysWhyADocumentWasNotSaved) {
  FrmMain& window = fixture_.Start();
  // Holding this lock plays another program with invoice 2 open. The Result owns it until the end
  // of the test, so the run can read the invoice but not store it; letting it go sooner would let
  // the store succeed.
  Result<std::unique_ptr<DocumentLock>> open =
      LockDocument(fixture_.companyPath(), kInvoiceKind, 2);
  ASSERT_TRUE(open.ok()) << open.message();
  window.txtOne->SetText("2");
  window.cmdSplit->Click();
  ASSERT_EQ(window.lviMain->Rows().size(), 1u);
  // Index 3 is the description column, after kind, number and code. The row stays in the list with
  // its error although the document counts for nothing in the summary.
  EXPECT_EQ(window.lviMain->Rows()[0][3], "ERROR - Order Update Failed");
  EXPECT_EQ(fixture_.Panel(1),
            "0 Documents Exploded - Invoice 2 is open elsewhere and cannot be saved now");
}

TEST_F(FrmMainTest, TheExplodeButtonRunsTheRequestAndShowsItsRows) {
  FrmMain& window = fixture_.Start();
  std::vector<std::vector<bool>> busyInRun;
  ui_.QueueEvent([&] { busyInRun.push_back(Enabled()); });
  // The number box is empty, so the request covers all documents from the start date on and has to
  // be confirmed first.
  ASSERT_TRUE(window.PressEnter());  // Explode is the default button
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].title, "Explode Multiple Documents");
  EXPECT_EQ(ui_.shown()[0].text,
            "Are you sure that you want to run the Invoice Explosion for all documents dated on "
            "or after 08/03/2024?");
  EXPECT_EQ(fixture_.Column(1), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(fixture_.Column(2), (std::vector<std::string>{"KIT", "KIT", "KIT"}));
  EXPECT_EQ(fixture_.Panel(1), "3 Documents Exploded");
  // During the run only Stop is usable; afterwards it reads Exit again.
  ASSERT_EQ(busyInRun.size(), 1u);
  EXPECT_EQ(busyInRun[0], (std::vector<bool>{false, true, false, false, false, false}));
  EXPECT_EQ(window.cmdExit->Text(), "E&xit");
  EXPECT_EQ(Enabled(), kAllEnabled);
  EXPECT_EQ(window.Focused(), window.txtOne);
  EXPECT_EQ(window.ProgressBar->Value(), 0);
  EXPECT_FALSE(ui_.hourglass());

  // Unexplode: the button's caption follows the box; the run removes the lines.
  window.chkUnx->SetVisible(true);
  window.lblUnx->SetVisible(true);
  ASSERT_TRUE(window.chkUnx->Click());
  EXPECT_EQ(window.cmdSplit->Text(), "&Unexplode");
  // The blanks around the number are ignored. A single number names its document exactly, which is
  // why the count of messages below stays at 1.
  window.txtOne->SetText(" 2 ");
  window.cmdSplit->Click();
  EXPECT_EQ(ui_.shown().size(), 1u);  // a number asks nothing
  EXPECT_EQ(fixture_.Panel(1), "1 Document Exploded");
  // Three rows from the explosion and one from this run. The list is emptied when the company
  // changes or a login fails, not when a run starts.
  EXPECT_EQ(window.lviMain->Rows().size(), 4u);  // earlier rows stay
}

// No kind to explode: said before any question. A number with several kinds
// asks first; the kinds without it are named in one message.
TEST_F(FrmMainTest, ExplodeSaysWhatItWillDoWhenNoKindOrSeveralKindsAreChosen) {
  FrmMain& window = fixture_.Start();
  // Invoices are the only kind the test options switch on, so turning off setting 1 leaves none.
  // The table is changed in memory, and SetModule is called by hand to bring the labels up to date
  // without a new start.
  fixture_.settings().SetEntry(1, "N");
  window.SetModule();
  ASSERT_EQ(window.lblModule->Text(), "No Module Selected");
  window.cmdSplit->Click();
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].title, "No Documents to Explode");

  ui_.Clear();
  for (int kind : {1, 2, 3}) fixture_.settings().SetEntry(kind, "Y");
  window.SetModule();
  window.txtOne->SetText("2");
  window.cmdSplit->Click();
  // The company holds just invoices, so number 2 finds one document and misses two. The whole list
  // is compared, which shows that both misses share one message and that the question comes first.
  EXPECT_EQ(ui_.shownTexts(),
            (std::vector<std::string>{
                "The number 2 names a document of each kind: Invoice 2, Sales Order 2 and "
                "Purchase Order 2.\n\nExplode each of them that exists?",
                "Sales Order 2 and Purchase Order 2 not found"}));
  EXPECT_EQ(fixture_.Column(1), std::vector<std::string>{"2"});
  EXPECT_EQ(fixture_.Panel(1), "1 Document Exploded");
}

TEST_F(FrmMainTest, ARunWhoseLoginFailsEndsWithItsSummaryAndTheFailureInPanel3) {
  FrmMain& window = fixture_.Start();
  // The password is spoilt after a good start, so the failure comes from the connection the run
  // opens for itself and not from the start-up test.
  fixture_.connection().UserPassword = "wrong";
  window.txtOne->SetText("1");
  ASSERT_TRUE(window.cmdSplit->Click());
  EXPECT_EQ(fixture_.Panel(1), "0 Documents Exploded - check the login with Menu, User Name");
  EXPECT_EQ(fixture_.Panel(2), "Failed to Connect to Sage");
  EXPECT_TRUE(window.lviMain->Rows().empty());
  EXPECT_EQ(window.cmdExit->Text(), "E&xit");
  EXPECT_EQ(Enabled(), kAllEnabled);
}

// "&Undo a Run...": the journal window lists the runs newest first with the
// chosen run's documents; Restore asks, naming the count, and the main
// window puts the run back as a run: its rows and its summary.
TEST_F(FrmMainTest, UndoARunShowsTheJournalAndPutsTheChosenRunBack) {
  SettingsTable options = TestOptions();
  options.SetEntry(setting::kAllowUnexplode, "N");
  MainWindowFixture::SaveCompanyOptions(fixture_.companyPath(), options);
  // The menu item stays in its place and is merely hidden, so the indexes of the items after it
  // hold whether or not undoing is allowed.
  EXPECT_FALSE(fixture_.Start().mnuMenu().items[1].visible) << "hidden with option 37 off";
  MainWindowFixture::SaveCompanyOptions(fixture_.companyPath(), TestOptions());
  FrmMain& window = fixture_.Start();
  MenuItem& undo = window.mnuMenu().items[1];
  EXPECT_EQ(undo.name, "mnuUndo");
  EXPECT_TRUE(undo.visible);
  ASSERT_TRUE(window.PressEnter());
  ASSERT_EQ(fixture_.Panel(1), "3 Documents Exploded");
  ui_.Clear();

  std::vector<std::vector<std::string>> runs, documents;
  // The handler runs while the journal window is open, inside the menu click. The rows are copied
  // out of the form so that they can be compared after it has closed.
  ui_.OnModal("frmJournal", [&](Form& form) {
    auto& journal = static_cast<FrmJournal&>(form);
    runs = journal.lviRuns().Rows();
    documents = journal.lviDocuments().Rows();
    EXPECT_EQ(journal.lviRuns().Value(), 0);
    EXPECT_NE(journal.lblDocuments().Text().find(": 3 documents to restore"), std::string::npos)
        << journal.lblDocuments().Text();
    // The answer has to be queued before the click, because Restore asks its question within it.
    ui_.QueueAnswer(MessageAnswer::kYes);
    EXPECT_TRUE(journal.cmdRestore().Click());
    EXPECT_TRUE(journal.closed());
  });
  undo.onClick();
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].size(), 7u);
  // Columns 1 to 5 are the user, the kinds, the action, the number of documents and the outcome.
  // Column 0 is the local time, which depends on the machine, so only its length and a separator
  // are checked.
  EXPECT_EQ(std::vector<std::string>(runs[0].begin() + 1, runs[0].begin() + 6),
            (std::vector<std::string>{"MANAGER", "Inv", "explode", "3", "complete"}));
  EXPECT_EQ(runs[0][0].size(), 16u) << runs[0][0];  // "15/03/2024 10:20", local time
  EXPECT_EQ(runs[0][0].substr(2, 1), "/");
  ASSERT_EQ(documents.size(), 3u);
  for (int number = 1; number <= 3; ++number) {
    const auto& row = documents[static_cast<size_t>(number - 1)];
    // The fourth value is the number of lines the invoice had before the run and column 5 the
    // number it has now. Here they are 2 and 6; after the restore column 5 falls back to 2.
    EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 4),
              (std::vector<std::string>{"Inv", std::to_string(number), "restore", "2"}));
    EXPECT_EQ(row[5], "6") << "the exploded invoice has its component lines";
  }
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].title, "Undo a Run");
  // rfind with position 0 can match only at the very start, so this is a check on how the text
  // begins.
  EXPECT_EQ(ui_.shown()[0].text.rfind("Put back 3 documents of the run of " + runs[0][0], 0), 0u);
  EXPECT_EQ(fixture_.Panel(1), "3 Documents Restored");
  EXPECT_EQ(fixture_.Column(3),
            (std::vector<std::string>{"Kit", "Kit", "Kit", "Restored", "Restored", "Restored"}));
  EXPECT_EQ(window.cmdExit->Text(), "E&xit");
  EXPECT_EQ(Enabled(), kAllEnabled);

  // The restore is a run of its own, newest first; the explosion's
  // documents are as they were before it again.
  ui_.OnModal("frmJournal", [&](Form& form) {
    auto& journal = static_cast<FrmJournal&>(form);
    runs = journal.lviRuns().Rows();
    // Setting the selected row does not by itself fill the documents list, so onChange is called
    // as the real control would. Row 1 is the explosion, since the restore is newer and stands at
    // row 0. The runs are copied before the selection moves.
    journal.lviRuns().SetValueFromView(1);
    journal.lviRuns().onChange();
    documents = journal.lviDocuments().Rows();
    // All three invoices are already as they were before the explosion, so there is nothing left
    // to restore.
    EXPECT_FALSE(journal.cmdRestore().Enabled());
  });
  undo.onClick();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0][3], "restore");
  EXPECT_EQ(runs[1][3], "explode");
  ASSERT_EQ(documents.size(), 3u);
  for (const auto& row : documents) {
    EXPECT_EQ(row[2], "as before already");
    EXPECT_EQ(row[5], "2");
  }
  EXPECT_EQ(fixture_.Panel(1), "3 Documents Restored") << "closing restores nothing";
}

// What the journal cannot vouch for is shown as such: a run whose file was
// cut short says it stopped and that what followed has no readable entry,
// and a run that stored none of its documents says so and offers nothing
// to restore.
TEST_F(FrmMainTest, UndoARunShowsRunsCutShortAndRunsThatStoredNothing) {
  FrmMain& window = fixture_.Start();
  ASSERT_TRUE(window.PressEnter());
  ASSERT_EQ(fixture_.Panel(1), "3 Documents Exploded");
  const std::filesystem::path folder = JournalFolder(fixture_.companyPath());
  const std::vector<JournalRunSummary> listed = ListJournalRuns(folder);
  ASSERT_EQ(listed.size(), 1u);
  const Result<JournalRun> read = ReadJournalRun(listed[0].file);
  ASSERT_TRUE(read.ok()) << read.message();
  // A later run of the same documents whose every store failed.
  {
    JournalRunHeader header = read->header;
    // A run name far in the future puts this run above the real one in the list, which has the
    // newest first. It is therefore row 0 below, and the explosion is row 1.
    header.run = "29991231T235959Z-00000000";
    Result<std::unique_ptr<JournalWriter>> writer = JournalWriter::Start(folder, header);
    ASSERT_TRUE(writer.ok()) << writer.message();
    // The entries are copied unchanged and the stored count is then set to 0. The run thus has
    // three sound entries and no stored document, and must be shown as failed and not as damaged.
    for (const JournalEntry& entry : read->entries) ASSERT_TRUE((*writer)->Record(entry).ok());
    (*writer)->SetStored(0);
  }
  // The explosion's own file, cut in its last entry.
  std::string text;
  {
    // Opened in binary so that line ends come through unchanged. The block closes the stream
    // before the same file is replaced, as Windows can refuse to replace a file that is still
    // open.
    std::ifstream in(listed[0].file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Finds the start of the last entry and keeps 30 characters of it. The first two entries stay
  // whole, while the third, and whatever followed it, can no longer be read.
  const size_t last = text.rfind("{\"doc\":");
  ASSERT_TRUE(WriteFileAtomically(listed[0].file, text.substr(0, last + 30)).ok());
  ui_.Clear();

  std::vector<std::vector<std::string>> runs, stored, cut;
  // Starts as true, so the check below passes only if the handler really ran and found the button
  // disabled.
  bool restorableStored = true;
  ui_.OnModal("frmJournal", [&](Form& form) {
    auto& journal = static_cast<FrmJournal&>(form);
    runs = journal.lviRuns().Rows();
    stored = journal.lviDocuments().Rows();
    restorableStored = journal.cmdRestore().Enabled();
    journal.lviRuns().SetValueFromView(1);
    journal.lviRuns().onChange();
    cut = journal.lviDocuments().Rows();
    ui_.QueueAnswer(MessageAnswer::kYes);
    EXPECT_TRUE(journal.cmdRestore().Click());
  });
  window.mnuMenu().items[1].onClick();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0][5], "nothing stored: 3 failed");
  EXPECT_EQ(runs[1][5], "stopped");
  ASSERT_EQ(stored.size(), 3u);
  for (const auto& row : stored) EXPECT_EQ(row[2], "never stored by the run");
  EXPECT_FALSE(restorableStored);
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(cut[0][2], "restore");
  EXPECT_EQ(cut[1][2], "restore");
  EXPECT_EQ(cut[2][2], "no readable entry - not restored");
  EXPECT_EQ(fixture_.Panel(1), "2 Documents Restored");
  // The question before the restore and the notice after it. The notice must say that a document
  // was left out, since the summary alone would read like a full success.
  ASSERT_EQ(ui_.shown().size(), 2u);
  EXPECT_NE(ui_.shown()[1].text.find("no readable entry"), std::string::npos)
      << ui_.shown()[1].text;
  EXPECT_EQ(fixture_.company().Lines("invoices", 3).size(), 6u) << "its entry is cut off";
}

// A run whose journal holds a damaged entry shows the journal's own state;
// the entry's document is never restored, and the restore says so in its
// rows and at its end.
TEST_F(FrmMainTest, UndoARunNeverAppliesADamagedEntry) {
  FrmMain& window = fixture_.Start();
  ASSERT_TRUE(window.PressEnter());
  ASSERT_EQ(fixture_.Panel(1), "3 Documents Exploded");
  std::vector<std::filesystem::path> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(JournalFolder(fixture_.companyPath())))
    files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  std::string text;
  {
    std::ifstream in(files[0], std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // A digit of invoice 2's entry changed: the line still parses, its check
  // no longer matches.
  const size_t entry = text.find("\"doc\":\"2\"");
  ASSERT_NE(entry, std::string::npos) << text;
  const size_t digit = text.find_first_of("123456789", entry + 12);
  // The digit must lie before the end of the line, or the damage would fall on the entry of the
  // next document.
  ASSERT_LT(digit, text.find('\n', entry));
  // A 1 becomes 2 and a 9 becomes 8. The result is always a digit and never 0, so the line keeps
  // its length and no number gains a leading zero that would stop it from parsing.
  text[digit] = text[digit] == '9' ? '8' : static_cast<char>(text[digit] + 1);
  ASSERT_TRUE(WriteFileAtomically(files[0], text).ok());
  ui_.Clear();

  std::vector<std::vector<std::string>> runs, documents;
  std::string label;
  ui_.OnModal("frmJournal", [&](Form& form) {
    auto& journal = static_cast<FrmJournal&>(form);
    runs = journal.lviRuns().Rows();
    documents = journal.lviDocuments().Rows();
    label = journal.lblDocuments().Text();
    ui_.QueueAnswer(MessageAnswer::kYes);
    EXPECT_TRUE(journal.cmdRestore().Click());
  });
  window.mnuMenu().items[1].onClick();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0][5], "damaged: 1 entry unreadable");
  EXPECT_NE(label.find(": 2 documents to restore, 1 entry damaged"), std::string::npos) << label;
  ASSERT_EQ(documents.size(), 3u);
  // The kind and number are still shown so that the user knows which document is meant. The other
  // columns stay blank, as nothing else in a damaged entry is to be relied on.
  EXPECT_EQ(documents[1],
            (std::vector<std::string>{"Inv", "2", "entry damaged - not restored", "", "", "", ""}));
  EXPECT_EQ(documents[0][2], "restore");
  EXPECT_EQ(documents[2][2], "restore");

  ASSERT_EQ(ui_.shown().size(), 2u);
  EXPECT_EQ(ui_.shown()[0].text.rfind("Put back 2 documents", 0), 0u);
  EXPECT_EQ(ui_.shown()[1].title, "Journal Damaged");
  EXPECT_EQ(ui_.shown()[1].text, "1 entry of the run is damaged: its document was not restored.");
  EXPECT_EQ(fixture_.Panel(1), "2 Documents Restored");
  // Three rows from the explosion, then three from the restore. The damaged entry gets a row in
  // its place between the other two but is not counted in the summary of 2.
  EXPECT_EQ(fixture_.Column(3),
            (std::vector<std::string>{"Kit", "Kit", "Kit", "Restored",
                                      "entry damaged - not restored", "Restored"}));
  // An invoice has 2 lines before the explosion and 6 after it, so 2 means put back and 6 means
  // still exploded.
  EXPECT_EQ(fixture_.company().Lines("invoices", 1).size(), 2u);
  EXPECT_EQ(fixture_.company().Lines("invoices", 2).size(), 6u) << "its entry is never applied";
  EXPECT_EQ(fixture_.company().Lines("invoices", 3).size(), 2u);
}

// The question an Unexplode asks while the journal is damaged reads as a
// sentence for one document and for several.
TEST(UnexplodeWithoutJournalQuestion, ReadsForOneAndForSeveral) {
  const std::string damage =
      "20261219T082003Z-3666888f.jsonl line 4 (document 46): its check "
      "does not match what it holds";
  // The count chooses between two complete wordings, with "holds", "it" and "is" for one document
  // and "hold", "them" and "are" for more. The kind is given as a name, and the sentence puts it
  // in lower case and in the plural: "Sales Order" with 2 becomes "2 sales orders".
  const struct {
    UnaccountedDocuments documents;
    std::string text;
  } cases[] = {
      {{"Invoice", 1, damage},
       "The journal is damaged: " + damage +
           ".\n\n1 invoice holds an explosion the journal cannot account for, so Kitspan cannot "
           "put it back as it was before it.\n\nRemove only Kitspan's own lines from it "
           "(Unexplode without the journal)?\n\nChoose No to leave it as it is."},
      {{"Sales Order", 2, damage},
       "The journal is damaged: " + damage +
           ".\n\n2 sales orders hold an explosion the journal cannot account for, so Kitspan "
           "cannot put them back as they were before it.\n\nRemove only Kitspan's own lines from "
           "them (Unexplode without the journal)?\n\nChoose No to leave them as they are."},
  };
  for (const auto& c : cases) {
    const Message question = UnexplodeWithoutJournalQuestion(c.documents);
    EXPECT_EQ(question.text, c.text);
    EXPECT_EQ(question.title, "Journal Damaged");
    EXPECT_EQ(question.buttons, MessageButtons::kYesNo);
    // Buttons are counted from 1, so 2 is No. Pressing Enter without reading leaves the documents
    // as they are.
    EXPECT_EQ(question.defaultButton, 2) << "No unless the user chooses otherwise";
  }
}

class FrmMainLongRunTest : public FrmMainTest {
 protected:
  // Events are let through after each twentieth document, so a run needs more than 20 for a stop
  // to leave work undone. With 45 invoices, 25 remain after the first stop.
  FrmMainLongRunTest() : FrmMainTest(45) {}
};

TEST_F(FrmMainLongRunTest, StopEndsTheRunAfterTheDocumentInHand) {
  FrmMain& window = fixture_.Start();
  // Pending events run at the start of the call and after every twentieth
  // document: Stop is pressed at the second time.
  ui_.QueueEvent([&] { ui_.QueueEvent([&] { EXPECT_TRUE(window.cmdExit->Click()); }); });
  window.cmdSplit->Click();
  EXPECT_EQ(window.lviMain->Rows().size(), 20u);
  EXPECT_EQ(fixture_.Panel(1), "20 Documents Exploded (stopped)");
  EXPECT_EQ(window.cmdExit->Text(), "E&xit");
  EXPECT_FALSE(window.closed());
  EXPECT_FALSE(fixture_.connection().Connected);
  // The record pointer is stored for the company, where the next scan starts.
  Result<std::optional<SettingsTable>> stored = LoadOptions(fixture_.companyPath());
  // Two checks in one: that the file could be read, and that it held options at all. A company
  // that was never set up gives no error but an empty optional.
  ASSERT_TRUE(stored.ok() && stored->has_value());
  EXPECT_EQ((*stored)->Entry(setting::kRecordPointer), fixture_.settings().Entry(4));
  EXPECT_EQ(fixture_.settings().Entry(4), "1");  // the first document the scan selected
  // No half document: the twentieth is whole, the twenty-first untouched.
  EXPECT_EQ(fixture_.company().Lines("invoices", 20).size(),
            fixture_.company().Lines("invoices", 1).size());
  EXPECT_EQ(fixture_.company().Lines("invoices", 21).size(), 2u);

  // The close box during a run stops it and closes the window when it has
  // ended.
  ui_.QueueEvent([&] {
    EXPECT_TRUE(fixture_.state.Busy);
    ui_.QueueEvent([&] { window.RequestClose(); });
  });
  window.cmdSplit->Click();
  // The close box takes the same way as Stop: it raises the flag and leaves the window open until
  // the run has ended. Closing at once would take the window away from an engine that is still
  // calling it.
  EXPECT_TRUE(fixture_.state.StopRequested);
  EXPECT_TRUE(window.closed());
  EXPECT_FALSE(fixture_.state.MainLoaded);
  EXPECT_FALSE(fixture_.connection().Connected);
  // The scan starts again at document 1, and documents passed over count towards the twenty
  // between events. The close request therefore comes after document 20 again, before the run has
  // reached one that would add a row.
  EXPECT_EQ(window.lviMain->Rows().size(), 20u);  // 1 to 20 were exploded already
}

}  // namespace
}  // namespace kitspan
