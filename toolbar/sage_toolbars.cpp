#include "toolbar/sage_toolbars.h"

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "lib/file.h"
#include "lib/platform.h"
#include "lib/text.h"
#include "toolbar/sage_ini.h"

namespace kitspan {
namespace {

// What happened, in the user's words.
constexpr char kUpdateErrorTitle[] = "Sage toolbar buttons not added";
constexpr char kTitle[] = "Kitspan";

// SAGE.INI below the common application data folder, without that folder.
std::string SageIniBelowCommonAppData() {
  std::string sep(PathSeparator());
  return "Sage" + sep + "Accounts" + sep + "SAGE.INI";
}

constexpr char kNoSageIni[] =
    "Sage 50 Accounts is not installed on this computer, or has not been started on it since it "
    "was installed: start Sage once, then start Kitspan again to add its buttons.";

// A read-only file: its read-only attribute on Windows, no write permission
// for anyone elsewhere. The file is replaced whole when it changes, which
// gives no reason where it fails and makes the file writable where it does
// not, so this is looked at first.
bool IsReadOnly(const std::filesystem::path& path) {
  using std::filesystem::perms;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  return !error &&
         (status.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) ==
             perms::none;
}

// Reads SAGE.INI, lets `edit` add or remove lines and writes the file back
// when it did. Returns the number of lines added or removed, or why the file
// was left alone, worded
// "Could not open <path>" or "Could not write <path>", with the reason on a
// second line where there is more to say than that. `whatFor` ends the
// advice for a read-only file ("add its buttons, then start Kitspan again").
Result<int> EditSageIni(const std::string& iniPath, std::string_view whatFor,
                        const std::function<Result<SageIniEdit>(std::string_view)>& edit) {
  std::filesystem::path path = PathFromUtf8(iniPath);
  std::string cannotOpen = "Could not open " + iniPath;
  Result<std::string> bytes = ReadWholeFile(path, kMaxSageIniBytes);
  if (!bytes.ok()) {
    // Only a missing file and the size are worth explaining; a locked file
    // says enough.
    std::error_code error;
    if (!std::filesystem::exists(path, error) && !error) {
      return Status::Error(cannotOpen + "\n" + kNoSageIni);
    }
    std::uintmax_t size = std::filesystem::file_size(path, error);
    if (Status sized = CheckSageIniSize(size); !error && !sized.ok()) {
      return Status::Error(cannotOpen + "\n" + sized.message());
    }
    return Status::Error(cannotOpen);
  }
  Result<SageIniEdit> edited = edit(*bytes);
  if (!edited.ok()) return Status::Error(cannotOpen + "\n" + edited.message());
  const int changed = edited->linesAdded + edited->linesRemoved;
  if (changed == 0) return 0;
  if (IsReadOnly(path)) {
    return Status::Error("Could not write " + iniPath +
                         "\nThe file is read-only, and Kitspan leaves it so: clear its read-only "
                         "attribute (in its Properties) for Kitspan to " +
                         std::string(whatFor) + ".");
  }
  if (Status written = WriteFileAtomically(path, edited->text); !written.ok()) {
    return Status::Error("Could not write " + iniPath + "\n" + written.message());
  }
  return changed;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string ButtonFolder(const std::string& folderUtf8) { return Utf8ToAnsiCodePage(folderUtf8); }

std::string ButtonAddedText(const std::string& caption, const std::string& toolbarName) {
  constexpr std::string_view kVowels = "AEIOU";
  bool vowel = !caption.empty() && Contains(kVowels, ToUpperAscii(caption.substr(0, 1)));
  return std::string(vowel ? "An" : "A") + " \"" + caption +
         "\" button has been added to the Sage " + toolbarName +
         " toolbar \nN.B. You will need to restart Sage before the button can be seen";
}

}  // namespace

Result<std::string> SageIniPath() {
  Result<std::string> folder = CommonAppDataFolder();
  if (!folder.ok()) return folder.status();
  return *folder + std::string(PathSeparator()) + SageIniBelowCommonAppData();
}

ToolbarUpdate UpdateSageToolbars(UiServices& ui) {
  Result<std::string> iniPath = SageIniPath();
  if (!iniPath.ok()) {
    ui.Tell("ERROR Could not open " + SageIniBelowCommonAppData() + "\n" + iniPath.message(),
            kUpdateErrorTitle, MessageIcon::kExclamation);
    return ToolbarUpdate::kFailed;
  }
  return UpdateSageToolbars(ui, *iniPath, ProgramFolder());
}

ToolbarUpdate UpdateSageToolbars(UiServices& ui, const std::string& iniPath,
                                 const std::string& folder) {
  std::string ansiFolder = ButtonFolder(folder);
  // A folder that cannot stand in a button line is told before the file is read.
  if (Status usable = CheckButtonFolder(ansiFolder); !usable.ok()) {
    ui.Tell("ERROR The buttons cannot start Kitspan from " + folder + "\n" + usable.message(),
            kUpdateErrorTitle, MessageIcon::kExclamation);
    return ToolbarUpdate::kFailed;
  }
  Result<int> added =
      EditSageIni(iniPath, "add its buttons, then start Kitspan again",
                  [&](std::string_view ini) { return AddKitspanButtonLines(ini, ansiFolder); });
  if (!added.ok()) {
    ui.Tell("ERROR " + added.message(), kUpdateErrorTitle, MessageIcon::kExclamation);
    return ToolbarUpdate::kFailed;
  }
  if (*added == 0) return ToolbarUpdate::kUnchanged;
  ui.Tell("The Sage Line 50 Toolbars have been updated", kTitle);
  return ToolbarUpdate::kUpdated;
}

Result<int> RemoveSageToolbarButtons(const std::string& iniPath) {
  std::error_code error;
  if (!std::filesystem::exists(PathFromUtf8(iniPath), error) && !error) return 0;
  return EditSageIni(iniPath, "remove its buttons", RemoveKitspanButtonLines);
}

bool AddSageButton(UiServices& ui, const std::string& caption, const std::string& programName,
                   const std::string& toolbarName) {
  Result<std::string> iniPath = SageIniPath();
  if (!iniPath.ok()) {
    ui.Tell("Error adding button to Sage\n" + iniPath.message(), kTitle, MessageIcon::kExclamation);
    return false;
  }
  return AddSageButton(ui, *iniPath, ProgramFolder(), caption, programName, toolbarName);
}

bool AddSageButton(UiServices& ui, const std::string& iniPath, const std::string& folder,
                   const std::string& caption, const std::string& programName,
                   const std::string& toolbarName) {
  std::string ansiFolder = ButtonFolder(folder);
  if (Status usable = CheckButtonFolder(ansiFolder); !usable.ok()) {
    ui.Tell("Error adding button to Sage\n" + usable.message(), kTitle, MessageIcon::kExclamation);
    return false;
  }
  Result<int> added = EditSageIni(iniPath, "add the button", [&](std::string_view ini) {
    return AddButtonLine(ini, ansiFolder, caption, programName, toolbarName);
  });
  if (!added.ok()) {
    ui.Tell("Error adding button to Sage\n" + added.message(), kTitle, MessageIcon::kExclamation);
    return false;
  }
  if (*added == 0) {
    ui.Tell("The \"" + caption + "\" button is on the Sage " + toolbarName + " toolbar already",
            kTitle);
    return true;
  }
  ui.Tell(ButtonAddedText(caption, toolbarName), kTitle);
  return true;
}

}  // namespace kitspan
