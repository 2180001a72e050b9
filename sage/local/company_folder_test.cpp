/*
 * Round trips and refusals of setup.dta, run against a "company" folder inside a scratch folder.
 * One test writes setups through WriteCompanySetup and reads them back. The other plants raw bytes
 * in the file, then checks how IsStandInCompany, ReadCompanySetup and ReadStandInSetup tell a
 * missing, foreign, damaged, oversized or good file apart, down to the wording of the reason.
 */
#include "sage/local/company_folder.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/file.h"
#include "sage/local/standin_test_support.h"

namespace kitspan {
namespace {

class CompanyFolderTest : public testing::Test {
 protected:
  std::string Path() const { return folder_.Sub("company"); }
  // Puts the bytes in place without going through WriteCompanySetup, so a test can plant a file
  // that function would not write.
  void WriteSetup(const std::string& contents) {
    ASSERT_TRUE(WriteFileAtomically(folder_.path() / "company" / kSetupFileName, contents).ok());
  }

  standin_test::ScratchFolder folder_;
};

TEST_F(CompanyFolderTest, SetupReadsBackAsWritten) {
  // The names hold what the line format itself uses: "=", line breaks and a backslash, one of them
  // at the very end. Without escaping they would split the name line or swallow its ending.
  for (const std::string& name :
       {std::string("Stand-in Ltd"), std::string(""), std::string("a=b\\n\nline\r\nend\\"),
        std::string("Caf\xC3\xA9 & Co")}) {
    const CompanySetup written{name, 11, kEditionInstant};
    ASSERT_TRUE(WriteCompanySetup(Path(), written).ok());
    EXPECT_TRUE(HasSetupFile(Path()));
    EXPECT_TRUE(IsStandInCompany(Path()));
    const Result<CompanySetup> read = ReadCompanySetup(Path());
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read->name, name);
    EXPECT_EQ(read->dataVersion, 11);
    EXPECT_EQ(read->edition, kEditionInstant);
  }
  // An edition outside the known ones is refused on writing, not only on reading.
  EXPECT_FALSE(WriteCompanySetup(Path(), CompanySetup{"x", 30, "Sage 51"}).ok());
}

TEST_F(CompanyFolderTest, TellsOursFromSagesAndDamagedFiles) {
  EXPECT_FALSE(HasSetupFile(Path()));
  EXPECT_FALSE(IsStandInCompany(Path()));
  EXPECT_FALSE(ReadCompanySetup(Path()).ok());

  // A real company's setup.dta: a data path, not ours.
  WriteSetup(std::string("\x00\x01SAGE\x00", 7));
  EXPECT_TRUE(HasSetupFile(Path()));
  EXPECT_FALSE(IsStandInCompany(Path()));
  const Result<CompanySetup> foreign = ReadCompanySetup(Path());
  ASSERT_FALSE(foreign.ok());
  EXPECT_NE(foreign.message().find("Sage company"), std::string::npos) << foreign.message();

  const std::string ours = "KITSPAN STAND-IN COMPANY 1\r\n";
  struct Case {
    std::string contents;
    const char* reason;
  };
  const Case damaged[] = {
      {ours + "name=A\r\nedition=Sage 50\r\n", "data_version line is missing"},
      {ours + "name=A\ndata_version=12.5\nedition=Sage 50\n", "not a whole number"},
      {ours + "name=A\ndata_version=30\nedition=Sage 49\n", "edition"},
      {ours + "name=A\\x\ndata_version=30\nedition=Sage 50\n", "broken escape"},
      {ours + "name A\ndata_version=30\nedition=Sage 50\n", "line 2"},
  };
  for (const Case& test : damaged) {
    WriteSetup(test.contents);
    EXPECT_TRUE(IsStandInCompany(Path()));
    const Result<CompanySetup> read = ReadCompanySetup(Path());
    ASSERT_FALSE(read.ok()) << test.contents;
    EXPECT_NE(read.message().find("setup.dta is damaged"), std::string::npos) << read.message();
    EXPECT_NE(read.message().find(test.reason), std::string::npos) << read.message();
  }
  // Ours but too large to be read whole (a name far past its field): still
  // a stand-in company, which says why it cannot be opened.
  WriteSetup(ours + "name=" + std::string(100000, 'N') + "\r\ndata_version=30\r\nedition=Sage 50\r\n");
  EXPECT_TRUE(IsStandInCompany(Path()));
  const Result<std::optional<CompanySetup>> large = ReadStandInSetup(Path());
  ASSERT_FALSE(large.ok());
  EXPECT_NE(large.message().find("setup.dta is too large"), std::string::npos) << large.message();
  CompanySetup named{std::string(61, 'N'), 30, kEditionSage50};
  const Status refused = WriteCompanySetup(Path(), named);
  EXPECT_NE(refused.message().find("its name holds 61 characters, but a company name holds 60"),
            std::string::npos)
      << refused.message();

  // A key the reader does not know is passed over, so the extra line does not make the file
  // damaged.
  WriteSetup(ours + "name=A\r\ndata_version=9\r\nedition=Sage 50\r\nlater=kept for later\r\n");
  const Result<CompanySetup> read = ReadCompanySetup(Path());
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->dataVersion, 9);
}

}  // namespace
}  // namespace kitspan
