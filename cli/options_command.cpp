// kitspan-cli options DIR [N VALUE]
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "cli/command.h"
#include "cli/company_options.h"
#include "lib/text.h"
#include "settings/setting_labels.h"

namespace kitspan {
namespace {

struct OptionsOptions {
  std::string dir;
  int entry = 0;
  std::string value;
};

Status OptionsCommand(const OptionsOptions& options, CliContext& context, bool setting) {
  Result<SettingsTable> loaded = LoadCompanyOptions(options.dir, context, /*store=*/true);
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

}  // namespace

void AddOptionsCommand(CLI::App& app, CliContext& context) {
  auto options = std::make_shared<OptionsOptions>();
  CLI::App* command = app.add_subcommand(
      "options", "Show the company's 37 options, or set one: options DIR N VALUE");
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
