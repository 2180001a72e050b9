// Numbers as the program reads and writes them in texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/status.h"

namespace kitspan {

// The number value of a text: its longest leading part that forms a number.
// Blanks, tabs and line feeds are ignored wherever they stand; an optional
// sign, digits, an optional point and digits and an optional exponent are
// taken, with "." as the decimal separator in every locale. A leading "&H" or
// "&O" introduces a hexadecimal or octal whole number. A text that begins with
// anything else reads as 0: "12abc" is 12, "abc" is 0, "1 2.5e1x" is 125.
double NumberValue(std::string_view text);

// A value read as a whole number of the given width: the nearest whole number,
// halves going to the even neighbour (2.5 gives 2, 3.5 gives 4). A value out of
// range, infinite or not a number gives an error that names the value and the
// range, so the caller can tell the user what was wrong.
Result<int16_t> ToInt16(double value);
Result<int32_t> ToInt32(double value);
Result<uint8_t> ToByte(double value);

// The decimal text of a number as the program writes it: "." always, up to 15
// significant digits, no trailing zeros: 4, 0.5, 2.25, -1.5, 0.3 for 0.1 + 0.2.
std::string FormatNumber(double value);

// One money amount rounded to two decimal places, halves away from zero,
// taken on the decimal value the double stands for (its 15 significant
// digits): 1.005 gives 1.01 and 28.475 gives 28.48 although their binary
// values lie just below the half.
double RoundAmount(double amount);

// A money amount as the program shows it: RoundAmount's value with two
// decimals, "." always: "12.30", "-0.05".
std::string AmountText(double amount);

}  // namespace kitspan
