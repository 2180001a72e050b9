/*
 * Builds a whole sample company in code: stock, accounts, special prices, two logins and sixty
 * days of documents. EmitDemoCompany makes the stock and the accounts first, because prices and
 * documents refer to them by code, and hands each record to an `emit` callback that can stop the
 * run. MakeDemoCompany gathers the records into one JSON object, while CreateDemoCompany feeds
 * them to a CompanyBuilder and counts them. Values come from DemoRandom streams with fixed seeds,
 * so adding, removing or reordering a draw changes everything drawn later from the same stream.
 * Documents are made on worker threads, each from a stream of its own.
 */
#include "sage/local/demo_company.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "lib/date.h"
#include "sage/document_kind.h"
#include "sage/local/company_io.h"
#include "sage/local/demo_company_data.h"

namespace kitspan {
namespace {

using nlohmann::json;
using namespace demo_data;

// Each step, a shift with exclusive-or or a multiplication by an odd number, can be undone, so
// different inputs give different outputs. Seeds that differ by one therefore still start at
// different states.
uint64_t Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// SplitMix64: a small generator whose output is fixed by its seed on every
// platform and library, unlike the standard distributions. Each part of the
// company draws from a stream of its own, so that the stock and the accounts
// are the same whatever the number of documents, and each document from one
// of its own, so that documents can be made in any order, on any thread.
class DemoRandom {
 public:
  // Takes the seed as the state without mixing it. The constructor for one item mixes `item + 1`
  // first, so that neighbouring documents do not get streams that are merely shifted copies of
  // each other.
  explicit DemoRandom(uint64_t seed) : state_(seed) {}
  // The stream of one item (a document) of a part of the company.
  DemoRandom(uint64_t seed, uint64_t item) : state_(Mix(seed ^ Mix(item + 1))) {}

  // The step is odd, so the state passes through all 2^64 values before it repeats. The sum wraps
  // by design, as unsigned arithmetic does.
  uint64_t Next() { return Mix(state_ += 0x9E3779B97F4A7C15ull); }
  // A whole number from low to high, both included.
  int Between(int low, int high) {
    // Takes one draw even when low equals high. `high` must not be below `low`: Between(0, -1)
    // would take a remainder by zero. Between(52, 68) takes the remainder by 17 and gives 52 to
    // 68.
    return low + static_cast<int>(Next() % static_cast<uint64_t>(high - low + 1));
  }
  // Draws even when the answer is certain: Percent(0) is never true and Percent(100) always is,
  // yet both move the stream on by one.
  bool Percent(int percent) { return Between(1, 100) <= percent; }
  template <typename Items>
  const auto& Pick(const Items& items) {
    // `items` must not be empty, since the range would then be 0 to -1. The result refers into the
    // container, so it lasts only as long as the container does.
    return items[static_cast<size_t>(Between(0, static_cast<int>(items.size()) - 1))];
  }

 private:
  uint64_t state_;
};

// Money is worked in whole pence and quantities in hundredths, so that every
// amount is exact and rounded the same way everywhere.
double Pounds(int64_t pence) { return static_cast<double>(pence) / 100.0; }
double Quantity(int64_t hundredths) { return static_cast<double>(hundredths) / 100.0; }
// numerator / denominator to the nearest whole number, halves away from zero.
int64_t DivideRounded(int64_t numerator, int64_t denominator) {
  // The denominator must be positive. Division in C++ cuts towards zero, so a negative numerator
  // is turned positive, rounded and turned back: -150 / 100 becomes -((150 + 50) / 100) = -2, the
  // mirror of 150 / 100 = 2.
  const int64_t half = denominator / 2;
  return numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
}

// `width` is a minimum: Padded(7, 3) is "007" but Padded(1000, 3) is "1000". The buffer holds 15
// characters and the end of the text, and snprintf cuts anything longer.
std::string Padded(int number, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, number);
  return text;
}

// --- Stock -------------------------------------------------------------

struct Component {
  std::string code;
  // How much of the component goes into one assembly: 250 is 2.5 metres, 200 is two pieces.
  int64_t hundredths;
};

struct DiscountLevel {
  int quantity;
  int rateTenths;  // percent in tenths: 25 is 2.5%
};

// An item as the generator works with it, before StockJson turns it into a record. Prices stay in
// pence here so that the assemblies, the special prices and the document lines all calculate from
// exact numbers.
struct StockItem {
  std::string code;
  std::string description;
  std::string unit;
  int64_t salesPence = 0;
  int64_t costPence = 0;
  int taxCode = kStandardRated;
  int itemType = 1;  // 1 stock item, 2 non-stock, 3 service
  // Parts take the number of their family, counted from 1, assemblies take 20 plus their level (21
  // to 23), and services take 30.
  int category = 0;
  // Sold by length: ComponentQuantity and MakeLine then choose quantities in half-metre steps
  // instead of whole pieces.
  bool metres = false;
  std::string nominal = "4000";
  std::string purchaseNominal = "5000";
  // Assemblies keep -1 as well, being made and not bought. StockJson then writes no supplier
  // fields, and AddStockLevels puts nothing on order.
  int supplier = -1;  // index of the supplier; none for services
  std::string supplierPart;
  std::string webDescription;
  std::string webLongDescription;
  int level = 0;  // 0 a part; 1 to 3: an assembly whose deepest branch has that many levels
  std::vector<Component> components;
  std::map<char, std::vector<DiscountLevel>> discounts;  // band to levels 1, 2, ...
};

struct Account {
  std::string ref;
  std::string name;
  std::array<std::string, 5> address;
  std::string contact;
  std::string telephone;
  std::string domain;
  int discountType = 0;
  // Tenths of a percent, as in DiscountLevel: 75 is 7.5%. PriceLine takes it in this form and
  // AccountJson divides it by ten.
  int discountRateTenths = 0;
  int paymentDays = 30;
  int64_t creditLimitPence = 0;
};

// The reference of a name: its first three letters and a count, as many Sage
// users make them ("ABB001").
std::string AccountRef(const std::string& name, std::map<std::string, int>& used) {
  // Only the letters A to Z count, in either case; digits, spaces and other bytes are passed over.
  // A name with fewer than three letters gives a shorter stem.
  std::string stem;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') stem += c;
    if (stem.size() == 3) break;
  }
  // A stem seen for the first time starts at zero in the map, so its first reference ends in 001.
  // Customers and suppliers share one `used` map, which keeps a reference unique across both
  // lists.
  return stem + Padded(++used[stem], 3);
}

std::string DomainOf(const std::string& name) {
  std::string domain;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) domain += c;
  }
  // The order matters: "Abc Co Ltd" is "abccoltd" here, loses "ltd" and only then ends in "co",
  // leaving "abc". Each ending is taken off at most once.
  for (const char* suffix : {"ltd", "co"}) {
    const std::string_view end(suffix);
    // Strictly longer, so that a name made of nothing but the ending keeps it and the domain does
    // not become empty.
    if (domain.size() > end.size() &&
        domain.compare(domain.size() - end.size(), end.size(), end) == 0) {
      domain.resize(domain.size() - end.size());
    }
  }
  // .example is reserved for examples: no real firm can be reached at it.
  return domain + ".example";
}

// Telephone numbers from Ofcom's range for drama, which no real line uses.
std::string TelephoneNumber(DemoRandom& random) {
  return "01632 960" + Padded(random.Between(0, 999), 3);
}

std::vector<Account> MakeAccounts(std::span<const char* const> names, uint64_t seed,
                                  std::map<std::string, int>& usedRefs) {
  DemoRandom random(seed);
  std::vector<Account> accounts;
  constexpr std::array<int, 6> kRates = {0, 25, 50, 75, 100, 125};
  int index = 0;
  for (const char* name : names) {
    Account account;
    account.name = name;
    account.ref = AccountRef(account.name, usedRefs);
    const Town& town = random.Pick(Towns());
    std::vector<std::string> lines;
    // The unit line is optional, so an address has four or five lines and the town is the second
    // or the third. With four, the last entry of the array stays empty and is left out of the
    // records.
    if (random.Percent(40)) lines.push_back("Unit " + std::to_string(random.Between(1, 30)));
    lines.push_back(std::to_string(random.Between(1, 180)) + " " + random.Pick(kStreets));
    lines.insert(lines.end(), {town.town, town.county, town.postcode});
    std::copy_n(lines.begin(), std::min(lines.size(), account.address.size()),
                account.address.begin());
    account.contact = std::string(random.Pick(kFirstNames)) + " " + random.Pick(kSurnames);
    account.telephone = TelephoneNumber(random);
    account.domain = DomainOf(account.name);
    // Every discount type in turn: 0 none, 2 to 6 the quantity-break bands A
    // to E, and 1, 7 and 8, which give no band.
    account.discountType = index % 9;
    // Type 0 means no discount, so its rate must be zero too. The other types can also get a zero
    // rate, because zero is the first of the six: the account at index 6 has type 6 and rate 0.
    account.discountRateTenths =
        account.discountType == 0 ? 0 : kRates[static_cast<size_t>(index % 6)];
    account.paymentDays = random.Percent(70) ? 30 : 60;
    // In pence: 1 to 20 times £1,000.
    account.creditLimitPence = int64_t{random.Between(1, 20)} * 100000;
    accounts.push_back(std::move(account));
    ++index;
  }
  return accounts;
}

// Quantity-break levels for one band: a few levels of growing quantity and rate.
std::vector<DiscountLevel> DiscountLevels(DemoRandom& random) {
  // Quantities at least double from level to level and rates rise by 2.5 or 5 points, so a later
  // level is always the better one. Starting at 10 and 2.5%, a factor of 3 and a step of 50 give
  // 30 at 7.5%. The highest rate possible is 5% + 3 × 5% = 20%.
  std::vector<DiscountLevel> levels;
  static constexpr std::array kQuantities = {5, 10, 12, 25};
  static constexpr std::array kRates = {20, 25, 50};
  static constexpr std::array kSteps = {25, 50};
  int quantity = random.Pick(kQuantities);
  int rate = random.Pick(kRates);
  const int count = random.Between(1, 4);
  for (int i = 0; i < count; ++i) {
    levels.push_back({quantity, rate});
    quantity *= random.Between(2, 4);
    rate += random.Pick(kSteps);
  }
  return levels;
}

// `percent` is the chance that the item has quantity breaks at all; each band is then present with
// a chance of 60%. A band that is not drawn has no entry in the map, so StockJson writes no fields
// for it.
void AddDiscounts(StockItem& item, DemoRandom& random, int percent) {
  if (!random.Percent(percent)) return;
  for (char band = 'A'; band <= 'E'; ++band) {
    if (random.Percent(60)) item.discounts[band] = DiscountLevels(random);
  }
}

std::string SupplierPartNumber(DemoRandom& random) {
  // Twenty-three letters, without I, O and Q. The bound of 22 in the two draws below must change
  // with this string, or a draw could reach the zero that ends it.
  static constexpr char kLetters[] = "ABCDEFGHJKLMNPRSTUVWXYZ";
  std::string part;
  part += kLetters[random.Between(0, 22)];
  part += kLetters[random.Between(0, 22)];
  part += "-" + Padded(random.Between(0, 99999), 5);
  return part;
}

// The lists hold positions in `items`, not pointers, because `items` grows while the assemblies
// are made and may move its elements. An assembly is in `assemblies` and also in exactly one of
// `modules`, `subs` and `kits`.
struct DemoStock {
  std::vector<StockItem> items;
  std::vector<size_t> parts;       // items that are not assemblies, services aside
  std::vector<size_t> modules;     // level-3 pieces: assemblies of parts
  std::vector<size_t> subs;        // sub-assemblies of modules and parts
  std::vector<size_t> kits;        // assemblies sold as a whole
  std::vector<size_t> services;    // labour, training, carriage, deposits
  std::vector<size_t> assemblies;  // modules, subs and kits
};

int64_t CostOfComponents(const DemoStock& stock, const std::map<std::string, size_t>& byCode,
                         const std::vector<Component>& components, bool sales) {
  int64_t pence = 0;
  for (const Component& component : components) {
    // `at` throws for a code not in the map, so components must have been added to the stock
    // before an assembly that uses them.
    const StockItem& item = stock.items[byCode.at(component.code)];
    // Rounded for each component, not once for the sum: 2.5 metres at 199p is 497.5p and counts as
    // 498p.
    pence += DivideRounded((sales ? item.salesPence : item.costPence) * component.hundredths, 100);
  }
  return pence;
}

// Picks `count` different items of `from`, none of them in `taken`.
std::vector<size_t> PickDistinct(DemoRandom& random, const std::vector<size_t>& from, int count,
                                 std::vector<size_t>& taken) {
  std::vector<size_t> picked;
  // Repeats the draw until it finds an item not yet taken, so `from` must hold at least `count`
  // items that are not in `taken`, or the loop does not end. The caller can pass the same `taken`
  // to several calls to keep their picks apart from each other.
  while (static_cast<int>(picked.size()) < count) {
    const size_t item = random.Pick(from);
    if (std::find(taken.begin(), taken.end(), item) != taken.end()) continue;
    taken.push_back(item);
    picked.push_back(item);
  }
  return picked;
}

// Boxes, packs and rolls hold many of a thing: a kit takes one, and a
// customer orders a few.
bool SoldInPacks(const StockItem& item) {
  for (std::string_view pack : {"Box", "Pack", "Roll"}) {
    // Compares only the start of the unit, so a unit such as "Box of 100" counts as a pack.
    if (std::string_view(item.unit).substr(0, pack.size()) == pack) return true;
  }
  return false;
}

int64_t ComponentQuantity(DemoRandom& random, const StockItem& part) {
  // Repeated entries are weights: 1 and 2 each come up twice in seven draws, the others once.
  static constexpr std::array kCounts = {1, 1, 2, 2, 4, 6, 8};
  // The order of these tests decides: an item sold by the metre gets a length whatever its unit
  // says, and only a part that is not in packs reaches the draw from kCounts.
  if (part.metres) return int64_t{random.Between(1, 20)} * 50;  // 0.5 to 10 metres
  if (part.level > 0) return int64_t{random.Between(1, 2)} * 100;
  if (SoldInPacks(part)) return 100;
  return int64_t{random.Pick(kCounts)} * 100;
}

DemoStock MakeStock() {
  DemoStock stock;
  DemoRandom random(0x5EED0001);
  const std::vector<PartFamily>& families = PartFamilies();
  for (size_t f = 0; f < families.size(); ++f) {
    const PartFamily& family = families[f];
    // The first kFinishedFamilies families are made once in each finish, the rest once only. The
    // order of the families therefore matters, here as well as for the category and the supplier.
    const size_t finishes = f < kFinishedFamilies ? kFinishes.size() : 1;
    int number = 0;
    for (size_t finish = 0; finish < finishes; ++finish) {
      for (size_t v = 0; v < family.variants.size(); ++v) {
        StockItem item;
        // The number runs on from one finish to the next, which keeps the codes of a family
        // unique: with four variants, the second finish starts at 005.
        item.code = std::string(family.prefix) + "-" + Padded(++number, 3);
        item.description = std::string(family.noun) + ", " + family.variants[v];
        if (finishes > 1) item.description += std::string(", ") + kFinishes[finish];
        item.unit = family.unit;
        // Each further variant adds 15% of the family's price, and every finish but the first adds
        // a flat 60%. At 1000p, the third variant in the second finish costs 1000 + 300 + 600 =
        // 1900p.
        item.salesPence = family.pricePence + family.pricePence * static_cast<int>(v) * 15 / 100 +
                          (finish > 0 ? family.pricePence * 60 / 100 : 0);
        // The cost is 52% to 68% of the sales price, cut down to a whole penny, so a part is never
        // dearer to buy than to sell.
        item.costPence = item.salesPence * random.Between(52, 68) / 100;
        item.taxCode = family.taxCode;
        item.category = static_cast<int>(f) + 1;
        item.metres = family.metres;
        // A position in the supplier list that EmitDemoCompany makes from kSupplierNames. The
        // table needs an entry for every family, and the order of the supplier names must agree
        // with it.
        item.supplier = kFamilySupplier[f];
        item.supplierPart = SupplierPartNumber(random);
        if (random.Percent(30)) {
          item.webDescription = item.description + " – trade quality, next-day delivery";
        }
        AddDiscounts(item, random, 50);
        // The size before the item is appended is the position the item will have, so this line
        // must stay ahead of the push_back into `items`.
        stock.parts.push_back(stock.items.size());
        stock.items.push_back(std::move(item));
      }
    }
  }

  const auto addService = [&](const char* code, const char* description, const char* unit,
                              int64_t pence, int taxCode, int itemType, const char* nominal) {
    StockItem item;
    item.code = code;
    item.description = description;
    item.unit = unit;
    item.salesPence = pence;
    item.costPence = pence * 45 / 100;
    item.taxCode = taxCode;
    item.itemType = itemType;
    item.category = 30;
    item.nominal = nominal;
    item.purchaseNominal = "5100";
    stock.services.push_back(stock.items.size());
    stock.items.push_back(std::move(item));
  };
  addService("LABOUR", "Installation labour, per hour", "Hour", 4850, kStandardRated, 3, "4900");
  addService("TRAINING", "Operator training course, per day", "Day", 39500, kExempt, 3, "4910");
  addService("CARRIAGE", "Carriage and packing", "Each", 1295, kStandardRated, 2, "4905");
  addService("PALLET-DEP", "Returnable pallet deposit", "Each", 1500, kOutsideScope, 2, "2200");

  // Filled once the parts and services are in place; addAssembly then adds each assembly, so that
  // later ones can use it as a component and find its price.
  std::map<std::string, size_t> byCode;
  for (size_t i = 0; i < stock.items.size(); ++i) byCode[stock.items[i].code] = i;

  const auto addAssembly = [&](std::string code, std::string description, int level,
                               std::vector<Component> components, std::vector<size_t>& into) {
    StockItem item;
    item.code = std::move(code);
    item.description = std::move(description);
    item.unit = "Each";
    item.level = level;
    item.components = std::move(components);
    // An assembly sells for its components' sales prices plus 10% and costs their costs plus 15%.
    // A component that is itself an assembly already carries its own additions: a module of 10000p
    // in parts sells at 11000p and brings 11000p into a kit's sum.
    item.salesPence =
        DivideRounded(CostOfComponents(stock, byCode, item.components, true) * 110, 100);
    item.costPence =
        DivideRounded(CostOfComponents(stock, byCode, item.components, false) * 115, 100);
    item.category = 20 + level;
    item.nominal = "4010";
    item.purchaseNominal = "5010";
    if (random.Percent(40)) {
      item.webDescription = item.description + " – made to order in our own workshop";
      item.webLongDescription = "Assembled and tested before despatch. Supplied with " +
                                std::to_string(item.components.size()) +
                                " components, fixings and a printed guide.";
    }
    AddDiscounts(item, random, 30);
    // The index and the lists all take the current size as the new item's position, so they must
    // be filled before the item is appended. The code is also still needed here, before the item
    // is moved away.
    byCode[item.code] = stock.items.size();
    into.push_back(stock.items.size());
    stock.assemblies.push_back(stock.items.size());
    stock.items.push_back(std::move(item));
  };
  const auto componentsOf = [&](const std::vector<size_t>& picked) {
    std::vector<Component> components;
    for (size_t index : picked) {
      components.push_back(
          {stock.items[index].code, ComponentQuantity(random, stock.items[index])});
    }
    return components;
  };

  // Modules: parts only.
  constexpr std::array moduleNames = {
      "Fixing kit",    "Wiring loom", "Fan module",  "Indicator panel", "Terminal rail",
      "Door seal kit", "Hinge set",   "Breaker set", "Sensor pack",     "Lamp cluster"};
  constexpr std::array moduleSizes = {"small", "standard", "large", "heavy duty"};
  for (int i = 0; i < 40; ++i) {
    std::vector<size_t> taken;
    // Ten names in four sizes give 40 different descriptions: i = 23 takes name 3 and size 2,
    // "Indicator panel, large", with the code MOD-024.
    std::string description = std::string(moduleNames[static_cast<size_t>(i % 10)]) + ", " +
                              moduleSizes[static_cast<size_t>(i / 10)];
    addAssembly("MOD-" + Padded(i + 1, 3), std::move(description), 1,
                componentsOf(PickDistinct(random, stock.parts, random.Between(2, 6), taken)),
                stock.modules);
  }
  // Sub-assemblies: modules and parts.
  constexpr std::array subNames = {
      "Control module", "Power module",       "Door assembly", "Rack shelf",   "Lighting module",
      "Alarm zone",     "Distribution board", "Cooling unit",  "Display unit", "Sensor array"};
  constexpr std::array subMarks = {"Mk1", "Mk2", "compact", "extended"};
  for (int i = 0; i < 40; ++i) {
    std::vector<size_t> taken;
    // At least one module is always picked, and modules are made of parts alone, so the level of 2
    // given below is true for every sub-assembly.
    std::vector<size_t> picked = PickDistinct(random, stock.modules, random.Between(1, 3), taken);
    for (size_t part : PickDistinct(random, stock.parts, random.Between(1, 4), taken)) {
      picked.push_back(part);
    }
    std::string description = std::string(subNames[static_cast<size_t>(i % 10)]) + " " +
                              subMarks[static_cast<size_t>(i / 10)];
    addAssembly("SUB-" + Padded(i + 1, 3), std::move(description), 2, componentsOf(picked),
                stock.subs);
  }
  // Kits: some of parts alone, some of modules, most of sub-assemblies
  // (three levels deep); every sixth has more than ten components, and the
  // last has fifty, the most a stock record holds.
  constexpr std::array kitNames = {"Control cabinet",         "Server rack",
                                   "Workshop lighting kit",   "Intruder alarm system",
                                   "Solar battery enclosure", "Site distribution unit",
                                   "Greenhouse climate kit",  "Stage lighting rig",
                                   "Marine switch panel",     "Fire panel upgrade kit",
                                   "EV charger housing",      "Pump control station",
                                   "Shopfit display unit",    "Data cabinet",
                                   "Caravan power kit"};
  constexpr std::array kitSizes = {"compact", "standard", "large", "deluxe"};
  constexpr int kKits = 60;
  for (int i = 0; i < kKits; ++i) {
    // Shared by all the picks for one kit, including the extra parts added later, so that no
    // component appears twice in it.
    std::vector<size_t> taken;
    std::vector<size_t> picked;
    int level = 1;
    const auto add = [&](const std::vector<size_t>& from, int count) {
      for (size_t index : PickDistinct(random, from, count, taken)) picked.push_back(index);
    };
    std::string description = std::string(kitNames[static_cast<size_t>(i % 15)]) + ", " +
                              kitSizes[static_cast<size_t>(i / 15)];
    // Tested first because the last kit, i = 59, would otherwise fall into the final branch. It
    // takes 3 + 5 + 42 = 50 components, so there must be at least 42 different parts.
    if (i == kKits - 1) {
      add(stock.subs, 3);
      add(stock.modules, 5);
      add(stock.parts, 42);
      level = 3;
      // Long, as data version 29 and later allow.
      description =
          "Workshop fit-out kit: benches, lighting, power distribution, fixings, labels and "
          "manuals for a small industrial unit";
    } else if (i % 5 == 0) {
      add(stock.parts, random.Between(2, 6));
    } else if (i % 5 == 1) {
      // At least one module here, and at least one sub-assembly in the branch below, keep `level`
      // in agreement with the real depth. The modules of the branch below may be none, as its
      // sub-assemblies already reach level 3.
      add(stock.modules, random.Between(1, 3));
      add(stock.parts, random.Between(1, 4));
      level = 2;
    } else {
      add(stock.subs, random.Between(1, 3));
      add(stock.modules, random.Between(0, 2));
      add(stock.parts, random.Between(2, 6));
      level = 3;
    }
    if (i % 6 == 3) {
      // A kit has at most 3 + 2 + 6 = 11 components by now, and 11 or more are wanted. Even when
      // nothing is added, because it has 11 and 11 were asked for, it ends with more than ten.
      const int wanted = random.Between(11, 18);
      const int size = static_cast<int>(picked.size());
      if (size < wanted) add(stock.parts, wanted - size);
    }
    addAssembly("KIT-" + Padded(i + 1, 3), std::move(description), level, componentsOf(picked),
                stock.kits);
  }
  return stock;
}

json StockJson(const StockItem& item, const std::vector<Account>& suppliers, DemoRandom& random) {
  json record = json::object();
  record["STOCK_CODE"] = item.code;
  record["DESCRIPTION"] = item.description;
  record["ITEM_TYPE"] = item.itemType;
  record["STOCK_CAT"] = item.category;
  record["UNIT_OF_SALE"] = item.unit;
  record["SALES_PRICE"] = Pounds(item.salesPence);
  record["LAST_PURCHASE_PRICE"] = Pounds(item.costPence);
  record["TAX_CODE"] = item.taxCode;
  record["NOMINAL_CODE"] = item.nominal;
  record["PURCHASE_NOMINAL_CODE"] = item.purchaseNominal;
  if (item.supplier >= 0) {
    record["SUPPLIER_REF"] = suppliers[static_cast<size_t>(item.supplier)].ref;
    record["SUPPLIER_PART_NUMBER"] = item.supplierPart;
  }
  // Services and non-stock items have no shelf, weight or quantity. They also take no draws here,
  // and EmitDemoCompany passes one stream for all items, so changing an item's type changes these
  // values for the items after it.
  if (item.itemType == 1) {
    record["LOCATION"] = std::string(1, static_cast<char>('A' + random.Between(0, 7))) +
                         Padded(random.Between(1, 24), 2) + "-" + Padded(random.Between(1, 6), 2);
    // In hundredths: 0.05 to 25.
    record["UNIT_WEIGHT"] = Quantity(random.Between(5, 2500));
    record["QTY_IN_STOCK"] = static_cast<double>(random.Between(0, 400));
    record["QTY_REORDER_LEVEL"] = static_cast<double>(random.Between(0, 4) * 5);
    record["QTY_REORDER"] = static_cast<double>(random.Between(1, 5) * 10);
  }
  if (!item.webDescription.empty()) record["WEB_DESCRIPTION"] = item.webDescription;
  if (!item.webLongDescription.empty()) record["WEB_LONGDESCRIPTION"] = item.webLongDescription;
  // The fields are numbered from 1 without gaps. Count relies on this when it recognises an
  // assembly by COMPONENT_CODE_1.
  for (size_t n = 0; n < item.components.size(); ++n) {
    const std::string number = std::to_string(n + 1);
    record["COMPONENT_CODE_" + number] = item.components[n].code;
    record["COMPONENT_QTY_" + number] = Quantity(item.components[n].hundredths);
  }
  for (const auto& [band, levels] : item.discounts) {
    for (size_t n = 0; n < levels.size(); ++n) {
      // Gives names such as DISC_A_LEVEL_1_QTY and DISC_A_LEVEL_1_RATE, with the rate turned from
      // tenths into a percentage.
      const std::string stem = std::string("DISC_") + band + "_LEVEL_" + std::to_string(n + 1);
      record[stem + "_QTY"] = static_cast<double>(levels[n].quantity);
      record[stem + "_RATE"] = static_cast<double>(levels[n].rateTenths) / 10.0;
    }
  }
  return record;
}

// The stock levels beyond what is on the shelf, from a stream of their own so
// that every other value of the company stays as it was: a few kits already
// built, parts allocated to orders, parts running low, and purchase orders
// outstanding for some, so that the shortages report finds kits it can build,
// orders held up and shortfalls that what is on order covers.
void AddStockLevels(json& record, const StockItem& item, DemoRandom& random) {
  if (item.itemType != 1) return;
  double inStock = record.value("QTY_IN_STOCK", 0.0);
  // An assembly's quantity from StockJson is replaced: about a third have none built, the others 4
  // to 40. Of the parts, 15% are brought down to 40 or fewer, and the rest keep what they had.
  if (item.level > 0) {
    inStock = random.Percent(30) ? 0.0 : static_cast<double>(random.Between(4, 40));
  } else if (random.Percent(15)) {
    inStock = static_cast<double>(random.Between(0, 40));
  }
  record["QTY_IN_STOCK"] = inStock;
  // From 4 upwards, a quarter of the stock is at least 1, which keeps the range of the draw below
  // from being empty. With 40 in stock, 1 to 10 are allocated, so allocation never exceeds the
  // stock.
  if (inStock >= 4 && random.Percent(30)) {
    record["QTY_ALLOCATED"] = static_cast<double>(random.Between(1, static_cast<int>(inStock) / 4));
  }
  if (item.level == 0 && item.supplier >= 0 && random.Percent(inStock < 60 ? 60 : 15)) {
    // One to four times the reorder quantity: 30 becomes 30, 60, 90 or 120. Parts with fewer than
    // 60 in stock are on order far more often than the others.
    record["QTY_ON_ORDER"] = record.value("QTY_REORDER", 10.0) * random.Between(1, 4);
  }
}

// What has gone out of a sales order already, from a stream of its own: the
// older the order, the more of its lines are despatched, in full or in part
// (never more than what is not allocated).
void AddDespatched(json& order, int i, int32_t day, int32_t today) {
  DemoRandom random(0x5EED0210, static_cast<uint64_t>(i));
  const int age = today - day;
  // The chance for each line by the age of the order in days: none up to 7, 10% from 8 to 20, 35%
  // from 21 to 40 and 70% beyond.
  const int percent = age > 40 ? 70 : age > 20 ? 35 : age > 7 ? 10 : 0;
  for (json& line : order["items"]) {
    if (!random.Percent(percent)) continue;
    // A message line has no quantities and counts as zero, and a line allocated in full has
    // nothing left, so both are passed over below. Of 5 ordered with 2.5 allocated, 2.5 are open;
    // a part despatch then sends floor(1.25) = 1.
    const double open = line.value("QTY_ORDER", 0.0) - line.value("QTY_ALLOCATED", 0.0);
    if (open <= 0) continue;
    line["QTY_DESPATCH"] = random.Percent(70) ? open : std::floor(open / 2);
  }
}

json AccountJson(const Account& account, const std::string& nominal, DemoRandom& random) {
  json record = json::object();
  record["ACCOUNT_REF"] = account.ref;
  record["NAME"] = account.name;
  for (size_t i = 0; i < account.address.size(); ++i) {
    // Empty lines are left out rather than written as empty texts. The number in the field name is
    // the position in the array, not a count of the lines written.
    if (!account.address[i].empty())
      record["ADDRESS_" + std::to_string(i + 1)] = account.address[i];
  }
  record["CONTACT_NAME"] = account.contact;
  record["TELEPHONE"] = account.telephone;
  record["E_MAIL"] = "accounts@" + account.domain;
  record["WEB_ADDRESS"] = "www." + account.domain;
  record["VAT_REG_NUMBER"] = "GB" + Padded(random.Between(100, 999), 3) + " " +
                             Padded(random.Between(0, 9999), 4) + " " +
                             Padded(random.Between(0, 99), 2);
  record["COUNTRY_CODE"] = "GB";
  record["DEF_NOM_CODE"] = nominal;
  record["DEF_TAX_CODE"] = kStandardRated;
  record["DISCOUNT_RATE"] = static_cast<double>(account.discountRateTenths) / 10.0;
  record["DISCOUNT_TYPE"] = account.discountType;
  record["CREDIT_LIMIT"] = Pounds(account.creditLimitPence);
  record["PAYMENT_DUE_DAYS"] = account.paymentDays;
  return record;
}

// kDemoPassword as the stand-in keeps it, with a fixed salt (the first 16
// bytes of the SHA-256 of "kitspan demo company"): a fresh salt in every
// company would make no two demo companies alike.
constexpr const char* kDemoPasswordHash =
    "pbkdf2-sha256$600000$1c8df2fff8cac585793863b2f9e0cb48$"
    "5d43363c4e37b41a97c987021391f03b83adb4c5c7232e5519fe9d64c09ff9a1";

// --- Documents -----------------------------------------------------------

enum class DocumentKindOfDemo { kInvoice, kSalesOrder, kPurchaseOrder };

// What the documents are made from. The references must outlive the context, and the price maps
// must be complete before EmitDocuments starts: from then on several threads read them at once
// without a lock, which works only while nobody writes.
struct DemoContext {
  const DemoStock& stock;
  const std::vector<Account>& customers;
  const std::vector<Account>& suppliers;
  // Keyed by account reference and stock code, in pence. EmitOwnPrices fills this map and the
  // next, and MakeLine looks prices up in them.
  std::map<std::pair<std::string, std::string>, int64_t> customerPrices;
  std::map<std::pair<std::string, std::string>, int64_t> supplierPrices;
};

struct LineTotals {
  int64_t netPence = 0;
  int64_t taxPence = 0;
};

// One priced line: quantity, price, the account's discount and VAT, as Sage
// works them out for a line typed in by hand.
void PriceLine(json& line, int64_t hundredths, int64_t pricePence, int discountTenths, int taxCode,
               LineTotals& totals) {
  // Each stage rounds to whole pence before the next uses it. 2.5 at 1999p is 4997.5p, so 4998p in
  // full; less 2.5% it is 4873p net; at a VAT rate of 20% the tax is 974.6p, so 975p.
  const int64_t full = DivideRounded(hundredths * pricePence, 100);
  const int64_t net = DivideRounded(full * (1000 - discountTenths), 1000);
  const int64_t tax = DivideRounded(net * TaxRate(taxCode), 100);
  line["QTY_ORDER"] = Quantity(hundredths);
  line["UNIT_PRICE"] = Pounds(pricePence);
  line["FULL_NET_AMOUNT"] = Pounds(full);
  // Lines without a discount carry neither of the two fields, not zeros.
  if (discountTenths != 0) {
    line["DISCOUNT_RATE"] = static_cast<double>(discountTenths) / 10.0;
    line["DISCOUNT_AMOUNT"] = Pounds(full - net);
  }
  line["NET_AMOUNT"] = Pounds(net);
  line["TAX_CODE"] = taxCode;
  line["TAX_RATE"] = static_cast<double>(TaxRate(taxCode));
  line["TAX_AMOUNT"] = Pounds(tax);
  // The totals add up the rounded amounts, so the header agrees with the sum of its lines to the
  // penny.
  totals.netPence += net;
  totals.taxPence += tax;
}

json MakeLine(const DemoContext& context, DemoRandom& random, DocumentKindOfDemo kind,
              const Account& account, int status, LineTotals& totals) {
  const bool purchase = kind == DocumentKindOfDemo::kPurchaseOrder;
  const DemoStock& stock = context.stock;
  json line = json::object();
  // One draw decides the kind of line: 1 to 5 a message, 6 to 8 a service, 9 to 11 non-stock, 12
  // to 45 an assembly, 46 to 48 an item from the service list, and the rest a part. Purchase
  // orders have no service lines: 6 to 8 become non-stock and 46 to 48 parts.
  const int roll = random.Between(1, 100);
  if (roll <= 5) {  // a message line
    line["STOCK_CODE"] = "M";
    line["DESCRIPTION"] = random.Pick(kMessages);
    // Returns without PriceLine, so a message has no quantity or amounts and leaves the totals
    // alone.
    return line;
  }
  if (roll <= 8 && !purchase) {  // a service line typed in by hand
    line["STOCK_CODE"] = "S3";
    line["DESCRIPTION"] = "Engineer's site visit";
    line["SERVICE_FLAG"] = 2;
    line["NOMINAL_CODE"] = "4900";
    line["Text"] =
        random.Percent(50) ? "Two engineers, half a day on site" : "Survey and quotation";
    // A quantity of one at £145.00, less the account's discount.
    PriceLine(line, 100, 14500, account.discountRateTenths, kStandardRated, totals);
    return line;
  }
  if (roll <= 11) {  // a non-stock line
    line["STOCK_CODE"] = "S1";
    line["DESCRIPTION"] = purchase ? "Cable offcuts, mixed" : "Sundry fixings (non-stock)";
    line["NOMINAL_CODE"] = purchase ? "5000" : "4000";
    PriceLine(line, int64_t{random.Between(1, 5)} * 100, random.Between(250, 2500),
              account.discountRateTenths, kStandardRated, totals);
    return line;
  }

  // A stock line: about a third of all lines name an assembly.
  size_t index = 0;
  if (roll <= 45) {
    const int which = random.Between(1, 10);
    // Of the lines that name an assembly, seven in ten name a kit, two a sub-assembly and one a
    // module.
    index = random.Pick(which <= 7 ? stock.kits : which <= 9 ? stock.subs : stock.modules);
  } else if (roll <= 48 && !purchase) {
    index = random.Pick(stock.services);
  } else {
    index = random.Pick(stock.parts);
  }
  const StockItem& item = stock.items[index];
  int64_t hundredths = 0;
  if (item.level > 0) {
    hundredths = int64_t{random.Percent(10) ? 10 : random.Between(1, 5)} * 100;
  } else if (item.metres) {
    // Half-metre steps again: 250 to 10000 hundredths, which is 2.5 to 100 metres.
    hundredths = int64_t{random.Between(5, 200)} * 50;
  } else if (SoldInPacks(item)) {
    static constexpr std::array kPacks = {1, 1, 2, 3, 5, 10};
    hundredths = int64_t{random.Pick(kPacks)} * 100;
  } else if (item.itemType == 1) {
    static constexpr std::array kCounts = {1, 2, 3, 5, 10, 12, 20, 25, 50};
    hundredths = int64_t{random.Pick(kCounts)} * 100;
  } else {
    hundredths = int64_t{random.Between(1, 8)} * 100;
  }
  int64_t price = purchase ? item.costPence : item.salesPence;
  const auto& ownPrices = purchase ? context.supplierPrices : context.customerPrices;
  // An account's own price replaces the list price or cost, and PriceLine still takes the
  // account's discount off it.
  if (auto own = ownPrices.find({account.ref, item.code}); own != ownPrices.end())
    price = own->second;

  line["STOCK_CODE"] = item.code;
  line["DESCRIPTION"] = item.description;
  line["UNIT_OF_SALE"] = item.unit;
  line["NOMINAL_CODE"] = purchase ? item.purchaseNominal : item.nominal;
  PriceLine(line, hundredths, price, account.discountRateTenths, item.taxCode, totals);
  if (random.Percent(15)) line["DEPT_NUMBER"] = random.Between(1, 3);
  if (random.Percent(8)) line["JOB_REFERENCE"] = "JOB-" + Padded(random.Between(100, 999), 4);
  if (random.Percent(6)) line["Text"] = random.Pick(kLineTexts);
  if (random.Percent(5)) line["COMMENT_1"] = "Serial numbers on the delivery note";
  if (kind == DocumentKindOfDemo::kSalesOrder && status > 0) {
    // Status 2 allocates the whole quantity and status 1 half of it, so one piece ordered is 0.5
    // allocated. Only lines for items from the stock list get here; the other kinds have returned
    // already. AddDespatched later works from this value.
    line["QTY_ALLOCATED"] = Quantity(status == 2 ? hundredths : hundredths / 2);
  }
  return line;
}

// The header fields the three kinds share: the account, its address, notes
// and totals.
void AddAccountHeader(json& header, const Account& account, DemoRandom& random,
                      DocumentKindOfDemo kind) {
  header["ACCOUNT_REF"] = account.ref;
  header["NAME"] = account.name;
  for (size_t i = 0; i < account.address.size(); ++i) {
    if (!account.address[i].empty())
      header["ADDRESS_" + std::to_string(i + 1)] = account.address[i];
  }
  // A purchase order stops at the first condition and takes no draw for a delivery address.
  if (kind != DocumentKindOfDemo::kPurchaseOrder && random.Percent(20)) {
    const Town& town = random.Pick(Towns());
    header["DEL_NAME"] = account.name + " (site)";
    header["DEL_ADDRESS_1"] =
        std::string("Plot ") + std::to_string(random.Between(1, 60)) + ", " + random.Pick(kStreets);
    header["DEL_ADDRESS_2"] = town.town;
    header["DEL_ADDRESS_3"] = town.postcode;
  }
  header["CONTACT_NAME"] = account.contact;
  header["TELEPHONE"] = account.telephone;
  if (random.Percent(70)) {
    header[kind == DocumentKindOfDemo::kPurchaseOrder ? "SUPP_ORDER_NUMBER" : "CUST_ORDER_NUMBER"] =
        "PO" + Padded(random.Between(1000, 99999), 5);
  }
  if (random.Percent(12)) header["NOTES_1"] = random.Pick(kNotes);
  header["TAKEN_BY"] = random.Percent(60) ? kDemoUserName : kDemoClerkName;
  header["GLOBAL_TAX_CODE"] = kStandardRated;
  header["FOREIGN_RATE"] = 1.0;
  header["SETTLEMENT_DUE_DAYS"] = account.paymentDays;
}

void AddLinesAndTotals(json& document, const DemoContext& context, DemoRandom& random,
                       DocumentKindOfDemo kind, const Account& account, int status) {
  // MakeLine adds each priced line to these totals. Carriage goes into fields of its own and is
  // not part of ITEMS_NET or ITEMS_TAX.
  LineTotals totals;
  json items = json::array();
  const int count = random.Between(5, 11);  // eight on average
  for (int i = 0; i < count; ++i) {
    items.push_back(MakeLine(context, random, kind, account, status, totals));
  }
  if (kind != DocumentKindOfDemo::kPurchaseOrder && random.Percent(25)) {
    constexpr int64_t kCarriage = 995;
    document["CARR_NET"] = Pounds(kCarriage);
    document["CARR_TAX"] = Pounds(DivideRounded(kCarriage * TaxRate(kStandardRated), 100));
    document["CARR_NOM_CODE"] = "4905";
    document["CARR_TAX_CODE"] = kStandardRated;
  }
  document["ITEMS_NET"] = Pounds(totals.netPence);
  document["ITEMS_TAX"] = Pounds(totals.taxPence);
  document["items"] = std::move(items);
}

// The day of document `i` of `count`: the sixty days up to today, in order.
int32_t DocumentDay(int i, int count, int32_t today) {
  // `i` must be below `count`, which keeps the result from passing today. With sixty days and 120
  // documents, numbers 0 and 1 fall 59 days ago and number 119 falls today (119 × 60 / 120 = 59).
  // The product is formed in 64 bits so that a large count cannot overflow it.
  return today - (kDemoDays - 1) +
         static_cast<int32_t>(static_cast<int64_t>(i) * kDemoDays / count);
}

// Receives the company record by record, in the order of the import shape:
// the section ("stock", "invoices", ...) and the record. Returns false to
// stop the making.
using Emit = std::function<bool(std::string_view section, const json& record)>;

json MakeInvoice(const DemoContext& context, int i, int count, int32_t today) {
  // The stream depends on the number of the invoice alone, so it makes no difference which thread
  // makes it or when. The date, and the chance of being posted that follows from it, depend on
  // `count` and `today` too.
  DemoRandom random(0x5EED0100, static_cast<uint64_t>(i));
  const Account& account = random.Pick(context.customers);
  const int32_t day = DocumentDay(i, count, today);
  json invoice = json::object();
  invoice["INVOICE_NUMBER"] = i + 1;
  invoice["INVOICE_DATE"] = FormatIsoDate(day);
  // Mostly product invoices (0); credit notes (3 and 4), service invoices
  // (1) and now and then the other codes Sage uses (2, 7, 8).
  const int type = random.Between(1, 100);
  // Out of a hundred: 80 product invoices, 5 service invoices, 7 and 5 of the two credit note
  // codes, and one each of codes 2, 7 and 8.
  invoice["INVOICE_TYPE_CODE"] = type <= 80   ? 0
                                 : type <= 85 ? 1
                                 : type <= 92 ? 3
                                 : type <= 97 ? 4
                                 : type == 98 ? 2
                                 : type == 99 ? 7
                                              : 8;
  // Older invoices are mostly posted to the ledgers; recent ones mostly not.
  invoice["POSTED_CODE"] = random.Percent(today - day > 14 ? 70 : 15) ? 1 : 0;
  invoice["DELETED_FLAG"] = random.Percent(3) ? 1 : 0;
  AddAccountHeader(invoice, account, random, DocumentKindOfDemo::kInvoice);
  invoice["GLOBAL_NOM_CODE"] = "4000";
  // Credit notes get lines and totals with positive amounts, as invoices do; only the type code
  // tells them apart.
  AddLinesAndTotals(invoice, context, random, DocumentKindOfDemo::kInvoice, account, 0);
  return invoice;
}

json MakeOrder(const DemoContext& context, int i, int count, int32_t today,
               DocumentKindOfDemo kind) {
  const bool purchase = kind == DocumentKindOfDemo::kPurchaseOrder;
  // Sales and purchase orders have seeds of their own, so that orders with the same number do not
  // resemble each other.
  DemoRandom random(purchase ? 0x5EED0300 : 0x5EED0200, static_cast<uint64_t>(i));
  const Account& account = random.Pick(purchase ? context.suppliers : context.customers);
  const int32_t day = DocumentDay(i, count, today);
  json order = json::object();
  order["ORDER_NUMBER"] = i + 1;
  order["ORDER_DATE"] = FormatIsoDate(day);
  // Sales orders: 0 open, 1 part allocated, 2 allocated in full; purchase
  // orders: 0 not yet ordered, 1 ordered.
  const int status = purchase ? (random.Percent(45) ? 1 : 0)
                              : (random.Percent(60)   ? 0
                                 : random.Percent(60) ? 1
                                                      : 2);
  // For sales orders the second draw is taken only when the first fails, which gives 60% open, 24%
  // part allocated and 16% allocated in full. AddLinesAndTotals needs the same status to set the
  // allocated quantities.
  order["STATUS"] = status;
  order["DELETED_FLAG"] = random.Percent(3) ? 1 : 0;
  // Purchase orders are due 5 to 14 days after the order and sales orders 2 to 10, so the date of
  // a recent order can lie after today.
  order[purchase ? "DELIVERY_DATE" : "DESPATCH_DATE"] =
      FormatIsoDate(day + random.Between(purchase ? 5 : 2, purchase ? 14 : 10));
  AddAccountHeader(order, account, random, kind);
  order["GLOBAL_NOM_CODE"] = purchase ? "5000" : "4000";
  AddLinesAndTotals(order, context, random, kind, account, status);
  // Must follow AddLinesAndTotals: it reads the ordered and allocated quantities of the finished
  // lines.
  if (!purchase) AddDespatched(order, i, day, today);
  return order;
}

// Emits documents 0 to count - 1 of a section in order, made in batches on
// worker threads while this thread hands the finished batches on: making a
// large company then takes little longer than storing it.
bool EmitDocuments(std::string_view section, int count, const std::function<json(int)>& make,
                   const Emit& emit) {
  constexpr int kBatch = 256;
  // hardware_concurrency may return 0 when the number is not known. Taking at least 2 keeps
  // `ahead` at 1 or more; with 0 no batch would start and the section would come out empty.
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  // Leaves one core for this thread, which emits. The limit also bounds memory: at most this many
  // batches are waiting or running, besides the one being emitted.
  const size_t ahead = std::min(8u, cores - 1);
  std::deque<std::future<std::vector<json>>> batches;
  int next = 0;
  const auto launch = [&] {
    const int first = next;
    next = std::min(count, first + kBatch);
    // `make` is held by reference and must last until the workers are done, which it does because
    // the futures are waited for before this function returns. The two bounds are copied, since
    // `next` moves on with each launch.
    batches.push_back(std::async(std::launch::async, [&make, first, last = next] {
      std::vector<json> documents;
      documents.reserve(static_cast<size_t>(last - first));
      for (int i = first; i < last; ++i) documents.push_back(make(i));
      return documents;
    }));
  };
  while (next < count && batches.size() < ahead) launch();
  while (!batches.empty()) {
    // Waits for the oldest batch even if a later one is ready, which keeps the documents in order.
    // An exception thrown while a batch was being made is raised again here.
    const std::vector<json> documents = batches.front().get();
    batches.pop_front();
    // Started before the finished batch is emitted, so that a worker makes documents while this
    // thread stores them. `emit` runs on this thread alone and needs no lock.
    if (next < count) launch();
    for (const json& document : documents) {
      // Batches still running finish before `batches` goes.
      if (!emit(section, document)) return false;
    }
  }
  return true;
}

// Every third account has its own prices for a few items.
bool EmitOwnPrices(const std::vector<Account>& accounts, const DemoStock& stock, bool purchase,
                   std::map<std::pair<std::string, std::string>, int64_t>& prices,
                   const Emit& emit) {
  DemoRandom random(purchase ? 0x5EED0031 : 0x5EED0030);
  for (size_t a = 0; a < accounts.size(); a += 3) {
    std::vector<size_t> taken;
    // Three different parts, and one kit added below, so each chosen account has four prices of
    // its own.
    std::vector<size_t> items = PickDistinct(random, stock.parts, 3, taken);
    items.push_back(random.Pick(stock.kits));
    for (size_t index : items) {
      const StockItem& item = stock.items[index];
      const int64_t base = purchase ? item.costPence : item.salesPence;
      // 80% to 95% of the list price or cost, but at least a penny, so that rounding cannot make a
      // cheap item free.
      const int64_t price = std::max<int64_t>(1, DivideRounded(base * random.Between(80, 95), 100));
      // Kept for MakeLine as well as emitted, so that the prices in the documents agree with the
      // price records.
      prices[{accounts[a].ref, item.code}] = price;
      const json record = {{"ACCOUNT_REF", accounts[a].ref},
                           {"STOCK_CODE", item.code},
                           {"UNIT_PRICE", Pounds(price)}};
      if (!emit(purchase ? "supplier_prices" : "customer_prices", record)) return false;
    }
  }
  return true;
}

json ControlJson(int32_t today) {
  json control = json::object();
  // The year before is taken for January to March: 15 February 2024 gives 1 April 2023, and 1
  // April 2024 gives that same day.
  const CivilDate now = CivilDateOf(today);
  // The financial year starts in April, as it does for many UK firms.
  control["FINANCIAL_YEAR"] =
      FormatIsoDate(DayNumberOf({now.month >= 4 ? now.year : now.year - 1, 4, 1}));
  control["DEBTORS_CONTROL"] = "1100";
  control["CREDITORS_CONTROL"] = "2100";
  for (const auto& [code, rate] : kTaxRates) {
    control["T" + std::to_string(code) + "_Rate"] = static_cast<double>(rate);
  }
  return control;
}

json SetupJson() {
  return {{"BASE_CURRENCY", "GBP"},          {"STOCK_QTYDP", 2},      {"STOCK_UNITDP", 2},
          {"ALLOW_NEGATIVE_STOCK", 1},       {"SALES_DEPARTMENT", 1}, {"SALES_NOMINAL", "4000"},
          {"SALES_TAXCODE", kStandardRated}, {"COUNTRY_CODE", "GB"}};
}

// The whole company, record by record; false when `emit` stopped it.
bool EmitDemoCompany(int invoices, int32_t today, const Emit& emit) {
  const DemoStock stock = MakeStock();
  // One map for both calls: a supplier whose name starts like a customer's gets the next number
  // instead of the same reference. Making the suppliers first would change the references.
  std::map<std::string, int> usedRefs;
  const std::vector<Account> customers = MakeAccounts(kCustomerNames, 0x5EED0010, usedRefs);
  const std::vector<Account> suppliers = MakeAccounts(kSupplierNames, 0x5EED0020, usedRefs);

  for (const char* user : {kDemoUserName, kDemoClerkName}) {
    if (!emit("users", {{"name", user}, {"password_hash", kDemoPasswordHash}})) return false;
  }
  if (!emit("control", ControlJson(today)) || !emit("setup", SetupJson())) return false;

  // One stream runs through all the items in order, so their order matters to the shelf, weight
  // and quantity values. The stock levels have a stream for each item instead.
  DemoRandom stockRandom(0x5EED0002);
  for (size_t i = 0; i < stock.items.size(); ++i) {
    json record = StockJson(stock.items[i], suppliers, stockRandom);
    DemoRandom levels(0x5EED0004, i);
    // Must follow StockJson, whose stock and reorder quantities it reads and partly replaces.
    AddStockLevels(record, stock.items[i], levels);
    if (!emit("stock", record)) return false;
  }
  DemoRandom accountRandom(0x5EED0003);
  for (const Account& account : customers) {
    if (!emit("customers", AccountJson(account, "4000", accountRandom))) return false;
  }
  for (const Account& account : suppliers) {
    if (!emit("suppliers", AccountJson(account, "5000", accountRandom))) return false;
  }

  // The price maps start empty, and the two calls below fill them. Documents made before that
  // would use list prices throughout.
  DemoContext context{stock, customers, suppliers, {}, {}};
  if (!EmitOwnPrices(customers, stock, false, context.customerPrices, emit) ||
      !EmitOwnPrices(suppliers, stock, true, context.supplierPrices, emit)) {
    return false;
  }
  // Half as many sales orders as invoices and a quarter as many purchase orders, both rounded up:
  // 7 invoices go with 4 and 2. Without invoices there are no documents at all.
  const int salesOrders = (invoices + 1) / 2;
  const int purchaseOrders = (invoices + 3) / 4;
  return EmitDocuments(
             "invoices", invoices, [&](int i) { return MakeInvoice(context, i, invoices, today); },
             emit) &&
         EmitDocuments(
             "sales_orders", salesOrders,
             [&](int i) {
               return MakeOrder(context, i, salesOrders, today, DocumentKindOfDemo::kSalesOrder);
             },
             emit) &&
         EmitDocuments(
             "purchase_orders", purchaseOrders,
             [&](int i) {
               return MakeOrder(context, i, purchaseOrders, today,
                                DocumentKindOfDemo::kPurchaseOrder);
             },
             emit);
}

void Count(DemoCompanySummary& summary, std::string_view section, const json& record) {
  if (section == "stock") {
    ++summary.stockItems;
    if (record.contains("COMPONENT_CODE_1")) ++summary.assemblies;
    return;
  }
  if (section == "customers") ++summary.customers;
  if (section == "suppliers") ++summary.suppliers;
  if (section == "users") ++summary.users;
  const bool invoice = section == "invoices";
  if (invoice) {
    ++summary.invoices;
    // A credit note is counted both here and among the invoices.
    if (IsCreditNoteType(record["INVOICE_TYPE_CODE"].get<int>())) ++summary.creditNotes;
  }
  if (section == "sales_orders") ++summary.salesOrders;
  if (section == "purchase_orders") ++summary.purchaseOrders;
  if (invoice || section == "sales_orders" || section == "purchase_orders") {
    // Counts every line, including messages that carry no amount, and the lines of documents
    // flagged as deleted.
    summary.lines += record["items"].size();
  }
}

}  // namespace

json MakeDemoCompany(int invoices, int32_t today) {
  json company = json::object();
  company["company"] = {
      {"name", kDemoCompanyName}, {"data_version", kDemoDataVersion}, {"edition", kEditionSage50}};
  for (const char* section : {"users", "stock", "customers", "suppliers", "customer_prices",
                              "supplier_prices", "invoices", "sales_orders", "purchase_orders"}) {
    // Creating the arrays first makes sure that a section without records is still present. It
    // also tells the callback below which sections are lists: one missing from this list would
    // keep only its last record.
    company[section] = json::array();
  }
  EmitDemoCompany(invoices, today, [&company](std::string_view section, const json& record) {
    json& member = company[std::string(section)];
    if (member.is_array()) {
      member.push_back(record);
    } else {
      // "control" and "setup" are single records, so the member made by the look-up above becomes
      // the record itself.
      member = record;
    }
    return true;
  });
  return company;
}

Result<DemoCompanySummary> CreateDemoCompany(const std::string& dataPath, int invoices,
                                             int32_t today) {
  Result<std::unique_ptr<CompanyBuilder>> builder =
      CompanyBuilder::Start(dataPath, {kDemoCompanyName, kDemoDataVersion, kEditionSage50});
  if (!builder.ok()) return builder.status();
  DemoCompanySummary summary;
  // Carries the reason for a stop out of the callback. The result of EmitDemoCompany is not
  // needed, because a failed Add is the only thing here that makes the callback return false.
  Status failure;
  EmitDemoCompany(invoices, today, [&](std::string_view section, const json& record) {
    failure = (*builder)->Add(section, record);
    // Counts the record even when Add has just failed. That does no harm, because the summary is
    // returned only when everything has succeeded.
    Count(summary, section, record);
    return failure.ok();
  });
  if (!failure.ok()) return failure;
  // Called only after every record has been added; a failed Add returns above without finishing
  // the company.
  if (Status finished = (*builder)->Finish(); !finished.ok()) return finished;
  return summary;
}

}  // namespace kitspan
