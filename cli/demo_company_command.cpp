// kitspan-cli demo-company DIR [--size N]
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "cli/command.h"
#include "lib/date.h"
#include "sage/local/demo_company.h"

namespace kitspan {
namespace {

// The values the parser fills in for one demo-company command; the initial invoice count stands
// when --size is not given.
struct DemoCompanyOptions {
  std::string dir;
  int invoices = kDemoDefaultInvoices;
};

// Makes the company, then prints its counts from the summary that CreateDemoCompany returns. The
// folder is not checked here, so a refusal to use it arrives as that call's status and is passed
// on before anything is printed.
Status DemoCompanyCommand(const DemoCompanyOptions& options, CliContext& context) {
  Result<DemoCompanySummary> made =
      CreateDemoCompany(options.dir, options.invoices, TodayDayNumber());
  if (!made.ok()) return made.status();
  // Reading through the Result is allowed only after the ok() test above; the reference stays
  // valid because made lives to the end of the function.
  const DemoCompanySummary& summary = *made;
  context.out << "Made the demo company \"" << kDemoCompanyName << "\" in \"" << options.dir
              << "\":\n"
              << "  " << summary.stockItems << " stock items, " << summary.assemblies
              << " of them assemblies\n"
              << "  " << summary.customers << " customers, " << summary.suppliers << " suppliers\n"
              << "  " << summary.invoices << " invoices (" << summary.creditNotes
              << " of them credit notes), " << summary.salesOrders << " sales orders, "
              << summary.purchaseOrders << " purchase orders, dated over the last " << kDemoDays
              << " days, with " << summary.lines << " lines\n"
              << "Log in as " << kDemoUserName << " with the password \"" << kDemoPassword
              << "\" (demonstration data).\n";
  return Status::Ok();
}

}  // namespace

void AddDemoCompanyCommand(CLI::App& app, CliContext& context) {
  // Shared because the options below bind to its fields, which the parser writes after this
  // function has returned.
  auto options = std::make_shared<DemoCompanyOptions>();
  CLI::App* demo = app.add_subcommand(
      "demo-company",
      "Make the demonstration company in DIR: the same data every time, dated over the last " +
          std::to_string(kDemoDays) + " days");
  demo->add_option("DIR", options->dir, "The folder to make the company in (must hold none)")
      ->required();
  // The range check runs during parsing, so 0 or 10,000,001 is a command line error and no company
  // is begun. The default shown in the help is the value the field holds at this point.
  demo->add_option("--size", options->invoices,
                   "Invoices and credit notes to make, with half as many sales orders and a "
                   "quarter as many purchase orders")
      ->capture_default_str()
      ->check(CLI::Range(1, 10'000'000));
  demo->footer(
      "Examples:\n"
      "  kitspan-cli demo-company co              the demo company in the folder co\n"
      "  kitspan-cli demo-company big --size 100000\n"
      "                                           one with 100,000 invoices, for a long run");
  // Both lambdas copy the shared pointer: the outer keeps the options alive until parsing ends,
  // the inner until the stored command has run.
  demo->callback([options, &context] {
    context.run = [options, &context] { return DemoCompanyCommand(*options, context); };
  });
}

}  // namespace kitspan
