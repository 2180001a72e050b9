// kitspan-cli options DIR [N [VALUE]] [--reset]
#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <ostream>

#include "cli/command.h"
#include "cli/company_options.h"
#include "lib/text.h"
#include "settings/option_rules.h"
#include "settings/options_file.h"
#include "settings/presets.h"
#include "settings/setting_labels.h"

namespace kitspan {
namespace {

// What the command line gave, written by the parser through the bindings in AddOptionsCommand. An
// entry of 0 means that no N was given, since the range check lets only 1 to 37 through.
struct OptionsOptions {
  std::string dir;
  int entry = 0;
  std::string value;
  bool reset = false;
};

enum class Action { kShowAll, kShowOne, kSet, kReset };

// One option as the listing shows it; bytes that are not UTF-8 and control
// characters, which only a damaged file holds, are shown as \xHH.
void ShowOption(std::ostream& out, const SettingsTable& table, int n) {
  out << PadRight(std::to_string(n), 3) << PadRight(SettingLabel(n), 42) << "\""
      << ShownOptionText(table.Entry(n)) << "\"\n";
}

// Lists in number order; `only` is the number of one option, or 0 for all of them.
void ShowOptions(std::ostream& out, const SettingsTable& table, int only) {
  for (int n = 1; n <= kSettingCount; ++n) {
    if (only == 0 || n == only) ShowOption(out, table, n);
  }
}

// Sets one option in a whole file that holds a wrong value: stored when the
// table keeps every rule afterwards, so that one mistake is mended without
// starting again from the presets.
Status MendOption(const OptionsOptions& options, CliContext& context, SettingsTable table,
                  int dataVersion) {
  // The table is this call's own copy, so a refusal below leaves the stored file as it was.
  table.SetEntry(options.entry, options.value);
  // Checks the whole table and not just the new entry: with options 10 and 27 both wrong, setting
  // 10 stores nothing and the message names 27.
  if (const std::optional<OptionProblem> left = FirstOptionProblem(table, dataVersion)) {
    const int n = left->entry;
    return Status::Error(WithOptionsRemedy(
        options.dir,
        "Nothing was stored: the options file of this company holds a wrong value: option " +
            std::to_string(n) + " \"" + SettingLabel(n) + "\" is " +
            QuotedOptionValue(table.Entry(n)) + ": it " + left->reason + ".",
        n));
  }
  if (Status saved = SaveOptions(options.dir, table); !saved.ok()) return saved;
  context.err << "The options file of this company is whole again.\n";
  context.out << options.entry << "  " << SettingLabel(options.entry) << " = \""
              << table.Entry(options.entry) << "\"\n";
  return Status::Ok();
}

// Runs one action after parsing. The folder is checked first, then write access, but only for the
// two actions that store something, so a company that cannot be written can still be shown.
Status OptionsCommand(const OptionsOptions& options, CliContext& context, Action action) {
  if (Status company = CheckCompanyFolder(options.dir); !company.ok()) return company;
  if (action == Action::kSet || action == Action::kReset) {
    if (Status writable = CheckCompanyWritable(options.dir); !writable.ok()) return writable;
  }
  const int dataVersion = CompanyDataVersion(options.dir);
  if (action == Action::kSet) {
    // Tested before the file is read, so a value the option does not take is a usage error
    // whatever state the file is in. The data version is passed because limits depend on it, such
    // as the length of a layout.
    if (const std::string problem = OptionValueProblem(options.entry, options.value, dataVersion);
        !problem.empty()) {
      return Fail(context, kExitUsage,
                  "Option " + std::to_string(options.entry) + " \"" + SettingLabel(options.entry) +
                      "\" " + problem + ": " + QuotedOptionValue(options.value) + " is not stored");
    }
  }
  // Comes before the options are loaded: loading fails on a damaged file, which is just what a
  // reset has to be able to replace.
  if (action == Action::kReset) {
    const SettingsTable presets = PresetSettings();
    if (Status saved = SaveOptions(options.dir, presets); !saved.ok()) return saved;
    context.err << "The options of this company are the presets now.\n";
    ShowOptions(context.out, presets, 0);
    return Status::Ok();
  }
  // Showing the options stores nothing, not even the presets.
  Result<SettingsTable> loaded =
      LoadCompanyOptions(options.dir, context, /*store=*/action == Action::kSet);
  if (!loaded.ok()) {
    // A whole file with a wrong value: shown as it is, or mended by setting it.
    const Result<std::optional<SettingsTable>> whole = ReadOptionsFile(options.dir);
    // Only a file that reads as a whole table can be shown or mended. Otherwise the first error is
    // returned, as it says why loading failed.
    if (!whole.ok() || !whole->has_value()) return loaded.status();
    if (action == Action::kSet) {
      return MendOption(options, context, **whole, dataVersion);
    }
    ShowOptions(context.out, **whole, action == Action::kShowOne ? options.entry : 0);
    // The table has been listed, but the error is still returned, so that a script does not take a
    // file with a wrong value for a good one.
    return loaded.status();
  }
  SettingsTable table = std::move(loaded).value();
  if (action == Action::kSet) {
    table.SetEntry(options.entry, options.value);
    if (Status saved = SaveOptions(options.dir, table); !saved.ok()) return saved;
    // Prints the entry as the table holds it after the save, not the text as typed.
    context.out << options.entry << "  " << SettingLabel(options.entry) << " = \""
                << table.Entry(options.entry) << "\"\n";
    return Status::Ok();
  }
  ShowOptions(context.out, table, action == Action::kShowOne ? options.entry : 0);
  return Status::Ok();
}

// Printed below the generated help. Its numbers and the count of 37 are written by hand, so a new
// option also means changing this text, the range check on N and the subcommand's description.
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
A layout holds at most a line description's length of text besides its variables
(60 characters, 120 from data version 29), and twice that in all. The indent holds
2 characters or more, up to a line description's length.

The options file is read by the same rules: a file that is damaged or holds a value
its option does not take is left as it is, and no run goes ahead until it is mended
(set the wrong option) or replaced by the presets (--reset).

Examples:
  kitspan-cli options co                 show the 37 options (stores nothing)
  kitspan-cli options co 10              show option 10
  kitspan-cli options co 10 14           look back 14 days
  kitspan-cli options co --reset         start again from the presets
  kitspan-cli options co 14 "%Q x %P - %D"
  kitspan-cli options co 23 "^^"         indent with two spaces)";

}  // namespace

// Works on the raw arguments before they are parsed. A layout may begin with a dash, which the
// parser would take for an option; a "--" in front makes it a plain value. So options co 14 "- %D"
// becomes options co 14 -- "- %D". Any other number of arguments is returned unchanged.
std::vector<std::string> WithOptionsValueMarked(std::vector<std::string> arguments) {
  // arguments[0] is the program; "options DIR N VALUE" is the rest, whole.
  if (arguments.size() != 5 || arguments[1] != "options") return arguments;
  const std::string& value = arguments[4];
  const bool lookLikeOptions = StartsWith(arguments[2], "-") || StartsWith(arguments[3], "-");
  // A dash in the place of DIR or N means that options are mixed in, so the last argument need not
  // be a value. A request for help in the last place keeps its meaning too.
  if (lookLikeOptions || !StartsWith(value, "-") || value == "-h" || value == "--help") {
    return arguments;
  }
  arguments.insert(arguments.begin() + 4, "--");
  return arguments;
}

void AddOptionsCommand(CLI::App& app, CliContext& context) {
  auto options = std::make_shared<OptionsOptions>();
  CLI::App* command = app.add_subcommand(
      "options",
      "Show the company's 37 options or option N, set one (options DIR N VALUE), or start again "
      "from the presets (--reset)");
  command->footer(kOptionsHelp);
  command->add_option("DIR", options->dir, "The company's folder")
      ->required()
      ->transform(CompanyDirOfArgument);
  CLI::Option* entry =
      command->add_option("N", options->entry, "The number of the option to show or set")
          ->check(CLI::Range(1, 37));
  CLI::Option* value = command->add_option("VALUE", options->value, "Its new text");
  value->needs(entry);
  CLI::Option* reset = command->add_flag(
      "--reset", options->reset,
      "Store the presets as the company's options, in place of what is stored (also of a "
      "damaged options file)");
  reset->excludes(entry);
  command->callback([options, &context, entry, value] {
    const Action action = options->reset       ? Action::kReset
                          : value->count() > 0 ? Action::kSet
                          : entry->count() > 0 ? Action::kShowOne
                                               : Action::kShowAll;
    context.run = [options, &context, action] { return OptionsCommand(*options, context, action); };
  });
}

}  // namespace kitspan
