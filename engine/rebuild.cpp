#include "engine/rebuild.h"

#include <optional>

#include "lib/number.h"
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

// A kept line that an earlier explosion converted from an assembly line: a
// special line whose job reference is the code of a stock item. It is read
// from the line alone, so neither options changed since the explosion nor a
// bill of materials emptied since keep it from its product code. A line that
// carries a job reference of its own is left alone.
bool IsConvertedAssemblyLine(const RebuildContext& context, SdoObject& item,
                             const DocumentLine& line) {
  if (line.jobReference.empty() || !IsConvertedLineCode(item.Field("STOCK_CODE").AsText()))
    return false;
  return context.cache->IsStockItem(context.stock, line.jobReference);
}

void ConvertAssemblyLine(const RebuildContext& context, SdoObject& item, const DocumentLine& line) {
  const std::string unitOfSale = item.Field("UNIT_OF_SALE").AsText();
  const LayoutValues values{line.assemblyCode,       line.quantity, line.stockDescription,
                            line.supplierPartNumber, unitOfSale,    line.webDescription,
                            line.webLongDescription};
  const std::string text = ExpandLayout(context.assemblyLineLayout, values, true, 0);
  const std::string& type = context.assemblyLineType;
  if (type == "S1") {
    item.SetField("STOCK_CODE", item.Field("TAX_CODE").AsInt16() == 0 ? "S2" : "S1");
    item.SetField("SERVICE_FLAG", int16_t{0});
  } else if (type == "S3") {
    item.SetField("STOCK_CODE", "S3");
    item.SetField("SERVICE_FLAG", int16_t{2});
    item.SetText(text);
  } else {
    item.SetField("STOCK_CODE", "M");
    item.SetField("SERVICE_FLAG", int16_t{0});
    for (const char* amount :
         {"UNIT_PRICE", "FULL_NET_AMOUNT", "NET_AMOUNT", "TAX_AMOUNT", "DISCOUNT_AMOUNT"}) {
      item.SetField(amount, int16_t{0});
    }
  }
  if (context.dataVersion < 17 && CharacterCount(line.assemblyCode) > 20) {
    item.SetField("JOB_REFERENCE", "");
    item.SetField("DESCRIPTION", line.quantity + " x " + line.assemblyCode);
  } else {
    item.SetField("JOB_REFERENCE", line.assemblyCode);
    item.SetField("DESCRIPTION", LeftCharacters(text, context.maxDescriptionLength));
  }
}

SdoObject& AddComponentLine(const RebuildContext& context, SdoObject& posting,
                            const ComponentEntry& entry, const DocumentLine& line,
                            const AccountTerms& terms) {
  SdoObject& item = posting.AddItem();
  const Variant description(LeftCharacters(entry.text, context.maxDescriptionLength));
  if (entry.marker == kComponentMarker && context.postComponents) {
    const std::string stockCode = LeftCharacters(entry.stockCode, 30);
    const double quantity = NumberValue(entry.quantity);
    item.SetField("STOCK_CODE", stockCode);
    item.SetField("DESCRIPTION", description);
    item.SetField("JOB_REFERENCE", entry.marker);
    item.SetField("QTY_ORDER", quantity);
    item.SetField("NOMINAL_CODE", line.nominalCode);
    item.SetField("DEPT_NUMBER", Variant(NumberValue(line.deptNumber)).AsInt16());
    PriceComponentLine(context, item, terms, stockCode, quantity);
  } else {
    item.SetField("STOCK_CODE", "M");
    item.SetField("DESCRIPTION", description);
    item.SetField("JOB_REFERENCE", entry.marker);
  }
  return item;
}

// The fingerprint of the form a posting object holds, its header's fields
// and its items as the library would store them, without a copy of the
// form. What the rebuild copied unchanged from the document as read (the
// header, and each item whose `copiedFrom` is the index of its line in
// `read`) is hashed from what it copied: the posting object holds the values
// it was given, and reading each one back from it would cost a call into
// the library per field.
std::string PostingFingerprint(SdoObject& posting, const DocumentForm& read,
                               const std::vector<std::string>& lineFields,
                               const std::vector<SdoObject*>& items,
                               const std::vector<int>& copiedFrom) {
  FingerprintBuilder hash;
  hash.Names(read.headerFields);
  hash.Count(read.headerFields.size());
  for (const Variant& value : read.header) hash.Value(value);
  hash.Names(items.empty() ? std::vector<std::string>() : lineFields);
  hash.Count(items.size());
  for (size_t k = 0; k < items.size(); ++k) {
    hash.Count(lineFields.size());
    if (copiedFrom[k] >= 0) {
      const DocumentForm::Line& line = read.lines[static_cast<size_t>(copiedFrom[k])];
      for (const Variant& value : line.fields) hash.Value(value);
      hash.Bytes(line.text);
      continue;
    }
    for (const std::string& name : lineFields) hash.Value(items[k]->Field(name));
    hash.Bytes(items[k]->Text());
  }
  return hash.Digest();
}

// The fingerprint of a posting object's form read from it whole.
std::string PostingFingerprint(SdoObject& posting, const std::vector<std::string>& headerFields,
                               const std::vector<std::string>& lineFields,
                               const std::vector<SdoObject*>& items) {
  FingerprintBuilder hash;
  hash.Names(headerFields);
  hash.Count(headerFields.size());
  SdoObject& header = posting.Header();
  for (const std::string& name : headerFields) hash.Value(header.Field(name));
  hash.Names(items.empty() ? std::vector<std::string>() : lineFields);
  hash.Count(items.size());
  for (SdoObject* item : items) {
    hash.Count(lineFields.size());
    for (const std::string& name : lineFields) hash.Value(item->Field(name));
    hash.Bytes(item->Text());
  }
  return hash.Digest();
}

// Stores the posting object; once it is stored, hands the document as read
// back to a recorder that asks for it.
bool UpdateDocument(SdoWorkspace& workspace, const DocumentKind& kind, DocumentRecorder* recorder,
                    SdoObject& posting, const std::string& number) {
  if (!posting.Update()) return false;
  if (recorder && recorder->WantsStoredForm()) {
    std::unique_ptr<SdoObject> header = workspace.CreateObject(kind.headerObject);
    header->SetField(kind.numberField, Variant(NumberValue(number)).AsInt32());
    if (header->Find(false)) {
      std::unique_ptr<SdoObject> lines = header->Link();
      recorder->Confirm(number, ReadDocumentForm(*header, *lines));
    }
  }
  return true;
}

}  // namespace

RebuildContext MakeRebuildContext(SdoWorkspace& workspace, const DocumentKind& kind,
                                  const SettingsTable& settings, RunHost& host, SdoObject& header,
                                  SdoObject& account, SdoObject& stock, SdoObject& control,
                                  SdoObject* pricing, double dataVersion,
                                  size_t maxDescriptionLength, RebuildCache& cache) {
  const int k = kind.index;
  return RebuildContext{workspace,
                        kind,
                        host,
                        header,
                        account,
                        stock,
                        control,
                        pricing,
                        dataVersion,
                        maxDescriptionLength,
                        settings.IsChecked(PerKind(setting::kPostComponents, k)),
                        settings.Entry(PerKind(setting::kAssemblyLineType, k)),
                        settings.Entry(PerKind(setting::kAssemblyLineLayout, k)),
                        settings.IsChecked(setting::kUseProductNominal),
                        &cache};
}

int16_t InvoicePostingType(uint8_t invoiceTypeCode) {
  switch (invoiceTypeCode) {
    case 2:
    case 7:
    case 8: return 264;
    case 3: return 265;
    case 4: return 279;
    default: return 261;
  }
}

void CopyHeader(SdoObject& posting, SdoObject& headerRecord) {
  CopyHeader(posting, headerRecord, headerRecord.FieldNames());
}

void CopyHeader(SdoObject& posting, SdoObject& headerRecord,
                const std::vector<std::string>& fieldNames, std::vector<Variant>* kept) {
  SdoObject& header = posting.Header();
  if (!kept) {
    for (const std::string& name : fieldNames) header.SetField(name, headerRecord.Field(name));
    return;
  }
  kept->reserve(fieldNames.size());
  for (const std::string& name : fieldNames) {
    header.SetField(name, kept->emplace_back(headerRecord.Field(name)));
  }
}

const std::vector<std::string>& RebuildCache::FieldNames(SdoObject& object, bool lines) {
  std::optional<std::vector<std::string>>& names = lines ? lineFields_ : headerFields_;
  if (!names) names = object.FieldNames();
  return *names;
}

void CopyLine(SdoObject& item, SdoObject& lineCursor, const std::vector<std::string>& fieldNames,
              DocumentForm::Line* kept) {
  if (!kept) {
    for (const std::string& name : fieldNames) item.SetField(name, lineCursor.Field(name));
    item.SetText(lineCursor.Text());
    return;
  }
  kept->fields.reserve(fieldNames.size());
  for (const std::string& name : fieldNames) {
    item.SetField(name, kept->fields.emplace_back(lineCursor.Field(name)));
  }
  kept->text = lineCursor.Text();
  item.SetText(kept->text);
}

Result<bool> RebuildDocument(const RebuildContext& context, const RebuiltDocument& document,
                             SdoObject& cursor, const DocumentLines& lines,
                             const std::vector<ComponentEntry>& entries, int& lastRow) {
  RunHost& host = context.host;
  // With a recorder, the document as read is kept while it is copied: every
  // field the rebuild reads anyway, and the lines it leaves out.
  std::optional<DocumentForm> before;
  std::vector<SdoObject*> items;  // the posting's lines, for the form it stores
  std::vector<int> copiedFrom;    // of each item: its line in `before` when copied unchanged
  const std::vector<std::string>& headerFields = context.cache->FieldNames(context.header, false);
  if (context.recorder) {
    before.emplace();
    before->headerFields = headerFields;
    before->lines.reserve(lines.lines.size());
  }
  std::unique_ptr<SdoObject> posting = context.workspace.CreateObject(context.kind.postObject);
  if (context.kind.IsInvoice()) {
    posting->SetType(InvoicePostingType(context.header.Field("INVOICE_TYPE_CODE").AsByte()));
  }
  CopyHeader(*posting, context.header, headerFields, before ? &before->header : nullptr);
  const AccountTerms& terms =
      context.cache->Account(context.account, posting->Header().Field("ACCOUNT_REF").AsText());

  bool oldExplosion = lines.oldExplosion;
  size_t next = 0;  // the next component entry
  const int32_t lineCount = static_cast<int32_t>(lines.lines.size());
  for (int32_t i = 1; i <= lineCount; ++i) {
    if (i == 1) {
      cursor.MoveFirst();
    } else {
      cursor.MoveNext();
    }
    const DocumentLine& line = lines.lines[i - 1];
    const std::vector<std::string>& lineFields = context.cache->FieldNames(cursor, true);
    if (before) before->lineFields = lineFields;
    if (line.earlierExplosion) {
      if (before) {
        DocumentForm::Line& left = before->lines.emplace_back();
        left.fields.reserve(lineFields.size());
        for (const std::string& name : lineFields) left.fields.push_back(cursor.Field(name));
        left.text = cursor.Text();
      }
      continue;
    }

    SdoObject& item = posting->AddItem();
    items.push_back(&item);
    CopyLine(item, cursor, lineFields, before ? &before->lines.emplace_back() : nullptr);
    int copied = before ? static_cast<int>(before->lines.size()) - 1 : -1;
    if (document.unexplode && IsConvertedAssemblyLine(context, item, line)) {
      item.SetField("SERVICE_FLAG", int16_t{0});
      item.SetField("STOCK_CODE", line.jobReference);
      copied = -1;
    }
    if (!line.assemblyCode.empty() && context.postComponents && !document.unexplode) {
      ConvertAssemblyLine(context, item, line);
      copied = -1;
    }
    copiedFrom.push_back(copied);
    // Only the line an entry was recorded for takes it.
    while (next < entries.size() && entries[next].lineNumber < i) ++next;
    if (next < entries.size() && entries[next].lineNumber == i) {
      oldExplosion = false;
      lastRow = host.AddResultRow(
          ResultRow{document.rowType, document.number, line.assemblyCode, line.stockDescription});
    }
    for (; next < entries.size() && entries[next].lineNumber == i; ++next) {
      items.push_back(&AddComponentLine(context, *posting, entries[next], line, terms));
      copiedFrom.push_back(-1);
    }
  }

  if (oldExplosion) {
    lastRow = host.AddResultRow(
        ResultRow{document.rowType, document.number, "", "Old Explosion Removed"});
  }
  PendingDocument rebuilt{std::move(posting), document, lastRow};
  if (context.recorder) {
    // A document left with no lines asks its cursor for no field names.
    static const std::vector<std::string> kNoNames;
    const std::string after = PostingFingerprint(
        *rebuilt.posting, *before,
        items.empty() ? kNoNames : context.cache->FieldNames(cursor, true), items, copiedFrom);
    if (context.pending && !context.recorder->WantsStoredForm()) {
      if (Status staged = context.recorder->Stage(document.number, *before, after); !staged.ok())
        return staged;
      context.pending->push_back(std::move(rebuilt));
      return true;
    }
    if (Status recorded = context.recorder->Record(document.number, *before, after);
        !recorded.ok()) {
      return recorded;
    }
  }
  const bool saved = StorePendingDocument(context, rebuilt);
  lastRow = rebuilt.lastRow;
  return saved;
}

bool StorePendingDocument(const RebuildContext& context, PendingDocument& pending) {
  if (UpdateDocument(context.workspace, context.kind, context.recorder, *pending.posting,
                     pending.document.number)) {
    return true;
  }
  const RebuiltDocument& document = pending.document;
  if (pending.lastRow >= 0) {
    context.host.SetResultDescription(pending.lastRow, kOrderUpdateFailed);
  } else {
    pending.lastRow = context.host.AddResultRow(
        ResultRow{document.rowType, document.number, "", kOrderUpdateFailed});
  }
  return false;
}

Result<bool> StoreRecordedForm(SdoWorkspace& workspace, const DocumentKind& kind,
                               DocumentRecorder* recorder, const std::string& number,
                               const DocumentForm& current, const DocumentForm& recorded) {
  std::unique_ptr<SdoObject> posting = workspace.CreateObject(kind.postObject);
  SdoObject& header = posting->Header();
  for (size_t i = 0; i < recorded.headerFields.size(); ++i) {
    const std::string& name = recorded.headerFields[i];
    if (kind.IsInvoice() && name == "INVOICE_TYPE_CODE") {
      posting->SetType(InvoicePostingType(recorded.header[i].AsByte()));
    }
    header.SetField(name, recorded.header[i]);
  }
  std::vector<SdoObject*> items;
  items.reserve(recorded.lines.size());
  for (const DocumentForm::Line& line : recorded.lines) {
    SdoObject& item = posting->AddItem();
    for (size_t i = 0; i < recorded.lineFields.size(); ++i)
      item.SetField(recorded.lineFields[i], line.fields[i]);
    item.SetText(line.text);
    items.push_back(&item);
  }
  if (recorder) {
    const std::string after =
        PostingFingerprint(*posting, recorded.headerFields, recorded.lineFields, items);
    if (Status stored = recorder->Record(number, current, after); !stored.ok()) return stored;
  }
  return UpdateDocument(workspace, kind, recorder, *posting, number);
}

RebuildCache::StockTerms& RebuildCache::Stock(SdoObject& stock, const std::string& code,
                                              const char* nominalField, const char* priceField) {
  if (stock_.size() >= kMostKept && !stock_.contains(code)) stock_.clear();
  StockTerms& terms = stock_[code];
  if (terms.looked && (!terms.found || terms.termsRead)) return terms;
  stock.SetField("STOCK_CODE", code);
  terms.found = stock.Find(false);
  terms.looked = true;
  if (!terms.found) return terms;
  terms.unitOfSale = stock.Field("UNIT_OF_SALE").AsText();
  terms.taxCode = stock.Field("TAX_CODE").AsInt16();
  if (nominalField != nullptr) terms.nominalCode = stock.Field(nominalField).AsText();
  if (priceField != nullptr) terms.price = stock.Field(priceField).AsDouble();
  terms.termsRead = true;
  return terms;
}

bool RebuildCache::IsStockItem(SdoObject& stock, const std::string& code) {
  if (stock_.size() >= kMostKept && !stock_.contains(code)) stock_.clear();
  StockTerms& terms = stock_[code];
  if (!terms.looked) {
    stock.SetField("STOCK_CODE", code);
    terms.found = stock.Find(false);
    terms.looked = true;
  }
  return terms.found;
}

const std::array<std::pair<double, double>, 10>& RebuildCache::Breaks(SdoObject& stock,
                                                                      StockTerms& terms,
                                                                      const std::string& code,
                                                                      int band) {
  // Every band's breaks are read with one look-up: the accounts of a run
  // use several bands.
  if (!terms.breaksRead) {
    stock.SetField("STOCK_CODE", code);
    const bool found = stock.Find(false);
    for (int each = 0; each < 5; ++each) {
      auto& breaks = terms.breaks[static_cast<size_t>(each)];
      for (int level = 0; level < 10 && found; ++level) {
        breaks[static_cast<size_t>(level)] = {
            stock.Field(Discounts().quantity[each][level]).AsDouble(),
            stock.Field(Discounts().rate[each][level]).AsDouble()};
      }
    }
    terms.breaksRead = true;
  }
  return terms.breaks[static_cast<size_t>(band)];
}

double RebuildCache::TaxRate(SdoObject& control, int16_t taxCode) {
  const auto kept = taxRates_.find(taxCode);
  if (kept != taxRates_.end()) return kept->second;
  const double rate = control.Field("T" + std::to_string(taxCode) + "_Rate").AsDouble();
  taxRates_.emplace(taxCode, rate);
  return rate;
}

double RebuildCache::UnitPrice(SdoObject& pricing, bool supplier, const std::string& account,
                               const std::string& stockCode) {
  auto& prices = prices_[supplier ? 1 : 0];
  std::pair<std::string, std::string> key{account, stockCode};
  const auto kept = prices.find(key);
  if (kept != prices.end()) return kept->second;
  const double price = supplier ? pricing.SupplierUnitPrice(account, stockCode)
                                : pricing.CustomerUnitPrice(account, stockCode);
  if (prices.size() >= kMostKept) prices.clear();
  prices.emplace(std::move(key), price);
  return price;
}

const AccountTerms& RebuildCache::Account(SdoObject& account, const std::string& accountRef) {
  const auto kept = accounts_.find(accountRef);
  if (kept != accounts_.end()) return kept->second;
  AccountTerms terms;
  terms.accountRef = accountRef;
  account.SetField("ACCOUNT_REF", accountRef);
  if (account.Find(false)) {
    terms.discountRate = account.Field("DISCOUNT_RATE").AsDouble();
    const uint8_t type = account.Field("DISCOUNT_TYPE").AsByte();
    if (type >= 2 && type <= 6) terms.priceBand = std::string(1, static_cast<char>('A' + type - 2));
  }
  if (accounts_.size() >= kMostKept) accounts_.clear();
  return accounts_.emplace(accountRef, std::move(terms)).first->second;
}

void PriceComponentLine(const RebuildContext& context, SdoObject& item, const AccountTerms& terms,
                        const std::string& stockCode, double ordered) {
  const bool purchaseNominal = context.kind.IsPurchaseOrder() && context.dataVersion >= 13;
  const char* nominalField = context.useProductNominal
                                 ? (purchaseNominal ? "PURCHASE_NOMINAL_CODE" : "NOMINAL_CODE")
                                 : nullptr;
  const bool priceKeptOnAssembly = StartsWith(context.assemblyLineType, "S");
  const bool usePricing = context.dataVersion >= 11 && context.pricing != nullptr;
  const char* priceField = nullptr;
  if (!priceKeptOnAssembly && !usePricing) {
    priceField = context.kind.IsPurchaseOrder() ? "LAST_PURCHASE_PRICE" : "SALES_PRICE";
  }
  RebuildCache& cache = *context.cache;
  RebuildCache::StockTerms& stock = cache.Stock(context.stock, stockCode, nominalField, priceField);
  if (!stock.found) return;

  item.SetField("UNIT_OF_SALE", stock.unitOfSale);
  item.SetField("TAX_CODE", stock.taxCode);
  const double taxRate = cache.TaxRate(context.control, stock.taxCode);
  item.SetField("TAX_RATE", taxRate);
  if (nominalField != nullptr) item.SetField("NOMINAL_CODE", stock.nominalCode);

  // The values written are kept here rather than read back from the item:
  // each read would be one more call into the library.
  double breakRate = 0;
  double unitPrice = 0;
  if (priceKeptOnAssembly) {
    item.SetField("UNIT_PRICE", int16_t{0});
  } else if (context.kind.IsPurchaseOrder()) {
    unitPrice = usePricing ? cache.UnitPrice(*context.pricing, true, terms.accountRef, stockCode)
                           : stock.price;
    item.SetField("UNIT_PRICE", unitPrice);
  } else {
    unitPrice = usePricing ? cache.UnitPrice(*context.pricing, false, terms.accountRef, stockCode)
                           : stock.price;
    item.SetField("UNIT_PRICE", unitPrice);
    if (!terms.priceBand.empty()) {
      const int band = terms.priceBand[0] - 'A';
      for (const auto& [quantity, rate] : cache.Breaks(context.stock, stock, stockCode, band)) {
        if (quantity > 0 && quantity <= ordered) breakRate = rate;
      }
    }
  }

  const double full = RoundAmount(ordered * unitPrice);
  item.SetField("FULL_NET_AMOUNT", full);
  const double discount = terms.discountRate + breakRate;
  const double net = discount == 0 ? full : RoundAmount(full - full * discount / 100);
  item.SetField("NET_AMOUNT", net);
  item.SetField("TAX_AMOUNT", RoundAmount(net * taxRate / 100));
  // The money the discounts take off the line and the rate it comes from, as
  // the accounts show them.
  item.SetField("DISCOUNT_RATE", discount);
  item.SetField("DISCOUNT_AMOUNT", RoundAmount(full - net));
}

}  // namespace kitspan
