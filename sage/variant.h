// Variant: a field value as Sage Data Objects hands it over, with the
// conversions the program applies where it uses one.
//
// Text read as a number takes the number value of the text (lib/number.h),
// so "12abc" reads 12 and "" reads 0; a number read as text is its decimal
// text ("." always). Whole-number reads round halves to the even neighbour
// and throw SdoError when the value does not fit.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace kitspan {

// A date is a whole-day serial number counted from 30 December 1899.
struct SdoDate {
  int32_t day = 0;
  friend bool operator==(const SdoDate&, const SdoDate&) = default;
};

class Variant {
 public:
  enum class Kind { kEmpty, kBool, kInteger, kDouble, kDate, kText };

  Variant() = default;
  Variant(bool value) : value_(value) {}                           // NOLINT
  Variant(int32_t value) : value_(value) {}                        // NOLINT
  Variant(int16_t value) : value_(static_cast<int32_t>(value)) {}  // NOLINT
  Variant(double value) : value_(value) {}                         // NOLINT
  Variant(SdoDate value) : value_(value) {}                        // NOLINT
  Variant(std::string value) : value_(std::move(value)) {}         // NOLINT
  Variant(const char* value) : value_(std::string(value)) {}       // NOLINT

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool IsEmpty() const { return kind() == Kind::kEmpty; }

  // Text: the text itself; numbers as decimal text; dates as "dd/mm/yyyy";
  // booleans as "True"/"False"; empty as "".
  std::string AsText() const;
  // The text itself, unconverted and without a copy, when the value is a
  // text; null otherwise.
  const std::string* IfText() const { return std::get_if<std::string>(&value_); }
  // Calls `visitor` with the value as held: std::monostate (empty), bool,
  // int32_t, double, SdoDate or std::string. One dispatch, for code that
  // handles every kind.
  template <class Visitor>
  decltype(auto) Visit(Visitor&& visitor) const {
    return std::visit(std::forward<Visitor>(visitor), value_);
  }
  // AsText of a value that is no longer needed: a text is moved out, not
  // copied.
  std::string TakeText() && {
    if (std::string* text = std::get_if<std::string>(&value_)) return std::move(*text);
    return AsText();
  }
  // Number: text by its number value; a date by its day number; True is -1.
  double AsDouble() const;
  // Whole numbers; throw SdoError when out of range.
  int16_t AsInt16() const;
  int32_t AsInt32() const;
  uint8_t AsByte() const;
  // A date's whole-day number; numbers count as day numbers (fraction cut off).
  int32_t AsDayNumber() const;

  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  std::variant<std::monostate, bool, int32_t, double, SdoDate, std::string> value_;
};

}  // namespace kitspan
