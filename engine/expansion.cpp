/*
 * Works out the component entries of a document line by walking its assembly's bill of materials
 * depth first. ExpandLine first looks for a kept expansion of the same code, quantity and mode;
 * failing that, ExpandItem recurses, gathering entries in fresh_ with depth_ and path_ tracking
 * where it is. Use then adds the shared result to the current document's totals. Reset must come
 * between documents: it clears those totals but leaves the kept expansions for later documents.
 */
#include "engine/expansion.h"

#include <algorithm>
#include <bit>

#include "lib/number.h"
#include "lib/text.h"

namespace kitspan {

bool IsSpecialCode(std::string_view code) {
  return code == "S1" || code == "M" || code == "S2" || code == "S3";
}

namespace {

// Leading and trailing spaces removed, the trimmed prefix is not empty.
bool HasVisibleText(const std::string& text) { return !TrimSpaces(text).empty(); }

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

}  // namespace

// Copies the layout piece by piece, putting values in place of variables: "%Q x %P" with quantity
// 2 and code AB gives "2 x AB". Inserted values are not scanned again, so a "%" in a description
// stays. So does a "%" at the very end or before another "%": "%%Q" with quantity 5 gives "%5".
std::string ExpandLayout(std::string_view layout, const LayoutValues& values, bool isAssembly,
                         int depth) {
  std::string filled;
  filled.reserve(layout.size() + values.description.size() + values.stockCode.size() + 16);
  size_t done = 0;
  for (size_t at = layout.find('%'); at != std::string_view::npos && at + 1 < layout.size();
       at = layout.find('%', at + 1)) {
    std::string_view value;
    switch (layout[at + 1]) {
      case 'Q': value = values.quantity; break;
      case 'P': value = values.stockCode; break;
      case 'D': value = values.description; break;
      case 'S': value = values.supplierPartNumber; break;
      case 'U': value = values.unitOfSale; break;
      case 'W': value = values.webDescription; break;
      case 'X': value = values.webLongDescription; break;
      case 'A':
        if (isAssembly) value = depth == 0 ? "Assembly" : "Sub Assembly";
        break;
      case 'L': break;    // asks for a blank line; no text of its own
      default: continue;  // not a variable: the "%" stays
    }
    filled.append(layout.substr(done, at - done)).append(value);
    done = at + 2;
    ++at;
  }
  filled.append(layout.substr(done));
  // Runs of spaces become one, so an empty value leaves no gap.
  if (filled.find("  ") != std::string::npos) {
    // Spaces inside a value are collapsed too. Callers add the indent after this call, so its
    // spaces survive.
    filled.erase(std::unique(filled.begin(), filled.end(),
                             [](char a, char b) { return a == ' ' && b == ' '; }),
                 filled.end());
  }
  return filled;
}

Expander::Expander(StockCache& stock, ExpansionOptions options)
    : stock_(stock), options_(std::move(options)) {}

void Expander::Reset() {
  lines_.clear();
  entryCount_ = 0;
  circular_.clear();
  stock_.BetweenDocuments();
}

// The limit is checked before lines_ changes. Readers must take the line number from LineEntries:
// entries of a reused expansion still carry the number of the line they were first made for.
void Expander::Use(int32_t lineNumber, const std::shared_ptr<const Expansion>& expansion) {
  if (expansion->entries) {
    if (entryCount_ + expansion->entries->size() > kMaxComponentEntries) {
      throw TooManyComponentsError("ERROR - More than " + std::to_string(kMaxComponentEntries) +
                                   " component lines");
    }
    lines_.push_back(LineEntries{lineNumber, expansion->entries});
    entryCount_ += expansion->entries->size();
  }
  if (expansion->topSet) top_ = expansion;
  for (const std::string& path : expansion->circular) {
    if (std::find(circular_.begin(), circular_.end(), path) == circular_.end()) {
      circular_.push_back(path);
    }
  }
}

void Expander::ExpandLine(int32_t lineNumber, const std::string& stockCode, double quantity,
                          bool unexplode) {
  // Compared by bits, so a match means exactly the same number; 0 and -0 merely get an expansion
  // each.
  const uint64_t quantityBits = std::bit_cast<uint64_t>(quantity);
  if (const auto kept = expansions_.find(stockCode); kept != expansions_.end()) {
    for (const KeptExpansion& each : kept->second) {
      if (each.quantityBits == quantityBits && each.unexplode == unexplode) {
        Use(lineNumber, each.expansion);
        return;
      }
    }
  }

  // Cleared before the walk, not after, because a walk ended by TooManyComponentsError leaves
  // depth_, path_ and fresh_ half way.
  unexplode_ = unexplode;
  depth_ = 0;
  path_.clear();
  fresh_.clear();
  topSet_ = false;
  lineCircular_.clear();
  ExpandItem(lineNumber, stockCode, quantity);

  const size_t added = fresh_.size();
  if (keptExpansions_ >= kMostExpansions || keptEntries_ + added > kMostKeptEntries) {
    // The document in hand keeps what it uses through its own share.
    expansions_.clear();
    keptExpansions_ = 0;
    keptEntries_ = 0;
  }
  auto expansion = std::make_shared<Expansion>();
  // With no entries the pointer stays null, Use adds no line and entryCount() does not grow, which
  // tells ReadDocumentLines that this is no assembly line.
  if (added > 0) {
    expansion->entries = std::make_shared<const std::vector<ComponentEntry>>(std::move(fresh_));
  }
  fresh_ = {};
  expansion->topSet = topSet_;
  if (topSet_) expansion->top = std::move(freshTop_);
  expansion->circular = lineCircular_;
  keptEntries_ += added;
  ++keptExpansions_;
  std::vector<KeptExpansion>& kept = expansions_[stockCode];
  kept.push_back(KeptExpansion{quantityBits, unexplode, std::move(expansion)});
  Use(lineNumber, kept.back().expansion);
}

void Expander::ExpandItem(int32_t lineNumber, const std::string& stockCode, double quantity) {
  // A component with zero quantity or a special code adds nothing, and neither does anything below
  // it.
  if (quantity == 0 || IsSpecialCode(stockCode)) return;
  if (depth_ >= kDepthLimit) return;

  // The cache entry stays put while its components are looked up: the
  // cache lets go of nothing in the middle of a document.
  const StockCache::Item& stock = stock_.LookUp(stockCode);
  const std::string quantityText = FormatNumber(quantity);
  const LayoutValues values{
      stockCode,        quantityText,         stock.description,       stock.supplierPartNumber,
      stock.unitOfSale, stock.webDescription, stock.webLongDescription};
  // An unknown code below the top still gets a component line; at the top it gives no entry, and
  // topSet_ stays false.
  if (!stock.found) {
    AddComponentEntry(Item{lineNumber, stockCode, quantity, values, false});
    return;
  }
  if (depth_ == 0) {
    freshTop_ = TopAssemblyTexts{stock.supplierPartNumber, stock.description, stock.webDescription,
                                 stock.webLongDescription};
    topSet_ = true;
  }

  // In Unexplode the top item itself is a leaf, and a leaf at depth 0 writes nothing, so the line
  // ends with no entries. With firstLevelOnly the top assembly still opens, but its sub-assemblies
  // do not.
  bool leaf = !stock.isAssembly || (options_.firstLevelOnly && depth_ > 0) || unexplode_;
  // A bill of materials that contains itself: this item is already being
  // expanded further up its own path.
  if (!leaf) {
    const std::string ownCode = TrimSpaces(stockCode);
    // path_ holds just the assemblies open above this item, so one sub-assembly used in two
    // branches is not circular.
    if (std::find(path_.begin(), path_.end(), ownCode) != path_.end()) {
      NoteCircularPath(ownCode);
      leaf = true;
    } else {
      path_.push_back(ownCode);
    }
  }
  if (leaf) {
    AddComponentEntry(Item{lineNumber, stockCode, quantity, values, false});
    return;
  }

  AddComponentEntry(Item{lineNumber, stockCode, quantity, values, true});
  ++depth_;
  // Quantities multiply on the way down: 2 assemblies of 3 sub-assemblies with 4 parts each give
  // 24 parts.
  for (const auto& [component, perItem] : stock.components) {
    ExpandItem(lineNumber, component, perItem * quantity);
  }
  --depth_;
  path_.pop_back();
}

// Builds missing levels up to `depth` and keeps them. With sub-assemblies shown, indent "-" gives
// "-- " at depth 2 and an empty prefix at depth 0; otherwise all depths share "- ". An indent of
// spaces alone gets no extra space.
const std::string& Expander::Prefix(int depth) {
  while (prefixes_.size() <= static_cast<size_t>(depth)) {
    const int level = static_cast<int>(prefixes_.size());
    std::string prefix =
        options_.showSubAssembly ? Repeat(options_.indent, level) : options_.indent;
    std::string next = prefix + options_.indent;
    if (HasVisibleText(prefix)) prefix += ' ';
    if (HasVisibleText(next)) next += ' ';
    prefixes_.push_back(std::move(prefix));
    nextPrefixes_.push_back(std::move(next));
  }
  return prefixes_[static_cast<size_t>(depth)];
}

const std::string& Expander::NextPrefix(int depth) {
  Prefix(depth);
  return nextPrefixes_[static_cast<size_t>(depth)];
}

void Expander::AddComponentEntry(const Item& item) {
  const std::string& prefix = Prefix(depth_);
  // The document line already stands for the top item, so just its titles are added.
  if (depth_ == 0) {
    // With sub-assemblies shown, titles sit one level below their assembly.
    if (item.isAssembly) AddTitleEntries(item, options_.showSubAssembly ? NextPrefix(0) : prefix);
    return;
  }
  if (options_.showSubAssembly) {
    StoreComponentEntry(
        item.lineNumber,
        prefix + ExpandLayout(options_.bomLineLayout, item.values, item.isAssembly, depth_),
        item.stockCode, std::string(item.values.quantity), item.isAssembly ? "A" : "C");
    if (item.isAssembly) AddTitleEntries(item, NextPrefix(depth_));
    return;
  }
  if (item.isAssembly) return;  // its components follow with their own calls
  if (MergeComponent(item, prefix)) return;
  StoreComponentEntry(item.lineNumber,
                      prefix + ExpandLayout(options_.bomLineLayout, item.values, false, depth_),
                      item.stockCode, std::string(item.values.quantity), "C");
}

void Expander::AddTitleEntries(const Item& item, const std::string& prefix) {
  const std::pair<const std::string*, const char*> titles[] = {{&options_.titleLineOne, "T1"},
                                                               {&options_.titleLineTwo, "T2"}};
  for (const auto& [layout, kind] : titles) {
    if (layout->empty()) continue;
    // "%L" beside other text puts an empty entry before the title; a layout of "%L" alone is
    // itself the blank line, holding just the prefix.
    if (layout->find("%L") != std::string::npos && *layout != "%L") {
      StoreComponentEntry(item.lineNumber, "", item.stockCode, std::string(item.values.quantity),
                          "BL");
    }
    StoreComponentEntry(item.lineNumber, prefix + ExpandLayout(*layout, item.values, true, depth_),
                        item.stockCode, std::string(item.values.quantity), kind);
  }
}

// Adds the quantity to an earlier entry of the same code, which keeps its place: 2 and then 3
// become one line of 5, its text laid out afresh. fresh_ holds one document line's entries, so
// nothing merges across lines.
bool Expander::MergeComponent(const Item& item, const std::string& prefix) {
  for (auto entry = fresh_.rbegin(); entry != fresh_.rend(); ++entry) {
    // Only component entries merge: a title entry carries the assembly's own
    // code, which a circular bill of materials can repeat as a component.
    if (entry->stockCode != item.stockCode || entry->marker != kComponentMarker) continue;
    const std::string total = FormatNumber(NumberValue(entry->quantity) + item.quantity);
    LayoutValues merged = item.values;
    merged.quantity = total;
    entry->quantity = total;
    entry->text = prefix + ExpandLayout(options_.bomLineLayout, merged, false, depth_);
    return true;
  }
  return false;
}

void Expander::StoreComponentEntry(int32_t lineNumber, std::string text,
                                   const std::string& stockCode, const std::string& quantity,
                                   const char* kind) {
  // Stops an oversized walk early; Use repeats the check for reused expansions, which skip this
  // call.
  if (entryCount_ + fresh_.size() >= kMaxComponentEntries) {
    throw TooManyComponentsError("ERROR - More than " + std::to_string(kMaxComponentEntries) +
                                 " component lines");
  }
  fresh_.push_back(
      ComponentEntry{lineNumber, std::move(text), stockCode, quantity, std::string("^^") + kind});
}

// Starts at the repeated code, dropping what led to it: with X, A, B open and A met again, the
// path is "A > B > A".
void Expander::NoteCircularPath(const std::string& stockCode) {
  std::string path;
  auto start = std::find(path_.begin(), path_.end(), stockCode);
  for (auto code = start; code != path_.end(); ++code) path += *code + " > ";
  path += stockCode;
  if (std::find(lineCircular_.begin(), lineCircular_.end(), path) == lineCircular_.end()) {
    lineCircular_.push_back(path);
  }
}

}  // namespace kitspan
