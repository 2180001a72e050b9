// The stock file as one engine call reads it: each stock record found once
// through the SDO interface, with every field the call will want of it, and
// kept for the call. The expansion and the rebuild both read through it:
// with the installed library every Find and every field read crosses COM.
// The stock file is not what a run changes, so a kept record is what a fresh
// read would give within the call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sage/sdo.h"

namespace kitspan {

// What a call reads of a stock record beside what the expansion needs.
struct StockReads {
  int componentLimit = 50;  // 10 below data version 12
  // The terms a priced component line takes (Post Components on).
  bool pricing = false;
  const char* nominalField = nullptr;  // with Use Product Nominal
  const char* priceField = nullptr;    // a price from the stock record itself
  // The quantity breaks of every band, for items that are not assemblies
  // (the ones that become priced lines): the call prices sales lines by a
  // price band.
  bool breaks = false;
  // The stock levels and the supplier, for the shortages report.
  bool levels = false;
};

// One band's quantity breaks: (level quantity, rate) for levels 1 to 10.
using QuantityBreaks = std::array<std::pair<double, double>, 10>;

class StockCache {
 public:
  struct Item {
    bool found = false;
    // Trimmed, as the expansion uses them.
    std::string description;         // "Product Not Found" when not found
    std::string supplierPartNumber;  // "UNKNOWN" when not found
    std::string unitOfSale;
    std::string webDescription;
    std::string webLongDescription;
    bool isAssembly = false;                                 // a non-blank first component code
    std::vector<std::pair<std::string, double>> components;  // trimmed code, quantity per item

    // With StockReads::levels: QTY_IN_STOCK, QTY_ALLOCATED, QTY_ON_ORDER,
    // QTY_REORDER, the trimmed SUPPLIER_REF, and whether ITEM_TYPE makes it
    // a stock item (1) rather than a non-stock item (2) or a service (3),
    // which keep no stock.
    bool keepsStock = true;
    double inStock = 0;
    double allocated = 0;
    double onOrder = 0;
    double reorderQuantity = 0;
    std::string supplier;

    // As stored, for a priced component line; read with the record when the
    // call prices and the fields could be read, else on the first pricing.
    bool termsRead = false;
    std::string pricedUnitOfSale;
    // Converted where it is written, so that a bad one fails only a
    // document that prices the item.
    Variant taxCode;
    std::string nominalCode;
    double price = 0;

    // Every band's breaks: read with the record when the call's reads ask
    // for them, else when a band is first asked for; null until then.
    std::unique_ptr<std::array<QuantityBreaks, 5>> breaks;
  };

  // `record` is a stock record the cache alone positions from now on.
  StockCache(SdoObject& record, StockReads reads);

  // The record of `code` as given (untrimmed). The item stays where it is
  // until BetweenDocuments. Throws SdoError from the data calls.
  const Item& LookUp(const std::string& code);
  // The item with its pricing terms read. REQUIRES: found.
  const Item& Priced(const std::string& code);
  // Band 0 ("A") to 4 ("E") of a found item.
  const QuantityBreaks& Breaks(const std::string& code, int band);

  // Drops what is kept once it holds far more than the stock of a real
  // company, so that a call's memory stays flat whatever it meets; only
  // between documents, when no item is in use.
  void BetweenDocuments();

 private:
  Item& Entry(const std::string& code);
  // Positions the record on `code`; false when there is none.
  bool Position(const std::string& code);
  void ReadExpansionFields(Item& item);
  void ReadLevels(Item& item);
  void ReadTerms(Item& item);
  void ReadBreaks(Item& item);

  static constexpr size_t kMostKept = 50000;

  SdoObject& record_;
  const StockReads reads_;
  std::unordered_map<std::string, Item> items_;
  std::vector<std::string> componentCodeFields_;
  std::vector<std::string> componentQtyFields_;
};

}  // namespace kitspan
