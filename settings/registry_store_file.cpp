/*
 * Keeps all values in one text file, which is read whole on each call; nothing is cached in
 * between. A read parses the file into a map and looks up one address. A save takes the lock,
 * parses the file, changes one entry of the map and writes the whole map back. FormatValues and
 * ParseValues are a pair, so a change to the line format has to be made in both.
 */
#include "settings/registry_store_file.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "lib/file.h"
#include "lib/text.h"
#include "settings/text_lines.h"

namespace kitspan {

namespace {

namespace fs = std::filesystem;

// The file: this signature line, one line per value holding the application
// name, section, key and value, escaped and separated by tabs ("" is the key
// of the default value), then the end line.
constexpr std::string_view kSignature = "Kitspan registry 1";
// It holds no tab, so it cannot be mistaken for a value line, and a file that was cut short is
// recognised by its absence.
constexpr std::string_view kEndLine = "end";

// The names as first spelled and the text as last saved, all unescaped. An empty key stands for
// the section's default value.
struct StoredValue {
  std::string appName;
  std::string section;
  std::string key;
  std::string value;
};

// Values by their address with ASCII case folded, so that names differing
// only in case are one name, as in the registry. The first spelling stays.
using StoredValues = std::map<std::string, StoredValue>;

// Names are folded before they are escaped, so the escape codes themselves are not changed.
// "Kitspan", "Settings" and "DataPath" become KITSPAN, SETTINGS and DATAPATH with tabs between
// them; a tab inside a name is escaped and cannot shift the parts.
std::string AddressOf(std::string_view appName, std::string_view section, std::string_view key) {
  return EscapeForLine(ToUpperAscii(appName)) + '\t' + EscapeForLine(ToUpperAscii(section)) + '\t' +
         EscapeForLine(ToUpperAscii(key));
}

// CheckRegistryNames has refused an empty key before this is called, so the empty text is free to
// mean the default value.
std::string_view StoredKeyOf(std::string_view key) {
  return key == kDefaultValueKey ? std::string_view() : key;
}

std::vector<std::string_view> SplitAtTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    // Without a further tab the rest of the line is the last field. Empty fields are kept: a line
    // with two tabs in a row still yields an empty field between them, which an empty value or a
    // default key relies on.
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

std::string FormatValues(const StoredValues& values) {
  std::string contents(kSignature);
  contents += '\n';
  for (const auto& [address, stored] : values) {
    contents += EscapeForLine(stored.appName) + '\t' + EscapeForLine(stored.section) + '\t' +
                EscapeForLine(stored.key) + '\t' + EscapeForLine(stored.value) + '\n';
  }
  contents += kEndLine;
  contents += '\n';
  return contents;
}

// The failures are sentence fragments, because ReadValues puts them after "is damaged: ". One bad
// line rejects the whole file, so a later save cannot write back a partly read set of values.
Result<StoredValues> ParseValues(std::string_view contents) {
  const std::vector<std::string_view> lines = SplitLines(contents);
  if (lines.empty() || lines[0] != kSignature) {
    return Status::Error("it does not begin with the line \"" + std::string(kSignature) + "\"");
  }
  StoredValues values;
  for (std::size_t index = 1; index < lines.size(); ++index) {
    const std::string lineName = "line " + std::to_string(index + 1);
    if (lines[index] == kEndLine) {
      if (index + 1 != lines.size()) return Status::Error("there is more after the end line");
      return values;
    }
    const std::vector<std::string_view> fields = SplitAtTabs(lines[index]);
    if (fields.size() != 4) return Status::Error(lineName + " does not hold four fields");
    std::optional<std::string> texts[4];
    for (int i = 0; i < 4; ++i) {
      texts[i] = UnescapeLine(fields[i]);
      if (!texts[i]) {
        return Status::Error(lineName + " holds a character or a %-code that is not allowed");
      }
    }
    // The key is left out of this check, since an empty one is valid here.
    if (texts[0]->empty() || texts[1]->empty()) {
      return Status::Error(lineName + " has an empty name");
    }
    StoredValue stored{std::move(*texts[0]), std::move(*texts[1]), std::move(*texts[2]),
                       std::move(*texts[3])};
    const std::string address = AddressOf(stored.appName, stored.section, stored.key);
    // emplace does not replace an existing entry. Two lines whose names differ just in ASCII case
    // have the same address, so they count as a repeat.
    if (!values.emplace(address, std::move(stored)).second) {
      return Status::Error(lineName + " repeats a value of an earlier line");
    }
  }
  return Status::Error("it ends before its end line");
}

// The values in the file; none when there is no file yet.
Result<StoredValues> ReadValues(const fs::path& file) {
  std::error_code error;
  // A missing file is an empty store, which lets the first save start from nothing. Any other
  // trouble with the path goes on to ReadWholeFile and is not taken for absence.
  if (fs::status(file, error).type() == fs::file_type::not_found) return StoredValues();
  const Result<std::string> contents = ReadWholeFile(file);
  if (!contents.ok()) return contents.status();
  Result<StoredValues> values = ParseValues(*contents);
  if (!values.ok()) {
    return Status::Error("The file \"" + Utf8OfPath(file) + "\" is damaged: " + values.message() +
                         ".");
  }
  return values;
}

// The fixed message fills the first line and the cause follows on the next, so a caller can
// compare the text up to the line break.
Status Failure(std::string_view message, const Status& cause) {
  return Status::Error(std::string(message) + "\n" + cause.message());
}

}  // namespace

fs::path DefaultRegistryFilePath() {
  if (const char* file = std::getenv("KITSPAN_REGISTRY_FILE"); file != nullptr && *file != '\0') {
    return PathFromUtf8(file);
  }
  // When HOME is unset or empty, the home folder comes from the user database entry of the real
  // user id.
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* user = getpwuid(getuid());
    home = user != nullptr ? user->pw_dir : "";
  }
  return PathFromUtf8(home) / ".kitspan" / "registry";
}

FileRegistryStore::FileRegistryStore(fs::path file) : file_(std::move(file)) {}

Result<std::string> FileRegistryStore::GetRegistryValue(std::string_view appName,
                                                        std::string_view section,
                                                        std::string_view key) {
  if (Status names = CheckRegistryNames(appName, section, key); !names.ok()) return names;
  const Result<StoredValues> values = ReadValues(file_);
  if (!values.ok()) return Failure("Could not open registry section", values.status());
  // An unknown application, section or key ends the same way, as an address that is not in the
  // map.
  const auto found = values->find(AddressOf(appName, section, StoredKeyOf(key)));
  return found == values->end() ? std::string() : found->second.value;
}

Status FileRegistryStore::SaveRegistryValue(std::string_view appName, std::string_view section,
                                            std::string_view key, std::string_view value) {
  if (Status names = CheckRegistryNames(appName, section, key); !names.ok()) return names;
  constexpr std::string_view kOpenFailed = "Could not open/create registry section";
  fs::path lockFile = file_;
  // This extends the file name, so "registry" gives "registry.lock" beside it. The lock needs a
  // file of its own because the save replaces file_, and a lock on the replaced file would not
  // hold back a process that opens the new one.
  lockFile += ".lock";
  const Result<std::unique_ptr<FileLock>> lock = FileLock::Acquire(lockFile);
  if (!lock.ok()) return Failure(kOpenFailed, lock.status());

  // The read has to come after the lock is held. Values read earlier could miss another process's
  // save, and writing them back would drop it.
  Result<StoredValues> values = ReadValues(file_);
  if (!values.ok()) return Failure(kOpenFailed, values.status());
  const std::string_view storedKey = StoredKeyOf(key);
  // The lookup adds a blank entry for a new address. No stored entry has an empty application
  // name, so an empty one marks the entry as new. An existing entry keeps its spelling: saving
  // under "kitspan" after "Kitspan" changes the value alone.
  StoredValue& stored = values.value()[AddressOf(appName, section, storedKey)];
  if (stored.appName.empty()) {
    stored = StoredValue{std::string(appName), std::string(section), std::string(storedKey), ""};
  }
  stored.value = value;
  const Status written = WriteFileAtomically(file_, FormatValues(*values));
  // Just the map in memory has changed at this point, and it is dropped on return.
  if (!written.ok()) return Failure("Could not set key value", written);
  return Status::Ok();
}

std::unique_ptr<RegistryStore> OpenRegistryStore() {
  return std::make_unique<FileRegistryStore>(DefaultRegistryFilePath());
}

}  // namespace kitspan
