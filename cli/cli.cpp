#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <ostream>

namespace kitspan {
namespace {

constexpr AddCommandFunction kCommands[] = {
    AddCompanyCommand, AddDemoCompanyCommand, AddShowCommand,    AddOptionsCommand,
    AddExplodeCommand, AddDemoCommand,        AddToolbarCommand,
};

}  // namespace

std::optional<DocumentKind> DocumentKindOfArgument(const std::string& word) {
  if (word == "inv") return kInvoiceKind;
  if (word == "so") return kSalesOrderKind;
  if (word == "po") return kPurchaseOrderKind;
  return std::nullopt;
}

int RunCli(const std::vector<std::string>& given, CliContext& context) {
  const std::vector<std::string> arguments = WithOptionsValueMarked(given);
  CLI::App app("Kitspan from the command line: stand-in Sage companies and their documents.",
               "kitspan-cli");
  app.footer("Run kitspan-cli COMMAND --help for the arguments and options of a command.");
  app.require_subcommand(1);
  app.fallthrough(false);
  for (AddCommandFunction add : kCommands) add(app, context);

  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    context.out << app.help();
    return kExitSuccess;
  } catch (const CLI::CallForAllHelp&) {
    context.out << app.help("", CLI::AppFormatMode::All);
    return kExitSuccess;
  } catch (const CLI::ParseError& error) {
    // help() shows the usage of the deepest command the parser had chosen.
    context.err << "kitspan-cli: " << error.what() << "\n\n" << app.help();
    return kExitUsage;
  }
  if (!context.run) {
    context.err << app.help();
    return kExitUsage;
  }

  Status status;
  try {
    status = context.run();
  } catch (const std::exception& error) {
    // Nothing the commands call should throw past them; if something does,
    // the user still gets a message and a failing exit status.
    status = Status::Error(error.what());
  }
  context.out.flush();
  if (!status.ok()) {
    context.err << "kitspan-cli: " << status.message() << '\n';
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace kitspan
