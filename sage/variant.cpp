/*
 * Converts a stored value to the type a caller asks for, choosing by the kind it holds. Most
 * numeric conversions go through AsDouble and then narrow; Whole turns a failed narrowing into an
 * SdoError, so callers get either a value or an exception.
 */
#include "sage/variant.h"

#include <cmath>

#include "lib/date.h"
#include "lib/number.h"
#include "sage/sdo.h"

namespace kitspan {
namespace {

template <typename T>
T Whole(Result<T> converted) {
  if (!converted.ok())
    throw SdoError(SdoErrorCode::kValueRefused, "Overflow: " + converted.message());
  return *converted;
}

}  // namespace

std::string Variant::AsText() const {
  switch (kind()) {
    case Kind::kEmpty: return "";
    case Kind::kBool: return std::get<bool>(value_) ? "True" : "False";
    case Kind::kInteger: return std::to_string(std::get<int32_t>(value_));
    case Kind::kDouble: return FormatNumber(std::get<double>(value_));
    case Kind::kDate: return FormatDayMonthYear(std::get<SdoDate>(value_).day, "/");
    case Kind::kText: return std::get<std::string>(value_);
  }
  return "";
}

double Variant::AsDouble() const {
  switch (kind()) {
    case Kind::kEmpty: return 0;
    // True counts as -1, as in Visual Basic and OLE Automation, so code that compares with 1 would
    // miss it.
    case Kind::kBool: return std::get<bool>(value_) ? -1 : 0;
    case Kind::kInteger: return std::get<int32_t>(value_);
    case Kind::kDouble: return std::get<double>(value_);
    case Kind::kDate: return std::get<SdoDate>(value_).day;
    case Kind::kText: return NumberValue(std::get<std::string>(value_));
  }
  return 0;
}

int16_t Variant::AsInt16() const {
  if (kind() == Kind::kInteger) return Whole(ToInt16(std::get<int32_t>(value_)));
  return Whole(ToInt16(AsDouble()));
}

int32_t Variant::AsInt32() const {
  if (kind() == Kind::kInteger) return std::get<int32_t>(value_);
  return Whole(ToInt32(AsDouble()));
}

uint8_t Variant::AsByte() const { return Whole(ToByte(AsDouble())); }

int32_t Variant::AsDayNumber() const {
  if (kind() == Kind::kDate) return std::get<SdoDate>(value_).day;
  // Rounds down before converting, so a time of day does not carry into the next day: 45366.75
  // gives 45366, and -1.5 gives -2.
  const double day = std::floor(AsDouble());
  return Whole(ToInt32(day));
}

}  // namespace kitspan
