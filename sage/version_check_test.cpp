/*
 * Exercises the version checks with plain facts and literal expected messages, so neither a
 * company nor a Sage installation is needed. Build keys and version numbers come first, then the
 * range, the build table and the library each alone, and last CheckVersions, where the order of
 * the checks shows in which refusal comes out. Many cases are rows of a local table, and a failure
 * names its row. Others walk the real kDataVersions rows, so a new row there changes what these
 * tests must expect.
 */
#include "sage/version_check.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "sage/company.h"

namespace kitspan {
namespace {

TEST(BuildKeyTest, IsMinorBuildAndRevisionInFourDigitsEach) {
  // The last row holds the largest value each compared part can take, filling all twelve digits;
  // "30" shows that a lone major number still gives a key.
  const struct {
    const char* version;
    const char* key;
  } kCases[] = {
      {"14.0.17.157", "000000170157"}, {"30.0.170.0", "000001700000"},
      {"13.3.29.159", "000300290159"}, {"30.0", "000000000000"},
      {"30", "000000000000"},          {"1.9999.9999.9999", "999999999999"},
  };
  for (const auto& c : kCases) {
    const Result<std::string> key = BuildKey(c.version);
    ASSERT_TRUE(key.ok()) << c.version << ": " << key.message();
    EXPECT_EQ(*key, c.key) << c.version;
  }
}

TEST(BuildKeyTest, RefusesWhatIsNotAVersionNumber) {
  // Empty parts at the end, start and middle, a letter, a fifth part, a part over 9999, a sign and
  // outer spaces. Spaces are refused here although DataVersionNumber drops them.
  for (const char* version : {"", "30.", ".30", "30..1", "30.0.x.0", "30.0.170.0.1", "30.0.10000.0",
                              "-1.0", " 30.0", "30.0.1.2 "}) {
    EXPECT_FALSE(BuildKey(version).ok()) << '"' << version << '"';
  }
  // BuildKey accepts this text, as it skips the major number; the limit is MajorVersion's own.
  EXPECT_FALSE(MajorVersion("10000.0.0.0").ok());
  EXPECT_EQ(*MajorVersion("29.0.252.0"), 29);
}

TEST(DataVersionTest, RangeOfEachEdition) {
  // The bounds 10, 15 and 33 are written out rather than built from the constants, so a change to
  // the supported range shows up here as a changed message.
  const std::string kTooNew =
      "Your version of this program will only work with Sage 50 versions 10 to 33 and needs to be "
      "updated\n"
      "Please press the \"Check for Update\" button on the About dialog to see if an updated "
      "version of this program is available.\n"
      "If you do not have an Internet connection please contact your Kitspan reseller for advice.";
  const auto instantText = [](const char* version) {
    return std::string("The selected Sage Instant data files are version ") + version +
           "\nThis program will only work with Sage 50 versions 10 to 33 or Sage Instant "
           "versions 15 to 33";
  };
  // Each edition is tried on both sides of its bounds: 9 and 10, 14 and 15, 33 and 34. "v30" is
  // given as Instant yet expects the general message, because an unreadable version is refused
  // before the edition is looked at.
  const struct {
    const char* version;
    const char* edition;
    CheckVerdict verdict;
    std::string text;
    const char* title;
  } kCases[] = {
      {"10", kEditionSage50, CheckVerdict::kPass, "", ""},
      {"30", kEditionSage50, CheckVerdict::kPass, "", ""},
      {" 12 ", kEditionSage50, CheckVerdict::kPass, "", ""},
      {"9", kEditionSage50, CheckVerdict::kRefuse, "Invalid Sage Data Version 9",
       "Invalid Sage Data Version"},
      {"0", kEditionSage50, CheckVerdict::kRefuse, "Invalid Sage Data Version 0",
       "Invalid Sage Data Version"},
      // Today's Sage: 2025, 2026 and the next.
      {"31", kEditionSage50, CheckVerdict::kPass, "", ""},
      {"32", kEditionSage50, CheckVerdict::kPass, "", ""},
      {"33", kEditionSage50, CheckVerdict::kPass, "", ""},
      {"34", kEditionSage50, CheckVerdict::kRefuse, kTooNew, "Incorrect Sage 50 Data Version"},
      {"", kEditionSage50, CheckVerdict::kRefuse, "Invalid Sage Data Version ",
       "Invalid Sage Data Version"},
      {"12.5", kEditionSage50, CheckVerdict::kRefuse, "Invalid Sage Data Version 12.5",
       "Invalid Sage Data Version"},
      {"v30", kEditionInstant, CheckVerdict::kRefuse, "Invalid Sage Data Version v30",
       "Invalid Sage Data Version"},
      {"14", kEditionInstant, CheckVerdict::kRefuse, instantText("14"),
       "Incorrect Sage Instant Data Version"},
      {"15", kEditionInstant, CheckVerdict::kPass, "", ""},
      {"30", kEditionInstant, CheckVerdict::kPass, "", ""},
      {"33", kEditionInstant, CheckVerdict::kPass, "", ""},
      {"34", kEditionInstant, CheckVerdict::kRefuse, instantText("34"),
       "Incorrect Sage Instant Data Version"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.edition) + " \"" + c.version + "\"");
    const CheckFinding finding = CheckDataVersion(c.version, c.edition);
    EXPECT_EQ(finding.verdict, c.verdict);
    if (c.verdict == CheckVerdict::kPass) continue;
    EXPECT_EQ(finding.message.text, c.text);
    EXPECT_EQ(finding.message.title, c.title);
  }
}

TEST(SageBuildTest, MessagesOfTheBuildTable) {
  const std::string kStart = "The selected Sage 50 data files are version ";
  const struct {
    int version;
    const char* edition;
    const char* installed;
    CheckVerdict verdict;
    const char* text;  // after kStart + version
  } kCases[] = {
      {12, kEditionSage50, "12.0.1.59", CheckVerdict::kRefuse,
       " and needs to be updated to v12.0.1.60"},
      {12, kEditionSage50, "12.0.1.60", CheckVerdict::kPass, ""},
      // Equal to the required build is not below it.
      {14, kEditionSage50, "14.0.17.157", CheckVerdict::kWarn,
       " and should be updated to v14.1.26.246"},
      {14, kEditionSage50, "14.0.17.156", CheckVerdict::kRefuse,
       " and needs to be updated to at least v14.0.17.157"},
      {14, kEditionSage50, "14.1.26.246", CheckVerdict::kPass, ""},
      {15, kEditionSage50, "15.1.0.0", CheckVerdict::kWarn,
       " and should be updated to v15.1.18.190 by installing Update 1"},
      {15, kEditionSage50, "15.0.10.10", CheckVerdict::kRefuse,
       " and needs to be updated to at least v15.0.11.158"},
      {15, kEditionInstant, "15.0.10.9", CheckVerdict::kRefuse,
       " and needs to be v15.0.10.10 in order to work with Sage Instant"},
      {15, kEditionInstant, "15.0.10.10", CheckVerdict::kPass, ""},
      // Instant data of other versions follows the Sage 50 row.
      {16, kEditionInstant, "16.0.14.146", CheckVerdict::kRefuse,
       " and needs to be updated to v16.0.14.147"},
      {18, kEditionSage50, "18.0.10.207", CheckVerdict::kRefuse,
       " and needs to be updated to v18.0.11.209"},
      {18, kEditionSage50, "18.0.10.208", CheckVerdict::kWarn,
       " and should be updated to v18.0.11.209 by installing Update 1"},
      {18, kEditionSage50, "18.0.11.209", CheckVerdict::kPass, ""},
      {21, kEditionSage50, "21.0.2.999", CheckVerdict::kRefuse,
       " and needs to be updated to v21.0.3.297 by installing Update 1"},
      // Compared as numbers in fixed width, not as the version texts: 99 < 170.
      {30, kEditionSage50, "30.0.99.0", CheckVerdict::kRefuse,
       " and needs to be updated to v30.0.170.0"},
      {30, kEditionSage50, "30.0.1000.0", CheckVerdict::kPass, ""},
      {30, kEditionSage50, "30.1.0.0", CheckVerdict::kPass, ""},
      // No build check where none is known: 10 and 11, and 31 to 33.
      {10, kEditionSage50, "10.0.0.0", CheckVerdict::kPass, ""},
      {11, kEditionSage50, "11.0.0.1", CheckVerdict::kPass, ""},
      {31, kEditionSage50, "31.0.0.0", CheckVerdict::kPass, ""},
      {32, kEditionSage50, "32.0.0.1", CheckVerdict::kPass, ""},
      {33, kEditionInstant, "33.0.0.0", CheckVerdict::kPass, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.edition) + " " + std::to_string(c.version) + " " + c.installed);
    const CheckFinding finding = CheckSageBuild(c.version, c.edition, c.installed);
    EXPECT_EQ(finding.verdict, c.verdict);
    if (c.verdict != CheckVerdict::kPass) {
      EXPECT_EQ(finding.message.text, kStart + std::to_string(c.version) + c.text);
    }
  }
}

// The build just below a version: one revision less, borrowing from the parts above.
std::string OneBelow(const std::string& version) {
  int parts[4] = {0, 0, 0, 0};
  sscanf(version.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
  for (int i = 3; i > 0; --i) {
    if (parts[i] > 0) {
      --parts[i];
      break;
    }
    parts[i] = 9999;
  }
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
         std::to_string(parts[2]) + "." + std::to_string(parts[3]);
}

TEST(SageBuildTest, EveryRequiredBuildPassesAndTheOneBelowIsRefused) {
  for (int version = 12; version <= 30; ++version) {
    EXPECT_FALSE(HasNoKnownBuild(version)) << version;
    // Only version 15 has a row for each edition; for the others both turns find the Sage 50 row.
    for (const char* edition : {kEditionSage50, kEditionInstant}) {
      const BuildRequirement* row = FindBuildRequirement(version, edition);
      ASSERT_NE(row, nullptr) << version << " " << edition;
      SCOPED_TRACE(row->required);
      // Not compared with kPass, because the Sage 50 rows of versions 14, 15 and 18 have a
      // required build below the recommended one, which gives kWarn.
      EXPECT_NE(CheckSageBuild(version, edition, row->required).verdict, CheckVerdict::kRefuse);
      EXPECT_EQ(CheckSageBuild(version, edition, OneBelow(row->required)).verdict,
                CheckVerdict::kRefuse);
      if (*row->recommended) {
        EXPECT_EQ(CheckSageBuild(version, edition, row->recommended).verdict, CheckVerdict::kPass);
        EXPECT_EQ(CheckSageBuild(version, edition, OneBelow(row->recommended)).verdict,
                  CheckVerdict::kWarn);
      }
    }
  }
  for (int version : {10, 11, 31, 32, 33}) {
    EXPECT_EQ(FindBuildRequirement(version, kEditionSage50), nullptr) << version;
    EXPECT_EQ(FindBuildRequirement(version, kEditionInstant), nullptr) << version;
    EXPECT_TRUE(HasNoKnownBuild(version)) << version;
  }
  EXPECT_EQ(kHighestDataVersion, 33);
  // Outside the table no build is known either, but the version is not supported, so the answer is
  // false.
  EXPECT_FALSE(HasNoKnownBuild(9));
  EXPECT_FALSE(HasNoKnownBuild(34));
}

TEST(SdoVersionTest, LibraryMissingOrOfAnotherVersion) {
  const CheckFinding missing = CheckSdoVersion(30, std::nullopt);
  EXPECT_EQ(missing.verdict, CheckVerdict::kRefuse);
  EXPECT_EQ(missing.message.text, "The Sage v30 SDO has not been installed on this computer");
  EXPECT_EQ(missing.message.title, "SDO Not Found");

  const CheckFinding wrong = CheckSdoVersion(30, "29.0.252.0");
  EXPECT_EQ(wrong.verdict, CheckVerdict::kRefuse);
  EXPECT_EQ(wrong.message.text, "Your Sage SDO is v29.0.252.0");
  EXPECT_EQ(wrong.message.title, "Bad SDO Version");

  EXPECT_EQ(CheckSdoVersion(30, "30.0.170.0").verdict, CheckVerdict::kPass);
}

TEST(CheckVersionsTest, RunsRangeThenLibraryThenBuild) {
  VersionFacts real;
  real.dataVersion = "30";
  real.edition = kEditionSage50;
  real.sdoVersions = {{30, "30.0.170.0"}};
  EXPECT_EQ(CheckVersions(real).verdict, CheckVerdict::kPass);

  // A library is looked up by the company's data version, so one for 29 counts as no library at
  // all, not as a wrong one.
  real.sdoVersions = {{29, "29.0.252.0"}};
  EXPECT_EQ(CheckVersions(real).message.title, "SDO Not Found");

  // The major number suits, so the library check passes and the build check refuses: 169 is below
  // 170.
  real.sdoVersions = {{30, "30.0.169.0"}};
  EXPECT_EQ(CheckVersions(real).message.text,
            "The selected Sage 50 data files are version 30 and needs to be updated to "
            "v30.0.170.0");

  // v32 with its library, whatever its build: no build is known to need.
  real.dataVersion = "32";
  // The facts still hold only the version 30 library.
  EXPECT_EQ(CheckVersions(real).message.title, "SDO Not Found");
  real.sdoVersions = {{32, "32.0.0.0"}};
  EXPECT_EQ(CheckVersions(real).verdict, CheckVerdict::kPass);
  // Filed under 32 but reporting 31 itself: found by the lookup, then refused for its major
  // number. The build check alone would have let it through, as 32 has no required build.
  real.sdoVersions = {{32, "31.0.5.0"}};
  EXPECT_EQ(CheckVersions(real).message.title, "Bad SDO Version");

  // No library is listed for 34 either; getting the range message shows that the range is checked
  // first.
  real.dataVersion = "34";
  EXPECT_EQ(CheckVersions(real).message.title, "Incorrect Sage 50 Data Version");

  // The stand-in library always suits its company: only the range counts.
  VersionFacts standIn;
  // No library is listed, which would refuse a real company with "SDO Not Found".
  standIn.dataVersion = "18";
  standIn.edition = kEditionSage50;
  standIn.standIn = true;
  EXPECT_EQ(CheckVersions(standIn).verdict, CheckVerdict::kPass);
  VersionFacts oldInstant = standIn;
  oldInstant.dataVersion = "14";
  oldInstant.edition = kEditionInstant;
  EXPECT_EQ(CheckVersions(oldInstant).message.title, "Incorrect Sage Instant Data Version");
}

TEST(CheckVersionsTest, LibraryOfTheOtherBitnessNamesTheBuildToInstall) {
  VersionFacts facts;
  facts.dataVersion = "30";
  facts.edition = kEditionSage50;
  facts.otherBitnessSdoVersions = {{30, "30.0.170.0"}};
  // Set by hand because the default is the pointer size of the test program itself, and the
  // expected text names both bitnesses.
  facts.programBits = 32;
  const CheckFinding finding = CheckVersions(facts);
  EXPECT_EQ(finding.verdict, CheckVerdict::kRefuse);
  EXPECT_EQ(finding.message.title, "Wrong Kitspan Build");
  EXPECT_EQ(finding.message.text,
            "The Sage v30 SDO on this computer is 64-bit and this copy of Kitspan is 32-bit. "
            "Please install the 64-bit Kitspan to work with this company.");
  // The same library entry now counts as the 32-bit one: the map says only that it is not of the
  // program's own bitness.
  facts.programBits = 64;
  EXPECT_NE(CheckVersions(facts).message.text.find("install the 32-bit Kitspan"),
            std::string::npos);

  // A library of the program's own bitness is used even when the other
  // bitness has one too; another version of the other bitness changes nothing.
  facts.sdoVersions = {{30, "30.0.170.0"}};
  EXPECT_EQ(CheckVersions(facts).verdict, CheckVerdict::kPass);
  // With no library of its own bitness, the check looks for version 30 in the other map; that
  // holds only 29, so the plain refusal comes out.
  facts.sdoVersions.clear();
  facts.otherBitnessSdoVersions = {{29, "29.0.252.0"}};
  EXPECT_EQ(CheckVersions(facts).message.title, "SDO Not Found");
}

}  // namespace
}  // namespace kitspan
