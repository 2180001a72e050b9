// kitspan-cli shortages DIR [--all] [--json] [--csv FILE] [--raise-orders [--yes]] [--user NAME]
#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/command.h"
#include "cli/confirm.h"
#include "cli/console.h"
#include "cli/console_run_host.h"
#include "cli/login.h"
#include "engine/purchase_orders.h"
#include "engine/shortages.h"
#include "frontend/engine_connection.h"
#include "frontend/program_sdo_access.h"
#include "frontend/shortages_table.h"
#include "lib/date.h"
#include "lib/file.h"
#include "lib/number.h"
#include "lib/text.h"
#include "sage/connection.h"
#include "sage/local/demo_company.h"
#include "settings/registry_store.h"
#include "ui/console_ui_services.h"

namespace kitspan {
namespace {

using nlohmann::ordered_json;

// Filled by the command-line parser set up in AddShortagesCommand and read by ShortagesCommand
// once parsing is done. `yes` matters only together with `raiseOrders`, and an empty `csv` means
// that no file is written.
struct ShortagesOptions {
  std::string dir;
  bool all = false;
  bool json = false;
  std::string csv;
  bool raiseOrders = false;
  bool yes = false;
  std::string user = kDemoUserName;
};

// The read's progress on the console's bar, stopped by Ctrl-C.
class ConsoleShortageProgress : public ShortageProgress {
 public:
  explicit ConsoleShortageProgress(ConsoleRunHost& host) : host_(host) {}
  // Sets the bar's maximum only when the total changes. A total of 0 gives a bar of 1, so the
  // maximum does not become zero, and a `done` beyond the total is cut to it: 7 of 5 shows 5.
  void OrdersRead(int32_t done, int32_t total) override {
    if (total != maximum_) {
      maximum_ = total;
      host_.SetProgressMaximum(std::max(total, 1));
    }
    host_.SetProgressValue(std::min(done, std::max(total, 1)));
  }
  bool StopRequested() override { return host_.StopRequested(); }

 private:
  ConsoleRunHost& host_;
  // Starts at a value that no count of orders has, so the first call sets up the bar even for a
  // total of 0.
  int32_t maximum_ = -1;
};

// Columns as wide as their widest cell; numbers to the right.
void WriteTable(std::ostream& out, const std::vector<std::string>& headings,
                const std::vector<bool>& right, const std::vector<std::vector<std::string>>& rows) {
  // Widths and padding both use CharacterCount; mixing in size() would misalign text whose
  // characters take several bytes. `right` needs an entry for each heading, and a row may not have
  // more cells than there are headings, because the indexing is unchecked.
  std::vector<size_t> widths(headings.size(), 0);
  for (size_t c = 0; c < headings.size(); ++c) widths[c] = CharacterCount(headings[c]);
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], CharacterCount(row[c]));
  }
  const auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (size_t c = 0; c < cells.size(); ++c) {
      // Cannot go below zero, as the width is the largest count in its column, heading included.
      // In a right-aligned column of width 5 the cell "12" gets three spaces before it; a
      // left-aligned last cell gets no padding.
      const std::string padding(widths[c] - CharacterCount(cells[c]), ' ');
      if (c > 0) text += "  ";
      text += right[c] ? padding + cells[c] : cells[c] + (c + 1 == cells.size() ? "" : padding);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << "\n";
  };
  line(headings);
  for (const auto& row : rows) line(row);
}

void WriteText(const ShortageReport& report, bool all, std::ostream& out) {
  std::vector<std::string> headings;
  std::vector<bool> right;
  for (const ItemColumn& column : ItemColumns()) {
    headings.push_back(column.heading);
    right.push_back(column.number);
  }
  // The state says again what the columns show; the window needs it for
  // sorting, the console reader does not.
  headings.pop_back();
  // The alignments, and further down each row's cells, lose their last entry as well, since
  // WriteTable matches headings, alignments and cells by position.
  right.pop_back();
  std::vector<std::vector<std::string>> items;
  for (const ShortageItem* item : ItemsShortFirst(report)) {
    // Only this table depends on `all`; the JSON and the CSV are made from the report without it.
    if (!all && !item->Short()) continue;
    std::vector<std::string> cells = ItemCells(*item);
    cells.pop_back();
    items.push_back(std::move(cells));
  }
  const int held = report.OrdersHeldUp();
  if (!report.AnythingShort()) {
    out << (report.orders.empty()
                ? std::string("No sales order has anything left to send.\n")
                : "Nothing is short: every open sales order (" +
                      std::to_string(report.orders.size()) + ") can be met from stock.\n");
  }
  if (!items.empty()) {
    out << (all ? "Items needed" : "Items short") << " (" << items.size() << "):\n";
    WriteTable(out, headings, right, items);
  }
  // The count in the heading comes from OrdersHeldUp, while the rows are picked by `canBeMet`; the
  // two have to agree for the heading to fit its table.
  if (held > 0) {
    std::vector<std::vector<std::string>> orders;
    for (const OrderVerdict& order : report.orders) {
      if (!order.canBeMet) {
        orders.push_back(
            {std::to_string(order.number), FormatIsoDate(order.date), MissingText(order.missing)});
      }
    }
    out << "\nSales orders held up (" << held << " of " << report.orders.size() << "):\n";
    WriteTable(out, {"Order", "Date", "Missing"}, {true, false, false}, orders);
  }
  if (!report.buildable.empty()) {
    std::vector<std::vector<std::string>> kits;
    for (const BuildableKit& kit : report.buildable) {
      kits.push_back({kit.stockCode, LeftCharacters(kit.description, 60), FormatNumber(kit.now),
                      kit.limitedBy});
    }
    out << "\nKits buildable now from free stock (" << kits.size() << "):\n";
    WriteTable(out, {"Stock code", "Description", "Now", "Limited by"}, {false, false, true, false},
               kits);
  }
}

// Unlike the text, this lists the items whether short or not, and hands numbers on unformatted.
// Both take their order from ItemsShortFirst, so the items come in the same sequence.
ordered_json ReportJson(const ShortageReport& report) {
  ordered_json items = ordered_json::array();
  for (const ShortageItem* item : ItemsShortFirst(report)) {
    items.push_back({{"stock_code", item->stockCode},
                     {"description", item->description},
                     {"needed", item->needed},
                     {"free", item->free},
                     {"on_order", item->onOrder},
                     {"short_now", item->shortNow},
                     {"short_after_orders", item->shortAfterOrders},
                     {"to_build", item->toBuild},
                     {"supplier", item->supplier}});
  }
  ordered_json orders = ordered_json::array();
  for (const OrderVerdict& order : report.orders) {
    ordered_json missing = ordered_json::array();
    for (const MissingItem& item : order.missing) {
      missing.push_back({{"stock_code", item.stockCode}, {"quantity", item.quantity}});
    }
    orders.push_back({{"number", order.number},
                      {"date", FormatIsoDate(order.date)},
                      {"can_be_met", order.canBeMet},
                      {"missing", std::move(missing)}});
  }
  ordered_json buildable = ordered_json::array();
  for (const BuildableKit& kit : report.buildable) {
    buildable.push_back(
        {{"stock_code", kit.stockCode}, {"now", kit.now}, {"limited_by", kit.limitedBy}});
  }
  ordered_json circular = ordered_json::array();
  for (const std::string& path : report.circularAssemblies) circular.push_back(path);
  return {{"items", std::move(items)},
          {"orders", std::move(orders)},
          {"buildable", std::move(buildable)},
          {"circular_assemblies", std::move(circular)}};
}

std::string Orders(size_t count) {
  return std::to_string(count) + (count == 1 ? " purchase order" : " purchase orders");
}

// Prints one row for each line of an order, so a supplier with three parts appears three times,
// under a heading that counts orders. Parts without a supplier are listed even when there is
// nothing to order.
void WriteProposal(const PurchaseProposal& proposal, std::ostream& out) {
  if (proposal.orders.empty()) {
    out << "\nNothing to order: no part is short after what is on order arrives.\n";
  } else {
    out << "\nPurchase orders to raise (" << proposal.orders.size() << "):\n";
    std::vector<std::vector<std::string>> rows;
    for (const ProposedOrder& order : proposal.orders) {
      for (const ProposedLine& line : order.lines) {
        rows.push_back({order.supplier, line.stockCode, LeftCharacters(line.description, 40),
                        FormatNumber(line.quantity), FormatNumber(line.shortAfterOrders)});
      }
    }
    WriteTable(out, {"Supplier", "Stock code", "Description", "Quantity", "Short after orders"},
               {false, false, false, true, true}, rows);
  }
  if (!proposal.notOrdered.empty()) {
    out << "\nNot ordered, no supplier to ask (" << proposal.notOrdered.size() << "):\n";
    std::vector<std::vector<std::string>> rows;
    for (const ShortageItem& item : proposal.notOrdered) {
      rows.push_back({item.stockCode, LeftCharacters(item.description, 40),
                      FormatNumber(item.shortAfterOrders)});
    }
    WriteTable(out, {"Stock code", "Description", "Short after orders"}, {false, false, true},
               rows);
  }
}

// Joins the proposal to its results by position, so `raised` has to be in the proposal's order. It
// may be shorter, and it is empty when the orders were not confirmed.
ordered_json ProposalJson(const PurchaseProposal& proposal,
                          const std::vector<RaisedOrder>& raised) {
  ordered_json orders = ordered_json::array();
  for (size_t i = 0; i < proposal.orders.size(); ++i) {
    const ProposedOrder& order = proposal.orders[i];
    ordered_json lines = ordered_json::array();
    for (const ProposedLine& line : order.lines) {
      lines.push_back({{"stock_code", line.stockCode},
                       {"quantity", line.quantity},
                       {"short_after_orders", line.shortAfterOrders}});
    }
    ordered_json each = {{"supplier", order.supplier}, {"lines", std::move(lines)}};
    // With three orders and two results the third counts as not tried: "raised" is false and
    // "number" is null, but there is no "error", which is kept for an order that was tried and not
    // raised.
    const bool tried = i < raised.size();
    each["raised"] = tried && raised[i].raised;
    each["number"] = tried && raised[i].raised ? ordered_json(raised[i].number) : ordered_json();
    if (tried && !raised[i].raised) each["error"] = raised[i].why;
    orders.push_back(std::move(each));
  }
  ordered_json notOrdered = ordered_json::array();
  for (const ShortageItem& item : proposal.notOrdered) {
    notOrdered.push_back(
        {{"stock_code", item.stockCode}, {"short_after_orders", item.shortAfterOrders}});
  }
  return {{"purchase_orders", std::move(orders)}, {"not_ordered", std::move(notOrdered)}};
}

// Asks once, unless --yes answered already; only a typed yes raises them.
Status ConfirmRaising(const ShortagesOptions& options, const PurchaseProposal& proposal,
                      CliContext& context) {
  if (options.yes) return Status::Ok();
  const std::string question =
      "Raise " + Orders(proposal.orders.size()) + " (" + std::to_string(proposal.LineCount()) +
      (proposal.LineCount() == 1 ? " line" : " lines") +
      ") in Sage? Kitspan cannot delete a document it creates: to take one back, delete it in "
      "Sage. Until they are placed on order in Sage they are not on order, and the next report "
      "proposes them again.";
  // Without a terminal nobody can answer, so this fails at once; the message repeats the question
  // to show what --yes would agree to.
  if (!context.inputIsTerminal) {
    return Status::Error("Nothing was ordered: there is no terminal to ask on. " + question +
                         " Give --yes to raise them without asking");
  }
  if (!ConfirmOnConsole(context.in, context.err, question)) {
    return Status::Error("Nothing was ordered: not confirmed");
  }
  return Status::Ok();
}

// Runs the whole command: checks, login, read, report and, on request, the orders, which are
// created only after ConfirmRaising agrees. A shortage is returned as an error too, so an error
// does not mean that no report was written.
Status ShortagesCommand(const ShortagesOptions& options, CliContext& context) {
  // The folder is checked before the password is read, so a wrong path fails first. Whether the
  // company can be written matters only when orders are to be raised.
  if (Status company = CheckCompanyFolder(options.dir); !company.ok()) return company;
  if (options.raiseOrders) {
    if (Status writable = CheckCompanyWritable(options.dir); !writable.ok()) return writable;
  }
  Result<std::string> password = ReadLoginPassword(context, options.user);
  if (!password.ok()) return password.status();

  std::unique_ptr<RegistryStore> registry = OpenRegistryStore();
  ConsoleUiServices ui(context.in, context.err, context.inputIsTerminal);
  if (!context.inputIsTerminal) ui.SetFixedAnswer(MessageAnswer::kNo);
  // The password is moved out here, so `password` must not be used after this line.
  ConnectionState state{options.dir, options.user, std::move(password).value(), false, false};
  ConnectionOptions connectionOptions;
  connectionOptions.showStatus = [&context](const std::string& text) {
    context.err << text << "\n";
  };
  // What is handed over by name is declared before the connection and therefore destroyed after
  // it; keep that order when moving these lines.
  SageConnection connection(state, ui, *registry, ProgramSdoAccess(), connectionOptions);
  if (!connection.OpenSageConnection()) {
    // A refused login has its own exit status, so a script can tell it from a company that does
    // not open.
    if (connection.LoginRefused()) {
      return Fail(context, kExitLogin, "The login as " + options.user + " was refused");
    }
    return Status::Error("The company in " + options.dir + " could not be opened");
  }

  const InterruptAsStop interrupt;
  ConsoleRunHost host(ui, context.out, context.err, context.progressBar,
                      &InterruptAsStop::Requested);
  ConsoleShortageProgress progress(host);
  ShortageReport report;
  bool complete = false;
  Status read = Status::Ok();
  host.SetBusy(true);
  // SdoError is turned into a status so that the busy state is still cleared and the connection
  // still closed. Three outcomes are left: `read` failed, `complete` is false after a stop, or the
  // report is finished.
  try {
    complete = ReadShortages(connection.Workspace(), ComponentLimitOf(connection.DataVersion()),
                             &progress, report);
  } catch (const SdoError& error) {
    read = Status::Error(std::string("The sales orders could not be read: ") + error.what());
  }
  host.SetBusy(false);
  // Closed as soon as the read is over, unless orders are to be raised: that needs the workspace
  // again, and the close then comes after the raising. The two returns below rely on this having
  // run.
  if (!read.ok() || !complete || !options.raiseOrders) connection.CloseSageConnection();
  if (!read.ok()) return read;
  if (!complete) return Fail(context, kExitStopped, "Stopped: no report was made");

  // A warning, not a failure: the report is still made. Writing to `err` keeps the line out of the
  // JSON document, which has the same paths under "circular_assemblies".
  for (const std::string& path : report.circularAssemblies) {
    context.err << "kitspan-cli: the bill of materials is circular: " << path
                << " (followed once round)\n";
  }
  // Written before the report and before any order is raised, so a file that cannot be written
  // ends the command with no order created.
  if (!options.csv.empty()) {
    if (Status written = WriteFileAtomically(PathFromUtf8(options.csv), ItemsCsv(report));
        !written.ok()) {
      return Status::Error("The items table could not be written to " + options.csv + ": " +
                           written.message());
    }
  }
  Status raising = Status::Ok();
  ordered_json json = ReportJson(report);
  // With --json nothing is written to `out` until the end, because the outcome of the raising
  // belongs in the same document.
  if (!options.json) WriteText(report, options.all, context.out);
  if (options.raiseOrders) {
    const PurchaseProposal proposal = ProposePurchaseOrders(report);
    if (!options.json) WriteProposal(proposal, context.out);
    std::vector<RaisedOrder> raised;
    if (!proposal.orders.empty()) {
      // The proposal is on the screen before the question.
      context.out.flush();
      raising = ConfirmRaising(options, proposal, context);
      if (raising.ok()) {
        try {
          // The callback fetches the engine's error text when it is called, not now, so it gives
          // the error that is the latest at that moment.
          raised = RaisePurchaseOrders(connection.Workspace(), proposal, TodayDayNumber(),
                                       NumberValue(connection.DataVersion()), [&connection] {
                                         return connection.Engine().LastError().text;
                                       });
        } catch (const SdoError& error) {
          // Kept as a status so that the connection is still closed and the JSON still written.
          raising = Status::Error(std::string("The purchase orders could not be raised: ") +
                                  error.what());
        }
      }
    }
    // Reached whether the orders were raised, declined or not needed; what follows uses only
    // `raised` and the proposal.
    connection.CloseSageConnection();
    size_t failed = 0;
    if (!options.json && !raised.empty()) context.out << "\n";
    for (const RaisedOrder& order : raised) {
      // Counted before the JSON case skips the printing, since the returned status depends on the
      // count in both forms.
      if (!order.raised) ++failed;
      if (options.json) continue;
      if (order.raised) {
        context.out << "Purchase order " << order.number << " raised for " << order.supplier << " ("
                    << order.lines << (order.lines == 1 ? " line" : " lines") << ")\n";
      } else {
        context.out << "Not raised for " << order.supplier << ": " << order.why << "\n";
      }
    }
    // An earlier error is kept. One failure among three reads "1 purchase order of 3 could not be
    // raised".
    if (raising.ok() && failed > 0) {
      raising = Status::Error(Orders(failed) + " of " + std::to_string(raised.size()) +
                              " could not be raised");
    }
    // Adds the proposal's keys beside the report's, so the output stays one document, also when
    // the raising was declined or failed.
    if (options.json) json.update(ProposalJson(proposal, raised));
  }
  if (options.json) context.out << json.dump(2) << "\n";
  // A failed raising is returned ahead of the shortage. The shortage is judged on the report as
  // first read, so the command ends with an error even when each proposed order has just been
  // raised.
  if (!raising.ok()) return raising;
  if (report.AnythingShort()) return Status::Error(ShortageSummary(report));
  return Status::Ok();
}

}  // namespace

// The options are shared because the parser fills them, and the callbacks use them, after this
// function has returned. `context` is captured by reference and has to outlive both the parsing
// and the run.
void AddShortagesCommand(CLI::App& app, CliContext& context) {
  auto options = std::make_shared<ShortagesOptions>();
  CLI::App* command = app.add_subcommand(
      "shortages",
      "Whether the open sales orders can be built and sent from stock: the items short, the "
      "orders held up and the kits buildable now");
  // A raw string, so its line breaks and indents reach the help as typed. The exit statuses it
  // lists come from ShortagesCommand and have to be kept in step with it.
  command->footer(R"(Every sales order that is not deleted takes free stock (in stock less
allocated) in order of date, then number, for what is still open on each line
(ordered less despatched less allocated). A kit first takes its own free stock;
what is left is built, its components again taking their own stock first, down
the bill of materials. Nothing is changed, unless --raise-orders is given: then
each part short after what is on order arrives is proposed for a purchase
order to its supplier (the shortfall, or its reorder quantity when that is
larger; parts without a supplier are listed, never ordered), the proposal is
shown and, once confirmed ([y/N], or --yes), the orders are created in the
company, each named with its new number. Kitspan cannot delete a document it
creates: to take one back, delete it in Sage.

Examples:
  kitspan-cli shortages co                  the items short, the orders held up, the kits
  kitspan-cli shortages co --all            every item the orders need
  kitspan-cli shortages co --csv short.csv  the items table for a spreadsheet
  kitspan-cli shortages co --json           one JSON document: items, orders, buildable
  kitspan-cli shortages co --raise-orders   and the purchase orders that close the gap

Exit statuses: 0 nothing short, 1 something short (or failed), 2 wrong command
line, 4 login refused or user in use, 130 stopped (Ctrl-C).)");
  command->add_option("DIR", options->dir, "The company's folder")->required();
  command->add_flag("--all", options->all, "List every item the orders need, not only those short");
  command->add_flag("--json", options->json,
                    "Write one JSON document to standard output instead of the text report");
  command->add_option("--csv", options->csv,
                      "Also write the table of every item needed to FILE, as CSV");
  CLI::Option* raise = command->add_flag(
      "--raise-orders", options->raiseOrders,
      "Then propose one purchase order per supplier for the parts short after orders, ask once "
      "and raise them in the company");
  // The parser rejects --yes without --raise-orders, so it is not silently ignored.
  command->add_flag("--yes", options->yes, "With --raise-orders: raise them without asking")
      ->needs(raise);
  command
      ->add_option("--user", options->user,
                   "The Sage user to log in as; the password comes from KITSPAN_PASSWORD or "
                   "standard input")
      ->capture_default_str();
  // Parsing only chooses the command: the work waits in `context.run` until that is called. The
  // inner function holds its own share of the options, which keeps them alive until then.
  command->callback([options, &context] {
    context.run = [options, &context] { return ShortagesCommand(*options, context); };
  });
}

}  // namespace kitspan
