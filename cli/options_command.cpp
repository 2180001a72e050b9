// kitspan-cli options DIR [N VALUE]
#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <ostream>

#include "cli/command.h"
#include "cli/company_options.h"
#include "lib/text.h"
#include "sage/local/company_folder.h"
#include "settings/setting_labels.h"

namespace kitspan {
namespace {

struct OptionsOptions {
  std::string dir;
  int entry = 0;
  std::string value;
};

enum class Form { kCheck, kRecordPointer, kDays, kLineType, kLayout, kText };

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
  if (n == setting::kIndentCharacters) return Form::kText;
  return Form::kCheck;
}

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The longest description a line takes at the company's data version, as
// the engine cuts it; the larger field when the version is not known.
size_t DescriptionFieldLength(const std::string& dir) {
  const Result<std::optional<CompanySetup>> setup = ReadStandInSetup(dir);
  const int version = setup.ok() && setup->has_value() ? (*setup)->dataVersion : 29;
  return version >= 29 ? 120 : 60;
}

// Why `value` is not a value of option n; "" when it is one.
std::string ValueProblem(int n, const std::string& value, const std::string& dir) {
  switch (FormOf(n)) {
    case Form::kCheck: return value == "Y" || value == "N" ? "" : "takes Y or N";
    case Form::kRecordPointer:
      return value.empty() || (AllDigits(value) && value.size() <= 10)
                 ? ""
                 : "takes a document number (digits), or \"\" to start at the first document";
    case Form::kDays: {
      const int days = AllDigits(value) && value.size() <= 2 ? std::stoi(value) : 0;
      return days >= 1 && days <= 99 ? "" : "takes a whole number of days from 1 to 99";
    }
    case Form::kLineType:
      return value == "M" || value == "S1" || value == "S3" ? "" : "takes M, S1 or S3";
    case Form::kLayout: {
      static const std::string kKnown = "APQDSUWXL";
      for (size_t at = value.find('%'); at != std::string::npos && at + 1 < value.size();
           at = value.find('%', at + 1)) {
        const char code = value[at + 1];
        const bool letter = (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
        if (letter && kKnown.find(code) == std::string::npos) {
          return std::string("uses %") + code +
                 ", which is not a variable (the variables are %A, %P, %Q, %D, %S, %U, %W, %X "
                 "and %L)";
        }
      }
      const size_t length = DescriptionFieldLength(dir);
      if (CharacterCount(value) > length) {
        return "is longer than the " + std::to_string(length) +
               " characters a line's description holds in this company";
      }
      return "";
    }
    case Form::kText: return "";
  }
  return "";
}

Status OptionsCommand(const OptionsOptions& options, CliContext& context, bool setting) {
  if (Status company = CheckCompanyFolder(options.dir); !company.ok()) return company;
  if (setting) {
    if (const std::string problem = ValueProblem(options.entry, options.value, options.dir);
        !problem.empty()) {
      return Fail(context, kExitUsage,
                  "Option " + std::to_string(options.entry) + " \"" + SettingLabel(options.entry) +
                      "\" " + problem + ": \"" + options.value + "\" is not stored");
    }
  }
  // Showing the options stores nothing, not even the presets.
  Result<SettingsTable> loaded = LoadCompanyOptions(options.dir, context, /*store=*/setting);
  if (!loaded.ok()) return loaded.status();
  SettingsTable table = std::move(loaded).value();
  if (setting) {
    table.SetEntry(options.entry, options.value);
    if (Status saved = SaveOptions(options.dir, table); !saved.ok()) return saved;
    context.out << options.entry << "  " << SettingLabel(options.entry) << " = \""
                << table.Entry(options.entry) << "\"\n";
    return Status::Ok();
  }
  for (int n = 1; n <= kSettingCount; ++n) {
    context.out << PadRight(std::to_string(n), 3) << PadRight(SettingLabel(n), 42) << "\""
                << table.Entry(n) << "\"\n";
  }
  return Status::Ok();
}

constexpr const char* kOptionsHelp =
    R"(The options, by number (per-kind ones for invoices, sales orders, purchase orders):
  1-3    Explode Invoices / Sales Orders / Purchase Orders   Y or N: the kind is in a run
         without --kind
  4-6    Record Pointer                  document number where the next run over every
                                         recent document starts; each run stores it
  7-9    Show Sub Assembly               Y or N: each sub-assembly gets a line, its
                                         components indented below; N adds equal parts up
  10     Process Records up to (days)    1 to 99: the look-back; older documents are skipped
  11-13  Post Components                 Y or N: components become priced product lines
                                         (price, discount, tax for the customer or supplier)
                                         and the assembly line becomes the line type below;
                                         N adds them as text lines without prices
  14-16  BOM Line Layout                 layout of each component line
  17-19  Title Line One                  layout of the first title line; empty: none
  20-22  Title Line Two                  layout of the second title line; empty: none
  23     Indent Characters               put before component lines, once per level; they
                                         mark the program's lines; each ^ is a space
  24-26  Ignore Posted / Allocated / Ordered   Y or N: only unposted invoices, or orders
                                         with status 0, are exploded
  27-29  Assembly Line Type              M (message), S1 (special product) or S3 (service):
                                         what the assembly line becomes when posting components
  30-32  Assembly Line Layout            layout of that changed assembly line
  33     Use Product Nominal             Y or N: component lines take their own nominal code
  34-36  First Level Only                Y or N: sub-assemblies are not expanded further
  37     Allow Unexplode                 Y or N: explode --unexplode is allowed

Variables in layouts:
  %Q quantity  %P product code  %D product description  %S supplier part number
  %U unit of sale  %W web description  %X web long description
  %A "Assembly" or "Sub Assembly"  %L (title lines) precede with a blank line
A layout must fit a line's description: 60 characters, 120 from data version 29.

Examples:
  kitspan-cli options co                 show the 37 options (stores nothing)
  kitspan-cli options co 10 14           look back 14 days
  kitspan-cli options co 14 "%Q x %P - %D"
  kitspan-cli options co 23 "^^"         indent with two spaces)";

}  // namespace

std::vector<std::string> WithOptionsValueMarked(std::vector<std::string> arguments) {
  // arguments[0] is the program; "options DIR N VALUE" is the rest, whole.
  if (arguments.size() != 5 || arguments[1] != "options") return arguments;
  const std::string& value = arguments[4];
  const bool lookLikeOptions = StartsWith(arguments[2], "-") || StartsWith(arguments[3], "-");
  if (lookLikeOptions || !StartsWith(value, "-") || value == "-h" || value == "--help") {
    return arguments;
  }
  arguments.insert(arguments.begin() + 4, "--");
  return arguments;
}

void AddOptionsCommand(CLI::App& app, CliContext& context) {
  auto options = std::make_shared<OptionsOptions>();
  CLI::App* command = app.add_subcommand(
      "options", "Show the company's 37 options, or set one: options DIR N VALUE");
  command->footer(kOptionsHelp);
  command->add_option("DIR", options->dir, "The company's folder")->required();
  CLI::Option* entry = command->add_option("N", options->entry, "The number of the option to set")
                           ->check(CLI::Range(1, 37));
  CLI::Option* value = command->add_option("VALUE", options->value, "Its new text");
  entry->needs(value);
  value->needs(entry);
  command->callback([options, &context, entry] {
    const bool setting = entry->count() > 0;
    context.run = [options, &context, setting] {
      return OptionsCommand(*options, context, setting);
    };
  });
}

}  // namespace kitspan
