// kitspan-cli explode DIR [--kind inv|so|po|all] [--number N] [--refresh]
//   [--unexplode [--without-journal]] [--yes] [--preview] [--check] [--json] [--user NAME]
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/command.h"
#include "cli/explode_run.h"
#include "sage/local/demo_company.h"

namespace kitspan {

// Declares the explode subcommand on the parser and ties its arguments to one ExplodeRunOptions.
// Nothing runs here: when the subcommand has been parsed, its callback stores a closure in
// context.run, and the run starts when that closure is called and hands the options to RunExplode.
// The parser's bindings point into the options and the closure reads them after this function has
// returned, so the options are held by a shared_ptr that the callback and the closure copy. The
// context is captured by reference and must outlive both.
void AddExplodeCommand(CLI::App& app, CliContext& context) {
  auto options = std::make_shared<ExplodeRunOptions>();
  // Set before --user is declared below, since capture_default_str copies the value held at that
  // moment into the help text.
  options->user = kDemoUserName;
  CLI::App* command = app.add_subcommand(
      "explode",
      "Explode the company's documents: one by number, or every recent one of the kinds");
  command->footer(R"(Without --number the run takes every document of the kinds dated within the
look-back period (option 10), starting at each kind's record pointer, and asks
first: [y/N], where only y or yes runs it; --yes answers for scripts.
--check and --preview store nothing and ask nothing.
With --number and more than one kind, the number names a document of EACH kind
(invoice 40, sales order 40 and purchase order 40): use --kind to name one.
Take a Sage backup before a run over many documents.

Examples:
  kitspan-cli explode co --kind inv --number 42        explode invoice 42
  kitspan-cli explode co --check --json                what a run would change, as JSON
  kitspan-cli explode co --preview --kind so           each changed sales order, before and after
  kitspan-cli explode co --yes                         every recent document of the enabled kinds
  kitspan-cli explode co --unexplode --number 42 --kind inv
                                                       remove invoice 42's explosion (option 37 on)

Exit statuses: 0 done, 1 failed, 2 wrong command line, 3 nothing found (no such
document, no kind enabled), 4 login refused or user in use, 130 stopped (Ctrl-C).)");
  command->add_option("DIR", options->dir, "The company's folder")
      ->required()
      ->transform(CompanyDirOfArgument);
  // The word "all" has its own flag because an optional kind can hold just one kind. With neither
  // set, KindsOfRun falls back to the kinds the company's options enable.
  AddDocumentKindOption(*command, "--kind", options->kind, &options->allKinds,
                        "inv, so, po or all; without it, the kinds enabled in the company's "
                        "options");
  AddDocumentNumberOption(*command, "--number", options->number,
                          "The document to explode, looked up in each kind of the run; without "
                          "it, every document of the look-back period");
  command->add_flag("--refresh", options->refresh,
                    "Start at the first document, whatever the record pointer says");
  CLI::Option* unexplode =
      command->add_flag("--unexplode", options->unexplode,
                        "Remove the explosions instead of adding them (option 37, Allow "
                        "Unexplode, must be on)");
  // The parser refuses this flag without --unexplode, so RunExplode need not check the pair.
  command
      ->add_flag("--without-journal", options->withoutJournal,
                 "With --unexplode and a damaged or incomplete journal: remove only Kitspan's "
                 "own lines from the documents the journal cannot account for, instead of "
                 "leaving them")
      ->needs(unexplode);
  command->add_flag("--yes", options->yes, "Run over every recent document without asking");
  CLI::Option* preview = command->add_flag(
      "--preview", options->preview,
      "Store nothing: show each document that would be rewritten, as stored and as it would be");
  // The parser refuses --check together with --preview. RunExplode relies on that: it picks its
  // mode by testing check first, while the preview connection is chosen by the preview flag alone.
  command
      ->add_flag(
          "--check", options->check,
          "Store nothing: say for each document whether it needs a rewrite, and why, with its "
          "component entries")
      ->excludes(preview);
  command->add_flag("--json", options->json,
                    "Write one JSON document to standard output instead of the text report");
  command
      ->add_option("--user", options->user,
                   "The Sage user to log in as; the password comes from KITSPAN_PASSWORD or "
                   "standard input")
      ->capture_default_str();
  command->callback([options, &context] {
    context.run = [options, &context] { return RunExplode(*options, context); };
  });
}

}  // namespace kitspan
