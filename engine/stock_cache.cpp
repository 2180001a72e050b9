/*
 * Reads stock items through one data record and keeps them by code, so that a repeated lookup
 * needs no second search. The first request for a code positions the record, reads the fields the
 * StockReads settings ask for and stores the result, including the answer that the item does not
 * exist. Prices and quantity breaks that were not read then are read later, on demand. The record
 * is shared by all the reads and stays where the last search left it, so it must be positioned on
 * an item before its fields are read.
 */
#include "engine/stock_cache.h"

#include "lib/text.h"

namespace kitspan {
namespace {

// "DISC_A_LEVEL_1_QTY" ... "DISC_E_LEVEL_10_RATE", made once.
struct DiscountFields {
  std::string quantity[5][10];
  std::string rate[5][10];
  DiscountFields() {
    for (int band = 0; band < 5; ++band) {
      for (int level = 0; level < 10; ++level) {
        // Field names count levels from 1 and the arrays from 0: band 1, level 9 is
        // "DISC_B_LEVEL_10".
        const std::string stem = std::string("DISC_") + static_cast<char>('A' + band) + "_LEVEL_" +
                                 std::to_string(level + 1);
        quantity[band][level] = stem + "_QTY";
        rate[band][level] = stem + "_RATE";
      }
    }
  }
};
const DiscountFields& Discounts() {
  static const DiscountFields fields;
  return fields;
}

}  // namespace

StockCache::StockCache(SdoObject& record, StockReads reads) : record_(record), reads_(reads) {
  // The names are built once, as they are needed for each item read; index 0 holds
  // "COMPONENT_CODE_1".
  for (int n = 1; n <= reads_.componentLimit; ++n) {
    componentCodeFields_.push_back("COMPONENT_CODE_" + std::to_string(n));
    componentQtyFields_.push_back("COMPONENT_QTY_" + std::to_string(n));
  }
}

// Clearing destroys the items, so no reference from an earlier lookup may be used after this call.
void StockCache::BetweenDocuments() {
  if (items_.size() >= kMostKept) items_.clear();
}

bool StockCache::Position(const std::string& code) {
  record_.SetField("STOCK_CODE", code);
  return record_.Find(false);
}

StockCache::Item& StockCache::Entry(const std::string& code) {
  if (auto kept = items_.find(code); kept != items_.end()) return kept->second;
  Item item;
  item.found = Position(code);
  if (item.found) {
    // An error here or in the levels leaves before the item is stored, so the next lookup tries
    // again.
    ReadExpansionFields(item);
    if (reads_.levels) ReadLevels(item);
    // What pricing and the quantity breaks want comes with the same Find.
    // Should a field fail to read, the line that needs it reads it again
    // and fails there, as it would have without the cache.
    try {
      if (reads_.pricing) ReadTerms(item);
      // The breaks of an assembly are left out here; Breaks reads them if they are asked for.
      if (reads_.pricing && reads_.breaks && !item.isAssembly) ReadBreaks(item);
    } catch (const SdoError&) {
    }
  } else {
    item.description = "Product Not Found";
    item.supplierPartNumber = "UNKNOWN";
  }
  return items_.emplace(code, std::move(item)).first->second;
}

const StockCache::Item& StockCache::LookUp(const std::string& code) { return Entry(code); }

void StockCache::ReadExpansionFields(Item& item) {
  item.description = TrimSpaces(record_.Field("DESCRIPTION").TakeText());
  item.supplierPartNumber = TrimSpaces(record_.Field("SUPPLIER_PART_NUMBER").TakeText());
  item.unitOfSale = TrimSpaces(record_.Field("UNIT_OF_SALE").TakeText());
  item.webDescription = TrimSpaces(record_.Field("WEB_DESCRIPTION").TakeText());
  item.webLongDescription = TrimSpaces(record_.Field("WEB_LONGDESCRIPTION").TakeText());
  for (int n = 0; n < reads_.componentLimit; ++n) {
    std::string component = TrimSpaces(record_.Field(componentCodeFields_[n]).TakeText());
    // The first blank code ends the bill, so a component after a gap is not read.
    if (component.empty()) break;
    item.components.emplace_back(std::move(component),
                                 record_.Field(componentQtyFields_[n]).AsDouble());
  }
  item.isAssembly = !item.components.empty();
}

void StockCache::ReadLevels(Item& item) {
  item.inStock = record_.Field("QTY_IN_STOCK").AsDouble();
  item.allocated = record_.Field("QTY_ALLOCATED").AsDouble();
  item.onOrder = record_.Field("QTY_ON_ORDER").AsDouble();
  item.reorderQuantity = record_.Field("QTY_REORDER").AsDouble();
  item.supplier = TrimSpaces(record_.Field("SUPPLIER_REF").TakeText());
  const int32_t type = record_.Field("ITEM_TYPE").AsInt32();
  item.keepsStock = type != 2 && type != 3;
}

void StockCache::ReadTerms(Item& item) {
  item.pricedUnitOfSale = record_.Field("UNIT_OF_SALE").TakeText();
  item.taxCode = record_.Field("TAX_CODE");
  if (reads_.nominalField != nullptr)
    item.nominalCode = record_.Field(reads_.nominalField).TakeText();
  if (reads_.priceField != nullptr) item.price = record_.Field(reads_.priceField).AsDouble();
  // Set last, so a read that fails halfway leaves it false and Priced reads the terms again.
  item.termsRead = true;
}

void StockCache::ReadBreaks(Item& item) {
  auto breaks = std::make_unique<std::array<QuantityBreaks, 5>>();
  for (int band = 0; band < 5; ++band) {
    for (int level = 0; level < 10; ++level) {
      (*breaks)[band][level] = {record_.Field(Discounts().quantity[band][level]).AsDouble(),
                                record_.Field(Discounts().rate[band][level]).AsDouble()};
    }
  }
  // Stored only when all five bands are read, so a failure leaves no half-filled table behind.
  item.breaks = std::move(breaks);
}

const StockCache::Item& StockCache::Priced(const std::string& code) {
  Item& item = Entry(code);
  // Searches again because the record may have moved to another item since this one was stored.
  if (!item.termsRead && Position(code)) ReadTerms(item);
  return item;
}

// `band` is used as an index without a check and must be 0 to 4.
const QuantityBreaks& StockCache::Breaks(const std::string& code, int band) {
  Item& item = Entry(code);
  if (!item.breaks) {
    if (Position(code)) {
      ReadBreaks(item);
    } else {
      // Stored for an item that is not found too, so later calls do not repeat the search.
      item.breaks = std::make_unique<std::array<QuantityBreaks, 5>>();
    }
  }
  return (*item.breaks)[static_cast<size_t>(band)];
}

}  // namespace kitspan
