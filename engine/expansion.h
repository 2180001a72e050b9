// Assembly expansion: one document line's stock item turned into component
// entries through the stock records and the description templates.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/stock_cache.h"
#include "sage/sdo.h"

namespace kitspan {

// Sage's special product codes: "S1", "S2", "S3" and "M" (message) lines,
// which are never stock items and never expanded.
bool IsSpecialCode(std::string_view code);

// One entry of the component table: a line the explosion adds after the
// document line it belongs to.
struct ComponentEntry {
  int32_t lineNumber = 0;  // the 1-based document line
  std::string text;        // indent and expanded layout; "" for a blank entry
  std::string stockCode;   // the item's (the assembly's for title and blank entries)
  std::string quantity;    // decimal text: 4, 0.5, 2.25
  std::string marker;      // "^^" + kind: "^^C", "^^A", "^^T1", "^^T2", "^^BL"
  friend bool operator==(const ComponentEntry&, const ComponentEntry&) = default;
};

inline constexpr const char* kComponentMarker = "^^C";
inline constexpr int kDepthLimit = 100;
// Far above any real bill of materials: a document that would get more
// entries is refused rather than exhausting memory.
inline constexpr size_t kMaxComponentEntries = 20000;

// The values a layout's replaceable variables take; views of texts the
// caller keeps.
struct LayoutValues {
  std::string_view stockCode;           // %P
  std::string_view quantity;            // %Q, already as text
  std::string_view description;         // %D
  std::string_view supplierPartNumber;  // %S
  std::string_view unitOfSale;          // %U
  std::string_view webDescription;      // %W
  std::string_view webLongDescription;  // %X
};

// Fills a layout. %A gives "Assembly" at depth 0 and "Sub Assembly" below it
// when the assembly flag is set, nothing otherwise; %L gives nothing; every run
// of spaces in the filled layout becomes one space, so empty values leave no
// gaps. Other "%" sequences stay as they are.
std::string ExpandLayout(std::string_view layout, const LayoutValues& values, bool isAssembly,
                         int depth);

// The settings that shape the entries of one document kind, prepared once
// per run.
struct ExpansionOptions {
  bool showSubAssembly = false;
  bool firstLevelOnly = false;
  std::string bomLineLayout;
  std::string titleLineOne;
  std::string titleLineTwo;
  std::string indent;       // setting 23 with "^" as spaces
  int componentLimit = 50;  // 10 below data version 12
};

// The texts of the item handled at depth 0, for the assembly's line.
struct TopAssemblyTexts {
  std::string supplierPartNumber;
  std::string description;
  std::string webDescription;
  std::string webLongDescription;
};

// A document that would get more than kMaxComponentEntries entries.
class TooManyComponentsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Expands the lines of one document at a time. Entries accumulate until
// Reset, which the scan calls before each document.
class Expander {
 public:
  // Stock records are read through `stock`, which must outlive the expander.
  Expander(StockCache& stock, ExpansionOptions options);

  void Reset();

  // Expands one document line's item at depth 0. With `unexplode` every item
  // is a leaf, so nothing is recorded. An item that already lies on its own
  // path through the bill of materials is not expanded again but recorded as
  // a component, and the path is noted in circularAssemblies().
  // Throws SdoError from the data calls and TooManyComponentsError.
  void ExpandLine(int32_t lineNumber, const std::string& stockCode, double quantity,
                  bool unexplode);

  // Whether the stock file holds the item, read through the call's cache.
  // Throws SdoError from the data calls.
  bool IsStockItem(const std::string& stockCode) { return stock_.LookUp(stockCode).found; }

  // The entries of one document line, in order. They are shared with every
  // line of the same item, quantity and mode, so their own lineNumber is
  // that of the first such line: lineNumber here is the one that counts.
  struct LineEntries {
    int32_t lineNumber;
    std::shared_ptr<const std::vector<ComponentEntry>> entries;
  };
  // By ascending line; lines without entries are not listed.
  const std::vector<LineEntries>& lineEntries() const { return lines_; }
  size_t entryCount() const { return entryCount_; }
  const TopAssemblyTexts& topAssembly() const { return top_ ? top_->top : noTop_; }
  // Each circular path met, as "KIT > SUB > KIT", once per document.
  const std::vector<std::string>& circularAssemblies() const { return circular_; }

 private:
  // One line's expansion as ExpandLine made it, for the next line of the same
  // item, quantity and Unexplode: the options are fixed for the expander's
  // life and the stock file is read through the call's cache, so it would
  // come out the same.
  struct Expansion {
    std::shared_ptr<const std::vector<ComponentEntry>> entries;  // null: none
    bool topSet = false;
    TopAssemblyTexts top;
    std::vector<std::string> circular;  // every path met, once
  };
  // The expansions kept for one stock code, by quantity (its bits) and mode:
  // a code has few, so they are looked through in a row.
  struct KeptExpansion {
    uint64_t quantityBits;
    bool unexplode;
    std::shared_ptr<const Expansion> expansion;
  };
  // Bounds on what is kept, so memory stays flat on any company.
  static constexpr size_t kMostExpansions = 8192;
  static constexpr size_t kMostKeptEntries = 1 << 20;

  struct Item {
    int32_t lineNumber;
    const std::string& stockCode;
    double quantity;
    const LayoutValues& values;
    bool isAssembly;
  };

  // Adds a kept expansion's entries and texts to the document as line
  // `lineNumber`'s.
  void Use(int32_t lineNumber, const std::shared_ptr<const Expansion>& expansion);
  void ExpandItem(int32_t lineNumber, const std::string& stockCode, double quantity);
  void AddComponentEntry(const Item& item);
  void AddTitleEntries(const Item& item, const std::string& prefix);
  bool MergeComponent(const Item& item, const std::string& prefix);
  // The indent of an entry at `depth`, and one level deeper.
  const std::string& Prefix(int depth);
  const std::string& NextPrefix(int depth);
  void StoreComponentEntry(int32_t lineNumber, std::string text, const std::string& stockCode,
                           const std::string& quantity, const char* kind);
  void NoteCircularPath(const std::string& stockCode);

  StockCache& stock_;
  ExpansionOptions options_;
  // The document's entries, line by line.
  std::vector<LineEntries> lines_;
  size_t entryCount_ = 0;
  std::shared_ptr<const Expansion> top_;  // the last expansion whose item was found
  const TopAssemblyTexts noTop_;
  std::vector<std::string> circular_;
  std::unordered_map<std::string, std::vector<KeptExpansion>> expansions_;
  size_t keptExpansions_ = 0;
  size_t keptEntries_ = 0;
  // The line being expanded afresh.
  bool unexplode_ = false;
  int depth_ = 0;
  std::vector<std::string> path_;      // the stock codes from depth 0 to the current item
  std::vector<ComponentEntry> fresh_;  // its entries so far
  bool topSet_ = false;                // its item was found at depth 0
  TopAssemblyTexts freshTop_;
  std::vector<std::string> lineCircular_;  // the paths it met
  std::vector<std::string> prefixes_;      // by depth
  std::vector<std::string> nextPrefixes_;  // by depth
};

}  // namespace kitspan
