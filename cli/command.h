// The commands of kitspan-cli. The program is one table of commands
// (cli/cli.cpp); each entry is a function that adds its command, with the
// command's arguments, options and help, to the parser. When the parser has
// chosen a command and read its arguments, the command's callback sets
// `CliContext::run`, which RunCli calls after a successful parse: usage errors
// are found before any work starts.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "lib/status.h"
#include "sage/document_kind.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace kitspan {

// Exit statuses of kitspan-cli; --help and the README list them.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;    // the command could not do its work
inline constexpr int kExitUsage = 2;      // the command line was wrong
inline constexpr int kExitNotFound = 3;   // the document named is not there; no kind to run
inline constexpr int kExitLogin = 4;      // the login was refused, or the user is in use
inline constexpr int kExitStopped = 130;  // stopped by Ctrl-C after the document in hand

struct CliContext {
  std::istream& in;
  std::ostream& out;  // results: tables, exports, JSON
  std::ostream& err;  // errors, prompts, progress
  bool inputIsTerminal = false;
  bool errorIsTerminal = false;
  // The progress bar is drawn on `err`: a terminal that is not TERM=dumb.
  bool progressBar = false;
  // The chosen command's work; its failure message goes to `err` and makes
  // the exit status `failureExit`.
  std::function<Status()> run;
  // The exit status of a failed `run`; a command that fails for a reason
  // with a status of its own (Fail) sets it.
  int failureExit = kExitFailure;
};

// A failure of the command with its own exit status.
Status Fail(CliContext& context, int exitStatus, std::string message);

// The kind a command-line word names: "inv", "so", "po" in any case; none
// for any other word.
std::optional<DocumentKind> DocumentKindOfArgument(const std::string& word);

// Adds the option (or, for a NAME without dashes, the argument) of a kind
// of document to the command: its word is read once, as the command line is
// parsed, into `kind`; nothing after reads the word again. The word is
// "inv", "so" or "po" in any case, or, where `all` is given, "all", which
// sets *all instead; any other is a usage error whose message names the
// word and what is wanted. `kind` stays empty when the option is not given.
CLI::Option* AddDocumentKindOption(CLI::App& command, std::string name,
                                   std::optional<DocumentKind>& kind, bool* all,
                                   std::string description);

// Adds the option (or, for a NAME without dashes, the argument) of a
// document number to the command: its word is read once, as the command
// line is parsed, into `number`; nothing after reads the word again. The
// word is decimal digits only, 1 or more and within a document number's
// range ("1.5", "2abc", "1e2" are not); any other is a usage error whose
// message names the word and what is wanted. `number` stays empty when the
// option is not given.
CLI::Option* AddDocumentNumberOption(CLI::App& command, std::string name,
                                     std::optional<int32_t>& number, std::string description);

// Fails, with the one message for it, when DIR holds no company: it names the
// folder and says what to give instead (a Sage company's data folder, for a
// folder that holds anything) or how to make a stand-in company there (for
// a missing or empty folder).
Status CheckCompanyFolder(const std::string& dir);

// The company folder a DIR argument names: a Sage company's data directory
// (the folder above ACCDATA, as Sage's About window shows it) stands for its
// ACCDATA folder (CompanyDataPathOf). For the DIR of a command that opens a
// company: `->transform(CompanyDirOfArgument)`.
std::string CompanyDirOfArgument(std::string dir);

// Fails, with the one message for it, when this process cannot change the
// company in DIR (IsReadOnlyCompany): a command that would store anything
// asks first, before it reads a document.
Status CheckCompanyWritable(const std::string& dir);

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
void AddJournalCommand(CLI::App& app, CliContext& context);  // journal list|show|restore

// companies: the Sage installation found on this machine.
void AddCompaniesCommand(CLI::App& app, CliContext& context);

// shortages: what the open sales orders lack.
void AddShortagesCommand(CLI::App& app, CliContext& context);

}  // namespace kitspan
