#include "lib/text.h"

namespace kitspan {

std::string Word(std::string_view text, int n, std::string_view delimiter) {
  if (n < 1 || delimiter.empty()) return {};
  size_t start = 0;
  for (int word = 1; word < n; ++word) {
    const size_t at = text.find(delimiter, start);
    if (at == std::string_view::npos) return {};
    start = at + delimiter.size();
  }
  const size_t end = text.find(delimiter, start);
  return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string ToUpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string ToLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string TrimSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

namespace {
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += IsContinuationByte(c) ? 0 : 1;
  return count;
}

std::string LeftCharacters(std::string_view text, size_t count) {
  // A text of no more bytes than that has no more characters either.
  if (text.size() <= count) return std::string(text);
  size_t end = 0;
  for (size_t characters = 0; end < text.size(); ++end) {
    if (!IsContinuationByte(text[end]) && characters++ == count) break;
  }
  return std::string(text.substr(0, end));
}

std::string PadRight(std::string_view text, size_t width) {
  std::string padded(text);
  const size_t length = CharacterCount(text);
  if (length < width) padded.append(width - length, ' ');
  return padded;
}

}  // namespace kitspan
