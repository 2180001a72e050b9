// The button lines of Sage's toolbars, as text: SAGE.INI's bytes in, the new
// bytes out. Sage reads toolbar buttons from the add-in section "[SFWAddIns]"
// of SAGE.INI, one line a button:
//   Addin<N>=<caption>,<folder>,<bitmap>,<program>,<argument>,<toolbar>,A16.bmp
//
// The file is Sage's, not ours, so every byte of every line we do not add is
// kept as it was: other add-ins' lines, comments, blank lines, line endings,
// a missing final line ending, a UTF-8 byte order mark and bytes in the
// Windows ANSI code page. Lines are added at the end of the add-in section
// (after its last non-blank line, before the next section header) under the
// keys "Addin" + the numbers after the highest one the section uses, and
// end with the file's own line ending (that of its first line; CRLF when it
// has none). Without an add-in section, "[SFWAddIns]" and the lines are
// appended at the end of the file.
//
// The section header is recognised in any letter case, the keys by their
// lower-case prefix "addin"; only the first add-in section counts, as it does
// for Sage. Lines already there are never rewritten, even when they differ
// from the text we would write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/status.h"

namespace kitspan {

// SAGE.INI files larger than this are not read, let alone changed.
inline constexpr std::uintmax_t kMaxSageIniBytes = 8 * 1024 * 1024;

// Fails, with the reason worded for the user, when a SAGE.INI of `size` bytes
// is too large to be read (more than kMaxSageIniBytes).
Status CheckSageIniSize(std::uintmax_t size);

// Fails, with the reason worded for the user, when `folder` cannot stand in a
// button line: a comma in it would split the line's folder field in two.
Status CheckButtonFolder(std::string_view folder);

struct SageIniEdit {
  std::string text;      // the new bytes of the file; the old ones when nothing changed
  int linesAdded = 0;    // button lines added (the section header is not counted)
  int linesRemoved = 0;  // button lines removed
};

// Adds whichever of Kitspan's three button lines the add-in section lacks, in
// this order:
//   "Explode Inv,<folder>,Kitspan.bmp,Kitspan.exe,I,INVOICE,A16.bmp"
//   "Explode SOP,<folder>,Kitspan.bmp,Kitspan.exe,S,SOP,A16.bmp"
//   "Explode POP,<folder>,Kitspan.bmp,Kitspan.exe,P,POP,A16.bmp"
// A line of the section that names "Kitspan.bmp" is one of ours; ",SOP" in it
// makes it the sales order button, else ",POP" the purchase order button,
// else the invoice button. `folder` is put in as it is (already in the ANSI
// code page). Fails, with the reason worded for the user, when `ini` is not
// text (it holds a NUL byte, as UTF-16 files do) or is larger than
// kMaxSageIniBytes, and when CheckButtonFolder refuses the folder.
Result<SageIniEdit> AddKitspanButtonLines(std::string_view ini, std::string_view folder);

// Removes Kitspan's button lines: the lines of the add-in section whose key
// is an add-in key ("addin" in any letter case) and that name "Kitspan.bmp",
// each with its line ending. Every other byte stays as it was: the section
// header (even when the section is left empty), other add-ins' lines and
// their numbering, comments, blank lines, line endings, a missing final line
// ending. Fails as AddKitspanButtonLines does.
Result<SageIniEdit> RemoveKitspanButtonLines(std::string_view ini);

// Adds one button line for another program:
//   "<caption>,<folder>,<programName>.bmp,<programName>.exe,-M,<toolbarName>,A16.bmp"
// unless a line of the add-in section already names "<programName>.bmp" and
// holds ",<toolbarName>,". Fails as AddKitspanButtonLines does.
Result<SageIniEdit> AddButtonLine(std::string_view ini, std::string_view folder,
                                  std::string_view caption, std::string_view programName,
                                  std::string_view toolbarName);

}  // namespace kitspan
