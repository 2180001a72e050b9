/*
 * Runs ProgramWindows with its real dialogs against a scripted user interface, an in-memory
 * registry, a fixed clock and a scratch folder. A test first registers a handler per form name
 * with OnModal; the handler acts as the user while the form is shown, and the test then checks the
 * connection, settings, registry or recorded windows and messages. The update feed is a local
 * file, but the check still runs on its own thread, so tests have to pump events until its report
 * arrives.
 */
#include "main/program_windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "frontend/program_sdo_access.h"
#include "lib/file.h"
#include "lib/fixed_clock.h"
#include "lib/platform.h"
#include "lib/scratch_folder.h"
#include "main/frm_about.h"
#include "main/frm_get_rss.h"
#include "main/frm_help.h"
#include "main/frm_main.h"
#include "sage/frm_login.h"
#include "sage/local/company_folder.h"
#include "sage/test_registry_store.h"
#include "settings/frm_global.h"
#include "settings/frm_options.h"
#include "settings/options_file.h"
#include "settings/presets.h"
#include "ui/scripted_ui_services.h"

namespace kitspan {
namespace {

using sage_test::MemoryRegistryStore;

// FormatIsoDate writes this day as "2026-12-18", the text expected in the registry; adding 1 gives
// the next day.
const int32_t kToday = DayNumberOf(CivilDate{2026, 12, 18});

// One item with the version in both title and link: "99.0.0" gives the title "Kitspan 99.0.0" and
// a link ending in /99.0.0, which the install test expects to be opened.
std::string Feed(const std::string& newest) {
  return "<rss version=\"2.0\"><channel><title>Kitspan</title><item><title>Kitspan " + newest +
         "</title><link>https://example.org/kitspan/" + newest +
         "</link><description>New</description></item></channel></rss>";
}

// Runs pending events until `done` holds (the check's thread has posted its
// report), for at most ten seconds.
template <typename Done>
bool PumpUntil(ScriptedUiServices& ui, Done done) {
  // 1000 rounds of 10 ms make up the ten seconds. The condition is tested again after the events
  // ran, so that no time is slept once it holds.
  for (int i = 0; i < 1000 && !done(); ++i) {
    ui.ProcessPendingEvents();
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // False after a timeout, so callers wrap the call in ASSERT_TRUE and stop before they read a
  // result that never came.
  return done();
}

// Starts each test with the company "Alpha Ltd" of data version 28, the preset settings, a feed
// offering 99.0.0 and an empty registry. The feed file exists from the start, but its address is
// not in the registry: a test that wants update checks has to set kUpdateFeedKey itself.
class ProgramWindowsTest : public testing::Test {
 protected:
  ProgramWindowsTest() : clock_(kToday) {
    company_ = folder_.Sub("company");
    EXPECT_TRUE(WriteCompanySetup(company_, CompanySetup{"Alpha Ltd", 28}).ok());
    connection_.DataPath = company_;
    settings_ = PresetSettings();
    WriteFeed("99.0.0");
    // The members are given by position, so this list has to follow the order of
    // ProgramWindowsServices. The first nullptr means no Sage installation, the second no
    // application object query.
    windows_ = std::make_unique<ProgramWindows>(ProgramWindowsServices{
        ui_, connection_, settings_, registry_, clock_, ProgramFolder(), nullptr,
        [] { return Result<std::string>(std::string()); }, nullptr,
        // The feed from a file, read by the platform's own parser.
        [](const std::string& feed) {
          // The address is a file path here, and the last argument fetches the feed by reading
          // that file, so no network is needed.
          return CheckForUpdate(feed, ProgramVersion(), [](const std::string& file) {
            return ReadWholeFile(PathFromUtf8(file), 1 << 20);
          });
        },
        ProgramSdoAccess()});
  }
  // Text without "<" is taken as a version and wrapped by Feed; anything else is written as it
  // stands. "99.0.0" becomes a whole feed, while "<rss><channel>" stays broken on purpose.
  void WriteFeed(const std::string& contents) {
    ASSERT_TRUE(
        WriteFileAtomically(PathFromUtf8(folder_.Sub("feed.xml")),
                            contents.find('<') == std::string::npos ? Feed(contents) : contents)
            .ok());
  }
  void SetSetting(std::string_view key, const std::string& value) {
    ASSERT_TRUE(registry_.SaveRegistryValue(kProgramAppName, kProgramSection, key, value).ok());
  }
  // Dereferences without a check, which relies on the in-memory store giving "" for a value that
  // was never saved.
  std::string Setting(std::string_view key) {
    return *registry_.GetRegistryValue(kProgramAppName, kProgramSection, key);
  }

  // windows_ keeps references to the user interface, connection, settings, registry and clock.
  // They are declared before it because members are destroyed in reverse order, so they outlive
  // it.
  ScratchFolder folder_;
  std::string company_;
  ScriptedUiServices ui_;
  ConnectionState connection_;
  SettingsTable settings_;
  MemoryRegistryStore registry_;
  FixedClock clock_;
  std::unique_ptr<ProgramWindows> windows_;
  Form owner_{"frmMain", 1000, 1000};
};

TEST_F(ProgramWindowsTest, OptionsOpenOverTheMainWindowAndGlobalOptionsOverThem) {
  ui_.OnModal("frmOptions", [](Form& form) {
    auto& options = static_cast<FrmOptions&>(form);
    // Entry 1 is on in the presets, so the single click below turns it off and the table ends with
    // "N".
    EXPECT_EQ(options.chkExp(1)->Value(), 1);
    // Opens frmGlobal while this handler is still running, so the frmGlobal handler has to be
    // registered before ShowOptions is called.
    options.cmdGlobal().Click();
    options.chkExp(1)->Click();
    options.cmdOk().Click();
  });
  ui_.OnModal("frmGlobal", [](Form& form) {
    auto& global = static_cast<FrmGlobal&>(form);
    global.chkBox(4).Click();
    global.cmdOk().Click();
  });
  std::vector<SettingsTable> handed;
  windows_->ShowOptions(owner_, [&](const SettingsTable& table) {
    handed.push_back(table);
    return SaveOptions(company_, table);
  });
  // The second pair shows that frmGlobal was opened over frmOptions and not over the main window.
  EXPECT_EQ(ui_.modalShows(), (std::vector<ScriptedUiServices::ModalShow>{
                                  {"frmOptions", "frmMain"}, {"frmGlobal", "frmOptions"}}));
  EXPECT_EQ(settings_.Entry(1), "N");
  EXPECT_EQ(handed, std::vector<SettingsTable>{settings_}) << "OK hands the table to the store";
  // Global options go to the registry, not to the settings table: box 4 is the one behind this
  // switch.
  EXPECT_TRUE(*ReadGlobalSwitch(registry_, kNoQuikListKey));
  // Read back from the company folder to show that the table was really written by the store
  // passed in, not only changed in memory.
  const Result<std::optional<SettingsTable>> stored = LoadOptions(company_);
  ASSERT_TRUE(stored.ok() && stored->has_value());
  EXPECT_EQ(**stored, settings_);
}

TEST_F(ProgramWindowsTest, DataPathAndLoginChangeTheConnectionState) {
  // A second company, so that the login below can show that it names the company chosen in frmPath
  // and not the one the fixture began with.
  const std::string other = folder_.Sub("other");
  ASSERT_TRUE(WriteCompanySetup(other, CompanySetup{"Beta Ltd", 30}).ok());
  ui_.OnModal("frmPath", [&other](Form& form) {
    auto& path = static_cast<FrmPath&>(form);
    EXPECT_EQ(path.txtCompany().Text(), "Alpha Ltd");
    path.txtPath().SetTextFromView(other);
    path.cmdOk().Click();
  });
  windows_->ShowDataPath(owner_);
  EXPECT_EQ(connection_.DataPath, other);

  SetSetting(kUserNameKey, "MANAGER");  // the last that logged in
  ui_.OnModal("frmLogin", [](Form& form) {
    auto& login = static_cast<FrmLogin&>(form);
    EXPECT_EQ(login.lblCompany().Text(), "Beta Ltd");
    // connection_.UserName is still empty, so the name offered comes from the registry.
    EXPECT_EQ(login.txtUsercode().Text(), "MANAGER");
    login.txtPassword().SetTextFromView("demo");
    login.cmdOK().Click();
  });
  windows_->ShowLogin(owner_);
  EXPECT_EQ(connection_.UserName, "MANAGER");
  EXPECT_EQ(connection_.UserPassword, "demo");
  EXPECT_FALSE(connection_.LoginCancelled);
}

TEST_F(ProgramWindowsTest, AboutTellsTheProgramAndTheSageItWorksWith) {
  SageInstallation installation;
  installation.version = "28.0.184.0";
  installation.edition = kEditionSage50;
  installation.region = kRegionIreland;
  installation.sdoVersions = {{28, "28.0.184.0"}};
  const AboutFacts standIn =
      AboutFactsOf(ProgramSdoAccess(), &installation, company_, "C:\\Kitspan");
  EXPECT_EQ(standIn.sage, "Sage: Sage 50, IE edition, version 28.0.184.0");
  EXPECT_EQ(standIn.dataObjects, "Sage Data Objects: Kitspan's stand-in, data version 28");
  EXPECT_EQ(AboutFactsOf(ProgramSdoAccess(), nullptr, "", "C:\\Kitspan").sage,
            "Sage: no Sage 50 installation was found on this computer");
  EXPECT_EQ(AboutFactsOf(ProgramSdoAccess(), nullptr, "", "C:\\Kitspan").dataObjects,
            "Sage Data Objects: no company chosen");

  // A real Sage company: the library of its version, and whether its build is checked.
  const std::string real = folder_.Sub("real");
  ASSERT_TRUE(WriteFileAtomically(PathFromUtf8(real) / kSetupFileName, "\x01\x02SAGE DATA").ok());
  SageInstallation today;
  today.version = "32.0.12.0";
  today.edition = kEditionSage50;
  today.region = kRegionUk;
  // Both libraries are listed, so the two results below differ only through the company's data
  // version: 32 has no known build and gets the added note, 30 has one and does not.
  today.sdoVersions = {{32, "32.0.12.0"}, {30, "30.0.170.0"}};
  today.companies = {{"Today Ltd", real, 32}};
  EXPECT_EQ(AboutFactsOf(ProgramSdoAccess(), &today, real, "C:\\Kitspan").dataObjects,
            "Sage Data Objects: v32 (32.0.12.0), build not checked (none known)");
  // The same folder is now listed with version 30, which selects the other library.
  today.companies = {{"Older Ltd", real, 30}};
  EXPECT_EQ(AboutFactsOf(ProgramSdoAccess(), &today, real, "C:\\Kitspan").dataObjects,
            "Sage Data Objects: v30 (30.0.170.0)");

  ui_.OnModal("frmAbout", [](Form& form) {
    auto& about = static_cast<FrmAbout&>(form);
    EXPECT_EQ(about.lblProduct().Text(), "Kitspan");
    EXPECT_EQ(about.lblVersion().Text(),
              "Version " + ProgramVersion() + ", built " + ProgramBuildDate());
    EXPECT_EQ(about.lblFolder().Text(), "Program folder: " + ProgramFolder());
    EXPECT_EQ(about.cmdUpdate().Text(), "Check for &Updates");
    EXPECT_FALSE(about.lblUpdate().Visible());  // no update known
    about.cmdUpdate().Click();                  // no feed set up
  });
  // False because no update was installed, so the program goes on.
  EXPECT_FALSE(windows_->ShowAbout(owner_, ""));
  EXPECT_EQ(ui_.shownTexts(),
            std::vector<std::string>{"No address to check for updates has been set up on this "
                                     "computer."});
}

// Opened because an update was found, About says which version it is.
TEST_F(ProgramWindowsTest, AboutSaysWhichUpdateIsAvailable) {
  ui_.OnModal("frmAbout", [](Form& form) {
    const Control& update = static_cast<FrmAbout&>(form).lblUpdate();
    EXPECT_TRUE(update.Visible());
    EXPECT_EQ(update.Text(),
              "A program update to 1.1.0 is available - press Check for Updates to get it");
  });
  // The version is only displayed; no check is run for it, as the single modal window below
  // confirms.
  EXPECT_FALSE(windows_->ShowAbout(owner_, "1.1.0"));
  EXPECT_EQ(ui_.modalShows().size(), 1u);
}

TEST_F(ProgramWindowsTest, NoUpCheckRefusesTheAboutWindowsCheck) {
  // With an address set, the refusal can come only from the switch and not from a missing feed.
  SetSetting(kUpdateFeedKey, folder_.Sub("feed.xml"));
  ASSERT_TRUE(SaveGlobalSwitch(registry_, kNoUpCheckKey, true).ok());
  ui_.OnModal("frmAbout", [](Form& form) { static_cast<FrmAbout&>(form).cmdUpdate().Click(); });
  EXPECT_FALSE(windows_->ShowAbout(owner_, ""));
  EXPECT_EQ(ui_.shownTexts(), std::vector<std::string>{
                                  "Internet Update Checking has been disabled on this computer"});
  EXPECT_EQ(ui_.modalShows().size(), 1u) << "no check window";
}

TEST_F(ProgramWindowsTest, InstallingAnUpdateFromAboutEndsTheProgram) {
  SetSetting(kUpdateFeedKey, folder_.Sub("feed.xml"));
  ui_.OnModal("frmAbout", [](Form& form) { static_cast<FrmAbout&>(form).cmdUpdate().Click(); });
  ui_.OnModal("frmGetRss", [this](Form& form) {
    auto& check = static_cast<FrmGetRss&>(form);
    // The result arrives as a posted event, so the status and the install button are meaningful
    // only after pumping. A failed ASSERT leaves just this handler, not the test.
    ASSERT_TRUE(PumpUntil(ui_, [&] { return check.finished(); }));
    EXPECT_EQ(check.lblStatus().Text(),
              "Kitspan 99.0.0 is available. You have version " + ProgramVersion() + ".");
    EXPECT_EQ(check.lblRelease().Text(), "Kitspan 99.0.0: New");
    ASSERT_TRUE(check.cmdInstall().Visible());
    check.cmdInstall().Click();
  });
  // True travels from the install button through the check window and About, and tells the caller
  // to end the program.
  EXPECT_TRUE(windows_->ShowAbout(owner_, ""));
  EXPECT_EQ(ui_.documentsOpened(), std::vector<std::string>{"https://example.org/kitspan/99.0.0"});
  // A check made in the window is recorded just like the one at start-up.
  EXPECT_EQ(Setting(kLastVerCheckKey), "2026-12-18");
  EXPECT_EQ(Setting(kLastVerFoundKey), "99.0.0");
}

TEST_F(ProgramWindowsTest, TheBulbsCheckTellsWhatItFound) {
  SetSetting(kUpdateFeedKey, folder_.Sub("feed.xml"));
  struct Case {
    std::string feed;
    bool updateAvailable;
    std::string status;  // the start of the window's text
  };
  // One feed newer than the program, one equal to it and one that cannot be parsed. Equal versions
  // must not count as an update.
  const Case cases[] = {
      {"99.0.0", true, "Kitspan 99.0.0 is available."},
      {ProgramVersion(), false, "You have the newest version of Kitspan"},
      {"<rss><channel>", false, "The check for updates could not be made."},
  };
  for (const Case& c : cases) {
    WriteFeed(c.feed);
    // Registered again on each pass because the handler refers to that pass's case.
    ui_.OnModal("frmGetRss", [&](Form& form) {
      auto& check = static_cast<FrmGetRss&>(form);
      ASSERT_TRUE(PumpUntil(ui_, [&] { return check.finished(); }));
      // rfind with position 0 matches only at the start, so the rest of the text may differ.
      EXPECT_EQ(check.lblStatus().Text().rfind(c.status, 0), 0u) << check.lblStatus().Text();
      EXPECT_EQ(check.chkAbout().Visible(), c.updateAvailable);
      // The click clears the box, and the outcome then holds an explicit false instead of no
      // value.
      if (c.updateAvailable) check.chkAbout().Click();  // no About afterwards
    });
    const UpdateCheckOutcome outcome = windows_->RunUpdateCheck(owner_);
    EXPECT_EQ(outcome.updateAvailable, c.updateAvailable) << c.feed;
    if (c.updateAvailable) {
      EXPECT_EQ(outcome.version, "99.0.0");
      EXPECT_EQ(outcome.aboutAfterCheck, std::optional<bool>(false));
    }
  }
  // Even the failed check is told only in its own window, never in a message box.
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(ProgramWindowsTest, StartUpChecksAtMostOnceADayAndOnlyWithAFeed) {
  EXPECT_FALSE(windows_->HasUpdateCheck()) << "no feed";
  SetSetting(kUpdateFeedKey, folder_.Sub("feed.xml"));
  EXPECT_TRUE(windows_->HasUpdateCheck());
  ASSERT_TRUE(SaveGlobalSwitch(registry_, kNoInternetKey, true).ok());
  EXPECT_FALSE(windows_->HasUpdateCheck()) << "NoInternet";
  // Switched off again because the check is expected to be due on the next day, at the end of this
  // test.
  ASSERT_TRUE(SaveGlobalSwitch(registry_, kNoInternetKey, false).ok());

  std::optional<UpdateCheckOutcome> reported;
  windows_->StartUpdateCheck([&](const UpdateCheckOutcome& outcome) { reported = outcome; });
  EXPECT_FALSE(reported) << "the report comes later, from the message loop";
  ASSERT_TRUE(PumpUntil(ui_, [&] { return reported.has_value(); }));
  EXPECT_TRUE(reported->updateAvailable);
  EXPECT_EQ(reported->version, "99.0.0");
  // The successful check stored today's date before it reported, so the answer has already changed
  // here.
  EXPECT_FALSE(windows_->HasUpdateCheck()) << "checked today";
  EXPECT_EQ(windows_->RememberedUpdateVersion(), "99.0.0");
  // The stored "2026-12-18" no longer equals the clock's "2026-12-19": a new check is due and the
  // version found yesterday is no longer remembered.
  clock_.Set(kToday + 1);
  EXPECT_TRUE(windows_->HasUpdateCheck());
  EXPECT_EQ(windows_->RememberedUpdateVersion(), "");
}

TEST_F(ProgramWindowsTest, ABrokenFeedEndsTheStartUpCheckQuietly) {
  SetSetting(kUpdateFeedKey, folder_.Sub("feed.xml"));
  // Two ways to fail: a well-formed page that is not a feed, and a feed cut off in the middle.
  for (const std::string& feed : {std::string("<html>502 Bad Gateway</html>"),
                                  std::string("<rss version=\"2.0\"><channel><item>")}) {
    WriteFeed(feed);
    std::optional<UpdateCheckOutcome> reported;
    windows_->StartUpdateCheck([&](const UpdateCheckOutcome& outcome) { reported = outcome; });
    // Also keeps reported alive until the callback, which holds a reference to it, has run.
    ASSERT_TRUE(PumpUntil(ui_, [&] { return reported.has_value(); }));
    EXPECT_FALSE(reported->updateAvailable);
    EXPECT_TRUE(ui_.shown().empty());
    // Nothing was recorded, so no date stands in the way of another check on the same day.
    EXPECT_TRUE(windows_->HasUpdateCheck()) << "a failed check is tried again";
  }
}

TEST_F(ProgramWindowsTest, HelpShowsTheProgramsHelpAndPrintsIt) {
  ui_.OnModal("frmHelp", [](Form& form) {
    auto& help = static_cast<FrmHelp&>(form);
    // The text comes from the help document in the program folder, so the words looked for below
    // have to stay in that document.
    EXPECT_EQ(help.Caption(), "Kitspan - Help");
    EXPECT_EQ(help.rtfText().Text().rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(help.rtfText().Text().find("Unexplode"), std::string::npos);
    EXPECT_NE(help.rtfText().Text().find("Record Pointer"), std::string::npos);
    // The same form serves the agreement, and only there is the box shown.
    EXPECT_FALSE(help.chkAgree().Visible());
    help.cmdPrint().Click();
  });
  windows_->ShowHelp(owner_);
  EXPECT_EQ(ui_.printed(), std::vector<std::string>{"frmHelp.rtfText"});
}

// Closed without "I agree", the licence ends the program and is asked again
// at the next start; only "I agree" records the agreement.
TEST_F(ProgramWindowsTest, TheAgreementIsAskedUntilTheUserAgrees) {
  // Captured by reference, so that the one handler closes the window without agreeing twice and
  // ticks the box the third time.
  bool agree = false;
  ui_.OnModal("frmHelp", [&](Form& form) {
    auto& agreement = static_cast<FrmHelp&>(form);
    EXPECT_EQ(agreement.Caption(), "Kitspan - Licence Agreement");
    EXPECT_NE(agreement.rtfText().Text().find("licence"), std::string::npos);
    ASSERT_TRUE(agreement.chkAgree().Visible());
    EXPECT_EQ(agreement.chkAgree().Value(), 0);
    if (agree) agreement.chkAgree().Click();
  });
  EXPECT_FALSE(windows_->ShowAgreementOnFirstRun(owner_));  // closed without agreeing
  EXPECT_EQ(Setting(kFirstRunKey), "");
  EXPECT_FALSE(windows_->ShowAgreementOnFirstRun(owner_));  // asked again
  EXPECT_EQ(ui_.modalShows().size(), 2u);
  EXPECT_EQ(Setting(kFirstRunKey), "");
  agree = true;
  EXPECT_TRUE(windows_->ShowAgreementOnFirstRun(owner_));
  // Returns before a window is built because FirstRun is now set, which is why the count below
  // stays at three.
  EXPECT_TRUE(windows_->ShowAgreementOnFirstRun(owner_));  // not asked once agreed
  EXPECT_EQ(ui_.modalShows().size(), 3u);
  // ShowAgreementOnFirstRun writes only FirstRun; this value has to be saved by the dialog, which
  // is given the same registry.
  EXPECT_EQ(Setting(kEulaAgreeKey), "1");
  EXPECT_EQ(Setting(kFirstRunKey), "1");
}

TEST(FrmHelp, AMissingDocumentIsReplacedByANote) {
  ScratchFolder empty;
  MemoryRegistryStore registry;
  ScriptedUiServices ui;
  // The folder holds no help document, so the form has to be built with a note in place of the
  // text.
  FrmHelp help(HelpDocument::kHelp, empty.Sub(""), ui, registry);
  EXPECT_NE(help.rtfText().Text().find("could not be read"), std::string::npos);
  // Acts as the user resizing the window, after which the controls have to be laid out again.
  help.SetClientSizeFromView(6000, 4000);
  // The button keeps a margin of 120 from the right edge, so at a width of 6000 it ends at 5880.
  EXPECT_EQ(help.cmdClose().geometry().left + help.cmdClose().geometry().width, 6000 - 120);
  // The text has to end above the button, so that the two do not overlap after resizing.
  EXPECT_LT(help.rtfText().geometry().top + help.rtfText().geometry().height,
            help.cmdClose().geometry().top);
}

}  // namespace
}  // namespace kitspan
