#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <exception>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/program_sdo_access.h"
#include "lib/file.h"
#include "lib/text.h"
#include "sage/company_library.h"
#include "sage/company_path.h"
#include "sage/local/company_folder.h"
#include "settings/registry_store.h"

#ifndef KITSPAN_VERSION
// Used when the build defines no version, so that the file still compiles; --version then prints
// "kitspan-cli 0".
#define KITSPAN_VERSION "0"
#endif

namespace kitspan {
namespace {

// One command per line: other commands are added beside these.
constexpr AddCommandFunction kCommands[] = {
    AddCompanyCommand, AddDemoCompanyCommand, AddShowCommand,
    AddOptionsCommand, AddExplodeCommand,     AddDemoCommand,
    AddToolbarCommand, AddJournalCommand,     AddCompaniesCommand,
    AddShortagesCommand,
};

constexpr const char* kHelpFooter = R"(Examples:
  kitspan-cli demo                                  make the demo company and explode it
  kitspan-cli demo-company co --size 200            a demo company in the folder co
  kitspan-cli company import co.json co             a stand-in company from JSON
  kitspan-cli company export co co.json             and back to JSON
  kitspan-cli show co inv 42                        invoice 42 with its lines
  kitspan-cli options co                            the company's 37 options
  kitspan-cli options co 37 Y                       allow Unexplode
  kitspan-cli explode co --kind inv --number 42     explode invoice 42
  kitspan-cli explode co --check                    what a run would change, storing nothing
  kitspan-cli explode co --yes                      every recent document of the enabled kinds
  kitspan-cli journal list co                       the runs that changed documents, to undo
  kitspan-cli shortages co                          what the open sales orders lack
  kitspan-cli help explode                          one command's arguments and examples

Words:
  stand-in company  a folder with setup.dta and company.db that stands in for a Sage
                    company on a machine without Sage (made by demo-company or import)
  record pointer    per kind, the number of the document where the next run over every
                    recent document starts; each run stores it (options 4 to 6)
  look-back         option 10: a run over every recent document takes those dated
                    on or after today minus this many days
  assembly          a stock item made of components; exploding a document adds a line
                    for each component after the assembly's line

Exit statuses:
  0    done
  1    failed: a document not read or saved, output not written, not a company
  2    the command line was wrong
  3    nothing found: the document named is not there, or no kind is enabled
  4    the login was refused, or the user is logged in elsewhere
  130  stopped by Ctrl-C after the document in hand (a second Ctrl-C ends at once)

Commands that log in read the password from KITSPAN_PASSWORD or standard input.
Run kitspan-cli COMMAND --help (or kitspan-cli help COMMAND) for the arguments, options
and examples of a command.)";

constexpr const char* kNotWritten = "the output could not be written (disk full or pipe closed)";

// The number of typing slips between two words: letters added, left out,
// changed, or two side by side swapped ("versoin" is one from "version").
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The long option of `app` nearest to a mistyped one ("--kindd" gives
// "--kind"), when one begins with it or is a slip or two away (one for
// every three letters); none otherwise.
std::string NearestOption(const std::string& word, const CLI::App& app) {
  if (!StartsWith(word, "--")) return "";
  const std::string typed = ToLowerAscii(word.substr(2, word.find('=') - 2));
  if (typed.size() < 2) return "";
  std::string nearest;
  size_t best = std::max<size_t>(1, typed.size() / 3) + 1;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      const size_t distance = StartsWith(name, typed) ? 0 : EditDistance(typed, name);
      if (distance < best) {
        best = distance;
        nearest = "--" + name;
      }
    }
  }
  return nearest;
}

// "unknown command "x"", with the nearest command when one is near enough.
std::string UnknownCommandMessage(const std::string& word, const CLI::App& app) {
  std::string message = "unknown command \"" + word + "\"";
  std::string nearest;
  // A command must be nearer than this to be suggested. For "exlpode", 7 / 2 + 2 gives 5, so a
  // distance of 4 still counts and 5 does not.
  size_t best = word.size() / 2 + 2;
  for (const CLI::App* command : app.get_subcommands({})) {
    const std::string& name = command->get_name();
    const size_t distance =
        StartsWith(name, word) ? 0 : EditDistance(ToLowerAscii(word), ToLowerAscii(name));
    // Strictly nearer, so on a tie the command added first to the parser is kept.
    if (distance < best) {
      best = distance;
      nearest = name;
    }
  }
  if (!nearest.empty()) message += ": did you mean \"" + nearest + "\"?";
  return message;
}

// The deepest command the parser chose ("import" of "company import"), or
// the program itself.
const CLI::App& DeepestChosen(const CLI::App& app) {
  const CLI::App* at = &app;
  for (std::vector<CLI::App*> chosen; !(chosen = at->get_subcommands()).empty();) {
    at = chosen.front();
  }
  return *at;
}

// The words of the deepest command the parser chose: "kitspan-cli company
// import".
std::string ChosenCommand(const CLI::App& app) {
  std::string words = app.get_name();
  for (const CLI::App* at = &app;;) {
    // Without a filter CLI11 returns the subcommands met on the command line; with the empty
    // filter used elsewhere here it returns the ones that exist.
    const std::vector<CLI::App*> chosen = at->get_subcommands();
    if (chosen.empty()) return words;
    at = chosen.front();
    words += " " + at->get_name();
  }
}

// The usage line of the chosen command (help() shows the deepest command
// the parser had chosen), and where its whole help is.
std::string UsageAndPointer(const CLI::App& app) {
  const std::string help = app.help();
  const size_t start = help.find("Usage: ");
  std::string usage;
  // Cut at the end of its line. If the help has no "Usage: ", the usage stays empty and the
  // pointer to --help is printed alone.
  if (start != std::string::npos) usage = help.substr(start, help.find('\n', start) - start) + "\n";
  const std::string command = ChosenCommand(app);
  return usage + "Run \"" + command + " --help\" for " +
         (command == app.get_name() ? "the commands, with examples.\n"
                                    : "its arguments and options, with examples.\n");
}

// What was wrong with the command line: words the parser did not take are
// named ("unknown option -V"), whatever else it found missing, each with the
// option or command it may have been meant for.
std::string UsageErrorMessage(const CLI::ParseError& error, const CLI::App& app) {
  std::vector<std::string> options, others;
  for (const std::string& word : app.remaining(true)) {
    if (word == "--") continue;
    (word.size() > 1 && word[0] == '-' ? options : others).push_back(word);
  }
  const auto listed = [](const std::vector<std::string>& words, bool quoted) {
    std::string text;
    for (const std::string& word : words) {
      text += (text.empty() ? "" : ", ") + (quoted ? "\"" + word + "\"" : word);
    }
    return text;
  };
  const CLI::App& command = DeepestChosen(app);
  if (options.size() == 1) {
    const std::string nearest = NearestOption(options.front(), command);
    return "unknown option " + options.front() +
           (nearest.empty() ? "" : ": did you mean " + nearest + "?");
  }
  if (!options.empty()) {
    std::string text = "unknown options ";
    for (size_t i = 0; i < options.size(); ++i) {
      const std::string nearest = NearestOption(options[i], command);
      text += (i ? ", " : "") + options[i] +
              (nearest.empty() ? "" : " (did you mean " + nearest + "?)");
    }
    return text;
  }
  // A command of commands given a word that is none of them ("journal lst").
  if (!others.empty() && command.get_subcommands().empty() &&
      !command.get_subcommands({}).empty() && &command != &app) {
    return UnknownCommandMessage(others.front(), command);
  }
  if (!others.empty() && dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    return (others.size() == 1 ? "unexpected argument " : "unexpected arguments ") +
           listed(others, true);
  }
  return error.what();
}

bool IsCommandName(const std::string& word, const CLI::App& app) {
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == word) return true;
  }
  return false;
}

}  // namespace

// Lets a command pick its exit status and return in one statement. RunCli reads failureExit only
// when the returned Status is an error.
Status Fail(CliContext& context, int exitStatus, std::string message) {
  context.failureExit = exitStatus;
  return Status::Error(std::move(message));
}

// Upper and lower case are the same here, so "INV" and "Po" are accepted. "all" gives no kind: a
// caller that allows it has to test for it, as CheckKindWord does.
std::optional<DocumentKind> DocumentKindOfArgument(const std::string& word) {
  const std::string lower = ToLowerAscii(word);
  if (lower == "inv") return kInvoiceKind;
  if (lower == "so") return kSalesOrderKind;
  if (lower == "po") return kPurchaseOrderKind;
  return std::nullopt;
}

CLI::Option* AddDocumentKindOption(CLI::App& command, std::string name,
                                   std::optional<DocumentKind>& kind, bool* all,
                                   std::string description) {
  // Read where CLI11 checks each word, as the document number is.
  return command.add_option(std::move(name), CLI::callback_t{}, std::move(description))
      ->type_name("TEXT")
      ->each([&kind, all](const std::string& word) {
        if (const std::optional<DocumentKind> named = DocumentKindOfArgument(word)) {
          kind = named;
          return;
        }
        if (all != nullptr && ToLowerAscii(word) == "all") {
          *all = true;
          return;
        }
        throw CLI::ValidationError(
            "\"" + word + "\" is not a kind of document: give inv (invoices and credit notes), " +
            "so (sales orders)" +
            (all != nullptr ? ", po (purchase orders) or all" : " or po (purchase orders)"));
      });
}

namespace {

// The digits are checked first because from_chars would take "-5" and would stop quietly inside
// "2abc". What can still fail is the range: "0" is below 1, and "2147483648" does not fit in
// int32_t.
Result<int32_t> DocumentNumberOfArgument(const std::string& word) {
  const bool digits = !word.empty() && std::all_of(word.begin(), word.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; });
  int32_t number = 0;
  if (digits) {
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    if (error == std::errc() && end == word.data() + word.size() && number >= 1) return number;
  }
  return Status::Error("\"" + word +
                       "\" is not a document number: give a whole number from 1 to 2147483647");
}

}  // namespace

CLI::Option* AddDocumentNumberOption(CLI::App& command, std::string name,
                                     std::optional<int32_t>& number, std::string description) {
  // Read where CLI11 checks each word, so a word that names no document is
  // refused as a check refuses it: before any other fault of the option
  // (given twice), with the option's name. TEXT names the word in the help
  // and in CLI11's own messages ("1 required TEXT missing"), as for any word.
  return command.add_option(std::move(name), CLI::callback_t{}, std::move(description))
      ->type_name("TEXT")
      ->each([&number](const std::string& word) {
        const Result<int32_t> parsed = DocumentNumberOfArgument(word);
        if (!parsed.ok()) throw CLI::ValidationError(parsed.message());
        number = *parsed;
      });
}

Status CheckCompanyFolder(const std::string& dir) {
  if (HasSetupFile(dir)) return Status::Ok();
  std::error_code error;
  const std::filesystem::path folder = PathFromUtf8(dir);
  const bool holdsAnything = std::filesystem::is_directory(folder, error) &&
                             !std::filesystem::is_empty(folder, error) && !error;
  if (holdsAnything) {
    // Perhaps a Sage folder: no stand-in belongs beside what is there.
    return Status::Error("\"" + dir +
                         "\" is not a company folder (it holds no setup.dta, and no ACCDATA "
                         "folder inside it does): give the data folder of a Sage company, as "
                         "Sage's About window shows it (\"kitspan-cli companies\" lists Sage's "
                         "companies), or its ACCDATA folder");
  }
  return Status::Error("\"" + dir +
                       "\" is not a company folder (it holds no setup.dta): make one with "
                       "\"kitspan-cli demo-company " +
                       dir + "\" or \"kitspan-cli company import FILE.json " + dir + "\"");
}

std::string CompanyDirOfArgument(std::string dir) { return CompanyDataPathOf(dir); }

Status CheckCompanyWritable(const std::string& dir) {
  // Only a stand-in company can be read-only to this process; its library says which it is.
  const std::unique_ptr<RegistryStore> registry = OpenRegistryStore();
  const std::optional<CompanyLibrary> library =
      FindLibraryOfCompany(ProgramSdoAccess(), *registry, dir);
  if (!library || !library->versionFacts.standIn || !IsReadOnlyCompany(dir)) return Status::Ok();
  return Status::Error("The company folder \"" + dir +
                       "\" is read-only: nothing was changed. A read-only company can be "
                       "shown, checked (explode --check), previewed (explode --preview) and "
                       "exported");
}

int RunCli(const std::vector<std::string>& given, CliContext& context) {
  std::vector<std::string> arguments = WithOptionsValueMarked(given);
  // "help [COMMAND...]" is "[COMMAND...] --help".
  if (arguments.size() > 1 && arguments[1] == "help") {
    // "kitspan-cli help explode" becomes "kitspan-cli explode --help", and a bare "help" becomes
    // "--help". Only the first word is looked at, so a later argument may be called help.
    arguments.erase(arguments.begin() + 1);
    arguments.push_back("--help");
  }
  CLI::App app("Kitspan from the command line: stand-in Sage companies and their documents.",
               "kitspan-cli");
  app.footer(kHelpFooter);
  // Exactly one command is required, and with fallthrough off a word that a command does not know
  // is not handed up to the program.
  app.require_subcommand(1);
  app.fallthrough(false);
  // A Unix-style path under Wine begins with "/": it is a path, never an option.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string("kitspan-cli ") + KITSPAN_VERSION,
                       "Show the program's version and exit");
  for (AddCommandFunction add : kCommands) add(app, context);

  // Tested before the parse so that a mistyped command gets a suggestion. "help frobnicate" is
  // caught too, since it has become "frobnicate --help" by now.
  if (arguments.size() > 1 && !StartsWith(arguments[1], "-") && !IsCommandName(arguments[1], app)) {
    context.err << "kitspan-cli: " << UnknownCommandMessage(arguments[1], app) << "\n"
                << UsageAndPointer(app);
    return kExitUsage;
  }

  // Help and the version are output too: one that did not reach its file fails.
  const auto written = [&context] {
    if (context.out.flush()) return kExitSuccess;
    context.err << "kitspan-cli: " << kNotWritten << "\n";
    return kExitFailure;
  };
  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  // The pointers refer into arguments, which must not change until the parse is done.
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  // Help and the version also arrive as exceptions derived from ParseError, so their handlers must
  // stand before the general one or they would be reported as usage errors.
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    context.out << app.help();
    return written();
  } catch (const CLI::CallForAllHelp&) {
    context.out << app.help("", CLI::AppFormatMode::All);
    return written();
  } catch (const CLI::CallForVersion& version) {
    context.out << version.what() << "\n";
    return written();
  } catch (const CLI::ParseError& error) {
    context.err << "kitspan-cli: " << UsageErrorMessage(error, app) << "\n" << UsageAndPointer(app);
    return kExitUsage;
  }
  if (!context.run) {
    context.err << UsageAndPointer(app);
    return kExitUsage;
  }

  Status status;
  // Kept apart from the parse, so an exception from the command's work cannot be taken for a wrong
  // command line.
  try {
    status = context.run();
  } catch (const std::exception& error) {
    // Nothing the commands call should throw past them; if something does,
    // the user still gets a message and a failing exit status.
    status = Status::Error(error.what());
  }
  // Output that did not reach its file (a full disk, a closed pipe) is a
  // failure, whatever the command made of its work.
  if (!context.out.flush()) {
    // This comes before the command's own status: when the output was lost the exit status is
    // kExitFailure, even if the command had chosen another.
    context.err << "kitspan-cli: " << kNotWritten << "\n";
    return kExitFailure;
  }
  if (!status.ok()) {
    context.err << "kitspan-cli: " << status.message() << '\n';
    return context.failureExit;
  }
  return kExitSuccess;
}

}  // namespace kitspan
