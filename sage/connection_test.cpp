#include "sage/connection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <tuple>
#include <vector>

#include "frontend/program_sdo_access.h"
#include "lib/file.h"
#include "lib/scratch_folder.h"
#include "sage/local/company_folder.h"
#include "sage/local/company_io.h"
#include "sage/quick_access_list.h"
#include "sage/test_registry_store.h"
#include "ui/scripted_ui_services.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;

// An unusual text, so that finding it in a message or status line can only mean that the password
// leaked. MakeStandIn gives the same password to MANAGER.
constexpr const char* kPassword = "s3cret-Pa55";
// A second copy of the wording, because the one in connection.cpp is local to that file. The two
// must stay the same, line breaks included.
constexpr const char* kUserInUseText =
    "The Sage User Name that you use for this\n"
    "add-on must not be in use anywhere else\n"
    "and that includes the copy of Sage that\n"
    "is running on this computer.";

// What a fake library was asked and how it answers.
struct FakeSdo {
  // The defaults describe a v30 library whose login succeeds, so a test sets only what differs.
  // Assigning a new FakeSdo also clears the recorded calls.
  std::string version = "30.0.170.0";
  bool connects = true;
  SdoLastError error;
  bool raises = false;    // Connect raises `error` instead of returning false
  std::string setupName;  // "SetupData"'s "NAME"; empty: the library has no "SetupData"
  // Data path, user name and password of each attempt, in the order they came.
  std::vector<std::tuple<std::string, std::string, std::string>> connectCalls;
  int disconnects = 0;
  // (stand-in, data version); the stand-in's engine serves the version of
  // the company its setup names.
  std::vector<std::pair<bool, int>> enginesMade;
};

// "SetupData" with its one record and the company's name.
class FakeSetup : public SdoObject {
 public:
  explicit FakeSetup(std::string name) : name_(std::move(name)) {}
  // Only record 1 exists, so code that reads any other record finds nothing.
  bool Read(int32_t recordNumber) override { return recordNumber == 1; }
  Variant Field(std::string_view field) override {
    // Any other field raises, so a test notices when the code starts to read more of the setup
    // than the name.
    if (field != "NAME") throw SdoError(SdoErrorCode::kUnknownField, std::string(field));
    return Variant(name_);
  }

 private:
  std::string name_;
};

class FakeWorkspace : public SdoWorkspace {
 public:
  // Keeps a reference to the fixture's record and no copy, so the calls can still be read after
  // the connection has destroyed its engine.
  explicit FakeWorkspace(FakeSdo& sdo) : sdo_(sdo) {}
  bool Connect(const std::string& dataPath, const std::string& userName,
               const std::string& password) override {
    // Recorded before the raise, so a login that fails by exception counts as an attempt too.
    sdo_.connectCalls.emplace_back(dataPath, userName, password);
    // The raised error carries the same code, text and library number that LastError would give,
    // which lets one table of cases cover both ways of failing.
    if (sdo_.raises) throw SdoError(sdo_.error.code, sdo_.error.text, sdo_.error.libraryCode);
    return sdo_.connects;
  }
  void CommitUpdates() override {}
  bool UpdatesWaitForCommit() const override { return false; }
  void DiscardUpdates() override {}
  void Disconnect() override { ++sdo_.disconnects; }
  std::unique_ptr<SdoObject> CreateObject(std::string_view name) override {
    // With setupName empty this falls through to the throw, as with a library that does not have
    // the object.
    if (name == "SetupData" && !sdo_.setupName.empty()) {
      return std::make_unique<FakeSetup>(sdo_.setupName);
    }
    throw SdoError(SdoErrorCode::kUnknownObject, std::string(name));
  }

 private:
  FakeSdo& sdo_;
};

class FakeEngine : public SdoEngine {
 public:
  explicit FakeEngine(FakeSdo& sdo) : sdo_(sdo), workspace_(sdo) {}
  SdoWorkspace& Workspace(std::string_view name) override {
    // The connection must ask for this workspace by name; a different name fails the test but
    // still gets the workspace, so the test runs on.
    EXPECT_EQ(name, "MainSpace");
    return workspace_;
  }
  // Gives back whatever the case prepared, whether or not a login took place.
  SdoLastError LastError() const override { return sdo_.error; }
  std::string Version() const override { return sdo_.version; }

 private:
  FakeSdo& sdo_;
  FakeWorkspace workspace_;
};

class ConnectionTest : public testing::Test {
 protected:
  ConnectionTest() {
    fs::create_directories(folder_.path() / "real");
    EXPECT_TRUE(WriteFileAtomically(folder_.path() / "real" / kSetupFileName, "\x01\x02SAGE").ok());
    EXPECT_TRUE(registry_
                    .SaveRegistryValue(kProgramAppName, kProgramSection, kSageInstallationKey,
                                       InstallationFolder())
                    .ok());
    state_.UserName = "MANAGER";
    state_.UserPassword = kPassword;
  }

  std::string Path(const char* name) const { return Utf8OfPath(folder_.path() / name); }
  std::string InstallationFolder() const { return Path("sage"); }

  void DescribeSage(const std::string& json) {
    // An ASSERT inside a helper ends only the helper. The test itself goes on and then fails on
    // its own expectations.
    ASSERT_TRUE(
        WriteFileAtomically(PathFromUtf8(InstallationFolder()) / kInstallationFileName, json).ok());
  }

  // A stand-in company with the users MANAGER and CLERK.
  std::string MakeStandIn(const char* name, int dataVersion = 30,
                          const char* edition = kEditionSage50) {
    const std::string path = Path(name);
    // MANAGER gets kPassword, which the fixture has already put in state_, so a login works with
    // no further setup. CLERK is there for tests that need a second user.
    const std::string json = std::string(R"({"company": {"name": "Connection Test Ltd", )") +
                             "\"data_version\": " + std::to_string(dataVersion) +
                             R"(, "edition": ")" + edition + R"("}, "users": [)" +
                             R"({"name": "MANAGER", "password": ")" + kPassword + R"("},)" +
                             R"({"name": "CLERK", "password": "other"}]})";
    const Status made = ImportCompany(json, path);
    EXPECT_TRUE(made.ok()) << made.message();
    return path;
  }

  // The stand-in's company reader with a fake library for every company.
  SdoAccess FakeAccess() {
    // findRegistered is not set here; tests that care about registered libraries add their own
    // function to the returned object.
    SdoAccess access;
    access.readStandInSetup = ReadStandInSetup;
    access.createStandInEngine = [this] {
      sdo_.enginesMade.emplace_back(true, ReadCompanySetup(state_.DataPath)->dataVersion);
      return std::make_unique<FakeEngine>(sdo_);
    };
    access.createInstalledEngine = [this](int dataVersion) {
      // The first value, false, marks an engine of the installed library; the second is the
      // version the connection asked for.
      sdo_.enginesMade.emplace_back(false, dataVersion);
      return std::make_unique<FakeEngine>(sdo_);
    };
    return access;
  }

  ConnectionOptions FakeOptions() {
    ConnectionOptions options;
    options.showStatus = [this](const std::string& text) { statuses_.push_back(text); };
    // One open window is below the limit of the warning, and it keeps a Sage that happens to run
    // on the test machine out of the result.
    options.countSageWindows = [] { return 1; };
    return options;
  }

  // No message or status line ever holds the password.
  void ExpectPasswordNeverShown() const {
    // Looks at the messages held since the last Clear and at the status lines collected during the
    // whole test.
    for (const Message& message : ui_.shown()) {
      EXPECT_EQ(message.text.find(kPassword), std::string::npos) << message.text;
    }
    for (const std::string& status : statuses_) {
      EXPECT_EQ(status.find(kPassword), std::string::npos) << status;
    }
  }

  // The connections are local to the test bodies, so these members outlive them, as SageConnection
  // requires of its state, UI and registry.
  ScratchFolder folder_;
  sage_test::MemoryRegistryStore registry_;
  ScriptedUiServices ui_;
  ConnectionState state_;
  FakeSdo sdo_;
  std::vector<std::string> statuses_;
};

TEST_F(ConnectionTest, CompanyNameOfReadsTheStandInsSetup) {
  const std::string standIn = MakeStandIn("standin");
  EXPECT_EQ(CompanyNameOf(FakeAccess(), standIn), "Connection Test Ltd");
  EXPECT_EQ(CompanyNameOf(FakeAccess(), Path("real")), "");
  EXPECT_EQ(CompanyNameOf(FakeAccess(), Path("nothing")), "");
  EXPECT_EQ(CompanyNameOf(FakeAccess(), ""), "");
  // A real company is named by what a login read.
  EXPECT_EQ(CompanyNameOf(FakeAccess(), registry_, Path("real")), "");
  // The same call gave an empty name just above, so the name that follows can only come from this
  // registry entry.
  ASSERT_TRUE(RememberLoginName(registry_, Path("real"), "Real Ltd").ok());
  EXPECT_EQ(CompanyNameOf(FakeAccess(), registry_, Path("real")), "Real Ltd");
  EXPECT_EQ(CompanyNameOf(FakeAccess(), registry_, standIn), "Connection Test Ltd");
}

TEST_F(ConnectionTest, PathWithoutSetupFileIsRefusedBeforeAnythingElse) {
  // A missing folder and an empty path must be refused alike. For the empty path the expected text
  // ends right after "Invalid Data Path ".
  for (const std::string& path : {Path("nothing"), std::string()}) {
    ui_.Clear();
    state_.DataPath = path;
    SageConnection connection(state_, ui_, registry_, FakeAccess(), FakeOptions());
    EXPECT_FALSE(connection.OpenSageConnection());
    EXPECT_FALSE(state_.Connected);
    EXPECT_EQ(ui_.shownTexts(), std::vector<std::string>{"Invalid Data Path " + path});
  }
  // Checked after both rounds: the refusal came before a library was asked for an engine.
  EXPECT_TRUE(sdo_.enginesMade.empty());
}

TEST_F(ConnectionTest, DamagedStandInSetupIsRefusedBeforeAnyLibrary) {
  DescribeSage(R"({"sage_version": "30.0.170.0"})");
  const std::string path = Path("damaged");
  ASSERT_TRUE(WriteFileAtomically(PathFromUtf8(path) / kSetupFileName,
                                  "KITSPAN STAND-IN COMPANY 1\r\nname=A\r\nedition=Sage 50\r\n")
                  .ok());
  int asked = 0;
  // The access object is changed before it is handed over, because the connection takes its own
  // copy.
  SdoAccess access = FakeAccess();
  access.findRegistered = [&asked] {
    ++asked;
    return std::vector<RegisteredSdo>{};
  };
  state_.DataPath = path;
  SageConnection connection(state_, ui_, registry_, access, FakeOptions());
  EXPECT_FALSE(connection.OpenSageConnection());
  EXPECT_FALSE(state_.Connected);
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_NE(ui_.shown()[0].text.find("setup.dta is damaged"), std::string::npos)
      << ui_.shown()[0].text;
  EXPECT_EQ(ui_.shown()[0].title, "Invalid Data Path");
  // A damaged setup is reported as critical, while a path without a setup file gets the milder
  // exclamation icon; the title is the same for both.
  EXPECT_EQ(ui_.shown()[0].icon, MessageIcon::kCritical);
  // Neither library is asked about a company that may be either.
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(sdo_.enginesMade.empty());
}

TEST_F(ConnectionTest, RealCompanyLogsInThroughTheInstalledLibrary) {
  DescribeSage(R"({"sage_version": "30.0.170.0"})");
  state_.DataPath = Path("real");
  SageConnection connection(state_, ui_, registry_, FakeAccess(), FakeOptions());
  ASSERT_TRUE(connection.OpenSageConnection());
  EXPECT_TRUE(state_.Connected);
  EXPECT_EQ(connection.DataVersion(), "30");
  // GoogleTest evaluates what follows << only when the check fails, so shown()[0] is not touched
  // while the list is empty.
  EXPECT_TRUE(ui_.shown().empty()) << ui_.shown()[0].text;
  EXPECT_EQ(sdo_.enginesMade, (std::vector<std::pair<bool, int>>{{false, 30}}));
  ASSERT_EQ(sdo_.connectCalls.size(), 1u);
  EXPECT_EQ(sdo_.connectCalls[0],
            std::make_tuple(Path("real"), std::string("MANAGER"), std::string(kPassword)));
  EXPECT_EQ(statuses_, std::vector<std::string>{"Waiting to Log In as MANAGER"});
  // Getting the fake's exception shows that Workspace() reaches the workspace that was connected.
  EXPECT_THROW(connection.Workspace().CreateObject("Nothing"), SdoError);

  connection.CloseSageConnection();
  EXPECT_FALSE(state_.Connected);
  EXPECT_EQ(sdo_.disconnects, 1);
  // The second close finds no workspace, so the count of disconnects must stay at 1.
  connection.CloseSageConnection();
  EXPECT_EQ(sdo_.disconnects, 1);
}

// The company as a Sage user names it: its data directory (the folder above
// ACCDATA, as Sage's About window shows it), in any spelling, is the
// company of the list with its own data version.
TEST_F(ConnectionTest, TheFolderAboveAccdataOpensTheCompanyOfItsVersion) {
  const std::string directory = Path("Company.000");
  const std::string accdata = Utf8OfPath(PathFromUtf8(directory) / "ACCDATA");
  ASSERT_TRUE(WriteFileAtomically(PathFromUtf8(accdata) / kSetupFileName, "\x01SAGE").ok());
  // Sage itself is version 32, but the list gives this company data version 31, and its path ends
  // in a slash. The opening must match the path in spite of the slash and pick 31, not the version
  // of the program.
  const nlohmann::json description = {
      {"sage_version", "32.0.12.0"},
      {"sdo_versions", {{"32", "32.0.12.0"}, {"31", "31.0.2.0"}}},
      {"companies", {{{"name", "Older Ltd"}, {"path", accdata + "/"}, {"data_version", "31"}}}}};
  DescribeSage(description.dump());
  // The engine has to report the version that the description gives for 31, or the check of the
  // engine would refuse it.
  sdo_.version = "31.0.2.0";
  state_.DataPath = directory;
  SageConnection connection(state_, ui_, registry_, FakeAccess(), FakeOptions());
  ASSERT_TRUE(connection.OpenSageConnection()) << ui_.shown()[0].text;
  // The caller's own state now holds the ACCDATA folder, and Connect below was given the same
  // path.
  EXPECT_EQ(state_.DataPath, accdata);
  EXPECT_EQ(connection.DataVersion(), "31");
  EXPECT_EQ(sdo_.enginesMade, (std::vector<std::pair<bool, int>>{{false, 31}}));
  ASSERT_EQ(sdo_.connectCalls.size(), 1u);
  EXPECT_EQ(std::get<0>(sdo_.connectCalls[0]), accdata);
}

TEST_F(ConnectionTest, VersionRefusalsStopBeforeTheLogin) {
  const struct {
    const char* description;  // nullptr: no Sage installed
    const char* libraryVersion;
    bool libraryMade;
    // A null text means that only the title is compared for that row.
    const char* text;
    const char* title;
  } kCases[] = {
      // No Sage at all: the library of the newest Sage is the one to install.
      {nullptr, "30.0.170.0", true, "The Sage v33 SDO has not been installed on this computer",
       "SDO Not Found"},
      {R"({"sage_version": "30.0.170.0", "sdo_versions": {"29": "29.0.252.0"}})", "30.0.170.0",
       true, "The Sage v30 SDO has not been installed on this computer", "SDO Not Found"},
      {R"({"sage_version": "30.0.169.0"})", "30.0.169.0", true,
       "The selected Sage 50 data files are version 30 and needs to be updated to v30.0.170.0",
       "Sage 50 Update Needed"},
      {R"({"sage_version": "30.0.170.0"})", "29.0.252.0", true, "Your Sage SDO is v29.0.252.0",
       "Bad SDO Version"},
      {R"({"sage_version": "30.0.170.0"})", "30.0.170.0", false,
       "The Sage v30 SDO has not been installed on this computer", "SDO Not Found"},
      {R"({"sage_version": "34.0.10.0"})", "34.0.10.0", true, nullptr,
       "Incorrect Sage 50 Data Version"},
      {R"({"sage_version": "32.0.12.0", "sdo_versions": {"32": "31.0.5.0"}})", "31.0.5.0", true,
       "Your Sage SDO is v31.0.5.0", "Bad SDO Version"},
      {R"({"sage_version": "14.0.17.157", "edition": "Sage Instant"})", "14.0.17.157", true,
       nullptr, "Incorrect Sage Instant Data Version"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.description ? c.description : "no Sage");
    std::error_code ignored;
    // The description of the previous row must go, or the row without Sage would still find one.
    // The error code is ignored because the file may not be there.
    fs::remove(PathFromUtf8(InstallationFolder()) / kInstallationFileName, ignored);
    if (c.description) DescribeSage(c.description);
    // A fresh record, so that calls made in earlier rows cannot hide a login attempted in this
    // one.
    sdo_ = FakeSdo();
    sdo_.version = c.libraryVersion;
    ui_.Clear();
    SdoAccess access = FakeAccess();
    // No library for the version can be made on this machine.
    if (!c.libraryMade)
      access.createInstalledEngine = [](int) { return std::unique_ptr<SdoEngine>(); };

    state_.DataPath = Path("real");
    SageConnection connection(state_, ui_, registry_, access, FakeOptions());
    EXPECT_FALSE(connection.OpenSageConnection());
    EXPECT_FALSE(state_.Connected);
    // The main point of the test: whichever check refuses, Connect is not called and no password
    // is handed over.
    EXPECT_TRUE(sdo_.connectCalls.empty());
    // Exactly one message, so a refusal is not followed by the company warnings or by a failed
    // login.
    ASSERT_EQ(ui_.shown().size(), 1u);
    if (c.text) {
      EXPECT_EQ(ui_.shown()[0].text, c.text);
    }
    EXPECT_EQ(ui_.shown()[0].title, c.title);
  }
}

TEST_F(ConnectionTest, RecommendedUpdateWarnsAndConnects) {
  DescribeSage(R"({"sage_version": "18.0.10.208"})");
  sdo_.version = "18.0.10.208";
  state_.DataPath = Path("real");
  SageConnection connection(state_, ui_, registry_, FakeAccess(), FakeOptions());
  EXPECT_TRUE(connection.OpenSageConnection());
  EXPECT_EQ(ui_.shownTexts(),
            std::vector<std::string>{"The selected Sage 50 data files are version 18 and should be "
                                     "updated to v18.0.11.209 by installing Update 1"});
  EXPECT_EQ(connection.DataVersion(), "18");
}

TEST_F(ConnectionTest, LoginFailuresAreReportedByTheirCause) {
  DescribeSage(R"({"sage_version": "30.0.170.0"})");
  // Each row is one answer of the library to Connect. Rows with `raises` set throw the error, the
  // others return false and leave it to LastError; the message must not depend on which of the two
  // happened.
  const struct {
    SdoErrorCode code;
    const char* reason;
    bool raises;
    std::string text;
    const char* title;
    // With the default 0 no number is added to the text. The row with 64 expects "(Sage error 64)"
    // at the end, while 22 for a wrong password stays out because that code has a sentence of its
    // own.
    int32_t libraryCode = 0;
    bool refused = true;  // LoginRefused: another login may do
  } kCases[] = {
      {SdoErrorCode::kUserInUse, "MANAGER is logged in elsewhere", false, kUserInUseText,
       "Login Failed"},
      {SdoErrorCode::kLoginFailed, "Wrong user name or password", false,
       "Wrong user name or password", "Login Failed"},
      {SdoErrorCode::kLoginFailed, "", false, "Sage refused the login as MANAGER", "Login Failed"},
      {SdoErrorCode::kInvalidDataPath, "No company", false, "Invalid Data Path " + Path("real"),
       "Invalid Data Path"},
      {SdoErrorCode::kFailed, "The data files are damaged", true, "The data files are damaged",
       "Login Failed", 0, false},
      {SdoErrorCode::kUserInUse, "The user name is already in use", true, kUserInUseText,
       "Login Failed", 23},
      {SdoErrorCode::kWrongPassword, "Invalid password", false,
       "The password is not the right one for the Sage user MANAGER.", "Login Failed", 22},
      {SdoErrorCode::kCompanyExclusive, "Exclusive", false,
       "Someone is using this Sage company exclusively, so nobody else can log in to it until "
       "they have finished.",
       "Login Failed", 24, false},
      {SdoErrorCode::kTooManyUsers, "Too many users", false,
       "Every user licence of this Sage company is in use: log out of Sage somewhere else and try "
       "again.",
       "Login Failed", 30, false},
      {SdoErrorCode::kReadOnly, "Read only", false,
       "The Sage user MANAGER may only read this company, and Kitspan must save the documents it "
       "changes: log in as a user who may change documents.",
       "Login Failed", 32},
      {SdoErrorCode::kWrongDataVersion, "Wrong version", false,
       "The company's data is not of the version that the Sage v30 SDO reads.", "Login Failed", 26,
       false},
      {SdoErrorCode::kFailed, "Accounts data has been restored", false,
       "Accounts data has been restored (Sage error 64)", "Login Failed", 64, false},
      {SdoErrorCode::kBusy, "Sage 50 Accounts is busy, please try again", true,
       "Sage 50 Accounts is busy, please try again", "Login Failed", 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    sdo_ = FakeSdo();
    // Has no effect in rows that raise, since the fake throws before it looks at this value.
    sdo_.connects = false;
    sdo_.raises = c.raises;
    sdo_.error = SdoLastError{c.code, c.reason, c.libraryCode};
    ui_.Clear();
    state_.DataPath = Path("real");
    SageConnection connection(state_, ui_, registry_, FakeAccess(), FakeOptions());
    EXPECT_FALSE(connection.OpenSageConnection());
    EXPECT_FALSE(state_.Connected);
    // This row is left out because it keeps `refused` at its default of true, while LogIn does not
    // count a bad data path as a refused login.
    if (c.code != SdoErrorCode::kInvalidDataPath) {
      EXPECT_EQ(connection.LoginRefused(), c.refused);
    }
    // Every row passes the version checks and reaches the login, and a failed login is not tried a
    // second time.
    EXPECT_EQ(sdo_.connectCalls.size(), 1u);
    // The cause is told once, also when it arrived as an exception.
    ASSERT_EQ(ui_.shown().size(), 1u);
    EXPECT_EQ(ui_.shown()[0].text, c.text);
    EXPECT_EQ(ui_.shown()[0].title, c.title);
  }
  ExpectPasswordNeverShown();
}

// --- Company checks ---

class CompanyCheckTest : public testing::Test {
 protected:
  void Switch(std::string_view key, bool on) {
    ASSERT_TRUE(SaveGlobalSwitch(registry_, key, on).ok());
  }
  // Reads the stored value back, to see whether CheckCompany itself changed it.
  bool SwitchOn(std::string_view key) { return *ReadGlobalSwitch(registry_, key); }
  // Plays a v30 company with one open window, so by default only the name and the installation
  // decide what is shown. counted_ notes whether the windows were counted at all.
  void Check(const std::string& name, const SageInstallation* installation, int windows = 1) {
    CheckCompany(ui_, registry_, CompanyCheckFacts{name, "30", installation}, [&] {
      ++counted_;
      return windows;
    });
  }

  sage_test::MemoryRegistryStore registry_;
  ScriptedUiServices ui_;
  int counted_ = 0;
};

TEST_F(CompanyCheckTest, CompanyListWarnsOfDuplicateAndMissingNames) {
  SageInstallation installation;
  installation.version = "30.0.170.0";
  // These entries give no data version, and the cases below expect them to count for the v30
  // company. Beta Ltd is in the list twice to bring out the duplicate warning.
  installation.companies = {{"Alpha Ltd", "A"}, {"Beta Ltd", "B"}, {"Beta Ltd", "C"}};
  // Known only from its registered libraries: Sage's company list is not known.
  SageInstallation registeredOnly = installation;
  registeredOnly.companies.clear();
  // Without this flag the emptied list would look like a list that lacks the company, and Gamma
  // Ltd would get the "not found" warning.
  registeredOnly.companiesKnown = false;
  SageInstallation twoVersions = installation;
  // For version 30 only the first entry counts: Alpha Ltd is found once and gives no warning.
  // Delta Ltd has two entries, for 29 and 28, yet counts as not found and not as a duplicate.
  twoVersions.companies = {{"Alpha Ltd", "A", 30},
                           {"Alpha Ltd", "Z", 29},
                           {"Delta Ltd", "Y", 29},
                           {"Delta Ltd", "X", 28}};
  const std::string after =
      " Company file. Please check that the correct company has been selected.";
  // An empty list of texts means that the case must stay silent, as with no installation, an
  // unknown list or an empty company name.
  const struct {
    const char* name;
    const SageInstallation* installation;
    std::vector<std::string> texts;
  } kCases[] = {
      {"Alpha Ltd", &installation, {}},
      {"Beta Ltd",
       &installation,
       {"WARNING - You have duplicate company names in your Sage v30" + after}},
      {"Gamma Ltd",
       &installation,
       {"WARNING - Company name was not found in your Sage v30" + after}},
      // Names are compared exactly.
      {"alpha ltd",
       &installation,
       {"WARNING - Company name was not found in your Sage v30" + after}},
      {"Gamma Ltd", nullptr, {}},
      {"Gamma Ltd", &registeredOnly, {}},
      // Each version has its own COMPANY file: another version's list counts not.
      {"Alpha Ltd", &twoVersions, {}},
      {"Delta Ltd",
       &twoVersions,
       {"WARNING - Company name was not found in your Sage v30" + after}},
      {"", &installation, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case compares the whole list of messages, so the ones of the case before must be gone.
    ui_.Clear();
    Check(c.name, c.installation);
    EXPECT_EQ(ui_.shownTexts(), c.texts);
  }
  // The last case of the loop showed nothing, so back() is the message of this call.
  Check("Beta Ltd", &installation);
  EXPECT_EQ(ui_.shown().back().title, "Ambiguous Company Name");
}

TEST_F(CompanyCheckTest, OpenSageWindowsAreCountedUnlessSwitchedOff) {
  SageInstallation installation;
  installation.version = "30.0.170.0";
  // The empty company name keeps the company list check silent, so what is shown comes from the
  // window count alone.
  Check("", &installation, 2);
  EXPECT_EQ(ui_.shownTexts(), std::vector<std::string>{"2 instances of Sage are open."});
  ui_.Clear();
  Check("", &installation, 1);
  EXPECT_TRUE(ui_.shown().empty());

  // "NoMultiWin" also silences the company list warnings.
  Switch(kNoMultiWinKey, true);
  counted_ = 0;
  // With the switch off, three windows and a name missing from the list would give two warnings.
  Check("Not listed", &installation, 3);
  EXPECT_TRUE(ui_.shown().empty());
  // The windows are not even counted when the switch is on, since CheckCompany returns before it
  // calls the function.
  EXPECT_EQ(counted_, 0);
}

TEST_F(CompanyCheckTest, ApplicationObjectIsMissingOrDiscontinued) {
  Switch(kUseAppObjKey, true);
  // Silences the window and company list checks, so each message below comes from the application
  // object check.
  Switch(kNoMultiWinKey, true);
  // Versions 28 and 29 lie on either side of the limit: 28 still gets the "missing" message, 29 is
  // the first to get the question.
  SageInstallation v28;
  v28.version = "28.0.184.0";
  SageInstallation v29;
  v29.version = "29.0.252.0";
  const std::string discontinued =
      "ERROR Sage have discontinued the Application Object in Sage 50 v29+. Click OK to turn this "
      "option off in Global Settings";

  // The cast gives both elements the same pointer type; with a bare nullptr the type of the list
  // could not be deduced.
  for (const SageInstallation* installation : {static_cast<SageInstallation*>(nullptr), &v28}) {
    ui_.Clear();
    Check("", installation);
    EXPECT_EQ(ui_.shownTexts(),
              std::vector<std::string>{"ERROR The Sage Application Object is missing"});
    // The "missing" message offers no choice, so the switch must stay on after it.
    EXPECT_TRUE(SwitchOn(kUseAppObjKey));
  }

  ui_.Clear();
  // The answer is queued before the check runs, because ShowMessage needs it at the moment the
  // question is asked.
  ui_.QueueAnswer(MessageAnswer::kCancel);
  Check("", &v29);
  EXPECT_EQ(ui_.shownTexts(), std::vector<std::string>{discontinued});
  EXPECT_TRUE(SwitchOn(kUseAppObjKey));

  ui_.Clear();
  ui_.QueueAnswer(MessageAnswer::kOk);
  Check("", &v29);
  EXPECT_EQ(ui_.shownTexts(), std::vector<std::string>{discontinued});
  // OK saved the switch as off, so the call below with the same installation shows nothing.
  EXPECT_FALSE(SwitchOn(kUseAppObjKey));
  ui_.Clear();
  Check("", &v29);
  EXPECT_TRUE(ui_.shown().empty());
}

// --- Against the stand-in library ---

TEST_F(ConnectionTest, StandInLoginOnceAtATime) {
  const std::string company = MakeStandIn("standin");
  ConnectionOptions options;
  options.showStatus = [this](const std::string& text) { statuses_.push_back(text); };
  // Reports no open Sage, so that a copy running on the test machine cannot add a warning.
  options.countSageWindows = [] { return 0; };

  state_.DataPath = company;
  SageConnection first(state_, ui_, registry_, ProgramSdoAccess(), options);
  ASSERT_TRUE(first.OpenSageConnection()) << ui_.shown()[0].text;
  EXPECT_TRUE(state_.Connected);
  EXPECT_EQ(first.DataVersion(), "30");
  EXPECT_TRUE(ui_.shown().empty());
  EXPECT_NO_THROW(first.Workspace().CreateObject("StockRecord"));

  // The same user a second time, while the first is logged in.
  ConnectionState secondState = state_;
  // The second connection works on its own copy of the state. With a shared one, its failed
  // attempt would clear Connected for the first connection, which is still open.
  SageConnection second(secondState, ui_, registry_, ProgramSdoAccess(), options);
  // `first` still holds MANAGER's login here, which is the only reason for the refusal: the same
  // connection opens further down once `first` has closed.
  EXPECT_FALSE(second.OpenSageConnection());
  EXPECT_FALSE(secondState.Connected);
  EXPECT_EQ(ui_.shownTexts(), std::vector<std::string>{kUserInUseText});

  // Another user may, and the first user may again once logged out.
  ui_.Clear();
  ConnectionState clerk = state_;
  // The copied state already has the data path, so only the login has to change.
  clerk.UserName = "CLERK";
  clerk.UserPassword = "other";
  SageConnection third(clerk, ui_, registry_, ProgramSdoAccess(), options);
  EXPECT_TRUE(third.OpenSageConnection());
  first.CloseSageConnection();
  EXPECT_FALSE(state_.Connected);
  // Closing `first` frees the name MANAGER. CLERK is still logged in through `third` and does not
  // stand in the way.
  EXPECT_TRUE(second.OpenSageConnection());
  EXPECT_TRUE(ui_.shown().empty());
  EXPECT_EQ(statuses_.back(), "Waiting to Log In as MANAGER");
}

TEST_F(ConnectionTest, RegisteredLibrariesServeRealCompaniesOnly) {
  // No description: the registered libraries describe the installation of
  // a real company, and a stand-in company is neither asked about them nor
  // checked against a company list that nothing gave.
  int asked = 0;
  SdoAccess access = FakeAccess();
  access.findRegistered = [&asked] {
    ++asked;
    // Version 29 is registered twice, as a 32-bit and as a 64-bit library, so one of them fits
    // whichever way the test was built.
    return std::vector<RegisteredSdo>{{29, 32, "sdo29.dll", "29.0.252.0"},
                                      {29, 64, "sdo29-64.dll", "29.0.252.0"}};
  };
  ConnectionOptions options = FakeOptions();
  options.countSageWindows = [] { return 0; };

  state_.DataPath = MakeStandIn("standin");
  SageConnection standIn(state_, ui_, registry_, access, options);
  EXPECT_TRUE(standIn.OpenSageConnection());
  EXPECT_TRUE(ui_.shown().empty()) << ui_.shown()[0].text;
  EXPECT_EQ(asked, 0);
  standIn.CloseSageConnection();

  state_.DataPath = Path("real");
  SageConnection real(state_, ui_, registry_, access, options);
  sdo_.version = "29.0.252.0";
  EXPECT_TRUE(real.OpenSageConnection());
  EXPECT_EQ(real.DataVersion(), "29");
  // One opening asks for the registered libraries once.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(ui_.shown().empty()) << ui_.shown()[0].text;
}

TEST_F(ConnectionTest, ALoginRemembersTheNameOfACompanyOfSagesList) {
  // Sage's layout in the accounts folder: v30's list holds the company and
  // another one whose name a login read before.
  const fs::path accounts = PathFromUtf8(InstallationFolder());
  const std::string directory = Path("Company.000");
  fs::create_directories(PathFromUtf8(directory) / kAccDataFolderName);
  // The company list names the directory above, while the connection and the remembered names use
  // this ACCDATA folder inside it.
  const std::string dataPath = Utf8OfPath(PathFromUtf8(directory) / kAccDataFolderName);
  ASSERT_TRUE(WriteFileAtomically(PathFromUtf8(dataPath) / kSetupFileName, "\x01SAGE").ok());
  // The list holds two data directories, one on each line, and no company names. The names have to
  // come from logins, as the rest of the test shows.
  ASSERT_TRUE(WriteFileAtomically(accounts / "2024" / kCompanyFileName,
                                  directory + "\r\n" + Path("Company.001") + "\r\n")
                  .ok());
  // The other company gets the very name that this company's login will read, which prepares the
  // duplicate found at the second opening.
  ASSERT_TRUE(
      RememberLoginName(registry_, DataPathOfDataDirectory(Path("Company.001")), "Real Co Ltd")
          .ok());
  SdoAccess access = FakeAccess();
  access.findRegistered = [] {
    return std::vector<RegisteredSdo>{
        {30, static_cast<int>(sizeof(void*) * 8), "sdo30.dll", "30.0.170.0"}};
  };
  // The two spaces at the end are on purpose: the remembered name is expected without them.
  sdo_.setupName = "Real Co Ltd  ";
  state_.DataPath = dataPath;
  {
    // The inner block ends the first connection, and its login, before the second one is made.
    SageConnection connection(state_, ui_, registry_, access, FakeOptions());
    ASSERT_TRUE(connection.OpenSageConnection());
    EXPECT_EQ(connection.DataVersion(), "30");
    // Never opened before: its name was not known, so there was nothing to check.
    EXPECT_TRUE(ui_.shown().empty()) << ui_.shown()[0].text;
  }
  // The name was stored by the login itself, through the library's loggedIn step, under the
  // company's data path.
  EXPECT_EQ(LoadLoginNames(registry_).Find(dataPath), "Real Co Ltd");
  // Now known, the name is checked against the list: the other company has it too.
  SageConnection again(state_, ui_, registry_, access, FakeOptions());
  ASSERT_TRUE(again.OpenSageConnection());
  // The company was opened all the same: the duplicate name is only a warning.
  EXPECT_EQ(ui_.shownTexts(),
            std::vector<std::string>{"WARNING - You have duplicate company names in your Sage v30 "
                                     "Company file. Please check that the correct company has "
                                     "been selected."});
  // A library without the field leaves the name as it was.
  again.CloseSageConnection();
  // With no name the fake raises when "SetupData" is created. The login must still succeed, and
  // the name learnt earlier must not be overwritten with an empty one.
  sdo_.setupName.clear();
  ASSERT_TRUE(again.OpenSageConnection());
  EXPECT_EQ(LoadLoginNames(registry_).Find(dataPath), "Real Co Ltd");
}

TEST_F(ConnectionTest, StandInRefusesAWrongPassword) {
  state_.DataPath = MakeStandIn("standin");
  // Neither of the company's users has this password. It is also the text searched for in the
  // message at the end.
  state_.UserPassword = "wrong-password";
  SageConnection connection(state_, ui_, registry_, ProgramSdoAccess());
  EXPECT_FALSE(connection.OpenSageConnection());
  EXPECT_FALSE(state_.Connected);
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].title, "Login Failed");
  EXPECT_FALSE(ui_.shown()[0].text.empty());
  EXPECT_EQ(ui_.shown()[0].text.find("wrong-password"), std::string::npos);
}

// Notes whether the login's wait was still held when a message came.
class WaitWatchingUi : public ScriptedUiServices {
 public:
  // A weak pointer watches the wait without prolonging it, so it expires at the moment LogIn lets
  // go.
  std::weak_ptr<void> held;
  bool messageDuringWait = false;
  MessageAnswer ShowMessage(const Message& message) override {
    // Looked at before the message is passed on, while the state of the wait is still the one that
    // the user would see.
    if (!held.expired()) messageDuringWait = true;
    return ScriptedUiServices::ShowMessage(message);
  }
};

TEST_F(ConnectionTest, TheLoginWaitWindowIsGoneBeforeAnyMessage) {
  state_.DataPath = MakeStandIn("standin");
  // The list copies both passwords before the first round, so the right one is not lost when the
  // body overwrites state_.UserPassword. The first round fails with a message, the second opens.
  for (const std::string& password : {std::string("wrong-password"), state_.UserPassword}) {
    WaitWatchingUi ui;
    state_.UserPassword = password;
    std::vector<std::string> waits;
    size_t messagesDuringWait = 0;
    // Refers to the member of `ui`, so what the lambda stores below is what ShowMessage looks at.
    std::weak_ptr<void>& held = ui.held;
    ConnectionOptions options;
    options.countSageWindows = [] { return 0; };
    options.showWait = [&](const std::string& text) {
      waits.push_back(text);
      // Notes how many messages were already there when the wait began; none are expected.
      messagesDuringWait = ui.shown().size();
      auto wait = std::make_shared<int>(0);
      held = wait;
      // The local pointer ends with the lambda, which leaves the returned one as the only owner.
      // The wait therefore lasts exactly as long as LogIn holds it.
      return std::shared_ptr<void>(wait);
    };
    SageConnection connection(state_, ui, registry_, ProgramSdoAccess(), options);
    const bool opened = connection.OpenSageConnection();
    EXPECT_EQ(opened, password != "wrong-password");
    EXPECT_EQ(waits, std::vector<std::string>{"Waiting to Log In as " + state_.UserName});
    EXPECT_EQ(messagesDuringWait, 0u);
    // Holds for both rounds: a successful login must let go of the wait too, even though no
    // message follows.
    EXPECT_TRUE(held.expired()) << "the wait ends with the login";
    EXPECT_FALSE(ui.messageDuringWait);
    EXPECT_EQ(ui.shown().size(), opened ? 0u : 1u);
  }
}

TEST_F(ConnectionTest, StandInVersionIsChecked) {
  // The rows lie close to the limits. Sage Instant is refused at 14 and opens at 15; Sage 50 is
  // refused at 9, opens at 10 and is refused again at 34.
  const struct {
    int version;
    const char* edition;
    const char* title;  // nullptr: opens
  } kCases[] = {
      {14, kEditionInstant, "Incorrect Sage Instant Data Version"},
      {15, kEditionInstant, nullptr},
      {10, kEditionSage50, nullptr},
      {9, kEditionSage50, "Invalid Sage Data Version"},
      {31, kEditionSage50, nullptr},
      {33, kEditionInstant, nullptr},
      {34, kEditionSage50, "Incorrect Sage 50 Data Version"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + c.edition);
    // Version and edition are both part of the folder name, so no two rows share a company.
    const std::string path = Path(("v" + std::to_string(c.version) + c.edition).c_str());
    // Writes the setup alone, with no users: the fake library accepts the login, and only the
    // version and the edition matter here.
    ASSERT_TRUE(WriteCompanySetup(path, CompanySetup{"Old Ltd", c.version, c.edition}).ok());
    ui_.Clear();
    sdo_ = FakeSdo();
    state_.DataPath = path;
    SageConnection connection(state_, ui_, registry_, FakeAccess(), FakeOptions());
    // A row without a title is one that must open.
    EXPECT_EQ(connection.OpenSageConnection(), c.title == nullptr);
    if (c.title) {
      ASSERT_EQ(ui_.shown().size(), 1u);
      EXPECT_EQ(ui_.shown()[0].title, c.title);
      EXPECT_TRUE(sdo_.connectCalls.empty());
    } else {
      EXPECT_TRUE(ui_.shown().empty());
      EXPECT_EQ(sdo_.enginesMade, (std::vector<std::pair<bool, int>>{{true, c.version}}));
      EXPECT_EQ(connection.DataVersion(), std::to_string(c.version));
    }
  }
}

TEST_F(ConnectionTest, OpeningRunsTheCompanyChecks) {
  DescribeSage(R"({"sage_version": "30.0.170.0", "companies": [{"name": "Someone Else Ltd"}]})");
  ASSERT_TRUE(SaveGlobalSwitch(registry_, kUseAppObjKey, true).ok());
  state_.DataPath = MakeStandIn("standin");
  ConnectionOptions options = FakeOptions();
  options.countSageWindows = [] { return 2; };
  SageConnection connection(state_, ui_, registry_, FakeAccess(), options);
  // Answers the question about the application object, the only message here that waits for a
  // choice. Cancel leaves the switch on, and the opening must continue.
  ui_.QueueAnswer(MessageAnswer::kCancel);
  EXPECT_TRUE(connection.OpenSageConnection());
  // The order counts as well: application object, open windows, company list. All three are
  // warnings, so the open above still returned true.
  EXPECT_EQ(ui_.shownTexts(),
            (std::vector<std::string>{
                "ERROR Sage have discontinued the Application Object in Sage 50 v29+. Click OK to "
                "turn this option off in Global Settings",
                "2 instances of Sage are open.",
                "WARNING - Company name was not found in your Sage v30 Company file. Please check "
                "that the correct company has been selected."}));
}

TEST_F(ConnectionTest, OpeningAgainClosesFirstAndTheDestructorCloses) {
  DescribeSage(R"({"sage_version": "30.0.170.0"})");
  state_.DataPath = Path("real");
  {
    SageConnection connection(state_, ui_, registry_, FakeAccess(), FakeOptions());
    ASSERT_TRUE(connection.OpenSageConnection());
    // Opening again without closing first must give up the old login, which the count of 1 below
    // shows.
    ASSERT_TRUE(connection.OpenSageConnection());
    EXPECT_EQ(sdo_.disconnects, 1);
    // The close inside the second opening cleared this flag, and the new login set it again.
    EXPECT_TRUE(state_.Connected);
  }
  // The end of the block destroyed the connection, which added the second disconnect and cleared
  // the flag in the state that the test owns.
  EXPECT_EQ(sdo_.disconnects, 2);
  EXPECT_FALSE(state_.Connected);
}

}  // namespace
}  // namespace kitspan
