/*
 * Decides whether a company's data version and the installed Sage library allow a connection, and
 * words the message when they do not. CheckVersions takes the facts through the range, library and
 * build checks, and a finding other than kPass ends the walk. VersionParts splits version texts
 * into numbers and BuildKey turns them into fixed-width keys, so that builds compare as plain
 * strings. The supported range and the needed builds come from kDataVersions, whose row order is
 * checked at compile time.
 */
#include "sage/version_check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "sage/company.h"

namespace kitspan {
namespace {

// Every version from the lowest to the highest has its row, in order.
constexpr bool EveryVersionInOrder() {
  // The version the next new row must carry. A second row for a version passes only when it is the
  // Instant one: after the Sage 50 row for 15 this is 16, so the Instant row for 15 matches
  // expected - 1.
  int expected = kLowestDataVersion;
  for (const BuildRequirement& row : kDataVersions) {
    if (row.dataVersion == expected) {
      ++expected;
    } else if (row.dataVersion != expected - 1 || !row.instant) {
      return false;
    }
  }
  return expected == kHighestDataVersion + 1;
}
// A gap or a misplaced row stops the build. CheckDataVersion tests only the two ends of the range,
// so a missing row in between would otherwise be accepted as a version with no known build.
static_assert(EveryVersionInOrder());


bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The parts of a version text, or nothing when it is not 1 to 4 whole
// numbers separated by points.
std::optional<std::vector<long>> VersionParts(std::string_view version) {
  std::vector<long> parts;
  size_t start = 0;
  while (true) {
    const size_t point = version.find('.', start);
    // After the last point, npos - start reaches far beyond the text and substr cuts it to what is
    // left. With "30." start equals the length, which substr allows, and the part comes out empty
    // and is refused.
    const std::string_view part = version.substr(start, point - start);
    // Nine digits at most, 999999999, fit a long even where it has 32 bits.
    if (!AllDigits(part) || part.size() > 9) return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(value);
    if (point == std::string_view::npos) break;
    start = point + 1;
  }
  if (parts.size() > 4) return std::nullopt;
  return parts;
}

// Needs a value from 0 to 9999: a fifth digit would make the unsigned 4 - text.size() wrap to a
// huge count. BuildKey turns larger parts away first. 17 gives "0017".
std::string FourDigits(long value) {
  std::string text = std::to_string(value);
  return std::string(4 - text.size(), '0') + text;
}

bool IsInstant(std::string_view edition) { return edition == kEditionInstant; }

CheckFinding Refusal(std::string text, std::string title) {
  return {CheckVerdict::kRefuse,
          Message{std::move(text), std::move(title), MessageIcon::kCritical}};
}

std::string VersionRange() {
  return std::to_string(kLowestDataVersion) + " to " + std::to_string(kHighestDataVersion);
}

}  // namespace

Result<std::string> BuildKey(std::string_view version) {
  const std::optional<std::vector<long>> parts = VersionParts(version);
  const auto bad = [&] {
    return Status::Error("\"" + std::string(version) + "\" is not a Sage version number");
  };
  if (!parts) return bad();
  std::string key;
  for (size_t i = 1; i < 4; ++i) {
    const long part = i < parts->size() ? (*parts)[i] : 0;
    if (part > 9999) return bad();
    key += FourDigits(part);
  }
  return key;
}

Result<int> MajorVersion(std::string_view version) {
  const std::optional<std::vector<long>> parts = VersionParts(version);
  // BuildKey is called only for its check of the other parts, so "30.0.10000.0" fails here too. It
  // does not look at the size of the major number, hence the separate limit.
  if (!parts || parts->front() > 9999 || !BuildKey(version).ok()) {
    return Status::Error("\"" + std::string(version) + "\" is not a Sage version number");
  }
  return static_cast<int>(parts->front());
}

std::optional<int> DataVersionNumber(std::string_view dataVersion) {
  while (!dataVersion.empty() && dataVersion.front() == ' ') dataVersion.remove_prefix(1);
  while (!dataVersion.empty() && dataVersion.back() == ' ') dataVersion.remove_suffix(1);
  // Four digits cannot overflow an int, so the conversion below needs no error check. Leading
  // zeros are accepted: "0030" gives 30.
  if (!AllDigits(dataVersion) || dataVersion.size() > 4) return std::nullopt;
  int value = 0;
  std::from_chars(dataVersion.data(), dataVersion.data() + dataVersion.size(), value);
  return value;
}

const BuildRequirement* FindBuildRequirement(int dataVersion, std::string_view edition) {
  const bool instant = IsInstant(edition);
  const BuildRequirement* sage50 = nullptr;
  for (const BuildRequirement& row : kDataVersions) {
    if (row.dataVersion != dataVersion || !*row.required) continue;
    if (row.instant == instant) return &row;
    // Kept as a fallback while looking for an Instant row. Instant 15 meets the Sage 50 row first
    // and then returns its own; Instant 16 finds none and ends with the Sage 50 row.
    if (!row.instant) sage50 = &row;
  }
  return instant ? sage50 : nullptr;
}

bool HasNoKnownBuild(int dataVersion) {
  // The range is tested first because the lookup also gives null for versions outside the table,
  // such as 9 or 34.
  return dataVersion >= kLowestDataVersion && dataVersion <= kHighestDataVersion &&
         FindBuildRequirement(dataVersion, kEditionSage50) == nullptr;
}

CheckFinding CheckDataVersion(std::string_view dataVersion, std::string_view edition) {
  const std::string version(dataVersion);
  const std::optional<int> number = DataVersionNumber(dataVersion);
  if (!number) return Refusal("Invalid Sage Data Version " + version, "Invalid Sage Data Version");
  if (IsInstant(edition)) {
    if (*number < kLowestInstantDataVersion || *number > kHighestDataVersion) {
      return Refusal("The selected Sage Instant data files are version " + version +
                         "\nThis program will only work with Sage 50 versions " + VersionRange() +
                         " or Sage Instant versions " + std::to_string(kLowestInstantDataVersion) +
                         " to " + std::to_string(kHighestDataVersion),
                     "Incorrect Sage Instant Data Version");
    }
    return {};
  }
  if (*number < kLowestDataVersion) {
    return Refusal("Invalid Sage Data Version " + version, "Invalid Sage Data Version");
  }
  if (*number > kHighestDataVersion) {
    return Refusal("Your version of this program will only work with Sage 50 versions " +
                       VersionRange() +
                       " and needs to be updated\n"
                       "Please press the \"Check for Update\" button on the About dialog to see "
                       "if an updated version of this program is available.\n"
                       "If you do not have an Internet connection please contact " +
                       std::string(kResellerText) + " for advice.",
                   "Incorrect Sage 50 Data Version");
  }
  return {};
}

CheckFinding CheckSdoVersion(int dataVersion, const std::optional<std::string>& sdoVersion) {
  if (!sdoVersion) {
    return Refusal(
        "The Sage v" + std::to_string(dataVersion) + " SDO has not been installed on this computer",
        "SDO Not Found");
  }
  const Result<int> major = MajorVersion(*sdoVersion);
  if (!major.ok() || *major != dataVersion) {
    return Refusal("Your Sage SDO is v" + *sdoVersion, "Bad SDO Version");
  }
  return {};
}

CheckFinding CheckSageBuild(int dataVersion, std::string_view edition,
                            std::string_view installedBuild) {
  const BuildRequirement* row = FindBuildRequirement(dataVersion, edition);
  // Without a row the installed version is not even read, so an unreadable one passes here.
  if (!row) return {};
  const Result<std::string> installed = BuildKey(installedBuild);
  if (!installed.ok())
    return Refusal("Your Sage SDO is v" + std::string(installedBuild), "Bad SDO Version");
  const std::string start =
      "The selected Sage 50 data files are version " + std::to_string(dataVersion);
  // The table's builds are well formed, so their keys are always there.
  if (*installed < *BuildKey(row->required)) {
    return Refusal(start + row->requiredText, "Sage 50 Update Needed");
  }
  // An empty text means no recommended build. It must be tested first, since BuildKey fails on it
  // and there would be no key to compare.
  if (*row->recommended && *installed < *BuildKey(row->recommended)) {
    return {CheckVerdict::kWarn, Message{start + row->recommendedText, "Sage 50 Update Recommended",
                                         MessageIcon::kExclamation}};
  }
  return {};
}

// Tests nothing itself: CheckVersions calls it once it knows that only the other bitness has the
// library.
CheckFinding CheckSdoBitness(int dataVersion, int programBits) {
  const std::string own = std::to_string(programBits) + "-bit";
  const std::string other = programBits == 64 ? "32-bit" : "64-bit";
  return Refusal("The Sage v" + std::to_string(dataVersion) + " SDO on this computer is " + other +
                     " and this copy of Kitspan is " + own + ". Please install the " + other +
                     " Kitspan to work with this company.",
                 "Wrong Kitspan Build");
}

CheckFinding CheckVersions(const VersionFacts& facts) {
  CheckFinding range = CheckDataVersion(facts.dataVersion, facts.edition);
  if (range.verdict != CheckVerdict::kPass || facts.standIn) return range;
  // Has a value, since CheckDataVersion passes only texts that DataVersionNumber can read.
  const int version = *DataVersionNumber(facts.dataVersion);
  const auto sdo = facts.sdoVersions.find(version);
  std::optional<std::string> sdoVersion;
  if (sdo != facts.sdoVersions.end()) sdoVersion = sdo->second;
  if (!sdoVersion && facts.otherBitnessSdoVersions.contains(version)) {
    return CheckSdoBitness(version, facts.programBits);
  }
  CheckFinding library = CheckSdoVersion(version, sdoVersion);
  if (library.verdict != CheckVerdict::kPass) return library;
  // CheckSdoVersion has refused a missing library, so there is a version to read, and has matched
  // its major number, which the build keys leave out.
  return CheckSageBuild(version, facts.edition, *sdoVersion);
}

}  // namespace kitspan
