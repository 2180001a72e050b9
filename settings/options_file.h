// The options file: a company's settings table, kept in the company's data
// folder as <data path>/CORVANE/DEF-KITSPAN.DTA.
//
// The file is text of the program's own: a signature line, one line
// "n=text" for each entry 1 to 37 in order (texts escaped as EscapeForLine
// does), and an end line, so a file cut short is told from a whole one. Lines
// end in CR LF; a file with bare LF line ends reads the same.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/status.h"
#include "settings/settings_table.h"

namespace kitspan {

// Where the options of the company at dataPath are kept, with the platform's
// separators. REQUIRES: !dataPath.empty()
std::filesystem::path OptionsFilePath(const std::string& dataPath);

// The file's contents for the table.
std::string FormatOptionsFile(const SettingsTable& table);

// The table the contents hold. Fails, saying what is wrong and on which line,
// when the contents are not exactly what FormatOptionsFile writes (empty, a
// wrong signature, an entry missing, out of order or badly escaped, the end
// line missing, anything after it); bare LF line ends are accepted.
Result<SettingsTable> ParseOptionsFile(std::string_view contents);

// The titles under which callers show the failures below.
inline constexpr char kOptionsNotReadTitle[] = "Options Not Read";
inline constexpr char kOptionsNotSavedTitle[] = "Options Not Saved";

// The largest options file that is read; a table whose values keep their
// rules (settings/option_rules.h) makes a file far smaller.
inline constexpr std::uintmax_t kMaxOptionsFileBytes = 64 * 1024;

// The options of the company at dataPath: the table when the company's
// options file exists, is whole and every value keeps its rule for the
// company's data version (0 when not known); none, silently, when the
// company was never set up (no data path, no file).
//
// Fails, with the text to show the user, when the file cannot be read, is
// larger than kMaxOptionsFileBytes, is damaged or holds a value its option
// does not take. The file is never moved or changed: it stays as it is until
// the user stores options for the company on purpose.
Result<std::optional<SettingsTable>> LoadOptions(const std::string& dataPath, int dataVersion = 0);

// As LoadOptions, but the values are not checked: the table the file holds
// when it is whole, so that one wrong value can be mended and the table
// stored again once every value keeps its rule.
Result<std::optional<SettingsTable>> ReadOptionsFile(const std::string& dataPath);

// Writes the whole table as the options of the company at dataPath, replacing
// the file atomically: a failure at any moment leaves the old file or the new
// one, never a torn file. The CORVANE folder is made when missing; the data
// folder itself must exist. Fails with the text to show the user.
Status SaveOptions(const std::string& dataPath, const SettingsTable& table);

}  // namespace kitspan
