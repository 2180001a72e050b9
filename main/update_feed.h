// The feed of program releases that the update check reads: RSS 2.0, one
// <item> per release, the release's version the first dotted number
// ("1.2.0") in the item's <title>, its page in <link>:
//
//   <rss version="2.0"><channel><title>Kitspan releases</title>
//     <item><title>Kitspan 1.2.0</title><link>https://.../1.2.0</link>
//       <description>What changed</description></item>
//   </channel></rss>
//
// Fetching and parsing differ by platform: Windows fetches with WinHTTP and
// parses with MSXML (update_feed_win32.cpp); elsewhere the feed is read from
// a file and parsed with expat (update_feed_posix.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/status.h"

namespace kitspan {

struct FeedRelease {
  std::string title;
  std::string version;  // "1.2.0"; empty when the title holds none
  std::string link;
  std::string description;
  friend bool operator==(const FeedRelease&, const FeedRelease&) = default;
};

// How long a fetch may take before it is given up.
inline constexpr int kFeedTimeoutMilliseconds = 5000;

// The feed at `address`: an http:// or https:// address on Windows; a file
// (a path or a file:// address) elsewhere. Fails, saying why, when it
// cannot be fetched in time or the server answers other than 200.
Result<std::string> FetchFeed(const std::string& address);

// The releases of a feed, in the feed's order. Fails when the text is not
// well-formed XML or not RSS (no <rss> holding a <channel>).
Result<std::vector<FeedRelease>> ParseReleaseFeed(std::string_view xml);

// -1, 0 or 1 as version a is older than, equal to or newer than b, compared
// number by number ("1.10" is newer than "1.9"; a missing number is 0).
int CompareVersions(std::string_view a, std::string_view b);
// The first dotted number in a text ("Kitspan 1.2.0 (May)" gives "1.2.0"),
// or "".
std::string VersionIn(std::string_view text);

// The release of the highest version; null when none has a version.
const FeedRelease* NewestRelease(const std::vector<FeedRelease>& releases);

}  // namespace kitspan
