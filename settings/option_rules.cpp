/*
 * Judges whether a text may be the value of a numbered option, and words the reason when it may
 * not. OptionValueProblem refuses bad UTF-8 first, then has FormOf turn the option number into a
 * form and applies that form's rule; layouts go on to LayoutProblem, which measures them with
 * LayoutFixedText. FirstOptionProblem runs the same check over a whole table. No state is kept,
 * and an empty reason means the value is accepted.
 */
#include "settings/option_rules.h"

#include <algorithm>

#include "lib/text.h"

namespace kitspan {
namespace {

// Case counts: %Q is a variable and %q is not. LayoutProblem and LayoutFixedText both search this
// list, so what one accepts as a variable the other leaves out of the fixed text.
constexpr std::string_view kVariables = "QPDSUWXAL";
constexpr std::size_t kQuotedCharacters = 40;

enum class Form { kCheck, kRecordPointer, kDays, kLineType, kLayout, kIndent };

// The form of option n's values.
Form FormOf(int n) {
  const auto inTriple = [n](int base) { return n >= base && n < base + kDocumentKindCount; };
  if (inTriple(setting::kRecordPointer)) return Form::kRecordPointer;
  if (n == setting::kLookBackDays) return Form::kDays;
  if (inTriple(setting::kAssemblyLineType)) return Form::kLineType;
  if (inTriple(setting::kBomLineLayout) || inTriple(setting::kTitleLineOne) ||
      inTriple(setting::kTitleLineTwo) || inTriple(setting::kAssemblyLineLayout)) {
    return Form::kLayout;
  }
  if (n == setting::kIndentCharacters) return Form::kIndent;
  // Any number not matched above counts as a check option, so a new setting of another form needs
  // its own test here or it will take just Y, N or nothing.
  return Form::kCheck;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsUtf8(std::string_view text) { return EscapeInvalidUtf8(text) == text; }

// " at data version 28", or nothing when the version is not known.
std::string AtVersion(int dataVersion) {
  return dataVersion == 0 ? std::string() : " at data version " + std::to_string(dataVersion);
}

std::string LayoutProblem(std::string_view text, int dataVersion) {
  const std::size_t room = DescriptionLengthAt(dataVersion);
  // Variables may give little text, but a layout far longer than any line
  // only costs time and memory on every line it fills.
  if (const std::size_t length = CharacterCount(text); length > 2 * room) {
    return "holds " + std::to_string(length) + " characters, more than the " +
           std::to_string(2 * room) + " a layout may hold (twice a line description" +
           AtVersion(dataVersion) + ")";
  }
  // The search resumes one byte after each %, so in "%%Q" the second % is still seen as the start
  // of %Q. A % before a space or digit, or at the very end, is plain text.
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
  return dataVersion == 0 || dataVersion >= 29 ? 120 : 60;
}

std::string LayoutFixedText(std::string_view layout) {
  std::string fixed;
  for (std::size_t at = 0; at < layout.size(); ++at) {
    if (layout[at] == '%' && at + 1 < layout.size() &&
        kVariables.find(layout[at + 1]) != std::string_view::npos) {
      ++at;
      continue;
    }
    // Looks at the text kept so far, not at the layout, so the spaces on both sides of a variable
    // fold as well: "a %Q b" gives "a b".
    if (layout[at] == ' ' && !fixed.empty() && fixed.back() == ' ') continue;
    fixed += layout[at];
  }
  return fixed;
}

std::string OptionValueProblem(int n, std::string_view text, int dataVersion) {
  // Comes before the forms so that the character counts below are taken of valid text.
  if (!IsUtf8(text)) return "holds bytes that are not UTF-8 text";
  switch (FormOf(n)) {
    case Form::kCheck:
      return text == kTicked || text == kUnticked || text.empty()
                 ? ""
                 : "takes Y or N (or nothing, which is not ticked)";
    case Form::kRecordPointer:
      // The digits are not converted, so ten of them, such as 9999999999, pass though they exceed
      // a 32-bit integer.
      return text.empty() || (AllDigits(text) && text.size() <= 10)
                 ? ""
                 : "takes a document number (digits), or nothing to start at the first document";
    case Form::kDays: {
      // At most two digits reach stoi, which would throw on text that is no number or too large.
      // Everything else becomes 0 and fails the range, while "07" passes as 7.
      const int days = AllDigits(text) && text.size() <= 2 ? std::stoi(std::string(text)) : 0;
      return days >= 1 && days <= 99 ? "" : "takes a whole number of days from 1 to 99";
    }
    case Form::kLineType:
      return text == "M" || text == "S1" || text == "S3" ? "" : "takes M, S1 or S3";
    case Form::kLayout: return LayoutProblem(text, dataVersion);
    case Form::kIndent: {
      const std::size_t length = CharacterCount(text);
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
  for (int n = 1; n <= kSettingCount; ++n) {
    std::string reason = OptionValueProblem(n, table.Entry(n), dataVersion);
    if (!reason.empty()) return OptionProblem{n, std::move(reason)};
  }
  return std::nullopt;
}

std::string QuotedOptionValue(std::string_view text) {
  // Cuts before escaping, so the limit counts the value's own characters and no \xHH is split; the
  // text shown can therefore be longer than 40.
  const std::string shown = EscapeInvalidUtf8(LeftCharacters(text, kQuotedCharacters));
  return "\"" + shown + (CharacterCount(text) > kQuotedCharacters ? "...\"" : "\"");
}

}  // namespace kitspan
