#include "engine/form_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/journal_codec.h"

namespace kitspan {

// Entries are written straight into their text, without a JSON tree: a run
// writes one per document. Texts that are not UTF-8 are refused (false), as
// the reader could not give them back as they were.
bool AppendJsonText(std::string& out, std::string_view text) {
  out += '"';
  // Characters that go out as they are, checked UTF-8 sequences among
  // them, are copied a run at a time.
  size_t run = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c < 0x80) {
      out.append(text.data() + run, i - run);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
          }
      }
      run = ++i;
      continue;
    }
    // One UTF-8 sequence, checked as the JSON reader checks it.
    size_t length = 0;
    uint32_t code = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += length;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
  return true;
}

// A number with a fraction keeps its point ("4.0"), so that it reads back as
// a number of that kind; the shortest digits that read back to the same
// number. Numbers JSON cannot hold are written as null, as the tree writer
// did.
namespace {

void AppendJsonDouble(std::string& out, double number) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  if (number == 0 && !std::signbit(number)) {
    out += "0.0";
    return;
  }
  // Most amounts are whole or have two decimals: written from their cents
  // when those give the number back exactly, as reading the text does.
  // Minus zero keeps its sign the slower way.
  if (const double cents = number * 100; std::fabs(cents) < 1e15 &&
                                         cents == std::nearbyint(cents) &&
                                         !(number == 0 && std::signbit(number))) {
    const auto whole = static_cast<int64_t>(cents);
    if (static_cast<double>(whole) / 100 == number) {
      char digits[24];
      char* end = digits;
      if (whole < 0) *end++ = '-';
      const uint64_t size = static_cast<uint64_t>(whole < 0 ? -whole : whole);
      end = std::to_chars(end, digits + sizeof digits, size / 100).ptr;
      const uint64_t fraction = size % 100;
      *end++ = '.';
      *end++ = static_cast<char>('0' + fraction / 10);
      if (fraction % 10 != 0) *end++ = static_cast<char>('0' + fraction % 10);
      out.append(digits, end);
      return;
    }
  }
  char digits[32];
  const auto written = std::to_chars(digits, digits + sizeof digits, number);
  const std::string_view text(digits, static_cast<size_t>(written.ptr - digits));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void AppendInteger(std::string& out, int32_t number) {
  char digits[12];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

}  // namespace

bool AppendJsonValue(std::string& out, const Variant& value) {
  return value.Visit([&out](const auto& held) {
    using Held = std::decay_t<decltype(held)>;
    if constexpr (std::is_same_v<Held, std::monostate>) {
      out += "null";
    } else if constexpr (std::is_same_v<Held, bool>) {
      out += held ? "true" : "false";
    } else if constexpr (std::is_same_v<Held, int32_t>) {
      AppendInteger(out, held);
    } else if constexpr (std::is_same_v<Held, double>) {
      AppendJsonDouble(out, held);
    } else if constexpr (std::is_same_v<Held, SdoDate>) {
      out += "{\"d\":";
      AppendInteger(out, held.day);
      out += '}';
    } else {
      return AppendJsonText(out, held);
    }
    return true;
  });
}

namespace {

// The length of a compact line's key for the value at `i` of `count`: the
// last is the line's text.
size_t KeyLength(size_t i, size_t count) {
  if (i + 1 == count) return journal_codec::kCompactTextKey.size();
  size_t digits = 1;
  for (size_t rest = i; rest >= 10; rest /= 10) ++digits;
  return digits;
}

}  // namespace

void FormText::Clear() {
  text_.assign(",\"h\":[");
  headerValues_ = 0;
  inLines_ = false;
  hasPrevious_ = false;
  ok_ = true;
}

bool FormText::AppendValue(const Variant& value) { return AppendJsonValue(text_, value); }

void FormText::BeginLine() {
  if (inLines_) {
    text_ += ',';
  } else {
    text_ += "],\"l\":[";
    inLines_ = true;
  }
  line_.text.clear();
  line_.starts.clear();
}

void FormText::EndLine(std::string_view text) {
  line_.starts.push_back(line_.text.size());
  ok_ = AppendJsonText(line_.text, text) && ok_;
  line_.starts.push_back(line_.text.size() + 1);
  const size_t count = line_.starts.size() - 1;
  // The whole line: its values and text, comma-separated, in brackets.
  const size_t whole = line_.text.size() + 2;
  // What differs from the line before, by position: "12":value, in braces.
  size_t changes = 2;
  changed_.clear();
  bool compact = hasPrevious_ && previous_.starts.size() == count + 1;
  if (compact) {
    const char* now = line_.text.data();
    const char* before = previous_.text.data();
    const size_t* at = line_.starts.data();
    const size_t* was = previous_.starts.data();
    for (size_t i = 0; i < count && changes < whole; ++i) {
      const size_t length = at[i + 1] - at[i] - 1;
      if (length == was[i + 1] - was[i] - 1 &&
          std::memcmp(now + at[i], before + was[i], length) == 0) {
        continue;
      }
      changes += KeyLength(i, count) + 3 + length + (changed_.empty() ? 0 : 1);
      changed_.push_back(i);
    }
    compact = changes < whole;
  }
  if (compact) {
    text_ += '{';
    char digits[24];
    for (const size_t i : changed_) {
      if (i != changed_.front()) text_ += ',';
      text_ += '"';
      if (i + 1 == count) {
        text_ += journal_codec::kCompactTextKey;
      } else {
        text_.append(digits, std::to_chars(digits, digits + sizeof digits, i).ptr);
      }
      text_ += "\":";
      text_.append(line_.text, line_.starts[i], line_.starts[i + 1] - line_.starts[i] - 1);
    }
    text_ += '}';
  } else {
    text_ += '[';
    text_ += line_.text;
    text_ += ']';
  }
  std::swap(line_, previous_);
  hasPrevious_ = true;
}

std::string_view FormText::Finish() {
  if (!inLines_) {
    text_ += "],\"l\":[";
    inLines_ = true;
  }
  text_ += "]";
  return text_;
}

}  // namespace kitspan
