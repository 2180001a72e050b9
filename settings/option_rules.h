// The rules every value of the settings table keeps, whoever gives it: the
// options file is read with them, and kitspan-cli's options command and the
// options window refuse what breaks them, so that nothing is stored that
// would not be read again.
//
//   check options (1-3, 7-9, 11-13, 24-26, 33, 34-36, 37)  "Y", "N" or empty
//   record pointers (4-6)       empty, or a document number of at most 10 digits
//   look-back days (10)         a whole number from 1 to 99
//   layouts (14-22, 30-32)      only the variables %Q %P %D %S %U %W %X %A %L;
//                               at most a line description's length of text
//                               of their own, and twice that in all
//   indent characters (23)      at least two characters, at most a line
//                               description's length
//   assembly line types (27-29) "M", "S1" or "S3"
//   layouts and the indent      printable text: no control characters
//   every value                 UTF-8 text
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_table.h"

namespace kitspan {

// How many characters a line description holds at a data version: 60, and
// 120 from data version 29. A version of 0 is not known: then the larger.
std::size_t DescriptionLengthAt(int dataVersion);

// A layout's text of its own: the layout without its replaceable variables,
// runs of spaces as one (as they are when the layout is filled in).
std::string LayoutFixedText(std::string_view layout);

// Why `text` cannot be the value of option n in a company at `dataVersion`
// (0 when not known: then only what no version takes is refused); empty when
// it can. The reason is worded to follow the option's name: "takes a whole
// number of days from 1 to 99".
std::string OptionValueProblem(int n, std::string_view text, int dataVersion);

// The first option of the table, by number, whose value breaks its rule.
struct OptionProblem {
  int entry = 0;
  std::string reason;  // as OptionValueProblem words it
};
std::optional<OptionProblem> FirstOptionProblem(const SettingsTable& table, int dataVersion);

// The value as a listing shows it: bytes that are not UTF-8 and control
// characters written as \xHH (C1 controls as \uHHHH), so that what is
// shown never acts on the terminal.
std::string ShownOptionText(std::string_view text);

// The value as a message quotes it: shown as ShownOptionText shows it, and
// a long value cut short with "...".
std::string QuotedOptionValue(std::string_view text);

}  // namespace kitspan
