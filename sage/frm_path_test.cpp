#include "sage/frm_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/file.h"
#include "lib/scratch_folder.h"
#include "sage/frm_login.h"
#include "sage/local/company_folder.h"
#include "sage/test_registry_store.h"
#include "ui/scripted_ui_services.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;
using sage_test::MemoryRegistryStore;

std::vector<std::vector<std::string>> RowsOf(const Control& list) { return list.Rows(); }

// GoogleTest builds a new fixture for each test, so the registry, the state and the queued answers
// start afresh. Within one test they are shared by the windows it opens.
class FrmPathTest : public testing::Test {
 protected:
  // The demonstration and practice companies exist on disk but are left out of
  // `installation_.companies`, so Get All counts two companies, not four. Beta's name holds an
  // ampersand and a bar to show that such names come through the list and its stored form
  // unchanged.
  FrmPathTest() {
    installation_.version = "28.0.184.0";
    installation_.region = kRegionUk;
    installation_.dataRoot = root_.Sub("");
    alpha_ = MakeCompany("Alpha Ltd", 28, "Company.000/ACCDATA");
    beta_ = MakeCompany("Beta & Sons | Co", 28, "Company.001/ACCDATA");
    installation_.companies = {{"Alpha Ltd", alpha_}, {"Beta & Sons | Co", beta_}};
    MakeCompany("Demo Company", 28, "Demodata/Accdata");
    MakeCompany("Practice Company", 28, "Practice/Accdata");
  }
  std::string MakeCompany(const std::string& name, int version, const std::string& where) {
    const std::string path = Utf8OfPath(root_.path() / PathFromUtf8(where));
    EXPECT_TRUE(WriteCompanySetup(path, CompanySetup{name, version}).ok());
    return path;
  }
  // Points the window at the fixture's `installation_` rather than at a copy, so a test that
  // replaces the installation does so before opening the next window. The lambda holds its own
  // copy of `last`, since the window calls it after the argument is gone.
  CompanySources Sources(const std::string& last = "") {
    return CompanySources{&installation_, [last]() -> Result<std::string> { return last; },
                          SdoAccess{ReadStandInSetup, nullptr, nullptr, nullptr}};
  }
  // Reads what the window really saved, past any copy it holds. The result is dereferenced
  // unchecked, so a key not yet written has to read as empty text; the test of refused paths
  // counts on that.
  std::string Stored(std::string_view key) {
    return *registry_.GetRegistryValue(kProgramAppName, kProgramSection, key);
  }

  ScratchFolder root_;
  SageInstallation installation_;
  std::string alpha_;
  std::string beta_;
  MemoryRegistryStore registry_;
  ScriptedUiServices ui_;
  ConnectionState state_;
};

TEST_F(FrmPathTest, OpensOnTheCurrentCompanyWithItsNameAndVersion) {
  // Set before the window is made, because the window takes its opening path from the state while
  // it is being constructed.
  state_.DataPath = alpha_;
  FrmPath form(state_, registry_, ui_, Sources());
  EXPECT_EQ(form.Caption(), "Kitspan - Sage Data Path");
  EXPECT_TRUE(form.resizable);
  EXPECT_EQ(form.ClientWidth(), 8790);
  EXPECT_EQ(form.ClientHeight(), 4380);
  EXPECT_EQ(form.txtPath().Text(), alpha_);
  EXPECT_EQ(form.txtCompany().Text(), "Alpha Ltd");
  EXPECT_EQ(form.txtVer().Text(), "28");
  EXPECT_TRUE(form.txtCompany().ReadOnly());
  EXPECT_EQ(form.txtVer().BackColor(), 0xFFFFC0);
  EXPECT_EQ(form.cmdAdd().Text(), "&Add");
  EXPECT_EQ(form.cmdAdd().Tooltip(),
            "Click this button to add this company to your quick access company selection list");
  // The two are Alpha and Beta, the entries of `installation_.companies`, and v28 is the first
  // part of the installation's version 28.0.184.0.
  EXPECT_EQ(form.cmdAll().Tooltip(),
            "Click this button to add all 2 of your v28 companies to the quick access company "
            "selection list");
  std::vector<std::string> headers;
  for (const ListColumn& column : form.lviMain().Columns()) headers.push_back(column.header);
  EXPECT_EQ(headers, (std::vector<std::string>{"Company Name", "Version", "Data Path"}));
  EXPECT_EQ(form.defaultButton, &form.cmdOk());
  EXPECT_EQ(form.cancelButton, &form.cmdCancel());
  // The row of buttons in order, left to right.
  int left = -1;
  // Starting from -1 lets the first button sit at 0. After that each left edge must be greater
  // than the one before, so two buttons at the same place fail as well as two in the wrong order.
  for (const char* name : {"cmdAll", "cmdAdd", "cmdPractice", "cmdDemo", "cmdLast", "cmdBrowse",
                           "cmdOk", "cmdCancel"}) {
    EXPECT_GT(form.Find(name)->geometry().left, left) << name;
    left = form.Find(name)->geometry().left;
  }
}

TEST_F(FrmPathTest, ButtonsLoadTheDemoPracticeLastAndBrowsedCompanies) {
  FrmPath form(state_, registry_, ui_, Sources(beta_));
  form.cmdDemo().Click();
  EXPECT_EQ(form.txtCompany().Text(), "Demo Company");
  form.cmdPractice().Click();
  EXPECT_EQ(form.txtCompany().Text(), "Practice Company");
  form.cmdLast().Click();
  EXPECT_EQ(form.txtPath().Text(), beta_);
  // The answer is queued before the click because Browse asks for a file and uses the reply at
  // once. The user picks the file setup.dta, but the path box must get the folder that holds it.
  ui_.QueueFileChoice(Utf8OfPath(PathFromUtf8(alpha_) / "setup.dta"));
  form.cmdBrowse().Click();
  EXPECT_EQ(form.txtPath().Text(), alpha_);
  EXPECT_EQ(form.txtCompany().Text(), "Alpha Ltd");
  ASSERT_EQ(ui_.fileQuestions().size(), 1u);
  EXPECT_EQ(ui_.fileQuestions()[0].filters, (std::vector<std::pair<std::string, std::string>>{
                                                {"Sage Data Files (Setup.dta)", "setup.dta"}}));
  ui_.QueueFileChoice(std::nullopt);  // cancelled: the path stays
  form.cmdBrowse().Click();
  EXPECT_EQ(form.txtPath().Text(), alpha_);
  // Covers the whole test: loading a company by any of these buttons, or cancelling the file
  // choice, shows no message.
  EXPECT_TRUE(ui_.shown().empty());
}

// Both Practice and IREPractice exist by the time the button is clicked, so the name shown proves
// that the region chose the folder, and not that one was missing.
TEST_F(FrmPathTest, TheIrishEditionsPracticeCompanyAndNoInstallation) {
  installation_.region = kRegionIreland;
  MakeCompany("Irish Practice", 28, "IREPractice/Accdata");
  {
    FrmPath form(state_, registry_, ui_, Sources());
    form.cmdPractice().Click();
    EXPECT_EQ(form.txtCompany().Text(), "Irish Practice");
  }
  // With no installation the three buttons that depend on it are disabled. The null function
  // replaces the default that would read this machine's own SAGE.INI, so the Last button has
  // nothing to ask and says so.
  FrmPath form(
      state_, registry_, ui_,
      CompanySources{nullptr, nullptr, SdoAccess{ReadStandInSetup, nullptr, nullptr, nullptr}});
  EXPECT_FALSE(form.cmdPractice().Enabled());
  EXPECT_FALSE(form.cmdDemo().Enabled());
  EXPECT_FALSE(form.cmdAll().Enabled());
  form.cmdLast().Click();
  EXPECT_EQ(ui_.shownTexts(),
            std::vector<std::string>{
                "Sage has not recorded the last company it opened on this computer."});
}

TEST_F(FrmPathTest, OkRefusesAPathWithoutSetupDta) {
  // One path is empty, the other names a folder without a setup.dta. Each round has its own `ui`,
  // so the list of messages holds that round's message alone.
  for (const std::string& bad : {std::string(""), root_.Sub("nowhere")}) {
    ScriptedUiServices ui;
    state_.DataPath = alpha_;
    FrmPath form(state_, registry_, ui, Sources());
    form.txtPath().SetTextFromView(bad);
    // The test calls the change handler itself after putting text in the box, standing in for the
    // view, so that the window looks up the new path before OK is clicked.
    form.txtPath().onChange();
    form.cmdOk().Click();
    EXPECT_FALSE(form.closed());
    EXPECT_EQ(ui.shownTexts(), std::vector<std::string>{"Invalid Data Path " + bad});
    // A refusal must leave both copies of the data path alone: the one in memory stays Alpha and
    // nothing is written to the registry.
    EXPECT_EQ(state_.DataPath, alpha_);
    EXPECT_EQ(Stored(kDataPathKey), "");
  }
}

TEST_F(FrmPathTest, OkMakesThePathTheDataPathAndCancelChangesNothing) {
  state_.DataPath = alpha_;
  {
    FrmPath form(state_, registry_, ui_, Sources());
    // The new path is a valid one, so it is Cancel and not a failed check that keeps Alpha.
    form.txtPath().SetTextFromView(beta_);
    form.cmdCancel().Click();
    EXPECT_FALSE(form.accepted());
    EXPECT_EQ(state_.DataPath, alpha_);
  }
  FrmPath form(state_, registry_, ui_, Sources());
  // The spaces around the path must be dropped before it is checked and stored. The change handler
  // is not called by hand here, and Enter acts through the default button, so OK has to work from
  // what the box holds.
  form.txtPath().SetTextFromView("  " + beta_ + " ");
  form.PressEnter();
  EXPECT_TRUE(form.closed());
  EXPECT_EQ(state_.DataPath, beta_);
  EXPECT_EQ(Stored(kDataPathKey), beta_);
}

TEST_F(FrmPathTest, AddAndRemoveKeepTheListInTheRegistry) {
  state_.DataPath = beta_;
  {
    FrmPath form(state_, registry_, ui_, Sources());
    form.cmdAdd().Click();
    EXPECT_EQ(RowsOf(form.lviMain()),
              (std::vector<std::vector<std::string>>{{"Beta & Sons | Co", "28", beta_}}));
    EXPECT_EQ(form.cmdAdd().Text(), "Remove");
    EXPECT_EQ(form.cmdAdd().Tooltip(),
              "Click this button to remove this company from your quick access company "
              "selection list");
    // The button follows the company in the path box: Beta is in the list, so it offers Remove,
    // and the demonstration company is not yet, so it goes back to Add.
    form.cmdDemo().Click();
    EXPECT_EQ(form.cmdAdd().Text(), "&Add");
    form.cmdAdd().Click();
  }
  // No maximum was set beforehand, so saving the list also writes the default of 20. The first
  // window ended without OK or Cancel, which shows that Add stores the list at once.
  EXPECT_EQ(Stored(kSageCoyMaxKey), "20");
  // A new window reads the list back; choosing a row loads its path.
  FrmPath form(state_, registry_, ui_, Sources());
  ASSERT_EQ(form.lviMain().Rows().size(), 2u);
  EXPECT_EQ(form.lviMain().Value(), 0) << "the current company is selected";
  EXPECT_EQ(form.lviMain().Rows()[1][0], "Demo Company");
  form.lviMain().SetValueFromView(1);
  form.lviMain().onChange();
  EXPECT_EQ(form.txtCompany().Text(), "Demo Company");
  // Row 1 is loaded and in the list, so the same button now removes it, leaving Beta as row 0 for
  // the steps that follow.
  form.cmdAdd().Click();  // Remove
  EXPECT_EQ(form.lviMain().Rows().size(), 1u);
  form.lviMain().SetValueFromView(0);
  form.lviMain().onChange();
  form.lviMain().onClick();  // a double-click chooses it
  EXPECT_TRUE(form.closed());
  EXPECT_EQ(state_.DataPath, beta_);
  EXPECT_TRUE(ui_.shown().empty());
}

// Cancel leaves without making any changes: the list is put back as the
// window found it, however it was changed, and so is the close box.
TEST_F(FrmPathTest, CancelPutsTheQuickAccessListBackAsItWas) {
  // Leaves a stored list that holds Alpha alone, confirmed with Enter. The cases need such a
  // starting point: one removes Alpha, the others add to it.
  state_.DataPath = alpha_;
  {
    FrmPath form(state_, registry_, ui_, Sources());
    form.cmdAdd().Click();
    form.PressEnter();
  }
  const std::string paths = Stored(kSageCoyPthKey);
  const std::string names = Stored(kSageCoyNamKey);
  // The cases run on the same registry one after another, so each must restore the list fully or
  // the next one starts from a different list and fails too.
  const struct {
    const char* what;
    std::function<void(FrmPath&)> change;
    bool closeBox;
  } cases[] = {
      {"add, then Cancel",
       [&](FrmPath& form) {
         form.cmdDemo().Click();
         form.cmdAdd().Click();
       },
       false},
      {"remove, then Cancel", [&](FrmPath& form) { form.cmdAdd().Click(); }, false},
      {"get all, then the close box", [&](FrmPath& form) { form.cmdAll().Click(); }, true},
  };
  for (const auto& c : cases) {
    FrmPath form(state_, registry_, ui_, Sources());
    c.change(form);
    // Proves that the change reached the registry while the window was open. Without this check, a
    // button that did nothing would also pass the comparisons after closing.
    EXPECT_NE(Stored(kSageCoyPthKey), paths) << c.what;
    if (c.closeBox) {
      form.RequestClose();
    } else {
      form.cmdCancel().Click();
    }
    EXPECT_TRUE(form.closed()) << c.what;
    EXPECT_EQ(Stored(kSageCoyPthKey), paths) << c.what;
    EXPECT_EQ(Stored(kSageCoyNamKey), names) << c.what;
    EXPECT_EQ(state_.DataPath, alpha_) << c.what;
  }
}

TEST_F(FrmPathTest, GetAllAddsEveryCompanyOfTheInstalledSageUpToTheMaximum) {
  // With room for one, Get All takes Alpha, the first of the two, and reports 2 - 1 = 1 left over.
  ASSERT_TRUE(
      registry_.SaveRegistryValue(kProgramAppName, kProgramSection, kSageCoyMaxKey, "1").ok());
  FrmPath form(state_, registry_, ui_, Sources());
  form.cmdAll().Click();
  EXPECT_EQ(RowsOf(form.lviMain()),
            (std::vector<std::vector<std::string>>{{"Alpha Ltd", "28", alpha_}}));
  EXPECT_EQ(ui_.shownTexts(),
            std::vector<std::string>{"1 of your companies did not fit: the quick access list "
                                     "holds at most 1 companies."});
  form.cmdDemo().Click();
  form.cmdAdd().Click();
  // The message from Get All is still recorded, so only the last one is compared. The
  // demonstration company is not in the list, so the button tries to add it and meets the limit.
  EXPECT_EQ(ui_.shown().back().text,
            "The quick access list is full: it holds at most 1 companies. Remove one first.");
  // Without a usable maximum the default applies, so a new window has room for both. It reads back
  // Alpha, stored by the first window, and Get All adds Beta; a second Get All finds both paths
  // there and adds nothing.
  ASSERT_TRUE(
      registry_.SaveRegistryValue(kProgramAppName, kProgramSection, kSageCoyMaxKey, "").ok());
  FrmPath again(state_, registry_, ui_, Sources());
  again.cmdAll().Click();
  EXPECT_EQ(again.lviMain().Rows().size(), 2u);
  again.cmdAll().Click();  // nothing twice
  EXPECT_EQ(again.lviMain().Rows().size(), 2u);
}

TEST_F(FrmPathTest, ASageMachinesLayoutGivesTheCompaniesDemoPracticeAndNames) {
  // The accounts folder as Sage lays it out: v30 and v29 side by side.
  const fs::path accounts = root_.path() / "Accounts";
  auto realCompany = [&](const std::string& where) {
    const fs::path accdata = accounts / PathFromUtf8(where) / "ACCDATA";
    EXPECT_TRUE(WriteFileAtomically(accdata / "setup.dta", "\x01SAGE").ok());
    return Utf8OfPath(accdata);
  };
  const std::string known = realCompany("2024/Company.000");
  const std::string never = realCompany("2024/Company.001");
  const std::string older = realCompany("2023/Company.000");
  const std::string v30 = Utf8OfPath(accounts / "2024");
  // The entries name the folders above ACCDATA and differ on purpose: one plain, one with a
  // trailing backslash, one on a server that cannot be reached. These lines end in CR LF, while
  // the 2023 file ends its line in LF alone; both must be read.
  ASSERT_TRUE(WriteFileAtomically(accounts / "2024" / "COMPANY",
                                  v30 + "/Company.000\r\n" + v30 + "/Company.001\\\r\n" +
                                      "\\\\SERVER\\Sage\\Company.002\r\n")
                  .ok());
  ASSERT_TRUE(WriteFileAtomically(accounts / "2023" / "COMPANY",
                                  Utf8OfPath(accounts / "2023" / "Company.000") + "\n")
                  .ok());
  MakeCompany("Demo 30", 30, "Accounts/2024/Demodata/Accdata");
  MakeCompany("Practice 30", 30, "Accounts/2024/Practice/Accdata");
  ASSERT_TRUE(RememberLoginName(registry_, known, "Known Real Ltd").ok());
  const std::optional<SageInstallation> found =
      DiscoverSageInstallation(Utf8OfPath(accounts), KnownCompanyNames(registry_));
  ASSERT_TRUE(found);
  installation_ = *found;

  FrmPath form(state_, registry_, ui_, Sources());
  // The button counts both versions, 3 + 1 = 4, while the status bar counts the 3 of v30 alone.
  EXPECT_EQ(form.cmdAll().Tooltip(),
            "Click this button to add all 4 of your v29 and v30 companies to the quick access "
            "company selection list");
  EXPECT_EQ(form.StatusBar().Panels().at(0).text,
            "Sage v30: 3 companies in " + Utf8OfPath(accounts / "2024" / "COMPANY"));
  form.cmdDemo().Click();
  EXPECT_EQ(form.txtCompany().Text(), "Demo 30");
  form.cmdPractice().Click();
  EXPECT_EQ(form.txtCompany().Text(), "Practice 30");
  // `known` and `older` both lie in a folder called Company.000. The remembered login name wins
  // for the first; the second has none and falls back to its folder, and its version comes from
  // the list it stands in.
  const struct {
    std::string path;
    const char* name;
    const char* version;
  } kShown[] = {{known, "Known Real Ltd", "30"},
                {never, "Company.001", "30"},  // never opened: its folder's name
                {older, "Company.000", "29"}};
  for (const auto& c : kShown) {
    form.txtPath().SetTextFromView(c.path);
    form.txtPath().onChange();
    EXPECT_EQ(form.txtCompany().Text(), c.name) << c.path;
    EXPECT_EQ(form.txtVer().Text(), c.version) << c.path;
  }
  // However the path is written, it is the same company of the same version.
  const std::string olderDirectory = Utf8OfPath(accounts / "2023" / "Company.000");
  // As the company list gives it.
  const std::string olderListed = DataPathOfDataDirectory(olderDirectory);
  // The forms are the folder above ACCDATA, with and without a final slash, a detour up out of
  // ACCDATA and back, and ACCDATA with a final slash. A plain text comparison would match none of
  // them to the listed company and would lose the version 29.
  for (const std::string& spelling :
       {olderDirectory, olderDirectory + "/", older + "/../ACCDATA", older + "/"}) {
    form.txtPath().SetTextFromView(spelling);
    form.txtPath().onChange();
    EXPECT_EQ(form.txtVer().Text(), "29") << spelling;
  }
  // Get All: every version's companies, the one on a server out of reach as
  // Sage lists it, and the user told which cannot be reached now.
  form.cmdAll().Click();
  // The COMPANY file gives this entry without ACCDATA; the list must hold it with the folder
  // added, although the server cannot be asked whether it exists.
  const std::string server = "\\\\SERVER\\Sage\\Company.002\\ACCDATA";
  // The newer version's companies come first, in the order of their COMPANY file, then the older
  // version's.
  EXPECT_EQ(RowsOf(form.lviMain()),
            (std::vector<std::vector<std::string>>{{"Known Real Ltd", "30", known},
                                                   {"Company.001", "30", never},
                                                   {"Company.002", "30", server},
                                                   {"Company.000", "29", olderListed}}));
  EXPECT_EQ(ui_.shownTexts(),
            std::vector<std::string>{"1 company added cannot be reached now:\n" + server +
                                     "\nIs the server's share connected? They open once their "
                                     "folders can be reached."});
  // Forgets the message about the server, so that the check after OK sees just what OK itself
  // shows.
  ui_.Clear();
  // The folder above ACCDATA is the company: OK opens its ACCDATA folder.
  form.txtPath().SetTextFromView(olderDirectory);
  form.txtPath().onChange();
  // The box holds the folder above ACCDATA while the list holds the ACCDATA path, so Remove shows
  // that the two are recognised as one company.
  EXPECT_EQ(form.cmdAdd().Text(), "Remove");
  form.cmdOk().Click();
  EXPECT_TRUE(ui_.shown().empty());
  EXPECT_EQ(state_.DataPath, olderListed);
  // A login reads the name later: the company shows it from then on.
  ASSERT_TRUE(RememberLoginName(registry_, never, "Opened Since Ltd").ok());
  // `installation_` is not discovered again, so the name must come from the registry when the
  // window looks the company up, not from the names gathered at discovery.
  FrmPath later(state_, registry_, ui_, Sources());
  later.txtPath().SetTextFromView(never);
  later.txtPath().onChange();
  EXPECT_EQ(later.txtCompany().Text(), "Opened Since Ltd");

  // No COMPANY file: no companies, and the status bar says why.
  fs::remove(accounts / "2024" / "COMPANY");
  // Replaces the object that `form` and `later` also point to, so neither may be used from here
  // on. The 2023 folder still has its list, so an installation is found and can be dereferenced.
  installation_ = *DiscoverSageInstallation(Utf8OfPath(accounts), nullptr);
  FrmPath none(state_, registry_, ui_, Sources());
  EXPECT_EQ(none.StatusBar().Panels().at(0).text,
            "Sage v30's company list " + Utf8OfPath(accounts / "2024" / "COMPANY") +
                " is missing: no companies of v30 are listed");
  // Losing v30's list takes away its 3 companies, leaving 4 - 3 = 1, and v30 drops out of the
  // wording.
  EXPECT_EQ(none.cmdAll().Tooltip(),
            "Click this button to add all 1 of your v29 companies to the quick access company "
            "selection list");
}

TEST_F(FrmPathTest, NoQuikListHidesTheListAndItsButtons) {
  // Saved before the window is made, because the window decides while it is built whether to show
  // the list.
  ASSERT_TRUE(SaveGlobalSwitch(registry_, kNoQuikListKey, true).ok());
  FrmPath form(state_, registry_, ui_, Sources());
  for (Control* hidden :
       {&form.lviMain(), &form.cmdAll(), &form.cmdAdd(), form.Find("lblList"), &form.StatusBar()}) {
    EXPECT_FALSE(hidden->Visible()) << hidden->name();
  }
  // The hidden list keeps a place in the layout, and the window must end above it, so no empty
  // space is left where the list would be.
  EXPECT_LT(form.ClientHeight(), form.lviMain().geometry().top);
  EXPECT_EQ(form.cmdPractice().geometry().left, 105) << "the other buttons move left";
}

TEST_F(FrmPathTest, ResizingRearrangesTheControls) {
  FrmPath form(state_, registry_, ui_, Sources());
  form.SetClientSizeFromView(12000, 6000);
  // 105 is the margin on either side, so a control that spans the window is 12000 - 210 wide and
  // one that ends at the right edge stops at 11895.
  EXPECT_EQ(form.txtPath().geometry().left + form.txtPath().geometry().width, 12000 - 105);
  EXPECT_EQ(form.txtVer().geometry().left + form.txtVer().geometry().width, 12000 - 105);
  EXPECT_EQ(form.lviMain().geometry().width, 12000 - 210);
  // The list ends a margin above the status bar, which takes the bottom edge.
  EXPECT_EQ(form.StatusBar().geometry(), (Geometry{0, 6000 - 330, 12000, 330}));
  // Worked through, the status bar starts at 6000 - 330 = 5670 and the list ends at 5670 - 105 =
  // 5565.
  EXPECT_EQ(form.lviMain().geometry().top + form.lviMain().geometry().height, 6000 - 330 - 105);
  const Geometry& cancel = form.cmdCancel().geometry();
  EXPECT_LE(cancel.left + cancel.width, 12000 - 105);
  EXPECT_LT(form.txtCompany().geometry().left + form.txtCompany().geometry().width,
            form.Find("lblVer")->geometry().left);
  // At this size the margins and fixed parts can exceed the space there is. The check asks just
  // that sizes stay above zero, not that the controls fit or keep apart.
  form.SetClientSizeFromView(3000, 1000);  // too small: nothing is made negative
  for (const auto& control : form.controls()) {
    EXPECT_GT(control->geometry().width, 0) << control->name();
    EXPECT_GT(control->geometry().height, 0) << control->name();
  }
}

TEST(QuickAccessList, KeepsNamesWithBarsAndPercentsAndComparesPathsAsWindowsDoes) {
  MemoryRegistryStore registry;
  QuickAccessList list;
  list.maximum = 5;
  // The bar and the percent sign must survive being saved as text, and the second entry's empty
  // name and version must keep their places so that its path does not slip into another field.
  list.entries = {{"A|B 100% Ltd", "28", "C:\\Sage\\A"}, {"", "", "C:\\Sage\\B"}};
  ASSERT_TRUE(SaveQuickAccessList(registry, list).ok());
  const Result<QuickAccessList> read = LoadQuickAccessList(registry);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->entries, list.entries);
  EXPECT_EQ(read->maximum, 5);
  // Letter case, a final backslash and the kind of slash make no difference, but a parent folder
  // is no match for the companies below it, and an empty path matches nothing.
  EXPECT_EQ(read->Find("c:\\sage\\a\\"), 0);
  EXPECT_EQ(read->Find("C:/Sage/B"), 1);
  EXPECT_EQ(read->Find("C:\\Sage"), -1);
  EXPECT_EQ(read->Find(""), -1);
  // Zero, text, a negative number and 100 all fall back to the default, whereas the 5 saved above
  // is kept. Reading the list still succeeds with such a value.
  for (const char* badMaximum : {"0", "abc", "100", "-3"}) {
    ASSERT_TRUE(
        registry.SaveRegistryValue(kProgramAppName, kProgramSection, kSageCoyMaxKey, badMaximum)
            .ok());
    EXPECT_EQ(LoadQuickAccessList(registry)->maximum, kQuickAccessDefaultMaximum) << badMaximum;
  }
}

TEST(FrmLogin, OkStoresTheTypedLoginAndCancelLeavesItEmpty) {
  ConnectionState state;
  // Starts as cancelled so that the check after the window closes proves OK clears the flag,
  // rather than finding it false from the start.
  state.LoginCancelled = true;
  {
    FrmLogin form(state, "Alpha Ltd");
    EXPECT_EQ(form.Caption(), "Sage Login");
    EXPECT_TRUE(form.centred);
    EXPECT_FALSE(form.showInTaskbar);
    EXPECT_FALSE(form.resizable);
    EXPECT_EQ(form.ClientWidth(), 3750);
    EXPECT_EQ(form.ClientHeight(), 1815);
    EXPECT_EQ(form.lblCompany().Text(), "Alpha Ltd");
    EXPECT_EQ(form.txtPassword().kind(), ControlKind::kPasswordBox);
    EXPECT_EQ(form.txtUsercode().Tooltip(), "Enter a Sage Line 50 User Name in this box. ");
    EXPECT_EQ(form.txtPassword().Tooltip(), "Enter the Sage Line 50 password in this box.");
    EXPECT_EQ(form.cmdOK().Tooltip(), "Press this button to Log On to the program.");
    EXPECT_EQ(form.cmdCancel().Tooltip(), "Press this button to exit without logging on.");
    form.txtUsercode().SetTextFromView("MANAGER");
    form.txtPassword().SetTextFromView("s3cret");
    form.PressEnter();
    EXPECT_TRUE(form.closed());
    EXPECT_EQ(form.txtPassword().Text(), "") << "the window keeps no password";
  }
  EXPECT_EQ(state.UserName, "MANAGER");
  EXPECT_EQ(state.UserPassword, "s3cret");
  EXPECT_FALSE(state.LoginCancelled);

  // The close box and Escape must both count as Cancel. A user name is given in advance here,
  // which puts the focus on the password box, and neither that name nor the typed password may
  // reach the state.
  for (const bool byCloseBox : {false, true}) {
    ConnectionState cancelled;
    FrmLogin form(cancelled, "Alpha Ltd", "MANAGER");
    EXPECT_EQ(form.Focused(), &form.txtPassword());
    form.txtPassword().SetTextFromView("typed");
    if (byCloseBox) {
      form.RequestClose();
    } else {
      form.PressEscape();
    }
    EXPECT_TRUE(form.closed());
    EXPECT_TRUE(cancelled.LoginCancelled);
    EXPECT_EQ(cancelled.UserName, "");
    EXPECT_EQ(cancelled.UserPassword, "");
  }
}

}  // namespace
}  // namespace kitspan
