// Shortages: whether the open sales orders can be built and sent from the
// stock on the shelf, what each order lacks, and how many of each kit could
// be built now.
//
// Demand is every product line of every sales order that is not deleted, at
// its open quantity (ordered less despatched less allocated), the orders
// taken in order of date, then number. Supply is each item's free stock (in
// stock less allocated) and what is on order. The orders take free stock in
// their order; an assembly's line first takes the assembly's own free stock
// (kits already built), and what is left is built: its components are needed
// in the bill's quantities, each again taking its own free stock first, down
// to the leaves, through the same bill of materials, nesting limit and
// circular-assembly rule as the explosion. What a leaf cannot take is what
// the order lacks. An order that cannot be met still takes the stock there is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/stock_cache.h"
#include "sage/sdo.h"

namespace kitspan {

// One open line of a sales order: a stock code and its open quantity.
struct DemandLine {
  std::string stockCode;
  double quantity = 0;
};

struct DemandOrder {
  int32_t number = 0;
  int32_t date = 0;  // day number
  std::vector<DemandLine> lines;
};

// One item the orders call for, directly or through the kits that hold it.
struct ShortageItem {
  std::string stockCode;
  std::string description;  // "Product Not Found" when the stock file lacks it
  bool found = true;
  bool isAssembly = false;
  // What the orders call for of it, after the kits above it took their own stock.
  double needed = 0;
  double free = 0;  // in stock less allocated, never below 0
  double onOrder = 0;
  // What the orders cannot take of it now: for an item taken as a leaf,
  // max(0, needed - free); an assembly's gap is built instead (toBuild) and
  // passes to its components, so it is short only where its bill could not
  // be followed (a circular bill, the nesting limit).
  double shortNow = 0;
  double shortAfterOrders = 0;  // max(0, shortNow - onOrder)
  double toBuild = 0;           // assemblies: what must be built of it
  std::string supplier;         // SUPPLIER_REF
  double reorderQuantity = 0;   // QTY_REORDER
  bool Short() const { return shortNow > 0; }
};

struct MissingItem {
  std::string stockCode;
  double quantity = 0;
  friend bool operator==(const MissingItem&, const MissingItem&) = default;
};

struct OrderVerdict {
  int32_t number = 0;
  int32_t date = 0;
  bool canBeMet = true;
  std::vector<MissingItem> missing;  // in the order the order took stock
};

// How many of an assembly on the orders could be built from free stock
// alone: its components, nested, each taking its own free stock first.
struct BuildableKit {
  std::string stockCode;
  std::string description;
  double now = 0;  // whole kits
  // The component that runs out first when one more is built; "" when none
  // does (a kit of more than kMostBuildable is not counted further).
  std::string limitedBy;
};

inline constexpr double kMostBuildable = 1e9;

struct ShortageReport {
  std::vector<ShortageItem> items;   // every item needed, by stock code
  std::vector<OrderVerdict> orders;  // every order with an open line, in the order they take stock
  std::vector<BuildableKit> buildable;  // the assemblies on the orders' lines, first met first
  std::vector<std::string> circularAssemblies;  // "KIT > SUB > KIT", each once
  int32_t ordersRead = 0;                       // not deleted

  bool AnythingShort() const;
  int OrdersHeldUp() const;
};

// The open quantity of a line: QTY_ORDER - QTY_DESPATCH - QTY_ALLOCATED,
// never below 0.
double OpenQuantity(double ordered, double despatched, double allocated);

// Whether a line with this stock code is demand: a product line, not "M",
// "S1", "S2" or "S3" (so an assembly line an explosion converted, and the
// explosion's own text lines, are not), and not blank.
bool IsDemandCode(const std::string& stockCode);

// Nets the orders against the stock read through `stock` (which must read
// the levels, StockReads::levels). The orders are taken in the order given.
// Throws SdoError from the data calls.
ShortageReport NetShortages(const std::vector<DemandOrder>& orders, StockCache& stock);

// What reading the orders tells the window or the console, and asks of it.
class ShortageProgress {
 public:
  virtual ~ShortageProgress() = default;
  // `done` of `total` sales orders read.
  virtual void OrdersRead(int32_t done, int32_t total) = 0;
  // Asked between orders: true ends the read with no report.
  virtual bool StopRequested() = 0;
};

// Reads the sales orders and their lines in one pass, and each distinct
// stock item once, through `workspace` (connected), and nets them.
// `componentLimit` is the bill's size of the company's data version (10
// below 12, else 50). Returns false when stopped. Throws SdoError from the
// data calls.
bool ReadShortages(SdoWorkspace& workspace, int componentLimit, ShortageProgress* progress,
                   ShortageReport& report);

// The component limit of a data version's text.
int ComponentLimitOf(const std::string& dataVersion);

}  // namespace kitspan
