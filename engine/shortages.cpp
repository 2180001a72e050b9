/*
 * Nets open sales orders against free stock and counts how many kits could be built. Reading comes
 * first: the open lines of the orders that are not deleted are gathered, sorted by date and
 * number, and handed to a Netting that lives for one run. There the orders share one balance per
 * item, so an earlier order leaves less for a later one, and each verdict collects what its order
 * lacked. The buildable counts walk the same bills but keep their own tally against the full free
 * stock. Both walks use one path of the kits being opened, which stops circular bills.
 */
#include "engine/shortages.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>

#include "engine/expansion.h"
#include "lib/data_versions.h"
#include "lib/number.h"
#include "lib/text.h"

namespace kitspan {
namespace {

// Quantities are doubles multiplied down a bill: what is left below this is
// rounding, not a shortfall.
constexpr double kTolerance = 1e-9;

// More allocated than in stock counts as nothing free: 2 in stock with 5 allocated gives 0. A
// balance of -3 would add 3 to what the first order lacks.
double Free(const StockCache::Item& item) {
  return item.found ? std::max(0.0, item.inStock - item.allocated) : 0.0;
}

std::string PathText(const std::vector<std::string>& path, const std::string& again) {
  std::string text;
  for (const std::string& code : path) text += code + " > ";
  return text + again;
}

// Serves a single Run: balances, kits and circular paths are not reset, so a second Run would
// start from stock already taken.
class Netting {
 public:
  explicit Netting(StockCache& stock) : stock_(stock) {}

  ShortageReport Run(const std::vector<DemandOrder>& orders) {
    ShortageReport report;
    for (const DemandOrder& order : orders) {
      OrderVerdict verdict{order.number, order.date, true, {}};
      bool open = false;
      for (const DemandLine& line : order.lines) {
        if (line.quantity <= 0) continue;
        open = true;
        if (Take(line.stockCode, line.quantity, verdict).isAssembly) NoteKit(line.stockCode);
      }
      if (!open) continue;
      verdict.canBeMet = verdict.missing.empty();
      report.orders.push_back(std::move(verdict));
    }
    for (auto& [code, state] : states_) {
      ShortageItem item;
      item.stockCode = code;
      item.description = state.item->description;
      item.found = state.item->found;
      item.isAssembly = state.item->isAssembly;
      item.needed = state.needed;
      item.free = Free(*state.item);
      item.onOrder = state.item->onOrder;
      item.shortNow = state.lacking;
      // With 2 lacking and 10 on order this is 0. A negative onOrder counts as 0, so it cannot
      // enlarge the shortage.
      item.shortAfterOrders = std::max(0.0, state.lacking - std::max(0.0, item.onOrder));
      if (item.shortAfterOrders < kTolerance) item.shortAfterOrders = 0;
      item.toBuild = state.toBuild;
      item.supplier = state.item->supplier;
      item.reorderQuantity = state.item->reorderQuantity;
      report.items.push_back(std::move(item));
    }
    std::sort(
        report.items.begin(), report.items.end(),
        [](const ShortageItem& a, const ShortageItem& b) { return a.stockCode < b.stockCode; });
    // After the items are listed: counting the kits looks up components the
    // orders may not need.
    for (const std::string& kit : kits_) report.buildable.push_back(Buildable(kit));
    // Copied after the kits are counted, since that walk goes through Expands too and can add
    // paths.
    report.circularAssemblies = circular_;
    return report;
  }

 private:
  // Apart from rests below the tolerance, needed is what was taken from stock plus toBuild plus
  // lacking: 3 KIT with 1 free gives 1 taken and 2 to build.
  struct State {
    const StockCache::Item* item = nullptr;
    double freeLeft = 0;
    double needed = 0;
    double toBuild = 0;
    double lacking = 0;
  };

  // Free stock is set only when a code is first met, so later orders find the balance the earlier
  // ones left. The reference outlives the recursion in Take, because an unordered_map does not
  // move its elements when it grows.
  State& StateOf(const std::string& code) {
    auto [at, added] = states_.try_emplace(code);
    if (added) {
      at->second.item = &stock_.LookUp(code);
      at->second.freeLeft = Free(*at->second.item);
    }
    return at->second;
  }

  // Whether the bill of `item` is followed below the path in hand: not when
  // the item already lies on the path (a circular bill) or the nesting limit
  // is reached, where the explosion stops too.
  bool Expands(const std::string& code, const StockCache::Item& item) {
    if (!item.found || !item.isAssembly) return false;
    if (std::find(path_.begin(), path_.end(), code) != path_.end()) {
      const std::string text = PathText(path_, code);
      if (std::find(circular_.begin(), circular_.end(), text) == circular_.end())
        circular_.push_back(text);
      return false;
    }
    // The path does not hold `code` yet, so the 1 counts it.
    return static_cast<int>(path_.size()) + 1 < kDepthLimit;
  }

  // A non-stock item or a service is sent without stock: it is not netted.
  const StockCache::Item& Take(const std::string& code, double quantity, OrderVerdict& verdict) {
    const StockCache::Item& item = stock_.LookUp(code);
    if (item.found && !item.keepsStock) return item;
    State& state = StateOf(code);
    state.needed += quantity;
    const double taken = std::min(state.freeLeft, quantity);
    state.freeLeft -= taken;
    const double rest = quantity - taken;
    if (rest < kTolerance) return item;
    // Only the rest is exploded: with 2 KIT to build at 2 A each, Take is called for 4 A.
    if (Expands(code, item)) {
      state.toBuild += rest;
      path_.push_back(code);
      for (const auto& [component, perKit] : state.item->components) {
        if (perKit > 0) Take(component, rest * perKit, verdict);
      }
      // Popped once the components are done, so the same kit met again beside this one, not under
      // it, is not mistaken for a circle.
      path_.pop_back();
      return item;
    }
    state.lacking += rest;
    auto missing = std::find_if(verdict.missing.begin(), verdict.missing.end(),
                                [&](const MissingItem& m) { return m.stockCode == code; });
    // One entry per code in each order: a leaf reached through two kits, or on two lines, adds to
    // the quantity already there.
    if (missing == verdict.missing.end()) {
      verdict.missing.push_back({code, rest});
    } else {
      missing->quantity += rest;
    }
    return item;
  }

  void NoteKit(const std::string& code) {
    if (std::find(kits_.begin(), kits_.end(), code) == kits_.end()) kits_.push_back(code);
  }

  // Whether `kits` of `code` can be built from free stock alone; else the
  // first leaf that runs out, in `limitedBy`.
  bool CanBuild(const std::string& code, double kits, std::string& limitedBy) {
    // Each trial starts from the full free stock, whatever the orders or the last trial took.
    taken_.clear();
    path_.clear();
    const StockCache::Item& item = *StateOf(code).item;
    // The kit goes on the path without taking its own stock, since kits already on the shelf are
    // not built.
    path_.push_back(code);
    bool can = true;
    for (const auto& [component, perKit] : item.components) {
      if (perKit > 0 && !Use(component, kits * perKit, limitedBy)) {
        can = false;
        break;
      }
    }
    path_.clear();
    return can;
  }

  bool Use(const std::string& code, double quantity, std::string& limitedBy) {
    if (const StockCache::Item& item = stock_.LookUp(code); item.found && !item.keepsStock)
      return true;
    State& state = StateOf(code);
    double& used = taken_[code];
    // `used` is what this trial has taken so far, so a component shared by a kit and its
    // sub-assembly is not counted twice. With 10 A, 1 in the kit and 2 in its sub-assembly, the
    // fourth kit finds 9 used and only 1 left.
    const double taken = std::min(std::max(0.0, Free(*state.item) - used), quantity);
    used += taken;
    const double rest = quantity - taken;
    // The tolerance grows with the quantity because rounding does: for a million it is 0.001.
    if (rest < kTolerance * std::max(1.0, quantity)) return true;
    if (!Expands(code, *state.item)) {
      limitedBy = code;
      return false;
    }
    path_.push_back(code);
    for (const auto& [component, perKit] : state.item->components) {
      if (perKit > 0 && !Use(component, rest * perKit, limitedBy)) {
        path_.pop_back();
        return false;
      }
    }
    path_.pop_back();
    return true;
  }

  // Finds the largest count CanBuild accepts by doubling, then halving the gap, relying on more
  // kits never needing less stock. With 3.2 CABLE at 0.5 a kit, 2 and 4 pass, 8 fails, 6 passes
  // and 7 fails, so the answer is 6.
  BuildableKit Buildable(const std::string& code) {
    const StockCache::Item& item = *StateOf(code).item;
    BuildableKit kit{code, item.description, 0, ""};
    std::string limitedBy;
    if (!CanBuild(code, 1, limitedBy)) {
      kit.limitedBy = limitedBy;
      return kit;
    }
    double can = 1;
    double cannot = 2;
    while (CanBuild(code, cannot, limitedBy)) {
      can = cannot;
      if (cannot >= kMostBuildable) {
        kit.now = kMostBuildable;
        return kit;
      }
      cannot = std::min(cannot * 2, kMostBuildable);
    }
    // Throughout, `can` kits are known to be buildable and `cannot` kits are known not to be.
    while (cannot - can > 1) {
      const double middle = std::floor((can + cannot) / 2);
      if (CanBuild(code, middle, limitedBy)) {
        can = middle;
      } else {
        cannot = middle;
      }
    }
    CanBuild(code, cannot, limitedBy);
    kit.now = can;
    kit.limitedBy = limitedBy;
    return kit;
  }

  StockCache& stock_;
  std::unordered_map<std::string, State> states_;
  std::vector<std::string> path_;
  std::vector<std::string> circular_;
  std::vector<std::string> kits_;
  std::unordered_map<std::string, double> taken_;  // by a CanBuild
};

}  // namespace

bool ShortageReport::AnythingShort() const {
  return std::any_of(items.begin(), items.end(), [](const ShortageItem& i) { return i.Short(); });
}

int ShortageReport::OrdersHeldUp() const {
  return static_cast<int>(std::count_if(orders.begin(), orders.end(),
                                        [](const OrderVerdict& o) { return !o.canBeMet; }));
}

// Stock allocated to a line is already left out of free stock, so it leaves the demand too.
// Ordered 10, despatched 4 and allocated 3 leaves 3 open.
double OpenQuantity(double ordered, double despatched, double allocated) {
  return std::max(0.0, ordered - despatched - allocated);
}

bool IsDemandCode(const std::string& stockCode) {
  return !IsSpecialCode(stockCode) && !TrimSpaces(stockCode).empty();
}

ShortageReport NetShortages(const std::vector<DemandOrder>& orders, StockCache& stock) {
  return Netting(stock).Run(orders);
}

int ComponentLimitOf(const std::string& dataVersion) {
  return ComponentLimitAt(NumberValue(dataVersion));
}

bool ReadShortages(SdoWorkspace& workspace, int componentLimit, ShortageProgress* progress,
                   ShortageReport& report) {
  std::unique_ptr<SdoObject> orders = workspace.CreateObject("SOPRecord");
  const int32_t total = orders->Count();
  std::vector<DemandOrder> demand;
  int32_t read = 0;
  int32_t done = 0;
  for (bool current = orders->MoveFirst(); current; current = orders->MoveNext()) {
    if (progress != nullptr) {
      // Leaves before `report` is touched, so the caller's report stays as it was.
      if (progress->StopRequested()) return false;
      // Told at the first order and then every 64; the call after the loop gives the final count.
      if (done % 64 == 0) progress->OrdersRead(done, total);
    }
    ++done;
    // A deleted order counts towards progress but not towards ordersRead.
    if (orders->Field("DELETED_FLAG").AsInt32() != 0) continue;
    ++read;
    DemandOrder order;
    order.number = orders->Field("ORDER_NUMBER").AsInt32();
    order.date = orders->Field("ORDER_DATE").AsDayNumber();
    std::unique_ptr<SdoObject> lines = orders->Link();
    ForEachLine(*lines, [&](int32_t) {
      std::string code = lines->Field("STOCK_CODE").TakeText();
      if (!IsDemandCode(code)) return;
      const double open = OpenQuantity(lines->Field("QTY_ORDER").AsDouble(),
                                       lines->Field("QTY_DESPATCH").AsDouble(),
                                       lines->Field("QTY_ALLOCATED").AsDouble());
      if (open > 0) order.lines.push_back({std::move(code), open});
    });
    if (!order.lines.empty()) demand.push_back(std::move(order));
  }
  if (progress != nullptr) progress->OrdersRead(done, total);
  // The order of this list decides who gets scarce stock, so it must be settled before netting.
  std::stable_sort(demand.begin(), demand.end(), [](const DemandOrder& a, const DemandOrder& b) {
    return a.date != b.date ? a.date < b.date : a.number < b.number;
  });
  std::unique_ptr<SdoObject> record = workspace.CreateObject("StockRecord");
  StockReads reads;
  reads.componentLimit = componentLimit;
  // Free stock is worked out from the levels, so the netting depends on them being read.
  reads.levels = true;
  StockCache stock(*record, reads);
  report = NetShortages(demand, stock);
  // Set after the assignment above, which replaces the whole report.
  report.ordersRead = read;
  return true;
}

}  // namespace kitspan
