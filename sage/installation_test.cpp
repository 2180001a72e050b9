#include "sage/installation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "lib/file.h"
#include "lib/platform.h"
#include "lib/scratch_folder.h"
#include "sage/company.h"
#include "sage/quick_access_list.h"
#include "sage/test_registry_store.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;

void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
#endif
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    SetEnvironment(name, value);
  }
  ~ScopedEnvironment() { SetEnvironment(name_, old_.value_or("")); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class InstallationTest : public testing::Test {
 protected:
  std::string Folder() const { return Utf8OfPath(folder_.path()); }
  std::string InFolder(const fs::path& relative) const {
    return Utf8OfPath((folder_.path() / relative).lexically_normal());
  }
  void WriteDescription(const std::string& json) {
    const Status written = WriteFileAtomically(folder_.path() / kInstallationFileName, json);
    ASSERT_TRUE(written.ok()) << written.message();
  }
  SageInstallation Read() {
    const Result<std::optional<SageInstallation>> read = ReadSageInstallation(Folder());
    EXPECT_TRUE(read.ok()) << read.message();
    EXPECT_TRUE(read.ok() && read->has_value());
    return read.ok() && read->has_value() ? **read : SageInstallation();
  }

  ScratchFolder folder_;
};

TEST_F(InstallationTest, ReadsEveryFieldAndTakesRelativePathsFromTheFolder) {
  WriteDescription(R"({
    "sage_version": "29.0.252.0", "edition": "Sage Instant", "region": "IE",
    "sdo_versions": {"29": "29.0.252.0", "28": "28.0.184.0"},
    "data_root": "2023",
    "companies": [{"name": "Stand-in Ltd", "path": "Company.000/ACCDATA"},
                  {"name": "Only a name"}]
  })");
  const SageInstallation installation = Read();
  EXPECT_EQ(installation.version, "29.0.252.0");
  EXPECT_EQ(installation.MajorVersion(), 29);
  EXPECT_EQ(installation.edition, kEditionInstant);
  EXPECT_EQ(installation.region, kRegionIreland);
  EXPECT_EQ(installation.sdoVersions,
            (std::map<int, std::string>{{28, "28.0.184.0"}, {29, "29.0.252.0"}}));
  EXPECT_EQ(installation.dataRoot, InFolder("2023"));
  EXPECT_EQ(installation.companies,
            (std::vector<SageCompanyEntry>{{"Stand-in Ltd", InFolder("Company.000/ACCDATA")},
                                           {"Only a name", ""}}));
  EXPECT_EQ(DemoDataPath(installation), InFolder("2023/Demodata/Accdata"));
  EXPECT_EQ(PracticeDataPath(installation), InFolder("2023/IREPractice/Accdata"));
}

TEST_F(InstallationTest, OnlyTheSageVersionIsNeeded) {
  WriteDescription(R"({"sage_version": "30.0.170.0"})");
  const SageInstallation installation = Read();
  EXPECT_EQ(installation.edition, kEditionSage50);
  EXPECT_EQ(installation.region, kRegionUk);
  // Sage installs its own library.
  EXPECT_EQ(installation.sdoVersions, (std::map<int, std::string>{{30, "30.0.170.0"}}));
  EXPECT_EQ(installation.dataRoot, Folder());
  EXPECT_TRUE(installation.companies.empty());
  EXPECT_EQ(PracticeDataPath(installation), InFolder("Practice/Accdata"));
}

TEST_F(InstallationTest, NoDescriptionMeansNoSage) {
  const Result<std::optional<SageInstallation>> read = ReadSageInstallation(Folder());
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_FALSE(read->has_value());
}

TEST_F(InstallationTest, DamagedDescriptionsAreRefusedSayingWhy) {
  const struct {
    const char* json;
    const char* why;
  } kCases[] = {
      {"{\"sage_version\": ", "it is not JSON"},
      {"[]", "it is not a JSON object"},
      {"{}", "\"sage_version\" is missing"},
      {R"({"sage_version": 30})", "\"sage_version\" is not a text"},
      {R"({"sage_version": "thirty"})",
       "\"sage_version\": \"thirty\" is not a Sage version number"},
      {R"({"sage_version": "30.0.170.0", "sage_verison": "x"})",
       "the field \"sage_verison\" is not known"},
      {R"({"sage_version": "30.0.170.0", "edition": "Sage 100"})",
       "\"edition\" is \"Sage 100\", not \"Sage 50\" or \"Sage Instant\""},
      {R"({"sage_version": "30.0.170.0", "sdo_versions": {"v30": "30.0.170.0"}})",
       "\"sdo_versions\": \"v30\" is not a data version"},
      {R"({"sage_version": "30.0.170.0", "sdo_versions": {"30": "latest"}})",
       "\"sdo_versions\": \"latest\" is not a Sage version number"},
      {R"({"sage_version": "30.0.170.0", "companies": {"name": "A"}})",
       "\"companies\" is not a list"},
      {R"({"sage_version": "30.0.170.0", "companies": [{"name": "A"}, {"path": "B"}]})",
       "company 2 has no name"},
      {R"({"sage_version": "30.0.170.0", "companies": [{"name": "A", "id": 1}]})",
       "company 1: the field \"id\" is not known"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    WriteDescription(c.json);
    const Result<std::optional<SageInstallation>> read = ReadSageInstallation(Folder());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.message(), "The Sage installation description " +
                                  InFolder(kInstallationFileName) + " is damaged: " + c.why);
  }
}

TEST_F(InstallationTest, WrittenDescriptionReadsBack) {
  SageInstallation installation;
  installation.version = "28.0.184.0";
  installation.edition = kEditionSage50;
  installation.region = kRegionUk;
  installation.sdoVersions = {{28, "28.0.184.0"}, {27, "27.0.460.0"}};
  installation.dataRoot = InFolder("2022");
  installation.sdoVersionsListed = true;  // the file lists them
  installation.companies = {{"Ünïcode Ltd", InFolder("A")}, {"Ünïcode Ltd", InFolder("B"), 27}};
  ASSERT_TRUE(WriteSageInstallation(Folder(), installation).ok());
  EXPECT_EQ(Read(), installation);
}

TEST_F(InstallationTest, CompanyDataVersionIsTheListsElseTheInstalledSages) {
  WriteDescription(R"({
    "sage_version": "30.0.170.0",
    "companies": [{"name": "Old Ltd", "path": "Old", "data_version": "28"},
                  {"name": "New Ltd", "path": "New"}]
  })");
  const SageInstallation installation = Read();
  EXPECT_EQ(DataVersionOfCompany(installation, InFolder("Old")), 28);
  EXPECT_EQ(DataVersionOfCompany(installation, InFolder("New")), 30);
  EXPECT_EQ(DataVersionOfCompany(installation, InFolder("Unlisted")), 30);

  WriteDescription(R"({"sage_version": "30.0.170.0",
                       "companies": [{"name": "A", "data_version": "v28"}]})");
  const auto damaged = ReadSageInstallation(Folder());
  ASSERT_FALSE(damaged.ok());
  EXPECT_NE(damaged.message().find("\"data_version\" \"v28\" is not a data version"),
            std::string::npos)
      << damaged.message();
}

TEST(RegisteredInstallationTest, TheNewestRegisteredLibraryStandsForTheInstalledSage) {
  EXPECT_FALSE(InstallationOfRegisteredSdos({}, 32));
  const std::optional<SageInstallation> found = InstallationOfRegisteredSdos(
      {{29, 32, "sdo29.dll", "29.0.252.0"}, {30, 64, "sdo30.dll", ""}}, 32);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version, "30.0.0.0");
  EXPECT_EQ(found->MajorVersion(), 30);
  EXPECT_EQ(found->sdoVersions, (std::map<int, std::string>{{29, "29.0.252.0"}}));
  EXPECT_EQ(found->otherBitnessSdoVersions, (std::map<int, std::string>{{30, ""}}));
}

TEST_F(InstallationTest, RegisteredLibrariesJoinTheDescription) {
  const std::vector<RegisteredSdo> registered = {
      {29, 32, "C:\\Sage\\sdo29.dll", "29.0.252.0"},
      {30, 32, "C:\\Sage\\sdo30.dll", "30.0.170.0"},
      {30, 64, "C:\\Sage64\\sdo30.dll", "30.0.171.0"},
      {31, 64, "C:\\Sage64\\sdo31.dll", ""},
  };
  struct Case {
    const char* description;
    std::map<int, std::string> sdoVersions;
    std::map<int, std::string> otherBitness;
  } cases[] = {
      // The default (the installed Sage's own library) gives way to what is registered.
      {R"({"sage_version": "30.0.160.0"})", {{29, "29.0.252.0"}, {30, "30.0.170.0"}}, {{31, ""}}},
      // A list of the description's own is the override.
      {R"({"sage_version": "30.0.170.0", "sdo_versions": {"28": "28.0.184.0"}})",
       {{28, "28.0.184.0"}},
       {{30, "30.0.171.0"}, {31, ""}}},
  };
  for (const Case& c : cases) {
    WriteDescription(c.description);
    SageInstallation installation = Read();
    AddRegisteredSdos(installation, registered, 32);
    EXPECT_EQ(installation.sdoVersions, c.sdoVersions) << c.description;
    EXPECT_EQ(installation.otherBitnessSdoVersions, c.otherBitness) << c.description;
  }
}

TEST_F(InstallationTest, FolderIsTheSettingElseTheEnvironmentElseSagesOwn) {
  sage_test::MemoryRegistryStore registry;
  const Result<std::string> common = CommonAppDataFolder();
  ASSERT_TRUE(common.ok()) << common.message();
  const std::string sagesOwn = Utf8OfPath(PathFromUtf8(*common) / "Sage" / "Accounts");
  {
    ScopedEnvironment unset(kSageInstallationVariable, "");
    EXPECT_EQ(*SageInstallationFolder(registry), sagesOwn);
  }
  ScopedEnvironment variable(kSageInstallationVariable, InFolder("from-environment"));
  EXPECT_EQ(*SageInstallationFolder(registry), InFolder("from-environment"));
  ASSERT_TRUE(
      registry.SaveRegistryValue(kProgramAppName, kProgramSection, kSageInstallationKey, Folder())
          .ok());
  EXPECT_EQ(*SageInstallationFolder(registry), Folder());

  WriteDescription(R"({"sage_version": "30.0.170.0"})");
  const Result<std::optional<SageInstallation>> found = FindSageInstallation(registry);
  ASSERT_TRUE(found.ok()) << found.message();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "30.0.170.0");
}

TEST_F(InstallationTest, LastDataPathIsSagesLastdatapathLine) {
  const struct {
    std::string ini;
    std::string path;
  } kCases[] = {
      {"[Sage]\r\nCompany=1\r\nLastDataPath= C:\\ProgramData\\Sage\\Accounts\\2024\\Demodata\\ "
       "\r\n",
       "C:\\ProgramData\\Sage\\Accounts\\2024\\Demodata\\"},
      {"  lastdatapath=D:\\Data\nlastdatapath=E:\\Second", "D:\\Data"},
      {"\xEF\xBB\xBFLASTDATAPATH=C:\\Soci\xC3\xA9t\xC3\xA9", "C:\\Soci\xC3\xA9t\xC3\xA9"},
      {"[Sage]\nMyLastDataPath=C:\\Not\n", ""},
      {"", ""},
  };
  const std::string ini = InFolder("SAGE.INI");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ini);
    ASSERT_TRUE(WriteFileAtomically(PathFromUtf8(ini), c.ini).ok());
    const Result<std::string> path = LastSageDataPath(ini);
    ASSERT_TRUE(path.ok()) << path.message();
    EXPECT_EQ(*path, c.path);
  }
  EXPECT_FALSE(LastSageDataPath(InFolder("missing/SAGE.INI")).ok());

  // A company's data directory stands for its ACCDATA folder.
  ASSERT_TRUE(
      WriteFileAtomically(folder_.path() / "Company.000" / "ACCDATA" / "setup.dta", "x").ok());
  ASSERT_TRUE(
      WriteFileAtomically(PathFromUtf8(ini), "lastdatapath=" + InFolder("Company.000") + "\r\n")
          .ok());
  EXPECT_EQ(*LastSageDataPath(ini), DataPathOfDataDirectory(InFolder("Company.000")));
}

TEST(SettingsDirectoryTest, YearsUpToV32ThenVAndTheVersion) {
  const struct {
    int version;
    const char* name;
  } kNamed[] = {{10, "2004"}, {26, "2020"}, {29, "2023"}, {30, "2024"},
                {32, "2026"}, {33, "V33"},  {40, "V40"}};
  for (const auto& c : kNamed) {
    EXPECT_EQ(SettingsDirectoryName(c.version), c.name);
    EXPECT_EQ(VersionOfSettingsDirectory(c.name), c.version) << c.name;
  }
  EXPECT_EQ(VersionOfSettingsDirectory("v34"), 34);
  // What is no settings directory: a year after the rule ended, a version
  // named by "V" that the year names, and Sage's other folders.
  for (const char* other : {"2027", "1994", "V32", "V033", "V", "20245", "Company.000", "SDO", "",
                            "Demodata", "2024 (old)"}) {
    EXPECT_FALSE(VersionOfSettingsDirectory(other)) << other;
  }
}

TEST(CompanyFileTest, ReadsEveryShapeOfTheFileTolerantly) {
  const struct {
    std::string bytes;
    std::vector<std::string> directories;
  } kCases[] = {
      {"C:\\ProgramData\\Sage\\Accounts\\2024\\Company.000\r\n"
       "C:\\ProgramData\\Sage\\Accounts\\2024\\Company.001\r\n",
       {"C:\\ProgramData\\Sage\\Accounts\\2024\\Company.000",
        "C:\\ProgramData\\Sage\\Accounts\\2024\\Company.001"}},
      // LF only, no line end at the end, blanks, empty lines and a trailing backslash.
      {"\n  F:\\Accounts\\2023\\Company.000\\  \n\n\t\\\\SERVER\\Sage\\Company.001\t\n   \n"
       "D:\\Data",
       {"F:\\Accounts\\2023\\Company.000", "\\\\SERVER\\Sage\\Company.001", "D:\\Data"}},
      // A drive's root keeps its backslash; a lone CR ends a line too.
      {"F:\\\rG:\\Co\\\\\r", {"F:\\", "G:\\Co"}},
      {"\xEF\xBB\xBF"
       "C:\\Soci\xC3\xA9t\xC3\xA9\r\n",
       {"C:\\Soci\xC3\xA9t\xC3\xA9"}},
      {"", {}},
      {"\r\n \r\n", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ParseCompanyFile(c.bytes), c.directories);
  }
  // A byte of the ANSI code page: kept where there is none, made UTF-8 on Windows.
  EXPECT_EQ(ParseCompanyFile("C:\\Soci\xE9t\xE9\r\n"),
            std::vector<std::string>{SageIniTextToUtf8("C:\\Soci\xE9t\xE9")});
}

TEST(CompanyFileTest, TheDataPathIsTheDirectorysAccdataFolder) {
  const std::string native = std::string(PathSeparator());
  const struct {
    std::string directory;
    std::string dataPath;
  } kCases[] = {
      {"C:\\ProgramData\\Sage\\Accounts\\2024\\Company.000",
       "C:\\ProgramData\\Sage\\Accounts\\2024\\Company.000\\ACCDATA"},
      {"\\\\SERVER\\Sage\\Company.001", "\\\\SERVER\\Sage\\Company.001\\ACCDATA"},
      {"F:\\", "F:\\ACCDATA"},
      {"X:\\accdata", "X:\\accdata"},
      {"/srv/sage/Company.000", "/srv/sage/Company.000/ACCDATA"},
      {"Company.002", "Company.002" + native + "ACCDATA"},
  };
  for (const auto& c : kCases) EXPECT_EQ(DataPathOfDataDirectory(c.directory), c.dataPath);
}

// A machine laid out as Sage lays it out, below a common application data
// folder of the test's own (the platform's seam: KITSPAN_COMMON_APPDATA, on
// Windows the accounts folder named by the environment).
class SageLayoutTest : public testing::Test {
 protected:
  SageLayoutTest()
      : accounts_(root_.path() / "Sage" / "Accounts"),
#ifdef _WIN32
        seam_(kSageInstallationVariable, Utf8OfPath(accounts_)) {
  }
#else
        seam_("KITSPAN_COMMON_APPDATA", Utf8OfPath(root_.path())) {
    unset_.emplace(kSageInstallationVariable, "");
  }
#endif
  std::string Dir(const fs::path& relative) const {
    return Utf8OfPath((accounts_ / relative).make_preferred());
  }
  void Write(const fs::path& relative, const std::string& bytes) {
    ASSERT_TRUE(WriteFileAtomically(accounts_ / relative, bytes).ok());
  }
  SageInstallation Found() {
    const Result<std::optional<SageInstallation>> found = FindSageInstallation(registry_);
    EXPECT_TRUE(found.ok()) << found.message();
    EXPECT_TRUE(found.ok() && found->has_value());
    return found.ok() && found->has_value() ? **found : SageInstallation();
  }

  ScratchFolder root_;
  fs::path accounts_;
  ScopedEnvironment seam_;
  std::optional<ScopedEnvironment> unset_;
  sage_test::MemoryRegistryStore registry_;
};

TEST_F(SageLayoutTest, VersionsNewestFirstWithTheCompaniesOfEachCompanyFile) {
  Write("2024/COMPANY", Dir("2024/Company.000") + "\r\n" + Dir("2024/Company.001") + "\\\r\n" +
                            "\\\\SERVER\\Accounts\\Company.002\r\n");
  Write("2023/COMPANY", Dir("2023/Company.000") + "\n");
  fs::create_directories(accounts_ / "V33");   // no COMPANY file yet
  fs::create_directories(accounts_ / "2027");  // not a settings directory
  fs::create_directories(accounts_ / "SDO");
  Write("SAGE.INI", "[Config]\r\n");
  // The names the program knows: a login read one, the quick access list holds another.
  ASSERT_TRUE(RememberLoginName(registry_, Dir("2024/Company.000/ACCDATA"), "Stand-in Ltd").ok());
  QuickAccessList list;
  list.entries.push_back({"Listed Ltd", "29", Dir("2023/Company.000/ACCDATA")});
  ASSERT_TRUE(SaveQuickAccessList(registry_, list).ok());

  const SageInstallation installation = Found();
  ASSERT_EQ(installation.versionFolders.size(), 3u);
  EXPECT_EQ(installation.versionFolders[0],
            (SageVersionFolder{33, Dir("V33"), Dir("V33/COMPANY"), false,
                               "Sage v33's company list " + Dir("V33/COMPANY") +
                                   " is missing: no companies of v33 are listed"}));
  EXPECT_EQ(installation.versionFolders[1],
            (SageVersionFolder{30, Dir("2024"), Dir("2024/COMPANY"), true, ""}));
  EXPECT_EQ(installation.versionFolders[2].version, 29);
  EXPECT_EQ(installation.version, "33.0.0.0");
  EXPECT_EQ(installation.dataRoot, Dir("V33"));
  EXPECT_EQ(DemoDataPath(installation), Dir("V33/Demodata/Accdata"));
  EXPECT_EQ(PracticeDataPath(installation), Dir("V33/Practice/Accdata"));
  EXPECT_TRUE(installation.companiesKnown);
  EXPECT_TRUE(installation.sdoVersions.empty()) << "only registered libraries are installed";
  const std::string accdata = std::string(PathSeparator()) + "ACCDATA";
  EXPECT_EQ(
      installation.companies,
      (std::vector<SageCompanyEntry>{
          {"Stand-in Ltd", Dir("2024/Company.000") + accdata, 30, Dir("2024/Company.000"), true},
          {"Company.001", Dir("2024/Company.001") + accdata, 30, Dir("2024/Company.001"), false},
          {"Company.002", "\\\\SERVER\\Accounts\\Company.002\\ACCDATA", 30,
           "\\\\SERVER\\Accounts\\Company.002", false},
          {"Listed Ltd", Dir("2023/Company.000") + accdata, 29, Dir("2023/Company.000"), true},
      }));
  EXPECT_EQ(DataVersionOfCompany(installation, Dir("2023/Company.000/ACCDATA")), 29);
}

TEST_F(SageLayoutTest, MissingOrUnreadableCompanyFilesGiveNoCompaniesAndANote) {
  fs::create_directories(accounts_ / "2024" / "COMPANY");  // a folder: it cannot be read
  fs::create_directories(accounts_ / "2023");
  const SageInstallation installation = Found();
  ASSERT_EQ(installation.versionFolders.size(), 2u);
  EXPECT_FALSE(installation.versionFolders[0].companyFileRead);
  EXPECT_TRUE(StartsWith(installation.versionFolders[0].note,
                         "Sage v30's company list " + Dir("2024/COMPANY") + " cannot be read: "))
      << installation.versionFolders[0].note;
  EXPECT_EQ(installation.versionFolders[1].note, "Sage v29's company list " + Dir("2023/COMPANY") +
                                                     " is missing: no companies of v29 are listed");
  EXPECT_TRUE(installation.companies.empty());
  EXPECT_FALSE(installation.companiesKnown) << "no list to check names against";
}

TEST_F(SageLayoutTest, NoSettingsDirectoryIsNoSageAndTheDescriptionOverrides) {
  fs::create_directories(accounts_ / "2027");
  const Result<std::optional<SageInstallation>> none = FindSageInstallation(registry_);
  ASSERT_TRUE(none.ok()) << none.message();
  EXPECT_FALSE(none->has_value());

  Write("2024/COMPANY", Dir("2024/Company.000") + "\r\n");
  Write(kInstallationFileName, R"({"sage_version": "29.0.252.0"})");
  const SageInstallation described = Found();
  EXPECT_EQ(described.version, "29.0.252.0");
  EXPECT_TRUE(described.versionFolders.empty());
  EXPECT_TRUE(described.companies.empty());
}

TEST_F(SageLayoutTest, RegisteredLibrariesTellTheBuildOfTheDiscoveredSage) {
  Write("2024/COMPANY", "");
  Write("2023/COMPANY", "");
  SageInstallation installation = Found();
  AddRegisteredSdos(installation,
                    {{29, 32, "sdo29.dll", "29.0.252.0"}, {30, 64, "sdo30.dll", "30.0.170.0"}}, 32);
  EXPECT_EQ(installation.version, "30.0.170.0");
  EXPECT_EQ(installation.sdoVersions, (std::map<int, std::string>{{29, "29.0.252.0"}}));
  EXPECT_EQ(installation.otherBitnessSdoVersions, (std::map<int, std::string>{{30, "30.0.170.0"}}));
  // A library whose file names another version tells nothing of the build.
  SageInstallation other = Found();
  AddRegisteredSdos(other, {{30, 32, "sdo30.dll", "31.0.1.0"}}, 32);
  EXPECT_EQ(other.version, "30.0.0.0");
}

TEST_F(SageLayoutTest, TheInstalledSageIsTheNewestRegisteredLibrarysNotTheNewestFolders) {
  // A settings directory of the next version exists before its Sage does.
  Write("V33/COMPANY", "");
  Write("2026/COMPANY", Dir("2026/Company.000") +
                            "\
");
  Write("2025/COMPANY", "");
  SageInstallation installation = Found();
  EXPECT_EQ(installation.version, "33.0.0.0");
  AddRegisteredSdos(installation,
                    {{31, 32, "sdo31.dll", "31.0.2.4"},
                     {32, 64, "sdo32.dll", "32.0.12.0"},
                     {32, 32, "sdo32.dll", "32.0.12.0"}},
                    32);
  EXPECT_EQ(installation.version, "32.0.12.0");
  EXPECT_EQ(installation.MajorVersion(), 32);
  EXPECT_EQ(installation.dataRoot, Dir("2026"));
  EXPECT_EQ(DemoDataPath(installation), Dir("2026/Demodata/Accdata"));
  EXPECT_EQ(DataVersionOfCompany(installation, Dir("2026/Company.000/ACCDATA")), 32);
  EXPECT_EQ(DataVersionOfCompany(installation, Dir("Elsewhere/ACCDATA")), 32);
  // Only libraries, newer than every folder: the newest library.
  SageInstallation ahead = Found();
  AddRegisteredSdos(ahead, {{34, 64, "sdo34.dll", "34.0.1.0"}}, 32);
  EXPECT_EQ(ahead.version, "34.0.1.0");
  EXPECT_EQ(ahead.dataRoot, Dir("V33")) << "no folder of its own: the data root stays";
  // Without a library nothing better is known than the folders.
  SageInstallation unregistered = Found();
  AddRegisteredSdos(unregistered, {}, 32);
  EXPECT_EQ(unregistered.version, "33.0.0.0");
}

TEST(LoginNamesTest, TheLatestNameOfAPathComesFirstAndTheOldestGo) {
  sage_test::MemoryRegistryStore registry;
  EXPECT_TRUE(LoadLoginNames(registry).entries.empty());
  ASSERT_TRUE(RememberLoginName(registry, "C:\\A\\ACCDATA", "Old | Name %").ok());
  ASSERT_TRUE(RememberLoginName(registry, "C:\\B\\ACCDATA", "Bee Ltd").ok());
  EXPECT_EQ(LoadLoginNames(registry).Find("c:\\a\\accdata\\"), "Old | Name %");
  ASSERT_TRUE(RememberLoginName(registry, "c:\\a\\ACCDATA", "Ay Ltd").ok());
  const LoginNames names = LoadLoginNames(registry);
  EXPECT_EQ(names.entries, (std::vector<std::pair<std::string, std::string>>{
                               {"c:\\a\\ACCDATA", "Ay Ltd"}, {"C:\\B\\ACCDATA", "Bee Ltd"}}));
  for (size_t more = 0; more < kLoginNamesKept; ++more) {
    ASSERT_TRUE(RememberLoginName(registry, "D:\\" + std::to_string(more), "D").ok());
  }
  EXPECT_EQ(LoadLoginNames(registry).entries.size(), kLoginNamesKept);
  EXPECT_EQ(LoadLoginNames(registry).Find("C:\\B\\ACCDATA"), "");
  // The login's name comes before the quick access list's.
  QuickAccessList list;
  list.entries = {{"Listed", "30", "D:\\0"}, {"Only Listed", "30", "E:\\X"}};
  ASSERT_TRUE(SaveQuickAccessList(registry, list).ok());
  EXPECT_EQ(KnownCompanyName(registry, "D:\\0"), "D");
  EXPECT_EQ(KnownCompanyName(registry, "E:\\X"), "Only Listed");
  EXPECT_EQ(KnownCompanyName(registry, "F:\\Never"), "");
}

}  // namespace
}  // namespace kitspan
