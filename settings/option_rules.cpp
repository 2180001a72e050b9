/*
 * Decides whether an option's text may be stored and, if not, words the reason; it also makes
 * option values printable for messages. OptionValueProblem sorts the entry number into a form of
 * value through FormOf, applies the checks on encoding and control characters first and then the
 * rule of that form. FirstOptionProblem runs it over the whole table. An empty reason means that
 * the value is accepted. The functions keep no state, so a result depends only on the arguments.
 */
#include "settings/option_rules.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "lib/data_versions.h"
#include "lib/text.h"

namespace kitspan {
namespace {

// The letters that count as variables after a "%", in capitals only. LayoutProblem and
// LayoutFixedText share this list, so a letter accepted by the one is also left out of the length
// by the other.
constexpr std::string_view kVariables = "QPDSUWXAL";
constexpr std::size_t kQuotedCharacters = 40;

enum class Form { kCheck, kRecordPointer, kDays, kLineType, kLayout, kIndent };

// The form of option n's values.
Form FormOf(int n) {
  // A setting that exists per document kind occupies consecutive entries from its base, one for
  // each kind.
  const auto inTriple = [n](int base) { return n >= base && n < base + kDocumentKindCount; };
  if (inTriple(setting::kRecordPointer)) return Form::kRecordPointer;
  if (n == setting::kLookBackDays) return Form::kDays;
  if (inTriple(setting::kAssemblyLineType)) return Form::kLineType;
  if (inTriple(setting::kBomLineLayout) || inTriple(setting::kTitleLineOne) ||
      inTriple(setting::kTitleLineTwo) || inTriple(setting::kAssemblyLineLayout)) {
    return Form::kLayout;
  }
  if (n == setting::kIndentCharacters) return Form::kIndent;
  // Whatever is not named above counts as a check box, so a new setting with other values needs
  // its own test before this line.
  return Form::kCheck;
}

bool AllDigits(std::string_view text) {
  // Empty text is not a number here, and signs or spaces fail too: "-5" and " 5" are both refused.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Escaping changes only invalid bytes, so text that comes back unchanged was valid.
bool IsUtf8(std::string_view text) { return EscapeInvalidUtf8(text) == text; }

// The first control character of the text (C0, DEL, or C1 in UTF-8), as its
// code point; none when it holds none.
std::optional<unsigned> FirstControl(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return c;
    // UTF-8 writes U+0080 to U+009F as C2 followed by the code itself, so the second byte is
    // already the code point: C2 85 is U+0085. C2 is never a continuation byte, so this cannot
    // match inside another character.
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return next;
    }
  }
  return std::nullopt;
}

// "U+001B (escape)".
std::string ControlName(unsigned code) {
  // Room for "U+", four digits and the ending null; the codes passed in go no higher than 9F.
  char number[8];
  std::snprintf(number, sizeof number, "U+%04X", code);
  const char* name = code == 0x00   ? "null"
                     : code == 0x09 ? "tab"
                     : code == 0x0a ? "line feed"
                     : code == 0x0d ? "carriage return"
                     : code == 0x1b ? "escape"
                     : code == 0x7f ? "delete"
                                    : nullptr;
  return name ? std::string(number) + " (" + name + ")" : std::string(number);
}

// " at data version 28", or nothing when the version is not known.
std::string AtVersion(int dataVersion) {
  return dataVersion == 0 ? std::string() : " at data version " + std::to_string(dataVersion);
}

std::string LayoutProblem(std::string_view text, int dataVersion) {
  // The room sets two limits. If it were 60, a layout could have 120 characters in all, but only
  // 60 could remain once its variables are taken out.
  const std::size_t room = DescriptionLengthAt(dataVersion);
  // Variables may give little text, but a layout far longer than any line
  // only costs time and memory on every line it fills.
  if (const std::size_t length = CharacterCount(text); length > 2 * room) {
    return "holds " + std::to_string(length) + " characters, more than the " +
           std::to_string(2 * room) + " a layout may hold (twice a line description" +
           AtVersion(dataVersion) + ")";
  }
  // The search resumes right after each "%", so in "%%Z" the second one is still seen and %Z is
  // reported. A "%" at the very end, or before anything but a letter, is plain text: "10% off"
  // passes, while "%q" is refused because case counts.
  for (std::size_t at = text.find('%'); at != std::string_view::npos && at + 1 < text.size();
       at = text.find('%', at + 1)) {
    const char code = text[at + 1];
    const bool letter = (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
    if (letter && kVariables.find(code) == std::string_view::npos) {
      return std::string("uses %") + code +
             ", which is not a variable (the variables are %A, %P, %Q, %D, %S, %U, %W, %X and "
             "%L)";
    }
  }
  if (const std::size_t own = CharacterCount(LayoutFixedText(text)); own > room) {
    return "holds " + std::to_string(own) +
           " characters besides its variables, but a line description holds " +
           std::to_string(room) + AtVersion(dataVersion);
  }
  return "";
}

}  // namespace

std::size_t DescriptionLengthAt(int dataVersion) {
  // With an unknown version the long length applies, so a layout is not refused for a limit that
  // may not hold for the company.
  return dataVersion == 0 ? kLongDescriptionLength : LineDescriptionLength(dataVersion);
}

// Returns what the layout holds besides its variables, with a run of spaces counted as one, even
// across a variable that was taken out: "A %Q B" gives "A B", 3 characters. A "%" without a known
// letter stays and counts.
std::string LayoutFixedText(std::string_view layout) {
  std::string fixed;
  for (std::size_t at = 0; at < layout.size(); ++at) {
    if (layout[at] == '%' && at + 1 < layout.size() &&
        kVariables.find(layout[at + 1]) != std::string_view::npos) {
      ++at;
      continue;
    }
    if (layout[at] == ' ' && !fixed.empty() && fixed.back() == ' ') continue;
    fixed += layout[at];
  }
  return fixed;
}

std::string OptionValueProblem(int n, std::string_view text, int dataVersion) {
  // Comes first because the later tests count characters and look for UTF-8 sequences.
  if (!IsUtf8(text)) return "holds bytes that are not UTF-8 text";
  const Form form = FormOf(n);
  // Layouts and the indent go into the documents' descriptions, and are
  // shown on terminals: printable text only.
  if (form == Form::kLayout || form == Form::kIndent) {
    if (const std::optional<unsigned> control = FirstControl(text)) {
      return "holds the control character " + ControlName(*control) +
             ": it takes printable text only";
    }
  }
  switch (form) {
    case Form::kCheck:
      return text == kTicked || text == kUnticked || text.empty()
                 ? ""
                 : "takes Y or N (or nothing, which is not ticked)";
    case Form::kRecordPointer:
      // The number is never converted, only its digits counted, so ten digits cannot overflow
      // anything here.
      return text.empty() || (AllDigits(text) && text.size() <= 10)
                 ? ""
                 : "takes a document number (digits), or nothing to start at the first document";
    case Form::kDays: {
      // The length is tested before stoi, and anything unsuitable becomes 0, which the range then
      // refuses: "07" passes, "007" and empty text do not.
      const int days = AllDigits(text) && text.size() <= 2 ? std::stoi(std::string(text)) : 0;
      return days >= 1 && days <= 99 ? "" : "takes a whole number of days from 1 to 99";
    }
    case Form::kLineType:
      return text == "M" || text == "S1" || text == "S3" ? "" : "takes M, S1 or S3";
    case Form::kLayout: return LayoutProblem(text, dataVersion);
    case Form::kIndent: {
      const std::size_t length = CharacterCount(text);
      // Counts characters, not bytes, so a single accented letter is still too short.
      if (length < 2) {
        return "takes at least two characters (^ stands for a space): the program recognises "
               "the lines it added by their first two characters";
      }
      const std::size_t room = DescriptionLengthAt(dataVersion);
      if (length > room) {
        return "holds " + std::to_string(length) + " characters, but a line description holds " +
               std::to_string(room) + AtVersion(dataVersion);
      }
      return "";
    }
  }
  return "";
}

std::optional<OptionProblem> FirstOptionProblem(const SettingsTable& table, int dataVersion) {
  // Entries are numbered from 1, and the last one is included.
  for (int n = 1; n <= kSettingCount; ++n) {
    std::string reason = OptionValueProblem(n, table.Entry(n), dataVersion);
    if (!reason.empty()) return OptionProblem{n, std::move(reason)};
  }
  return std::nullopt;
}

std::string ShownOptionText(std::string_view text) {
  std::string shown;
  // Invalid bytes are escaped first, so the loop below meets only valid UTF-8 and can take C2 as
  // the start of a two-byte character.
  const std::string valid = EscapeInvalidUtf8(text);
  for (size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    char escaped[8];
    if (c < 0x20 || c == 0x7f) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else if (c == 0xc2 && i + 1 < valid.size() &&
               static_cast<unsigned char>(valid[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(valid[i + 1]) <= 0x9f) {
      std::snprintf(escaped, sizeof escaped, "\\u%04X",
                    static_cast<unsigned>(static_cast<unsigned char>(valid[++i])));
      shown += escaped;
    } else {
      shown += valid[i];
    }
  }
  return shown;
}

std::string QuotedOptionValue(std::string_view text) {
  // Cuts before escaping, so an escape is never split. The 40 counts characters of the value
  // itself, and the quoted text may be longer; a value of 41 characters shows 40 and then "...".
  const std::string shown = ShownOptionText(LeftCharacters(text, kQuotedCharacters));
  return "\"" + shown + (CharacterCount(text) > kQuotedCharacters ? "...\"" : "\"");
}

}  // namespace kitspan
