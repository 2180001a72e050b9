/*
 * Checks the feed parser and the version functions on text held in memory, then CheckForUpdate
 * from a feed file through to its result. The parser tests use only the public functions, so they
 * apply to either platform's parser. The file test is built only where FetchFeed reads files.
 */
#include "main/update_feed.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/file.h"
#include "lib/scratch_folder.h"
#include "main/update_check.h"

namespace kitspan {
namespace {

const char kFeed[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0">
  <channel>
    <title>Kitspan releases</title>
    <link>https://example.org/kitspan</link>
    <item>
      <title>Kitspan 1.2.0</title>
      <link>https://example.org/kitspan/1.2.0</link>
      <description>Faster explosions &amp; a new option</description>
    </item>
    <item><title>Kitspan 1.10.1 (beta)</title><link>https://example.org/kitspan/1.10.1</link></item>
    <item><title>Kitspan 0.9</title></item>
    <item><title>Release notes</title></item>
  </channel>
</rss>)";

TEST(UpdateFeed, ReadsTheReleasesOfAnRssFeed) {
  const Result<std::vector<FeedRelease>> releases = ParseReleaseFeed(kFeed);
  ASSERT_TRUE(releases.ok()) << releases.message();
  ASSERT_EQ(releases->size(), 4u);
  EXPECT_EQ((*releases)[0],
            (FeedRelease{"Kitspan 1.2.0", "1.2.0", "https://example.org/kitspan/1.2.0",
                         "Faster explosions & a new option"}));
  // A release without a version stays in the list, and NewestRelease passes over it.
  EXPECT_EQ((*releases)[3].version, "");
  const FeedRelease* newest = NewestRelease(*releases);
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest->version, "1.10.1");
}

TEST(UpdateFeed, RefusesWhatIsNotAnRssFeed) {
  // The first three are not well-formed. The last two are, but lack an rss root that holds a
  // channel.
  for (const char* broken :
       {"", "<rss><channel><item>", "not xml at all", "<html><body>Not found</body></html>",
        "<rss version=\"2.0\"></rss>"}) {
    EXPECT_FALSE(ParseReleaseFeed(broken).ok()) << broken;
  }
  // An empty channel is a feed with no releases, not an error.
  EXPECT_TRUE(ParseReleaseFeed("<rss version=\"2.0\"><channel/></rss>")->empty());
}

TEST(UpdateFeed, ComparesVersionsNumberByNumber) {
  const struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {{"1.0.0", "1.0.0", 0}, {"1.0", "1.0.0", 0},  {"1.10", "1.9", 1},
               {"1.0.1", "1.0", 1},   {"0.9.9", "1.0", -1}, {"2", "10", -1}};
  for (const auto& c : cases) {
    // Each pair is also compared the other way round, which must flip the sign.
    EXPECT_EQ(CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
  EXPECT_EQ(VersionIn("Kitspan 1.2.0 (May 2026)"), "1.2.0");
  EXPECT_EQ(VersionIn("Kitspan v2.0"), "");  // "v2.0" is a word, not a number
  EXPECT_EQ(VersionIn("Released 2026, version 3.1"), "3.1");
}

#ifndef _WIN32
// Elsewhere than on Windows the feed is a file.
TEST(UpdateCheck, ComparesTheNewestReleaseOfAFeedFileWithTheProgram) {
  ScratchFolder folder;
  ASSERT_TRUE(WriteFileAtomically(PathFromUtf8(folder.Sub("feed.xml")), kFeed).ok());
  ASSERT_TRUE(WriteFileAtomically(PathFromUtf8(folder.Sub("broken.xml")), "<rss><chan").ok());
  // The feed's 1.10.1 is newer than 1.2.0, so an update is reported.
  UpdateCheckResult found = CheckForUpdate(folder.Sub("feed.xml"), "1.2.0");
  EXPECT_TRUE(found.checked);
  EXPECT_TRUE(found.updateAvailable);
  EXPECT_EQ(found.newest.version, "1.10.1");
  UpdateCheckResult current = CheckForUpdate("file://" + folder.Sub("feed.xml"), "1.10.1");
  EXPECT_TRUE(current.checked);
  EXPECT_FALSE(current.updateAvailable);
  // One file breaks off inside a tag and the other was never written, so the first fails in
  // parsing and the second in fetching. Both failures must come back as a problem text.
  for (const std::string& bad : {folder.Sub("broken.xml"), folder.Sub("missing.xml")}) {
    UpdateCheckResult failed = CheckForUpdate(bad, "1.0.0");
    EXPECT_FALSE(failed.checked) << bad;
    EXPECT_FALSE(failed.updateAvailable) << bad;
    EXPECT_FALSE(failed.problem.empty()) << bad;
  }
}
#endif

}  // namespace
}  // namespace kitspan
