// The checks that a company's data version suits the program and the Sage
// software installed: pure functions of the facts, so that every rule and
// message can be tested without a company or a Sage installation.
#pragma once

#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/status.h"
#include "ui/ui_services.h"

namespace kitspan {

// The data versions the program works with: one row a version, lowest
// first, in kDataVersions below. A new Sage version is one more row.
inline constexpr int kLowestDataVersion = 10;
// Sage Instant data is supported from this version up to kHighestDataVersion.
inline constexpr int kLowestInstantDataVersion = 15;

// Who the update advice sends a user without an Internet connection to.
inline constexpr const char* kResellerText = "your Kitspan reseller";

// A version "major.minor.build.revision" as the 12-digit text builds are
// compared by: minor, build and revision, each as 4 digits with leading zeros
// ("14.0.17.157" gives "000000170157"). The major number is not part of it:
// it is the data version itself. Missing trailing parts count as 0 ("30.0"
// gives "000000000000"). Fails when the text is not one to four whole numbers
// separated by points, or a part other than the major one exceeds 9999.
Result<std::string> BuildKey(std::string_view version);

// The major number of a version text ("30.0.170.0" gives 30). Fails as
// BuildKey does.
Result<int> MajorVersion(std::string_view version);

// The whole-number value of a data version text, or nothing when it is not
// one (digits only, optionally surrounded by spaces, at most 4 digits).
std::optional<int> DataVersionNumber(std::string_view dataVersion);

// The builds of Sage a data version needs. `requiredText` and
// `recommendedText` follow "The selected Sage 50 data files are version " +
// the data version; a build below `recommended` (but not below `required`)
// gets a warning only. Empty `recommended`: no recommended build.
struct BuildRequirement {
  int dataVersion = 0;
  bool instant = false;  // the row for Sage Instant data
  const char* required = "";
  const char* requiredText = "";
  const char* recommended = "";
  const char* recommendedText = "";
};

// Every data version the program supports, lowest first, with the build of
// Sage it needs: an empty `required` where no build is known (10 and 11, and
// the versions newer than the last whose required build was published), so
// that any build of that version passes. Sage Instant data of version 15
// has a row of its own, after the Sage 50 row; other Instant versions use
// the Sage 50 rows.
inline constexpr BuildRequirement kDataVersions[] = {
    {10},
    {11},
    {12, false, "12.0.1.60", " and needs to be updated to v12.0.1.60"},
    {13, false, "13.3.29.159", " and needs to be updated to v13.3.29.159"},
    {14, false, "14.0.17.157", " and needs to be updated to at least v14.0.17.157", "14.1.26.246",
     " and should be updated to v14.1.26.246"},
    {15, false, "15.0.11.158", " and needs to be updated to at least v15.0.11.158", "15.1.18.190",
     " and should be updated to v15.1.18.190 by installing Update 1"},
    {15, true, "15.0.10.10", " and needs to be v15.0.10.10 in order to work with Sage Instant"},
    {16, false, "16.0.14.147", " and needs to be updated to v16.0.14.147"},
    {17, false, "17.0.12.196", " and needs to be updated to v17.0.12.196"},
    // Update 1 is recommended, not required: builds from 18.0.10.208 work.
    {18, false, "18.0.10.208", " and needs to be updated to v18.0.11.209", "18.0.11.209",
     " and should be updated to v18.0.11.209 by installing Update 1"},
    {19, false, "19.0.11.260", " and needs to be updated to v19.0.11.260"},
    {20, false, "20.0.9.320", " and needs to be updated to v20.0.9.320"},
    {21, false, "21.0.3.297", " and needs to be updated to v21.0.3.297 by installing Update 1"},
    {22, false, "22.0.6.172", " and needs to be updated to v22.0.6.172"},
    {23, false, "23.0.3.139", " and needs to be updated to v23.0.3.139"},
    {24, false, "24.0.68.0", " and needs to be updated to v24.0.68.0"},
    {25, false, "25.0.66.0", " and needs to be updated to v25.0.66.0"},
    {26, false, "26.0.84.0", " and needs to be updated to v26.0.84.0"},
    {27, false, "27.0.460.0", " and needs to be updated to v27.0.460.0"},
    {28, false, "28.0.184.0", " and needs to be updated to v28.0.184.0"},
    {29, false, "29.0.252.0", " and needs to be updated to v29.0.252.0"},
    {30, false, "30.0.170.0", " and needs to be updated to v30.0.170.0"},
    // Sage 50 2025, 2026 and the one after: no required build is known yet.
    {31},
    {32},
    {33},
};
inline constexpr int kHighestDataVersion = std::end(kDataVersions)[-1].dataVersion;

// The requirement for a data version of an edition (kEditionSage50 or
// kEditionInstant), or null when no build is required (an empty `required`,
// or a version outside the table).
const BuildRequirement* FindBuildRequirement(int dataVersion, std::string_view edition);

// True when the data version is supported but no build of Sage is known that
// it needs, so that the installed build is not checked.
bool HasNoKnownBuild(int dataVersion);

// What a check found. kWarn lets the connection go on after the message;
// kRefuse stops it.
enum class CheckVerdict { kPass, kWarn, kRefuse };

struct CheckFinding {
  CheckVerdict verdict = CheckVerdict::kPass;
  Message message;  // shown unless the verdict is kPass
};

// The data version range of the edition: not a whole number, or a Sage 50
// version below kLowestDataVersion, is refused with "Invalid Sage Data
// Version " + version; Sage Instant data outside kLowestInstantDataVersion to
// kHighestDataVersion, and Sage 50 data above kHighestDataVersion, are
// refused with their "Incorrect ... Data Version" messages.
CheckFinding CheckDataVersion(std::string_view dataVersion, std::string_view edition);

// The data-access library that serves a whole-number data version: refused
// with "The Sage v" + version + " SDO has not been installed on this
// computer" (titled "SDO Not Found") when `sdoVersion` is nothing, and with
// "Your Sage SDO is v" + its version (titled "Bad SDO Version") when its major
// number is not the data version.
CheckFinding CheckSdoVersion(int dataVersion, const std::optional<std::string>& sdoVersion);

// The installed build against the build table: below the required build is
// refused, below the recommended one warned about ("should"); equal passes.
// An installed build that BuildKey cannot read is treated as "Bad SDO
// Version".
CheckFinding CheckSageBuild(int dataVersion, std::string_view edition,
                            std::string_view installedBuild);

// Everything the version checks look at.
struct VersionFacts {
  std::string dataVersion;  // as text, "30"
  std::string edition;      // kEditionSage50 or kEditionInstant
  // A stand-in company is served by the stand-in library, which always has
  // the company's own version: only the data version range is checked.
  bool standIn = false;
  // The data-access libraries installed, by the data version each serves,
  // with the library's own version ("30.0.170.0").
  std::map<int, std::string> sdoVersions;
  // Libraries found only for the other bitness than this program's.
  std::map<int, std::string> otherBitnessSdoVersions;
  int programBits = static_cast<int>(sizeof(void*) * 8);
};

// A library for the data version registered only for the other bitness:
// refused, naming the Kitspan build that can load it, titled "Wrong Kitspan
// Build".
CheckFinding CheckSdoBitness(int dataVersion, int programBits);

// The checks in order (range, library, build); the first finding that is not
// kPass, or kPass when all pass. A library missing for this program's
// bitness but found for the other gives CheckSdoBitness's refusal instead of
// "SDO Not Found".
CheckFinding CheckVersions(const VersionFacts& facts);

}  // namespace kitspan
