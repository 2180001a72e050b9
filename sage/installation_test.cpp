#include "sage/installation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "lib/file.h"
#include "lib/platform.h"
#include "lib/scratch_folder.h"
#include "sage/local/company_folder.h"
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
}

}  // namespace
}  // namespace kitspan
