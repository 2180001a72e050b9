// kitspan-cli explode DIR [--kind inv|so|po|all] [--number N] [--refresh]
//   [--unexplode] [--yes] [--preview] [--check] [--json] [--user NAME]
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/command.h"
#include "cli/explode_run.h"
#include "cli/login.h"
#include "sage/local/demo_company.h"

namespace kitspan {

void AddExplodeCommand(CLI::App& app, CliContext& context) {
  auto options = std::make_shared<ExplodeRunOptions>();
  options->user = kDemoUserName;
  CLI::App* command = app.add_subcommand(
      "explode",
      "Explode the company's documents: one by number, or every recent one of the kinds");
  command->add_option("DIR", options->dir, "The company's folder")->required();
  command
      ->add_option("--kind", options->kind,
                   "inv, so, po or all; without it, the kinds enabled in the company's options")
      ->check(CLI::IsMember({"inv", "so", "po", "all"}));
  command->add_option(
      "--number", options->number,
      "The document to explode; without it, every document of the look-back period");
  command->add_flag("--refresh", options->refresh,
                    "Start at the first document, whatever the record pointer says");
  command->add_flag("--unexplode", options->unexplode,
                    "Remove the explosions instead of adding them");
  command->add_flag("--yes", options->yes, "Run over every recent document without asking");
  CLI::Option* preview = command->add_flag(
      "--preview", options->preview,
      "Store nothing: show each document that would be rewritten, as stored and as it would be");
  command
      ->add_flag(
          "--check", options->check,
          "Store nothing: say for each document whether it needs a rewrite, and why, with its "
          "component entries")
      ->excludes(preview);
  command->add_flag("--json", options->json, "Write the result rows and the summary as JSON");
  command
      ->add_option("--user", options->user,
                   "The Sage user to log in as; the password comes from KITSPAN_PASSWORD or "
                   "standard input")
      ->capture_default_str();
  command->callback([options, &context] {
    context.run = [options, &context] {
      Result<std::string> password = ReadLoginPassword(context, options->user);
      if (!password.ok()) return password.status();
      ExplodeRunOptions run = *options;
      run.password = std::move(password).value();
      return RunExplode(run, context);
    };
  });
}

}  // namespace kitspan
