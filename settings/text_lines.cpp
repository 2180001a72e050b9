/*
 * Turns a text into a single line and back, and cuts file contents into lines. EscapeForLine and
 * UnescapeLine share IsControlByte, so what the one must escape the other refuses raw; change them
 * together. SplitLines returns views into the contents it was given, so those bytes must outlive
 * the result.
 */
#include "settings/text_lines.h"

#include <cstddef>

namespace kitspan {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Gives -1 for anything but a hex digit. Lower case is accepted although EscapeForLine writes only
// upper case.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EscapeForLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because where char is signed a UTF-8 byte from 0x80 up would be negative and count
    // as a control byte.
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool spaceAtEnd = byte == ' ' && (i == 0 || i + 1 == text.size());
    if (IsControlByte(byte) || byte == '%' || spaceAtEnd) {
      line += '%';
      // High half first: "%" is 0x25 and becomes "%25".
      line += kHexDigits[byte >> 4];
      line += kHexDigits[byte & 0x0F];
    } else {
      line += static_cast<char>(byte);
    }
  }
  return line;
}

std::optional<std::string> UnescapeLine(std::string_view line) {
  std::string text;
  text.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (IsControlByte(byte)) return std::nullopt;
    if (byte != '%') {
      text += static_cast<char>(byte);
      continue;
    }
    // Both digits must lie inside the line: in "ab%4" the "%" is at 2, and 2 + 2 reaches the size
    // 4.
    if (i + 2 >= line.size()) return std::nullopt;  // cut short
    const int high = HexDigitValue(line[i + 1]);
    const int low = HexDigitValue(line[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    text += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop's own step passes the "%".
    i += 2;
  }
  return text;
}

std::vector<std::string_view> SplitLines(std::string_view contents) {
  std::vector<std::string_view> lines;
  while (!contents.empty()) {
    const std::size_t lf = contents.find('\n');
    std::string_view line = contents.substr(0, lf);
    // Without an LF after it, a CR at the end of the contents stays part of the text.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    // The case without an LF needs its own branch: npos + 1 wraps to 0, which would remove nothing
    // and loop forever.
    contents.remove_prefix(lf == std::string_view::npos ? contents.size() : lf + 1);
  }
  return lines;
}

}  // namespace kitspan
