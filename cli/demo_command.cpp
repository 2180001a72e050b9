// kitspan-cli demo [DIR]
#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <ostream>

#include "cli/command.h"
#include "cli/explode_run.h"
#include "lib/date.h"
#include "lib/file.h"
#include "sage/local/company_folder.h"
#include "sage/local/demo_company.h"

namespace kitspan {
namespace {

// The demo makes its company only where nothing else would be mixed with
// it: a folder that is not there yet, or an empty one.
Status CheckDemoFolder(const std::string& dir) {
  std::error_code error;
  const std::filesystem::path path = PathFromUtf8(dir);
  if (!std::filesystem::exists(path, error) && !error) return Status::Ok();
  if (std::filesystem::is_directory(path, error) &&
      std::filesystem::is_empty(path, error) && !error) {
    return Status::Ok();
  }
  return Status::Error("\"" + dir +
                       "\" holds other files and no company: the demo makes its company only "
                       "in a new or empty folder; name another one, \"kitspan-cli demo DIR\"");
}

Status DemoCommand(const std::string& dir, CliContext& context) {
  if (!HasSetupFile(dir)) {
    if (Status usable = CheckDemoFolder(dir); !usable.ok()) return usable;
    Result<DemoCompanySummary> made =
        CreateDemoCompany(dir, kDemoDefaultInvoices, TodayDayNumber());
    if (!made.ok()) return made.status();
    context.out << "Made the demo company \"" << kDemoCompanyName << "\" in \"" << dir
                << "\": " << made->invoices << " invoices, " << made->salesOrders
                << " sales orders, " << made->purchaseOrders << " purchase orders.\n";
  } else {
    // The demo logs in with the demo company's password and explodes every
    // recent document: never those of another company.
    Result<std::optional<CompanySetup>> setup = ReadStandInSetup(dir);
    if (!setup.ok()) return setup.status();
    if (!setup->has_value() || (*setup)->name != kDemoCompanyName) {
      const std::string held = setup->has_value() ? "the company \"" + (*setup)->name + "\""
                                                  : std::string("a Sage company");
      return Status::Error("\"" + dir + "\" holds " + held +
                           ", not the demo company: the demo uses only a folder with no company "
                           "or with the demo company; to explode this company, run "
                           "\"kitspan-cli explode " +
                           dir + "\"");
    }
    if (Status writable = CheckCompanyWritable(dir); !writable.ok()) return writable;
    context.out << "Using the demo company in \"" << dir << "\".\n";
  }
  context.out << "Logging in as " << kDemoUserName << " and exploding every recent document of the "
              << "enabled kinds.\n\n";
  ExplodeRunOptions options;
  options.dir = dir;
  options.yes = true;
  options.user = kDemoUserName;
  options.password = kDemoPassword;
  return RunExplode(options, context);
}

}  // namespace

void AddDemoCommand(CLI::App& app, CliContext& context) {
  auto dir = std::make_shared<std::string>("kitspan-demo");
  CLI::App* command = app.add_subcommand(
      "demo", "Make the demo company (or use it again), log in and explode all enabled kinds");
  command->add_option("DIR", *dir, "The demo company's folder")->capture_default_str();
  command->footer(
      "A folder that holds another company, or files and no company, is refused: the\n"
      "demo logs in with the demo company's password and explodes every recent\n"
      "document.\n\n"
      "Examples:\n"
      "  kitspan-cli demo                 the demo company in kitspan-demo, exploded\n"
      "  kitspan-cli demo co              the same in the folder co");
  command->callback(
      [dir, &context] { context.run = [dir, &context] { return DemoCommand(*dir, context); }; });
}

}  // namespace kitspan
