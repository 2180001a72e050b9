/*
 * Turns a settings table into the text of a company's options file and back, and reports failures
 * in words for the user. SaveOptions writes what FormatOptionsFile makes. LoadOptions goes through
 * ReadOptionsFile, which finds, size-checks and reads the file and hands its contents to
 * ParseOptionsFile, and then holds the values to the option rules. Formatting and parsing must
 * change together, since the parser insists on the same lines in the same order.
 */
#include "settings/options_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "lib/file.h"
#include "settings/option_rules.h"
#include "settings/setting_labels.h"
#include "settings/text_lines.h"

namespace kitspan {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSignature = "Kitspan options 1";
constexpr std::string_view kEndLine = "end";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

Status Damage(std::string reason) { return Status::Error(std::move(reason)); }

// Messages count lines from 1 as editors do, and the signature is index 0, so entry n is at index
// n and named line n + 1.
std::string LineName(std::size_t index) { return "line " + std::to_string(index + 1); }

// What the user is told of a damaged file, which stays where it is.
std::string DamageReport(const fs::path& path, const std::string& reason) {
  return "The options file of this company is damaged: " + reason + ".\nIt is left as it is: \"" +
         Utf8OfPath(path) + "\".";
}

}  // namespace

fs::path OptionsFilePath(const std::string& dataPath) {
  return PathFromUtf8(dataPath) / "CORVANE" / "DEF-KITSPAN.DTA";
}

std::string FormatOptionsFile(const SettingsTable& table) {
  std::string contents(kSignature);
  contents += kLineEnd;
  for (int n = 1; n <= kSettingCount; ++n) {
    contents += std::to_string(n);
    contents += '=';
    // Escaping keeps a line break inside a value from starting a new line of the file.
    contents += EscapeForLine(table.Entry(n));
    contents += kLineEnd;
  }
  contents += kEndLine;
  contents += kLineEnd;
  return contents;
}

Result<SettingsTable> ParseOptionsFile(std::string_view contents) {
  if (contents.empty()) return Damage("the file is empty");
  // An editor may have put a byte order mark in front; it changes nothing.
  if (contents.substr(0, kUtf8Bom.size()) == kUtf8Bom) contents.remove_prefix(kUtf8Bom.size());
  const std::vector<std::string_view> lines = SplitLines(contents);
  if (lines.empty() || lines[0] != kSignature) {
    return Damage("it does not begin with the line \"" + std::string(kSignature) + "\"");
  }
  SettingsTable table;
  for (int n = 1; n <= kSettingCount; ++n) {
    const std::size_t index = static_cast<std::size_t>(n);
    if (index >= lines.size()) {
      return Damage("it ends after " + LineName(index - 1) + ", before entry " + std::to_string(n));
    }
    // The = is part of the prefix so that "10=" is not taken for entry 1. What follows it belongs
    // to the value, further = signs included.
    const std::string prefix = std::to_string(n) + "=";
    const std::string_view line = lines[index];
    if (line.substr(0, prefix.size()) != prefix) {
      return Damage(LineName(index) + " should begin with \"" + prefix + "\"");
    }
    std::optional<std::string> text = UnescapeLine(line.substr(prefix.size()));
    if (!text) {
      return Damage(LineName(index) + " holds a character or a %-code that is not allowed");
    }
    table.SetEntry(n, std::move(*text));
  }
  const std::size_t endIndex = kSettingCount + 1;
  if (endIndex >= lines.size()) return Damage("it ends before its end line");
  if (lines[endIndex] != kEndLine) {
    return Damage(LineName(endIndex) + " should be the end line \"" + std::string(kEndLine) + "\"");
  }
  if (lines.size() > endIndex + 1) return Damage("there is more after the end line");
  return table;
}

Result<std::optional<SettingsTable>> ReadOptionsFile(const std::string& dataPath) {
  if (dataPath.empty()) return std::optional<SettingsTable>();
  const fs::path path = OptionsFilePath(dataPath);
  std::error_code error;
  // Only a file that is not there counts as never set up. Another failure, such as a folder that
  // may not be entered, goes on to the read and is reported.
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return std::optional<SettingsTable>();

  // A file larger than any table makes is damage, not a file to read.
  if (const std::uintmax_t size = fs::file_size(path, error);
      !error && size > kMaxOptionsFileBytes) {
    // A failed file_size returns the largest possible number, which is why the condition also asks
    // for no error.
    return Status::Error(DamageReport(path, "it is " + std::to_string(size) +
                                                " bytes long, more than any options file (" +
                                                std::to_string(kMaxOptionsFileBytes) + ")"));
  }
  // The limit is given again because the file can grow after its size was taken.
  const Result<std::string> contents = ReadWholeFile(path, kMaxOptionsFileBytes);
  if (!contents.ok()) {
    // Not worded as damage: the file could not be read, so nothing is known of its contents.
    return Status::Error("The options of this company could not be read.\n" + contents.message());
  }
  Result<SettingsTable> parsed = ParseOptionsFile(*contents);
  if (!parsed.ok()) return Status::Error(DamageReport(path, parsed.message()));
  return std::optional<SettingsTable>(std::move(parsed).value());
}

Result<std::optional<SettingsTable>> LoadOptions(const std::string& dataPath, int dataVersion) {
  Result<std::optional<SettingsTable>> read = ReadOptionsFile(dataPath);
  if (!read.ok() || !read->has_value()) return read;
  if (const std::optional<OptionProblem> problem = FirstOptionProblem(**read, dataVersion)) {
    const int n = problem->entry;
    return Status::Error(DamageReport(
        OptionsFilePath(dataPath), "option " + std::to_string(n) + " \"" + SettingLabel(n) +
                                       "\" is " + QuotedOptionValue((*read)->Entry(n)) + ": it " +
                                       problem->reason));
  }
  return read;
}

// Does not hold the values to their rules: a table with a wrong value is saved, and LoadOptions
// then refuses it. A caller that needs the table to load again checks it first with
// FirstOptionProblem.
Status SaveOptions(const std::string& dataPath, const SettingsTable& table) {
  const std::string failed = "The options of this company could not be saved.\n";
  // Has to come before OptionsFilePath, which requires a path that is not empty.
  if (dataPath.empty()) return Status::Error(failed + "No Sage company data path has been chosen.");
  // Saving must not make up a company folder that is not there.
  std::error_code error;
  if (!fs::is_directory(PathFromUtf8(dataPath), error)) {
    return Status::Error(failed + "The company data folder \"" + dataPath + "\" does not exist.");
  }
  const Status written = WriteFileAtomically(OptionsFilePath(dataPath), FormatOptionsFile(table));
  if (!written.ok()) return Status::Error(failed + written.message());
  return Status::Ok();
}

}  // namespace kitspan
