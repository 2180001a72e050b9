// The feed fetched with WinHTTP and parsed with MSXML through COM.
#include <windows.h>
// After windows.h:
#include <msxml2.h>
#include <winhttp.h>

#include <string>
#include <utility>

#include "lib/utf16.h"
#include "lib/win32_handles.h"
#include "main/update_feed.h"

namespace kitspan {
namespace {

// The limit, in bytes, on the body that FetchFeed collects.
constexpr size_t kLargestFeed = 4 * 1024 * 1024;
// IXMLDOMDocument2's interface id, which the cross compiler's libraries lack.
constexpr IID kIXMLDOMDocument2 = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

void CloseInternetHandle(HINTERNET handle) { WinHttpCloseHandle(handle); }
using InternetHandle = UniqueWin32<HINTERNET, CloseInternetHandle>;

// Reads GetLastError itself, so it must be called straight after the failed step, before another
// Windows call replaces the code.
Status FetchError(const std::string& address, const char* step) {
  return Status::Error("The update feed " + address + " could not be fetched (" + step +
                       ", error " + std::to_string(GetLastError()) + ")");
}

// Gives the trimmed text of the first child element matching field, with entities decoded. A
// missing or unreadable field gives "", so a release without a link or description is still kept.
std::string TextOf(IXMLDOMNode* item, const wchar_t* field) {
  ComPtr<IXMLDOMNode> node;
  const UniqueBstr query = UniqueBstr::FromWide(field);
  // No match is reported as S_FALSE, a success code that FAILED would let through.
  if (item->selectSingleNode(query.get(), node.receive()) != S_OK || !node) return "";
  UniqueBstr text;
  if (FAILED(node->get_text(text.receive()))) return "";
  std::string value = text.ToUtf8();
  const size_t first = value.find_first_not_of(" \t\r\n");
  const size_t last = value.find_last_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

}  // namespace

// Splits the address, opens the session, connection and request in that order, sends, checks the
// status and then collects the body. Each handle is made from the one before. As locals they are
// destroyed in reverse, so the request closes first and the session last on every return path.
Result<std::string> FetchFeed(const std::string& address) {
  const std::wstring url = WideFromUtf8(address);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  // A length of -1 with a null pointer asks WinHttpCrackUrl for a pointer into url in place of a
  // copy, so url must outlive parts.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
    return Status::Error("The update feed address " + address + " is not an http or https address");
  }
  // The host is not null-terminated, as the rest of the address follows it, so the length is
  // needed.
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The extra part begins at the query's question mark: "/feed" and "?a=1" become "/feed?a=1".
  if (parts.lpszExtraInfo) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // An address with a host alone has an empty path, but a GET needs at least the root.
  if (path.empty()) path = L"/";

  InternetHandle session(WinHttpOpen(L"Kitspan", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return FetchError(address, "no HTTP session");
  // The four values bound resolving, connecting, sending and receiving separately.
  WinHttpSetTimeouts(session.get(), kFeedTimeoutMilliseconds, kFeedTimeoutMilliseconds,
                     kFeedTimeoutMilliseconds, kFeedTimeoutMilliseconds);
  InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return FetchError(address, "no connection");
  InternetHandle request(
      WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES,
                         parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return FetchError(address, "no request");
  // The status and the body can be read only once WinHttpReceiveResponse has succeeded.
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                          0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return FetchError(address, "no answer");
  }
  DWORD statusCode = 0;
  DWORD size = sizeof(statusCode);
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &statusCode, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return FetchError(address, "no status");
  }
  if (statusCode != 200) {
    return Status::Error("The update feed " + address + " answered " + std::to_string(statusCode));
  }
  std::string body;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.get(), &available)) {
      return FetchError(address, "reading");
    }
    // A successful query with nothing available marks the end of the body.
    if (available == 0) break;
    // Tested before the body grows, so the piece that would pass the limit is never stored.
    if (body.size() + available > kLargestFeed) {
      return Status::Error("The update feed " + address + " is too large");
    }
    const size_t at = body.size();
    // Grows by what is available, then shrinks to what arrived: 1000 bytes held, 500 available and
    // 300 read leave 1300.
    body.resize(at + available);
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), body.data() + at, available, &read)) {
      return FetchError(address, "reading");
    }
    body.resize(at + read);
  }
  return body;
}

// Loads the text into an MSXML document, finds the channel and builds one release from each of its
// items in document order.
Result<std::vector<FeedRelease>> ParseReleaseFeed(std::string_view xml) {
  // Declared first so that it is destroyed last, after the COM pointers below have been released.
  ComApartment apartment;
  CLSID documentClass;
  // 3.0 is tried only when 6.0 is not registered.
  if (FAILED(CLSIDFromProgID(L"Msxml2.DOMDocument.6.0", &documentClass)) &&
      FAILED(CLSIDFromProgID(L"Msxml2.DOMDocument.3.0", &documentClass))) {
    return Status::Error("The update feed cannot be read: MSXML is not installed");
  }
  ComPtr<IXMLDOMDocument2> document;
  if (FAILED(CoCreateInstance(documentClass, nullptr, CLSCTX_INPROC_SERVER, kIXMLDOMDocument2,
                              document.receiveVoid()))) {
    return Status::Error("The update feed cannot be read: MSXML could not be started");
  }
  // Loading must be complete when loadXML returns, because the document is queried straight after.
  document->put_async(VARIANT_FALSE);
  document->put_validateOnParse(VARIANT_FALSE);
  document->put_resolveExternals(VARIANT_FALSE);
  {
    // A feed names no other files to be fetched: no DTD is read.
    const UniqueBstr name = UniqueBstr::FromWide(L"ProhibitDTD");
    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    document->setProperty(name.get(), on);
    // MSXML 3.0 selects nodes with its older XSLPattern language unless told to use XPath.
    const UniqueBstr language = UniqueBstr::FromWide(L"SelectionLanguage");
    VARIANT xpath;
    VariantInit(&xpath);
    xpath.vt = VT_BSTR;
    xpath.bstrVal = SysAllocString(L"XPath");
    document->setProperty(language.get(), xpath);
    // Frees the string from SysAllocString. The boolean variant above owns nothing, so it needs no
    // clearing.
    VariantClear(&xpath);
  }
  // loadXML takes UTF-16; the feed's own encoding declaration is ignored.
  const UniqueBstr text = UniqueBstr::FromUtf8(xml);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  // Malformed text comes back as S_FALSE, which FAILED does not catch, so loaded is tested too.
  if (FAILED(document->loadXML(text.get(), &loaded)) || loaded != VARIANT_TRUE) {
    return Status::Error("The update feed is not well-formed XML");
  }
  ComPtr<IXMLDOMNode> channel;
  // The leading slash ties rss to the document root, so an HTML page, though well-formed, finds no
  // channel.
  const UniqueBstr channelQuery = UniqueBstr::FromWide(L"/rss/channel");
  if (document->selectSingleNode(channelQuery.get(), channel.receive()) != S_OK || !channel) {
    return Status::Error("The update feed is not an RSS feed");
  }
  ComPtr<IXMLDOMNodeList> items;
  // Relative to the channel and one level deep, so items nested further down are not found.
  const UniqueBstr itemQuery = UniqueBstr::FromWide(L"item");
  if (FAILED(channel->selectNodes(itemQuery.get(), items.receive())) || !items) {
    return std::vector<FeedRelease>();
  }
  std::vector<FeedRelease> releases;
  long count = 0;
  items->get_length(&count);
  for (long at = 0; at < count; ++at) {
    ComPtr<IXMLDOMNode> item;
    // An item that cannot be obtained is left out, and the others keep their order.
    if (FAILED(items->get_item(at, item.receive())) || !item) continue;
    FeedRelease release;
    release.title = TextOf(item.get(), L"title");
    release.link = TextOf(item.get(), L"link");
    release.description = TextOf(item.get(), L"description");
    // The version comes from the title, so the title must be read first.
    release.version = VersionIn(release.title);
    releases.push_back(std::move(release));
  }
  return releases;
}

}  // namespace kitspan
