/*
 * Checks the comparison of company paths with a table of pairs, and the choice of the data path
 * with real folders in a scratch directory. The first test works on path text and needs none of
 * its folders to exist. The second writes a setup file into an ACCDATA folder, then asks for the
 * data path from above it, from inside it and from places with no company.
 */
#include "sage/company_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "lib/file.h"
#include "lib/scratch_folder.h"

namespace kitspan {
namespace {

TEST(CompanyPathTest, EverySpellingOfOneCompanyComparesTheSame) {
  // The false rows mark the limits: "F:\" is a root while "f:" is not, an ACCDATA in the middle of
  // a path stays, and two empty paths do not match.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } kCases[] = {
      {"C:\\Sage\\Company.000\\ACCDATA", "c:\\sage\\company.000\\accdata", true},
      {"C:\\Sage\\Company.000\\ACCDATA", "C:/Sage/Company.000/ACCDATA", true},
      {"C:\\Sage\\Company.000\\ACCDATA", "C:\\Sage\\Company.000\\ACCDATA\\", true},
      {"C:\\Sage\\Company.000\\ACCDATA", "  C:\\Sage\\Company.000\\ACCDATA  ", true},
      // The data directory stands for its ACCDATA folder.
      {"C:\\Sage\\Company.000\\ACCDATA", "C:\\Sage\\Company.000", true},
      {"C:\\Sage\\Company.000\\ACCDATA", "C:\\Sage\\Company.000\\", true},
      {"C:\\Sage\\Company.000\\ACCDATA", "C:\\Sage\\\\Company.000\\.\\Accdata", true},
      {"C:\\Sage\\Company.000\\ACCDATA", "C:\\Sage\\Other\\..\\Company.000\\ACCDATA", true},
      {"\\\\SERVER\\Accounts\\Company.000", "\\\\server\\accounts\\COMPANY.000\\ACCDATA\\", true},
      {"\\\\SERVER\\Accounts\\Company.000", "//SERVER/Accounts/Company.000", true},
      {"F:\\", "f:", false},
      {"F:\\Accounts", "F:Accounts", false},
      {"C:\\Sage\\Company.000\\ACCDATA", "C:\\Sage\\Company.001\\ACCDATA", false},
      {"C:\\Sage\\Company.000\\ACCDATA", "D:\\Sage\\Company.000\\ACCDATA", false},
      {"C:\\Sage\\ACCDATA\\Company.000", "C:\\Sage\\Company.000", false},
      {"\\\\SERVER\\Accounts", "\\\\SERVER2\\Accounts", false},
      {"", "", false},
  };
  for (const auto& c : kCases) {
    // Checked both ways round, as the comparison must not depend on the order.
    EXPECT_EQ(SameCompanyPath(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(SameCompanyPath(c.b, c.a), c.same) << c.b << " | " << c.a;
  }
  EXPECT_EQ(ComparableCompanyPath("C:/Sage/Company.000/ACCDATA/"), "c:\\sage\\company.000");
  // The separator after a drive belongs to the root and stays. This expects F: not to be a mapped
  // network drive, which would come back as its share.
  EXPECT_EQ(ComparableCompanyPath("F:\\"), "f:\\");
  EXPECT_EQ(ComparableCompanyPath("\\\\Server\\Share\\"), "\\\\server\\share");
}

TEST(CompanyPathTest, TheFolderAboveAccdataOpensItsData) {
  ScratchFolder folder;
  const std::string directory = folder.Sub("Company.000");
  const std::string accdata = Utf8OfPath(PathFromUtf8(directory) / "ACCDATA");
  // The checks below need this file, so a failed write ends the test.
  ASSERT_TRUE(WriteFileAtomically(PathFromUtf8(accdata) / "setup.dta", "\x01SAGE").ok());
  EXPECT_EQ(CompanyDataPathOf(directory), accdata);
  EXPECT_EQ(CompanyDataPathOf(accdata), accdata);
  // Neither a company nor above one: as given.
  const std::string empty = folder.Sub("Empty");
  std::filesystem::create_directories(PathFromUtf8(empty));
  EXPECT_EQ(CompanyDataPathOf(empty), empty);
  EXPECT_EQ(CompanyDataPathOf(""), "");
}

}  // namespace
}  // namespace kitspan
