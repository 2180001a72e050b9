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
    // Eight characters at a time while none of them needs a look.
    if (text.size() - i >= 8) {
      uint64_t eight;
      std::memcpy(&eight, text.data() + i, sizeof eight);
      constexpr uint64_t kOnes = 0x0101010101010101;
      constexpr uint64_t kHigh = 0x8080808080808080;
      const auto anyZero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
      // Bytes of 0x80 and more, below 0x20, quotes and backslashes.
      if (((eight | ((eight & ~kHigh) - 0x20 * kOnes)) & kHigh) == 0 &&
          anyZero(eight ^ ('"' * kOnes)) == 0 && anyZero(eight ^ ('\\' * kOnes)) == 0) {
        i += 8;
        continue;
      }
    }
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

// The length of the key of a changed value's position, in a line of changes.
size_t KeyLength(size_t position) {
  size_t digits = 1;
  for (size_t rest = position; rest >= 10; rest /= 10) ++digits;
  return digits;
}

// The same value, to the bit: equal values make the same journal text.
bool SameValue(const Variant& a, const Variant& b) {
  return a.Visit([&b](const auto& x) {
    return b.Visit([&x](const auto& y) {
      using X = std::decay_t<decltype(x)>;
      using Y = std::decay_t<decltype(y)>;
      if constexpr (!std::is_same_v<X, Y>) {
        return false;
      } else if constexpr (std::is_same_v<X, double>) {
        return std::memcmp(&x, &y, sizeof x) == 0;
      } else {
        return x == y;
      }
    });
  });
}

}  // namespace

void FormText::Clear() {
  text_.assign(",\"h\":[");
  headerValues_ = 0;
  inLines_ = false;
  hasPrevious_ = false;
  lineValues_ = 0;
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
  position_ = 0;
  changed_.clear();
}

void FormText::LineValue(const Variant& value) {
  const size_t at = position_++;
  if (at == values_.size()) {
    values_.push_back(value);
    valueTexts_.emplace_back();
    valueOk_.push_back(true);
  } else if (SameValue(values_[at], value)) {
    // Its text is made already. Only a line that may be written as what
    // changed needs to know which changed, and then the value at each of
    // its positions is the line before's.
    ok_ = ok_ && valueOk_[at];
    return;
  } else {
    values_[at] = value;
  }
  std::string& text = valueTexts_[at];
  text.clear();
  valueOk_[at] = AppendJsonValue(text, value);
  ok_ = ok_ && valueOk_[at];
  changed_.push_back(at);
}

void FormText::EndLine(std::string_view text) {
  const size_t count = position_;
  const bool compactable = hasPrevious_ && lineValues_ == count;
  const bool textChanged = !compactable || text != lineText_;
  if (!hasLineText_ || text != lineText_) {
    lineText_.assign(text);
    lineTextJson_.clear();
    lineTextOk_ = AppendJsonText(lineTextJson_, text);
    hasLineText_ = true;
  }
  ok_ = ok_ && lineTextOk_;
  // The whole line: its values and text, comma-separated, in brackets.
  size_t whole = lineTextJson_.size() + count + 2;
  for (size_t i = 0; i < count; ++i) whole += valueTexts_[i].size();
  // What differs from the line before, by position: "12":value, in braces.
  bool compact = compactable;
  size_t changes = 2;
  if (compact) {
    for (const size_t i : changed_) changes += KeyLength(i) + 3 + valueTexts_[i].size();
    if (textChanged) changes += journal_codec::kCompactTextKey.size() + 3 + lineTextJson_.size();
    const size_t given = changed_.size() + (textChanged ? 1 : 0);
    if (given > 1) changes += given - 1;
    compact = changes < whole;
  }
  // Written in place, its length known: a line is many small pieces.
  const size_t start = text_.size();
  text_.resize(start + (compact ? changes : whole));
  char* out = text_.data() + start;
  const auto put = [&out](std::string_view piece) {
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  };
  if (compact) {
    *out++ = '{';
    for (const size_t i : changed_) {
      if (i != changed_.front()) *out++ = ',';
      *out++ = '"';
      out = std::to_chars(out, out + KeyLength(i), i).ptr;
      *out++ = '"';
      *out++ = ':';
      put(valueTexts_[i]);
    }
    if (textChanged) {
      if (!changed_.empty()) *out++ = ',';
      *out++ = '"';
      put(journal_codec::kCompactTextKey);
      *out++ = '"';
      *out++ = ':';
      put(lineTextJson_);
    }
    *out++ = '}';
  } else {
    *out++ = '[';
    for (size_t i = 0; i < count; ++i) {
      put(valueTexts_[i]);
      *out++ = ',';
    }
    put(lineTextJson_);
    *out++ = ']';
  }
  lineValues_ = count;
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
