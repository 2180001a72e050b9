// The checks that a company's data version suits the program and the Sage
// software installed: pure functions of the facts, so that every rule and
// message can be tested without a company or a Sage installation.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/status.h"
#include "ui/ui_services.h"

namespace kitspan {

// The data versions the program works with. 10 and 11 have no build check.
inline constexpr int kLowestDataVersion = 10;
inline constexpr int kHighestDataVersion = 30;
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

// The requirement for a data version of an edition (kEditionSage50 or
// kEditionInstant), or null when it has none (versions 10 and 11, versions
// outside the table). Sage Instant data of version 15 has a row of its own;
// other Instant versions use the Sage 50 rows.
const BuildRequirement* FindBuildRequirement(int dataVersion, std::string_view edition);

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
