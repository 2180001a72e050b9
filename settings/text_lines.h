// Text files of the program's own (the options file, the file-backed registry
// store) keep one text to a line. Escaped as below, any text survives: line
// breaks, tabs, spaces at the ends, non-ASCII UTF-8, the empty text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kitspan {

// The text with every byte below 0x20, the byte 0x7F and "%" written as "%"
// and two upper-case hex digits, and a space at either end written as "%20"
// so that an editor that trims lines cannot change it. The result holds no
// line break or tab.
std::string EscapeForLine(std::string_view text);

// The text EscapeForLine was given. Nothing when the line holds a byte that
// EscapeForLine never writes raw (below 0x20, 0x7F) or a "%" that is not
// followed by two hex digits: the line was damaged.
std::optional<std::string> UnescapeLine(std::string_view line);

// The lines of a file's contents, without their line ends: LF, or CR LF (the
// CR is dropped). A last line without a line end counts as a line; contents
// that end in a line end have no empty line after it.
std::vector<std::string_view> SplitLines(std::string_view contents);

}  // namespace kitspan
