#include "toolbar/sage_ini.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "lib/text.h"

namespace kitspan {
namespace {

constexpr std::string_view kSectionHeader = "[SFWAddIns]";
constexpr std::string_view kSectionHeaderLower = "[sfwaddins]";
constexpr std::string_view kKeyPrefixLower = "addin";
constexpr std::string_view kKeyPrefix = "Addin";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Keys numbered beyond this are left out of the numbering rather than risk
// an overflow; no real SAGE.INI has that many add-ins.
constexpr long long kMaxKeyNumber = 1'000'000'000;

// One line of the file: its text and, apart from it, the line ending.
struct Line {
  std::string_view text;
  std::string_view ending;  // "\r\n", "\n", or empty for a last line without one
  std::size_t end;          // offset just past the line ending
};

std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t newline = bytes.find('\n', start);
    if (newline == std::string_view::npos) {
      lines.push_back({bytes.substr(start), {}, bytes.size()});
      break;
    }
    std::size_t textEnd = newline;
    if (textEnd > start && bytes[textEnd - 1] == '\r') --textEnd;
    lines.push_back({bytes.substr(start, textEnd - start),
                     bytes.substr(textEnd, newline + 1 - textEnd), newline + 1});
    start = newline + 1;
  }
  return lines;
}

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r";
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool IsSectionHeader(std::string_view trimmed) { return StartsWith(trimmed, "["); }

// The number of an "Addin<N>=" key, or nothing when the line is no such key.
std::optional<long long> AddinKeyNumber(std::string_view trimmed) {
  std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string key = ToLowerAscii(TrimBlanks(trimmed.substr(0, equals)));
  if (!StartsWith(key, kKeyPrefixLower)) return std::nullopt;
  std::string_view digits = std::string_view(key).substr(kKeyPrefixLower.size());
  if (digits.empty()) return std::nullopt;
  long long number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
    if (number > kMaxKeyNumber) return std::nullopt;
  }
  return number;
}

// A button line to be added unless a line of the section already stands for it.
struct WantedButton {
  std::string value;  // the line after "Addin<N>="
  std::function<bool(std::string_view line)> present;
};

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

Status CheckReadable(std::string_view ini) {
  if (Status size = CheckSageIniSize(ini.size()); !size.ok()) return size;
  if (Contains(ini, std::string_view("\0", 1))) {
    return Status::Error(
        "The file is not plain text (it may have been saved as Unicode), so it has been left "
        "unchanged.");
  }
  return Status::Ok();
}

// The text of line `i` without blanks around it (and, on the first line,
// without a UTF-8 byte order mark).
std::string_view TrimmedText(const std::vector<Line>& lines, std::size_t i) {
  std::string_view text = lines[i].text;
  if (i == 0 && StartsWith(text, kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return TrimBlanks(text);
}

// The line of the first add-in section's header, if the file has one.
std::optional<std::size_t> AddinSectionHeader(const std::vector<Line>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view trimmed = TrimmedText(lines, i);
    if (IsSectionHeader(trimmed) && ToLowerAscii(trimmed) == kSectionHeaderLower) return i;
  }
  return std::nullopt;
}

// Whether the line is a key recognised as an add-in key: "addin" in any
// letter case before its "=" (so not a comment).
bool IsAddinKeyLine(std::string_view trimmed) {
  std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return false;
  return StartsWith(ToLowerAscii(TrimBlanks(trimmed.substr(0, equals))), kKeyPrefixLower);
}

Result<SageIniEdit> AddButtons(std::string_view ini, const std::vector<WantedButton>& wanted) {
  if (Status readable = CheckReadable(ini); !readable.ok()) return readable;

  std::vector<Line> lines = SplitLines(ini);
  // Added lines follow the file's own convention, decided by its first line.
  std::string_view eol = "\r\n";
  if (!lines.empty() && !lines.front().ending.empty()) eol = lines.front().ending;

  auto trimmedText = [&](std::size_t i) { return TrimmedText(lines, i); };
  std::optional<std::size_t> header = AddinSectionHeader(lines);

  std::vector<bool> found(wanted.size(), false);
  long long highest = 0;
  std::size_t insertAfter = lines.size();  // past the end: append the section
  if (header) {
    insertAfter = *header;
    for (std::size_t i = *header + 1; i < lines.size(); ++i) {
      std::string_view trimmed = trimmedText(i);
      if (IsSectionHeader(trimmed)) break;
      if (trimmed.empty()) continue;
      insertAfter = i;
      if (std::optional<long long> number = AddinKeyNumber(trimmed)) {
        highest = std::max(highest, *number);
      }
      for (std::size_t w = 0; w < wanted.size(); ++w) {
        if (wanted[w].present(lines[i].text)) found[w] = true;
      }
    }
  }

  std::string added;
  int linesAdded = 0;
  for (std::size_t w = 0; w < wanted.size(); ++w) {
    if (found[w]) continue;
    added += kKeyPrefix;
    added += std::to_string(++highest);
    added += '=';
    added += wanted[w].value;
    added += eol;
    ++linesAdded;
  }
  if (linesAdded == 0) return SageIniEdit{std::string(ini), 0, 0};
  if (!header) added = std::string(kSectionHeader) + std::string(eol) + added;

  // Everything up to the end of the line we insert after stays byte for byte;
  // a last line without an ending gets one only because lines now follow it.
  std::size_t split = ini.size();
  bool needsEnding = !lines.empty() && lines.back().ending.empty();
  if (insertAfter < lines.size()) {
    split = lines[insertAfter].end;
    needsEnding = lines[insertAfter].ending.empty();
  }
  std::string text;
  text.reserve(ini.size() + eol.size() + added.size());
  text.append(ini.substr(0, split));
  if (needsEnding) text.append(eol);
  text.append(added);
  text.append(ini.substr(split));
  return SageIniEdit{std::move(text), linesAdded, 0};
}

// The toolbar that one of our lines is for, told by the toolbar field.
enum class Toolbar { kInvoice, kSalesOrder, kPurchaseOrder };

Toolbar ToolbarOfLine(std::string_view line) {
  if (Contains(line, ",SOP")) return Toolbar::kSalesOrder;
  if (Contains(line, ",POP")) return Toolbar::kPurchaseOrder;
  return Toolbar::kInvoice;
}

}  // namespace

Status CheckSageIniSize(std::uintmax_t size) {
  if (size <= kMaxSageIniBytes) return Status::Ok();
  return Status::Error("The file is larger than 8 MiB, so it has been left unchanged.");
}

Status CheckButtonFolder(std::string_view folder) {
  if (!Contains(folder, ",")) return Status::Ok();
  return Status::Error("The folder \"" + std::string(folder) +
                       "\" holds a comma, and Sage's button lines are fields separated by "
                       "commas, one of them the folder: the comma would break the line. Install "
                       "Kitspan in a folder whose name has no comma.");
}

Result<SageIniEdit> AddKitspanButtonLines(std::string_view ini, std::string_view folder) {
  if (Status usable = CheckButtonFolder(folder); !usable.ok()) return usable;
  struct Button {
    std::string_view caption;
    std::string_view argument;
    std::string_view toolbarName;
    Toolbar toolbar;
  };
  static constexpr Button kButtons[] = {
      {"Explode Inv", "I", "INVOICE", Toolbar::kInvoice},
      {"Explode SOP", "S", "SOP", Toolbar::kSalesOrder},
      {"Explode POP", "P", "POP", Toolbar::kPurchaseOrder},
  };
  std::vector<WantedButton> wanted;
  for (const Button& button : kButtons) {
    std::string value = std::string(button.caption) + "," + std::string(folder) +
                        ",Kitspan.bmp,Kitspan.exe," + std::string(button.argument) + "," +
                        std::string(button.toolbarName) + ",A16.bmp";
    Toolbar toolbar = button.toolbar;
    wanted.push_back({std::move(value), [toolbar](std::string_view line) {
                        return Contains(line, "Kitspan.bmp") && ToolbarOfLine(line) == toolbar;
                      }});
  }
  return AddButtons(ini, wanted);
}

Result<SageIniEdit> RemoveKitspanButtonLines(std::string_view ini) {
  if (Status readable = CheckReadable(ini); !readable.ok()) return readable;
  std::vector<Line> lines = SplitLines(ini);
  std::optional<std::size_t> header = AddinSectionHeader(lines);
  if (!header) return SageIniEdit{std::string(ini), 0, 0};

  // The bytes are copied around the removed lines, each of which goes with
  // its own line ending.
  std::string text;
  text.reserve(ini.size());
  std::size_t kept = 0;  // offset of the first byte not yet copied
  int removed = 0;
  for (std::size_t i = *header + 1; i < lines.size(); ++i) {
    std::string_view trimmed = TrimmedText(lines, i);
    if (IsSectionHeader(trimmed)) break;
    if (!IsAddinKeyLine(trimmed) || !Contains(lines[i].text, "Kitspan.bmp")) continue;
    std::size_t start = lines[i - 1].end;
    text.append(ini.substr(kept, start - kept));
    kept = lines[i].end;
    ++removed;
  }
  if (removed == 0) return SageIniEdit{std::string(ini), 0, 0};
  text.append(ini.substr(kept));
  return SageIniEdit{std::move(text), 0, removed};
}

Result<SageIniEdit> AddButtonLine(std::string_view ini, std::string_view folder,
                                  std::string_view caption, std::string_view programName,
                                  std::string_view toolbarName) {
  if (Status usable = CheckButtonFolder(folder); !usable.ok()) return usable;
  std::string bitmap = std::string(programName) + ".bmp";
  std::string toolbarField = "," + std::string(toolbarName) + ",";
  std::string value = std::string(caption) + "," + std::string(folder) + "," + bitmap + "," +
                      std::string(programName) + ".exe,-M," + std::string(toolbarName) + ",A16.bmp";
  WantedButton button{std::move(value), [bitmap, toolbarField](std::string_view line) {
                        return Contains(line, bitmap) && Contains(line, toolbarField);
                      }};
  return AddButtons(ini, {button});
}

}  // namespace kitspan
