// The commands of kitspan-cli. The program is one table of commands
// (cli/cli.cpp); each entry is a function that adds its command, with the
// command's arguments, options and help, to the parser. When the parser has
// chosen a command and read its arguments, the command's callback sets
// `CliContext::run`, which RunCli calls after a successful parse: usage errors
// are found before any work starts.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "lib/status.h"
#include "sage/document_kind.h"

namespace CLI {
class App;
}  // namespace CLI

namespace kitspan {

struct CliContext {
  std::istream& in;
  std::ostream& out;  // results: tables, exports
  std::ostream& err;  // errors, prompts, progress
  bool inputIsTerminal = false;
  bool errorIsTerminal = false;
  // The chosen command's work; its failure message goes to `err` and makes
  // the exit status non-zero.
  std::function<Status()> run;
};

// The kind a command-line word names: "inv", "so", "po"; none for any other.
std::optional<DocumentKind> DocumentKindOfArgument(const std::string& word);

// Adds one command to the application's parser.
using AddCommandFunction = void (*)(CLI::App& app, CliContext& context);

// The commands, in the order --help lists them (one file each).
void AddCompanyCommand(CLI::App& app, CliContext& context);      // company import|export
void AddDemoCompanyCommand(CLI::App& app, CliContext& context);  // demo-company
void AddShowCommand(CLI::App& app, CliContext& context);         // show
void AddOptionsCommand(CLI::App& app, CliContext& context);      // options
// The command line with the VALUE of "options DIR N VALUE" marked as a value
// ("--" put before it) when it begins with "-": an indent of "--" or "-" is
// a value, not the end of the options or an option name.
std::vector<std::string> WithOptionsValueMarked(std::vector<std::string> arguments);
void AddExplodeCommand(CLI::App& app, CliContext& context);  // explode
void AddDemoCommand(CLI::App& app, CliContext& context);     // demo
void AddToolbarCommand(CLI::App& app, CliContext& context);  // toolbar update|remove

}  // namespace kitspan
