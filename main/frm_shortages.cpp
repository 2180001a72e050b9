/*
 * Builds and runs a modal window that reads a shortage report from Sage, shows it in three lists,
 * exports the items and raises purchase orders. ShowShortagesWindow makes the source and the
 * window, then posts a first Read, which runs on the window's own thread. OrdersRead lets events
 * in during that read, so clicks arrive while it is still on the stack, and the flags reading_,
 * stop_ and closeWhenRead_ decide what they may do. A completed read replaces report_, and
 * ShowReport fills the lists from it; sorting, exporting and raising then work from that stored
 * report until the next completed read.
 */
#include "main/frm_shortages.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "frontend/engine_connection.h"
#include "frontend/run_request.h"
#include "frontend/shortages_table.h"
#include "lib/date.h"
#include "lib/file.h"
#include "lib/number.h"

namespace kitspan {
namespace {

constexpr const char* kTitle = "Shortages";
constexpr int kMargin = 120;
constexpr int kWidth = 11400;
// Positions and sizes derive from one another, so changing one moves what depends on it: the
// lists' label falls at 375 + 3000 + 120 = 3495, the lower lists at 3750 and the buttons at 5700.
constexpr int kInner = kWidth - 2 * kMargin;
constexpr int kItemsTop = 375;
constexpr int kItemsHeight = 3000;
constexpr int kListsLabelTop = kItemsTop + kItemsHeight + 120;
constexpr int kListsTop = kListsLabelTop + 255;
constexpr int kListsHeight = 1800;
constexpr int kOrdersWidth = 5520;
constexpr int kKitsLeft = kMargin + kOrdersWidth + 120;
// Takes what is left beside the orders list: 11400 - 120 - 5760 = 5520, the same width as that
// list.
constexpr int kKitsWidth = kWidth - kMargin - kKitsLeft;
constexpr int kButtonTop = kListsTop + kListsHeight + 150;
constexpr int kButtonHeight = 375;
constexpr int kButtonWidth = 1215;
constexpr int kExportWidth = 1575;
constexpr int kRaiseWidth = 2295;
constexpr const char* kCloseCaption = "Close";
constexpr const char* kStopCaption = "Stop";

// The items table's column widths, in the order of ItemColumns.
constexpr int kItemWidths[] = {1200, 2100, 780, 600, 840, 960, 1500, 810, 870, 780};

// Only a count of exactly 1 takes the singular, so 0 gives "0 items".
std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The case numbers are positions in ItemColumns and must follow any reordering there. A column not
// listed gives 0 for every item, so sorting by it would leave the order as it was.
double NumberOfColumn(const ShortageItem& item, int column) {
  switch (column) {
    case 2: return item.needed;
    case 3: return item.free;
    case 4: return item.onOrder;
    case 5: return item.shortNow;
    case 6: return item.shortAfterOrders;
    case 7: return item.toBuild;
    default: return 0;
  }
}

}  // namespace

// Keeps references to the source and the services, so both must outlive the window. The control
// names given to Add must match those the header's accessors pass to Find, because they
// dereference the result without testing it.
FrmShortages::FrmShortages(ShortageSource& source, UiServices& ui, std::string dateSeparator)
    : Form("frmShortages", kWidth, kButtonTop + kButtonHeight + kMargin),
      source_(source),
      ui_(ui),
      dateSeparator_(std::move(dateSeparator)) {
  SetCaption("Kitspan - Shortages");
  showInTaskbar = false;
  centred = true;
  centredOnOwner = true;
  Add(ControlKind::kLabel, "lblItems", {kMargin, 120, kInner, 225})
      .SetText("Items the open sales orders need:");
  Control& items =
      Add(ControlKind::kListView, "lviItems", {kMargin, kItemsTop, kInner, kItemsHeight});
  std::vector<ListColumn> columns;
  for (size_t c = 0; c < ItemColumns().size(); ++c) {
    // Widths are paired with headings by index, so a column added to ItemColumns needs its width
    // added at the same place in kItemWidths.
    columns.push_back({ItemColumns()[c].heading, kItemWidths[c]});
  }
  items.SetColumns(std::move(columns));
  items.SetReadFromTop(true);
  items.SetTabIndex(0);
  items.onColumnClick = [this](int column) { SortItems(column); };

  Add(ControlKind::kLabel, "lblOrders", {kMargin, kListsLabelTop, kOrdersWidth, 225})
      .SetText("Sales orders held up:");
  Control& orders =
      Add(ControlKind::kListView, "lviOrders", {kMargin, kListsTop, kOrdersWidth, kListsHeight});
  orders.SetColumns({{"Order", 750}, {"Date", 1050}, {"Missing", 3250}});
  orders.SetReadFromTop(true);
  orders.SetTabIndex(1);
  Add(ControlKind::kLabel, "lblKits", {kKitsLeft, kListsLabelTop, kKitsWidth, 225})
      .SetText("Kits buildable now from free stock:");
  Control& kits =
      Add(ControlKind::kListView, "lviKits", {kKitsLeft, kListsTop, kKitsWidth, kListsHeight});
  kits.SetColumns(
      {{"Stock code", 1200}, {"Description", 2150}, {"Now", 600}, {"Limited by", 1050}});
  kits.SetReadFromTop(true);
  kits.SetTabIndex(2);

  // The room left of the three buttons, with a gap of 120 before each: 11160 - 2295 - 1575 - 1215
  // - 360 = 5715.
  const int statusWidth = kInner - kRaiseWidth - kExportWidth - kButtonWidth - 3 * 120;
  Add(ControlKind::kLabel, "lblStatus", {kMargin, kButtonTop + 75, statusWidth, 225});
  // Occupies nearly the same place as lblStatus, so Read shows one and hides the other.
  Control& progress =
      Add(ControlKind::kProgressBar, "ProgressBar", {kMargin, kButtonTop + 60, statusWidth, 255});
  progress.SetVisible(false);

  Control& raise = Add(ControlKind::kButton, "cmdRaise",
                       {kWidth - kMargin - kButtonWidth - kExportWidth - kRaiseWidth - 2 * 120,
                        kButtonTop, kRaiseWidth, kButtonHeight});
  raise.SetText("&Raise Purchase Orders...");
  raise.SetTooltip(
      "Click this button to see the purchase orders that would close the gap, one per supplier, "
      "and raise them in Sage.");
  raise.SetTabIndex(3);
  // Stays disabled until ShowReport finds something short after orders; there is no report to
  // propose from before that.
  raise.SetEnabled(false);
  raise.onClick = [this] { RaiseOrders(); };
  Control& exportButton = Add(ControlKind::kButton, "cmdExport",
                              {kWidth - kMargin - kButtonWidth - 120 - kExportWidth, kButtonTop,
                               kExportWidth, kButtonHeight});
  exportButton.SetText("&Export (CSV)...");
  exportButton.SetTooltip(
      "Click this button to save the table of items as a CSV file for a spreadsheet.");
  exportButton.SetTabIndex(4);
  exportButton.SetEnabled(false);
  exportButton.onClick = [this] { Export(); };
  Control& close = Add(ControlKind::kButton, "cmdClose",
                       {kWidth - kMargin - kButtonWidth, kButtonTop, kButtonWidth, kButtonHeight});
  close.SetText(kCloseCaption);
  close.SetTooltip("Click this button to close this window.");
  close.SetTabIndex(5);
  close.onClick = [this] { CloseOrStop(); };
  // The button is both default and cancel, and its click goes through CloseOrStop, so during a
  // read either role stops the read and leaves the window open.
  defaultButton = &close;
  cancelButton = &close;
  // Returning false refuses the close. Closing at once would destroy the window while Read is
  // still running on it, so the request is remembered in closeWhenRead_ and Read carries it out.
  onCloseRequest = [this] {
    if (!reading_) return true;
    // The read stops after the order in hand; the window closes then.
    stop_ = true;
    closeWhenRead_ = true;
    return false;
  };
}

// Unlike a close request, a click during the read sets only stop_, so the window stays open and
// Read reports that it was stopped.
void FrmShortages::CloseOrStop() {
  if (reading_) {
    stop_ = true;
    return;
  }
  Close();
}

// Called by the source during the read. A total of 0 still gives a range of 0 to 1, and a done
// count beyond the total is held at the maximum.
void FrmShortages::OrdersRead(int32_t done, int32_t total) {
  Control& progress = ProgressBar();
  const int maximum = std::max(total, 1);
  if (progress.RangeMax() != maximum) progress.SetRange(0, maximum);
  progress.SetValue(std::min(done, maximum));
  // Lets the Stop click and close requests be handled in mid-read. Handlers run inside Read here,
  // which is why Read refuses to start again while reading_ is set.
  ui_.ProcessPendingEvents();
}

// Asked between orders; the Stop button's click comes in with the events
// that OrdersRead lets run, every few dozen orders.
bool FrmShortages::StopRequested() { return stop_; }

void FrmShortages::Read() {
  if (reading_ || closed()) return;
  reading_ = true;
  stop_ = false;
  // Events are handled during the read, so an enabled button could start an export or raise orders
  // in the middle of it. Only ShowReport enables these two again, so they stay disabled after a
  // stopped or failed read.
  cmdExport().SetEnabled(false);
  cmdRaise().SetEnabled(false);
  cmdClose().SetText(kStopCaption);
  cmdClose().SetTooltip("Click this button to stop reading the sales orders.");
  lblStatus().SetVisible(false);
  ProgressBar().SetValue(0);
  ProgressBar().SetVisible(true);
  ui_.SetHourglass(true);
  // Read into a local so that a stopped or failed read leaves report_, and the pointers in items_,
  // as they were.
  ShortageReport report;
  const Result<bool> read = source_.Read(*this, report);
  ui_.SetHourglass(false);
  // Must be cleared before the Close below, since onCloseRequest turns down a close while it is
  // set.
  reading_ = false;
  ProgressBar().SetVisible(false);
  lblStatus().SetVisible(true);
  cmdClose().SetText(kCloseCaption);
  cmdClose().SetTooltip("Click this button to close this window.");
  // Tested before the result, so a user who asked to close gets no error message or report first.
  if (closeWhenRead_) {
    Close();
    return;
  }
  if (!read.ok()) {
    lblStatus().SetText("The sales orders could not be read.");
    ui_.Tell(read.message(), kTitle, MessageIcon::kExclamation);
    return;
  }
  // An ok result holding false means the read was stopped, so the partial report is dropped.
  if (!*read) {
    lblStatus().SetText("Stopped: the sales orders were not read to the end.");
    return;
  }
  // The pointers in items_ belong to the old report from here until ShowReport rebuilds them, so
  // no event may be let in between.
  report_ = std::move(report);
  read_ = true;
  ShowReport();
}

void FrmShortages::ShowReport() {
  lblStatus().SetText(ShortageSummary(report_) + ".");
  const size_t shortItems =
      static_cast<size_t>(std::count_if(report_.items.begin(), report_.items.end(),
                                        [](const ShortageItem& item) { return item.Short(); }));
  lblItems().SetText(
      "Items the open sales orders need: " + Plural(report_.items.size(), "item", "items") + ", " +
      std::to_string(shortItems) + " short (click a heading to sort):");
  items_ = ItemsShortFirst(report_);
  // No heading matches -1, so the next click on any column counts as a first click.
  sortColumn_ = -1;
  ShowItems();

  Control& orders = lviOrders();
  orders.ClearRows();
  for (const OrderVerdict& order : report_.orders) {
    if (order.canBeMet) continue;
    orders.AddRow({std::to_string(order.number), FormatDayMonthYear(order.date, dateSeparator_),
                   MissingText(order.missing)});
  }
  lblOrders().SetText("Sales orders held up: " + std::to_string(report_.OrdersHeldUp()) + " of " +
                      std::to_string(report_.orders.size()));
  Control& kits = lviKits();
  kits.ClearRows();
  for (const BuildableKit& kit : report_.buildable) {
    kits.AddRow({kit.stockCode, kit.description, FormatNumber(kit.now), kit.limitedBy});
  }
  lblKits().SetText("Kits buildable now from free stock: " +
                    std::to_string(report_.buildable.size()));
  cmdExport().SetEnabled(!report_.items.empty());
  // Looks at what is short after orders, not at what is short now: a gap that goods on order will
  // close needs no new purchase order.
  cmdRaise().SetEnabled(
      std::any_of(report_.items.begin(), report_.items.end(),
                  [](const ShortageItem& item) { return item.shortAfterOrders > 0; }));
  if (!report_.circularAssemblies.empty()) {
    std::string paths;
    for (const std::string& path : report_.circularAssemblies) paths += "\n" + path;
    ui_.Tell("These bills of materials are circular; each is followed once round:" + paths, kTitle,
             MessageIcon::kExclamation);
  }
}

// Rows follow items_, so whoever changes that vector must call this to bring the list into step.
void FrmShortages::ShowItems() {
  Control& items = lviItems();
  items.ClearRows();
  for (const ShortageItem* item : items_) items.AddRow(ItemCells(*item));
}

// Ignored until a report has been read. A first click puts numbers largest first and text in
// ascending order; clicking a number column twice gives 9, 4, 0 and then 0, 4, 9.
void FrmShortages::SortItems(int column) {
  if (!read_ || column < 0 || column >= static_cast<int>(ItemColumns().size())) return;
  // A second click on the same heading turns the order round.
  sortDescending_ = column == sortColumn_ ? !sortDescending_ : ItemColumns()[column].number;
  sortColumn_ = column;
  // Starts again from the short-first order, which the stable sort keeps among equal values, so
  // earlier clicks on other columns leave no trace.
  items_ = ItemsShortFirst(report_);
  const bool number = ItemColumns()[column].number;
  const bool descending = sortDescending_;
  std::stable_sort(items_.begin(), items_.end(),
                   [column, number, descending](const ShortageItem* a, const ShortageItem* b) {
                     // Numbers are compared as values, because as text "10" would come before "9".
                     if (number) {
                       const double x = NumberOfColumn(*a, column);
                       const double y = NumberOfColumn(*b, column);
                       // Strict comparisons both ways: the sort needs equal items to be neither
                       // before the other, so >= or a negated < would break it.
                       return descending ? x > y : x < y;
                     }
                     const std::string x = ItemCells(*a)[static_cast<size_t>(column)];
                     const std::string y = ItemCells(*b)[static_cast<size_t>(column)];
                     return descending ? x > y : x < y;
                   });
  ShowItems();
}

// Writes from report_ rather than items_, so the sort chosen on screen is not passed on. A
// cancelled file dialog ends it without a message.
void FrmShortages::Export() {
  if (!read_) return;
  FileQuestion question;
  question.title = "Export the Items as CSV";
  question.filters = {{"CSV files (*.csv)", "*.csv"}, {"All files (*.*)", "*.*"}};
  question.fileName = "shortages.csv";
  const std::optional<std::string> file = ui_.ChooseSaveFile(question, this);
  if (!file) return;
  const Status written = WriteFileAtomically(PathFromUtf8(*file), ItemsCsv(report_));
  if (!written.ok()) {
    ui_.Tell("The items could not be saved to " + *file + ": " + written.message(), kTitle,
             MessageIcon::kExclamation);
    return;
  }
  lblStatus().SetText(Plural(report_.items.size(), "item", "items") + " saved to " + *file + ".");
}

// Proposes, asks, then creates. The proposal shown in the question is the same object handed to
// Raise, so what the user agrees to is what is sent.
void FrmShortages::RaiseOrders() {
  if (!read_) return;
  const PurchaseProposal proposal = ProposePurchaseOrders(report_);
  std::string notOrdered;
  for (const ShortageItem& item : proposal.notOrdered) {
    notOrdered += "\n" + FormatNumber(item.shortAfterOrders) + " x " + item.stockCode;
  }
  if (!notOrdered.empty()) {
    notOrdered = "\n\nNot ordered, no supplier to ask:" + notOrdered;
  }
  // The button can be enabled and still lead here, when the parts that are short have no supplier.
  if (proposal.orders.empty()) {
    ui_.Tell("Nothing to order: no part with a supplier is short after what is on order arrives." +
                 notOrdered,
             kTitle);
    return;
  }
  std::string lines;
  constexpr size_t kMostShown = 12;
  size_t shown = 0;
  for (const ProposedOrder& order : proposal.orders) {
    for (const ProposedLine& line : order.lines) {
      // Counting goes on past the limit so the remainder can be told: with 15 lines, 12 are listed
      // and "... and 3 more" follows.
      if (shown++ < kMostShown) {
        lines +=
            "\n" + order.supplier + ": " + FormatNumber(line.quantity) + " x " + line.stockCode;
      }
    }
  }
  if (shown > kMostShown) lines += "\n... and " + std::to_string(shown - kMostShown) + " more";
  const size_t count = proposal.orders.size();
  const Message question{
      "Raise " + Plural(count, "purchase order", "purchase orders") + " (" +
          Plural(proposal.LineCount(), "line", "lines") + ") in Sage?" + lines + notOrdered +
          "\n\nKitspan cannot delete a document it creates: to take one back, delete it in Sage. "
          "Until they are placed on order in Sage they are not on order, and the next report "
          "proposes them again.",
      "Raise Purchase Orders", MessageIcon::kQuestion, MessageButtons::kYesNo, 2};
  // Nothing has been created up to this point, and any answer but Yes leaves it so.
  if (ui_.ShowMessage(question) != MessageAnswer::kYes) return;
  ui_.SetHourglass(true);
  const Result<std::vector<RaisedOrder>> raised = source_.Raise(proposal);
  ui_.SetHourglass(false);
  if (!raised.ok()) {
    ui_.Tell(raised.message(), kTitle, MessageIcon::kExclamation);
    return;
  }
  // What was raised is not on order yet: raising again would order it twice.
  cmdRaise().SetEnabled(false);
  std::string told;
  size_t made = 0;
  // An ok result can still hold orders that failed, each with its reason. With 2 of 3 made, the
  // status counts 2 and the message takes the exclamation icon.
  for (const RaisedOrder& order : *raised) {
    if (order.raised) {
      ++made;
      told += "Purchase order " + std::to_string(order.number) + " raised for " + order.supplier +
              " (" + Plural(order.lines, "line", "lines") + ")\n";
    } else {
      told += "Not raised for " + order.supplier + ": " + order.why + "\n";
    }
  }
  // Drops the last line break; pop_back on an empty string is undefined, hence the test.
  if (!told.empty()) told.pop_back();
  lblStatus().SetText(Plural(made, "purchase order", "purchase orders") + " raised.");
  ui_.Tell(told, kTitle,
           made == raised->size() ? MessageIcon::kInformation : MessageIcon::kExclamation);
}

namespace {

// The window's company, read under a login of the window's own for as long
// as the window is open.
class CompanyShortages : public ShortageSource {
 public:
  // held_ is built on sage_, so sage_ must stay declared first: members are constructed in that
  // order and destroyed in reverse.
  explicit CompanyShortages(SageConnection& connection) : sage_(connection), held_(sage_) {}
  Result<bool> Read(ShortageProgress& progress, ShortageReport& report) override {
    if (!held_.Hold()) {
      return Status::Error("The shortages cannot be shown: Kitspan could not log in to Sage");
    }
    // The error is turned into a Status here because an exception passing through
    // FrmShortages::Read would skip the lines that clear reading_ and the hourglass.
    try {
      return ReadShortages(held_.Workspace(), ComponentLimitOf(held_.DataVersion()), &progress,
                           report);
    } catch (const SdoError& error) {
      return Status::Error(std::string("The sales orders could not be read: ") + error.what());
    }
  }

  Result<std::vector<RaisedOrder>> Raise(const PurchaseProposal& proposal) override {
    if (!held_.Hold()) {
      return Status::Error("No purchase order was raised: Kitspan could not log in to Sage");
    }
    try {
      return RaisePurchaseOrders(held_.Workspace(), proposal, TodayDayNumber(),
                                 NumberValue(held_.DataVersion()),
                                 [this] { return held_.LastError().text; });
    } catch (const SdoError& error) {
      return Status::Error(std::string("The purchase orders could not be raised: ") + error.what());
    }
  }

 private:
  SageEngineConnection sage_;
  HeldConnection held_;
};

}  // namespace

// Returns once the window has closed. The source is declared before the window, which holds a
// reference to it, and so is destroyed after it.
void ShowShortagesWindow(UiServices& ui, SageConnection& connection,
                         const std::string& dateSeparator, Form* owner) {
  CompanyShortages source(connection);
  FrmShortages window(source, ui, dateSeparator);
  // The read starts once the window is up, from its own message loop; never
  // after the window has gone.
  auto open = std::make_shared<bool>(true);
  // The flag is captured by value and shared, so it outlives this function; the window is captured
  // by reference and may be touched only while the flag is true.
  ui.PostToUiThread([&window, open] {
    if (*open) window.Read();
  });
  ui.ShowModal(window, owner);
  *open = false;
}

}  // namespace kitspan
