// The feed read from a file and parsed with expat.
#include <expat.h>

#include <memory>
#include <string>

#include "lib/file.h"
#include "lib/text.h"
#include "main/update_feed.h"

namespace kitspan {
namespace {

// In bytes, 4,194,304; handed to ReadWholeFile as its limit.
constexpr size_t kLargestFeed = 4 * 1024 * 1024;

// State shared by the expat callbacks, which reach it through the user data pointer set in
// ParseReleaseFeed. The size of open is the current depth in the document.
struct FeedParse {
  std::vector<FeedRelease> releases;
  std::vector<std::string> open;  // element names from the root
  std::string text;               // of the element being read
  bool sawRss = false;
  bool sawChannel = false;
};

// Runs at each start tag before the element is pushed, so open holds only its ancestors: size 0
// means the root, 1 the level of channel, 2 the level of item.
void OnStart(void* data, const XML_Char* name, const XML_Char**) {
  auto& parse = *static_cast<FeedParse*>(data);
  const std::string element = name;
  if (parse.open.empty() && element == "rss") parse.sawRss = true;
  if (parse.open.size() == 1 && parse.sawRss && element == "channel") parse.sawChannel = true;
  if (parse.open.size() == 2 && parse.sawChannel && element == "item")
    parse.releases.emplace_back();
  parse.open.push_back(element);
  // Drops the white space between tags, which would otherwise run into the next value.
  parse.text.clear();
}

// Runs at each end tag with the element still in open. For rss, channel, item, title the size is 4
// and open[3] is "title", so the text goes to the latest release. The channel's own title, at size
// 3, is passed over.
void OnEnd(void* data, const XML_Char*) {
  auto& parse = *static_cast<FeedParse*>(data);
  // rss / channel / item / field
  if (parse.open.size() == 4 && parse.open[2] == "item" && !parse.releases.empty()) {
    FeedRelease& release = parse.releases.back();
    const std::string& field = parse.open[3];
    const std::string value = TrimSpaces(parse.text);
    if (field == "title") release.title = value;
    if (field == "link") release.link = value;
    if (field == "description") release.description = value;
  }
  parse.open.pop_back();
  parse.text.clear();
}

// expat may deliver one text in several pieces, for instance around an entity, so they are
// appended. The piece is not null-terminated; length is its only bound.
void OnText(void* data, const XML_Char* text, int length) {
  static_cast<FeedParse*>(data)->text.append(text, static_cast<size_t>(length));
}

}  // namespace

Result<std::string> FetchFeed(const std::string& address) {
  std::string path = address;
  if (StartsWith(path, "file://")) path = path.substr(7);
  if (StartsWith(path, "http://") || StartsWith(path, "https://")) {
    return Status::Error("The update feed " + address + " can only be fetched on Windows");
  }
  return ReadWholeFile(PathFromUtf8(path), kLargestFeed);
}

Result<std::vector<FeedRelease>> ParseReleaseFeed(std::string_view xml) {
  // The parser is freed on every return path, after the error text below has been built from it.
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"),
                                                                 XML_ParserFree);
  if (!parser) return Status::Error("The update feed could not be read: out of memory");
  FeedParse parse;
  XML_SetUserData(parser.get(), &parse);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  // XML_TRUE marks this as the last piece of input, so an element left open at the end is an
  // error.
  if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) ==
      XML_STATUS_ERROR) {
    return Status::Error("The update feed is not well-formed XML (line " +
                         std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                         XML_ErrorString(XML_GetErrorCode(parser.get())) + ")");
  }
  if (!parse.sawChannel) return Status::Error("The update feed is not an RSS feed");
  for (FeedRelease& release : parse.releases) release.version = VersionIn(release.title);
  // releases is a member of a local, which a plain return would copy.
  return std::move(parse.releases);
}

}  // namespace kitspan
