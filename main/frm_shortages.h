// frmShortages, "Shortages": whether the open sales orders can be built and
// sent from stock. The items the orders need (sortable by any column, the
// short ones first), the sales orders held up with what each lacks, and the
// kits buildable now from free stock; "Export (CSV)..." writes the items
// table for a spreadsheet, and "Raise Purchase Orders..." proposes one
// purchase order per supplier for the parts short after orders, asks once
// and creates them. The report is read once the window is shown, with
// the window's own login, a progress bar and Stop (the Close button, while
// it reads), so a large company can be left before it is read to the end.
#pragma once

#include <string>
#include <vector>

#include "engine/purchase_orders.h"
#include "engine/shortages.h"
#include "lib/status.h"
#include "sage/connection.h"
#include "ui/form.h"
#include "ui/ui_services.h"

namespace kitspan {

// Where the window reads the report.
class ShortageSource {
 public:
  virtual ~ShortageSource() = default;
  // Reads the report (a login to Sage): true when read, false when stopped
  // through `progress`; an error says why it could not be read.
  virtual Result<bool> Read(ShortageProgress& progress, ShortageReport& report) = 0;
  // Creates the proposed purchase orders in the company read.
  virtual Result<std::vector<RaisedOrder>> Raise(const PurchaseProposal& proposal) = 0;
};

class FrmShortages : public Form, private ShortageProgress {
 public:
  FrmShortages(ShortageSource& source, UiServices& ui, std::string dateSeparator);

  // Reads the report and shows it; the window posts it to itself once shown
  // (Show), tests call it.
  void Read();

  const ShortageReport& report() const { return report_; }
  bool reading() const { return reading_; }

  Control& lblItems() const { return *Find("lblItems"); }
  Control& lviItems() const { return *Find("lviItems"); }
  Control& lblOrders() const { return *Find("lblOrders"); }
  Control& lviOrders() const { return *Find("lviOrders"); }
  Control& lblKits() const { return *Find("lblKits"); }
  Control& lviKits() const { return *Find("lviKits"); }
  Control& lblStatus() const { return *Find("lblStatus"); }
  Control& ProgressBar() const { return *Find("ProgressBar"); }
  Control& cmdExport() const { return *Find("cmdExport"); }
  Control& cmdRaise() const { return *Find("cmdRaise"); }
  Control& cmdClose() const { return *Find("cmdClose"); }

 private:
  void OrdersRead(int32_t done, int32_t total) override;
  bool StopRequested() override;
  void ShowReport();
  void ShowItems();
  void SortItems(int column);
  void Export();
  void RaiseOrders();
  void CloseOrStop();

  ShortageSource& source_;
  UiServices& ui_;
  const std::string dateSeparator_;
  ShortageReport report_;
  bool read_ = false;
  bool reading_ = false;
  bool stop_ = false;
  bool closeWhenRead_ = false;
  std::vector<const ShortageItem*> items_;  // as the list shows them
  int sortColumn_ = -1;                     // -1: short items first
  bool sortDescending_ = false;
};

// Shows frmShortages modally over `owner` (null: by nobody), reading the
// company that `connection` opens under a login of the window's own.
void ShowShortagesWindow(UiServices& ui, SageConnection& connection,
                         const std::string& dateSeparator, Form* owner);

}  // namespace kitspan
