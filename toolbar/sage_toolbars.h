// Kitspan's buttons on Sage's invoice, sales order and purchase order
// toolbars, kept in Sage's settings file SAGE.INI (the lines themselves:
// toolbar/sage_ini.h). Sage shows new buttons only after it is restarted.
#pragma once

#include <string>

#include "lib/status.h"
#include "ui/ui_services.h"

namespace kitspan {

// What an update did; callers need not look, tests do.
enum class ToolbarUpdate {
  kUnchanged,  // every line was there already; the file was not touched
  kUpdated,    // lines were added and the file written back
  kFailed,     // the file could not be read or written; the user was told
};

// The SAGE.INI Sage uses: "Sage\Accounts\SAGE.INI" below the common
// application data folder. Fails when that folder is not known.
Result<std::string> SageIniPath();

// Adds Kitspan's missing button lines to SAGE.INI, with the program's own
// folder (in the ANSI code page) as the button folder. When lines were added
// the file is replaced atomically and the user is told "The Sage Line 50
// Toolbars have been updated" (title "Kitspan"). When the file cannot be read
// (missing, not text, too large) or written (read-only), the user is told so
// in a message whose first line is "ERROR Could not open <path>" (or "ERROR
// Could not write <path>"), titled "Sage toolbar buttons not added", with
// the reason and what to do on the next line; the file is left as it was, a
// read-only one read-only, and a missing one is not created. A folder that
// cannot stand in a button line (CheckButtonFolder) is told the same way,
// "ERROR The buttons cannot start Kitspan from <folder>", and the file is not
// read. Shows at most one message.
ToolbarUpdate UpdateSageToolbars(UiServices& ui);

// The same with the file and the folder given; `iniPath` and `folder` are
// UTF-8, `folder` is converted to the ANSI code page for the file.
ToolbarUpdate UpdateSageToolbars(UiServices& ui, const std::string& iniPath,
                                 const std::string& folder);

// Removes Kitspan's own button lines (those naming "Kitspan.bmp") from the
// SAGE.INI at `iniPath` (UTF-8), keeping every other byte, and replaces the
// file atomically when there were any; a file without them is not touched.
// Returns how many lines were removed: none from a file that is not there.
// Fails, leaving the file as it was (a read-only one read-only), with "Could
// not open <path>" or "Could not write <path>" and the reason on a second
// line where there is one.
// Tells the user nothing: the caller reports.
Result<int> RemoveSageToolbarButtons(const std::string& iniPath);

// Adds a button that runs `programName`.exe (with the argument "-M") to the
// Sage toolbar `toolbarName` (such as "INVOICE"), with the program's own
// folder as the button folder, unless that program already has a button on
// that toolbar. Tells the user, titled "Kitspan", either
//   A "<caption>" button has been added to the Sage <toolbarName> toolbar
//   N.B. You will need to restart Sage before the button can be seen
// ("An" before a caption starting with a vowel), or, when the program had a
// button there already,
//   The "<caption>" button is on the Sage <toolbarName> toolbar already
// or "Error adding button to Sage" with the reason on a second line.
// Returns whether the button is now in the file.
bool AddSageButton(UiServices& ui, const std::string& caption, const std::string& programName,
                   const std::string& toolbarName);

// The same with the file and the folder given, as for UpdateSageToolbars.
bool AddSageButton(UiServices& ui, const std::string& iniPath, const std::string& folder,
                   const std::string& caption, const std::string& programName,
                   const std::string& toolbarName);

}  // namespace kitspan
