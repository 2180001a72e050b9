/*
 * Finds version numbers in text and orders them. NumbersOf splits a version into its numbers,
 * CompareVersions compares two such lists, and NewestRelease scans the releases with it. VersionIn
 * takes the version text out of a title.
 */
#include "main/update_feed.h"

#include <cctype>

namespace kitspan {
namespace {

std::vector<long> NumbersOf(std::string_view version) {
  std::vector<long> numbers;
  long current = 0;
  bool any = false;
  for (char c : version) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      current = current * 10 + (c - '0');
      any = true;
      if (current > 1000000000) current = 1000000000;
    } else if (c == '.') {
      numbers.push_back(current);
      current = 0;
      any = false;
    } else {
      break;
    }
  }
  // "1.2.x" gives 1, 2, 0, as the dot before the x still opens a number. Text that starts with
  // neither a digit nor a dot gives an empty list.
  if (any || !numbers.empty()) numbers.push_back(current);
  return numbers;
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  const std::vector<long> left = NumbersOf(a);
  const std::vector<long> right = NumbersOf(b);
  for (size_t at = 0; at < std::max(left.size(), right.size()); ++at) {
    // Padding with 0 makes "1.0" equal "1.0.0"; "1.2.0" against "1.10.1" is settled by 2 < 10.
    const long x = at < left.size() ? left[at] : 0;
    const long y = at < right.size() ? right[at] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::string VersionIn(std::string_view text) {
  for (size_t start = 0; start < text.size(); ++start) {
    if (!std::isdigit(static_cast<unsigned char>(text[start]))) continue;
    // A digit inside a word or after a dot starts no number, so neither digit of "v2.0" does.
    if (start > 0 &&
        (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '.')) {
      continue;
    }
    size_t end = start;
    bool dotted = false;
    while (end < text.size()) {
      if (std::isdigit(static_cast<unsigned char>(text[end]))) {
        ++end;
      } else if (text[end] == '.' && end + 1 < text.size() &&
                 std::isdigit(static_cast<unsigned char>(text[end + 1]))) {
        dotted = true;
        ++end;
      } else {
        break;
      }
    }
    if (dotted) return std::string(text.substr(start, end - start));
    // A plain number such as 2026 is skipped whole. The character at end is no digit, so the
    // loop's own step past it misses nothing.
    start = end;
  }
  return std::string();
}

const FeedRelease* NewestRelease(const std::vector<FeedRelease>& releases) {
  const FeedRelease* newest = nullptr;
  for (const FeedRelease& release : releases) {
    if (release.version.empty()) continue;
    // Strictly greater, so the earlier of two equal versions is kept.
    if (!newest || CompareVersions(release.version, newest->version) > 0) newest = &release;
  }
  return newest;
}

}  // namespace kitspan
