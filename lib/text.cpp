/*
 * Works on UTF-8 text byte by byte, without locale or character tables. Splitting, trimming and
 * case changes touch ASCII bytes or whole delimiters, while counting, cutting and padding tell
 * characters apart by their continuation bytes and take the text to be well-formed. Only the
 * escaping at the end checks the encoding itself, and it builds on the hexadecimal and upper-case
 * functions. Each function returns a new value and leaves its input alone.
 */
#include "lib/text.h"

namespace kitspan {

std::string Word(std::string_view text, int n, std::string_view delimiter) {
  // An empty delimiter would be found at start again and again without moving it.
  if (n < 1 || delimiter.empty()) return {};
  size_t start = 0;
  for (int word = 1; word < n; ++word) {
    const size_t at = text.find(delimiter, start);
    if (at == std::string_view::npos) return {};
    // For Word("a  b", 3, " ") start goes from 0 to 2 and then 3, which leaves "b". After a
    // delimiter at the very end start equals the size, which substr still accepts as an empty
    // word.
    start = at + delimiter.size();
  }
  const size_t end = text.find(delimiter, start);
  return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string ToUpperAscii(std::string_view text) {
  std::string upper(text);
  // Without a branch, so that the compiler can do many characters at once:
  // descriptions of every line of every document pass through here.
  for (char& c : upper) {
    const auto byte = static_cast<unsigned char>(c);
    // The subtraction wraps round in a byte, so one comparison tests both ends of the range: 'z'
    // gives 25 and loses 32, 'A' gives 224 and stays.
    c = static_cast<char>(byte - (static_cast<unsigned char>(byte - 'a') < 26 ? 32 : 0));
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
// Continuation bytes have the form 10xxxxxx; every other byte begins a character.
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
    // Stops at the first byte of the character after the last one wanted, so the continuation
    // bytes before it are kept. With count 2, "a", a two-byte letter and "b" end at byte 3.
    if (!IsContinuationByte(text[end]) && characters++ == count) break;
  }
  return std::string(text.substr(0, end));
}

std::string PadRight(std::string_view text, size_t width) {
  std::string padded(text);
  const size_t length = CharacterCount(text);
  // The comparison also keeps the unsigned difference from wrapping when the text is wider than
  // width.
  if (length < width) padded.append(width - length, ' ');
  return padded;
}

std::string HexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // Unsigned, so that bytes from 0x80 up do not give a negative index.
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0xf];
  }
  return hex;
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // REQUIRES: !text.empty()
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;  // nothing above U+10FFFF
  } else {
    // A continuation byte, 0xc0, 0xc1 or anything above 0xf4 cannot begin a sequence.
    return 0;
  }
  // The size is compared first, so a sequence cut short is refused before its missing bytes are
  // read.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return length;
}

}  // namespace

std::string EscapeInvalidUtf8(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  while (!text.empty()) {
    const size_t length = Utf8SequenceLength(text);
    if (length == 0) {
      escaped += "\\x" + ToUpperAscii(HexText(text.substr(0, 1)));
      // Only one byte is dropped, so a good character right after a broken lead byte is still
      // recognised. The bytes ed a0 80 are refused one at a time and give three escapes.
      text.remove_prefix(1);
      continue;
    }
    escaped += text.substr(0, length);
    text.remove_prefix(length);
  }
  return escaped;
}

}  // namespace kitspan
