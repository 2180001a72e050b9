#include "lib/number.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kitspan {
namespace {

bool IsIgnored(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Walks a text character by character with blanks, tabs and line breaks
// skipped, as the number value ignores them wherever they stand.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) { Skip(); }
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void Next() {
    ++pos_;
    Skip();
  }

 private:
  void Skip() {
    while (pos_ < text_.size() && IsIgnored(text_[pos_])) ++pos_;
  }
  std::string_view text_;
  size_t pos_ = 0;
};

int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

double RadixValue(Reader& reader, int radix) {
  double value = 0;
  while (DigitValue(reader.Peek()) < radix) {
    value = value * radix + DigitValue(reader.Peek());
    reader.Next();
  }
  return value;
}

template <typename T>
Result<T> ToWhole(double value, const char* name) {
  constexpr double kLow = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double kHigh = static_cast<double>(std::numeric_limits<T>::max());
  // nearbyint rounds halves to the even neighbour in the default rounding mode.
  const double rounded = std::isfinite(value) ? std::nearbyint(value) : value;
  if (!(rounded >= kLow && rounded <= kHigh)) {
    return Status::Error("The value " + FormatNumber(value) + " does not fit a " + name + " (" +
                         FormatNumber(kLow) + " to " + FormatNumber(kHigh) + ")");
  }
  return static_cast<T>(rounded);
}

}  // namespace

double NumberValue(std::string_view text) {
  Reader reader(text);
  if (reader.Peek() == '&') {
    reader.Next();
    const char radix = reader.Peek();
    if (radix == 'H' || radix == 'h') {
      reader.Next();
      return RadixValue(reader, 16);
    }
    if (radix == 'O' || radix == 'o') {
      reader.Next();
      return RadixValue(reader, 8);
    }
    return 0;
  }
  // Gather the number's characters without the ignored ones, then convert
  // them in a locale-independent way.
  std::string number;
  if (reader.Peek() == '+' || reader.Peek() == '-') {
    if (reader.Peek() == '-') number += '-';
    reader.Next();
  }
  bool digits = false;
  while (IsDigit(reader.Peek())) {
    number += reader.Peek();
    digits = true;
    reader.Next();
  }
  if (reader.Peek() == '.') {
    number += '.';
    reader.Next();
    while (IsDigit(reader.Peek())) {
      number += reader.Peek();
      digits = true;
      reader.Next();
    }
  }
  if (!digits) return 0;
  if (reader.Peek() == 'e' || reader.Peek() == 'E') {
    std::string exponent = "e";
    reader.Next();
    if (reader.Peek() == '+' || reader.Peek() == '-') {
      exponent += reader.Peek();
      reader.Next();
    }
    bool exponentDigits = false;
    while (IsDigit(reader.Peek())) {
      exponent += reader.Peek();
      exponentDigits = true;
      reader.Next();
    }
    if (exponentDigits) number += exponent;
  }
  double value = 0;
  const char* first = number.data();
  if (*first == '-') ++first;  // from_chars takes no sign of its own on "-.5"
  auto [end, error] = std::from_chars(first, number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Too large gives infinity, too small gives zero.
    value = number.find("e-") == std::string::npos ? std::numeric_limits<double>::infinity() : 0;
  }
  (void)end;
  return number[0] == '-' ? -value : value;
}

Result<int16_t> ToInt16(double value) { return ToWhole<int16_t>(value, "16-bit whole number"); }
Result<int32_t> ToInt32(double value) { return ToWhole<int32_t>(value, "32-bit whole number"); }
Result<uint8_t> ToByte(double value) { return ToWhole<uint8_t>(value, "byte"); }

std::string FormatNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";  // also for -0
  // Whole quantities are by far the most common: written without a detour.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
    return std::to_string(static_cast<long long>(value));
  }
  char buffer[40];
  // As printf's "%.15g", without the locale.
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  (void)error;
  std::string text(buffer, end);
  // The program's number texts write "1E+20" where "%g" writes "1e+20".
  for (char& c : text) {
    if (c == 'e') c = 'E';
  }
  return text;
}

double RoundAmount(double amount) {
  if (!std::isfinite(amount) || amount == 0) return amount;
  // The decimal value the amount stands for: its 15 significant digits.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(amount));
  long long digits = 0;  // the 15 digits, as one whole number
  const char* p = buffer;
  for (; *p != 'e'; ++p) {
    if (IsDigit(*p)) digits = digits * 10 + (*p - '0');
  }
  const int exponent = std::atoi(p + 1);
  // amount = digits * 10^(exponent - 14); in hundredths: digits * 10^(exponent - 12).
  const int shift = 12 - exponent;
  if (shift <= 0) return amount;  // a whole number of at least 10^12: nothing to round
  if (shift > 18) return 0;       // below a hundredth of a hundredth
  long long scale = 1;
  for (int i = 0; i < shift; ++i) scale *= 10;
  long long hundredths = digits / scale;
  if ((digits % scale) * 2 >= scale) ++hundredths;  // halves away from zero
  const double rounded = static_cast<double>(hundredths) / 100.0;
  return amount < 0 ? -rounded : rounded;
}

std::string AmountText(double amount) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", RoundAmount(amount));
  return text;
}

}  // namespace kitspan
