#include "engine/rebuild.h"

#include <algorithm>
#include <optional>

#include "lib/number.h"
#include "lib/text.h"

namespace kitspan {
namespace {


// A kept line that an earlier explosion converted from an assembly line: a
// special line whose job reference is the code of a stock item. It is read
// from the line alone, so neither options changed since the explosion nor a
// bill of materials emptied since keep it from its product code. A line that
// carries a job reference of its own is left alone.
bool IsConvertedAssemblyLine(const RebuildContext& context, SdoObject& item,
                             const DocumentLine& line) {
  if (line.jobReference.empty() || !IsConvertedLineCode(item.Field("STOCK_CODE").AsText()))
    return false;
  return context.stockCache->LookUp(line.jobReference).found;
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

// What an assembly line gives its component product lines, read from the
// line when it is rebuilt: a document that needs no rebuild never reads them.
struct AssemblyLineCodes {
  std::string nominalCode;  // NOMINAL_CODE, trimmed
  std::string deptNumber;   // DEPT_NUMBER as text
};

// An item whose written fields are noted while the writes are passed on:
// a component line's other fields hold what a fresh item holds, so its
// fingerprint reads back only the fields written.
class NotedItem final : public SdoObject {
 public:
  // `written`: a flag for each line field, then one for the text.
  NotedItem(SdoObject& item, const RebuildCache::FreshItem* fresh, std::vector<char>* written)
      : item_(item), fresh_(fresh), written_(written) {}
  Variant Field(std::string_view name) override { return item_.Field(name); }
  void SetField(std::string_view name, const Variant& value) override {
    item_.SetField(name, value);
    if (!fresh_) return;
    const auto found = fresh_->index.find(std::string(name));
    if (found != fresh_->index.end()) (*written_)[found->second] = 1;
  }
  std::string Text() override { return item_.Text(); }
  void SetText(const std::string& text) override {
    item_.SetText(text);
    if (fresh_) written_->back() = 1;
  }

 private:
  SdoObject& item_;
  const RebuildCache::FreshItem* fresh_;
  std::vector<char>* written_;
};

// Adds the component line; with `fresh`, notes in `written` what is written.
SdoObject& AddComponentLine(const RebuildContext& context, SdoObject& posting,
                            const ComponentEntry& entry, const AssemblyLineCodes& line,
                            const AccountTerms& terms, const RebuildCache::FreshItem* fresh,
                            std::vector<char>* written) {
  SdoObject& added = posting.AddItem();
  NotedItem item(added, fresh, written);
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
  return added;
}

// The fingerprint of the form a posting object holds, its header's fields
// and its items as the library would store them, without a copy of the
// form. What the rebuild copied unchanged from the document as read (the
// header, and each item whose `copiedFrom` is the index of its line in
// `read`) is hashed from what it copied: the posting object holds the values
// it was given, and reading each one back from it would cost a call into
// the library per field. A component line (its `written` flags not empty)
// is read back only in the fields written to it; the others are as `fresh`.
std::string PostingFingerprint(const DocumentForm& read,
                               const std::vector<std::string>& lineFields,
                               const std::vector<SdoObject*>& items,
                               const std::vector<int>& copiedFrom,
                               const RebuildCache::FreshItem* fresh,
                               const std::vector<std::vector<char>>& written) {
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
    if (fresh && !written[k].empty()) {
      const std::vector<char>& wrote = written[k];
      for (size_t f = 0; f < lineFields.size(); ++f) {
        if (wrote[f]) {
          hash.Value(items[k]->Field(lineFields[f]));
        } else {
          hash.Raw(fresh->parts[f]);
        }
      }
      hash.Bytes(wrote.back() ? items[k]->Text() : fresh->text);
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
                    SdoObject& posting, const std::string& number, bool madeLines) {
  if (!posting.Update()) return false;
  if (recorder && recorder->WantsStoredForm()) {
    std::unique_ptr<SdoObject> header = workspace.CreateObject(kind.headerObject);
    header->SetField(kind.numberField, Variant(NumberValue(number)).AsInt32());
    if (header->Find(false)) {
      std::unique_ptr<SdoObject> lines = header->Link();
      recorder->Confirm(number, ReadDocumentForm(*header, *lines), madeLines);
    }
  }
  return true;
}

}  // namespace

RebuildContext MakeRebuildContext(SdoWorkspace& workspace, const DocumentKind& kind,
                                  const SettingsTable& settings, RunHost& host, SdoObject& header,
                                  SdoObject& account, SdoObject& stock, SdoObject& control,
                                  SdoObject* pricing, double dataVersion,
                                  size_t maxDescriptionLength, RebuildCache& cache,
                                  StockCache& stockCache) {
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
                        &cache,
                        &stockCache};
}

StockReads ComponentStockReads(const DocumentKind& kind, const SettingsTable& settings,
                               double dataVersion, bool hasPricing, int componentLimit) {
  const int k = kind.index;
  StockReads reads;
  reads.componentLimit = componentLimit;
  reads.pricing = settings.IsChecked(PerKind(setting::kPostComponents, k));
  if (settings.IsChecked(setting::kUseProductNominal)) {
    reads.nominalField =
        kind.IsPurchaseOrder() && dataVersion >= 13 ? "PURCHASE_NOMINAL_CODE" : "NOMINAL_CODE";
  }
  const bool priceKeptOnAssembly =
      StartsWith(settings.Entry(PerKind(setting::kAssemblyLineType, k)), "S");
  if (!priceKeptOnAssembly && !(dataVersion >= 11 && hasPricing)) {
    reads.priceField = kind.IsPurchaseOrder() ? "LAST_PURCHASE_PRICE" : "SALES_PRICE";
  }
  reads.breaks = !priceKeptOnAssembly && !kind.IsPurchaseOrder();
  return reads;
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
                             const std::vector<Expander::LineEntries>& entries, int& lastRow) {
  RunHost& host = context.host;
  // With a recorder, the document as read is kept while it is copied: every
  // field the rebuild reads anyway, and the lines it leaves out.
  std::optional<DocumentForm> before;
  std::vector<SdoObject*> items;  // the posting's lines, for the form it stores
  std::vector<int> copiedFrom;    // of each item: its line in `before` when copied unchanged
  // Of each item: for a component line, which fields were written to it.
  std::vector<std::vector<char>> written;
  const RebuildCache::FreshItem* fresh = nullptr;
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
    if (before && i == 1) before->lineFields = lineFields;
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
    if (before) written.emplace_back();
    // Only the line an entry was recorded for takes it.
    while (next < entries.size() && entries[next].lineNumber < i) ++next;
    if (next < entries.size() && entries[next].lineNumber == i) {
      oldExplosion = false;
      lastRow = host.AddResultRow(
          ResultRow{document.rowType, document.number, line.assemblyCode, line.stockDescription});
      AssemblyLineCodes codes;
      if (context.postComponents) {
        codes.nominalCode = TrimSpaces(cursor.Field("NOMINAL_CODE").AsText());
        codes.deptNumber = cursor.Field("DEPT_NUMBER").AsText();
      }
      if (before && !fresh && !entries[next].entries->empty())
        fresh = &context.cache->Fresh(context.workspace, context.kind.postObject, lineFields);
      for (const ComponentEntry& entry : *entries[next].entries) {
        std::vector<char>* wrote = nullptr;
        if (before) wrote = &written.emplace_back(lineFields.size() + 1, 0);
        items.push_back(&AddComponentLine(context, *posting, entry, codes, terms, fresh, wrote));
        copiedFrom.push_back(-1);
      }
      ++next;
    }
  }

  if (oldExplosion) {
    lastRow = host.AddResultRow(
        ResultRow{document.rowType, document.number, "", "Old Explosion Removed"});
  }
  PendingDocument rebuilt{std::move(posting), document, lastRow,
                          std::find(copiedFrom.begin(), copiedFrom.end(), -1) != copiedFrom.end()};
  if (context.recorder) {
    // A document left with no lines asks its cursor for no field names.
    static const std::vector<std::string> kNoNames;
    const std::string after =
        PostingFingerprint(*before, items.empty() ? kNoNames : context.cache->FieldNames(cursor, true),
                           items, copiedFrom, fresh, written);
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
                     pending.document.number, pending.madeLines)) {
    return true;
  }
  const RebuiltDocument& document = pending.document;
  if (pending.lastRow >= 0) {
    context.host.SetResultDescription(pending.lastRow, kUpdateFailed);
  } else {
    pending.lastRow = context.host.AddResultRow(
        ResultRow{document.rowType, document.number, "", kUpdateFailed});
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
  // Every field of a recorded form is written: it vouches for no made line.
  return UpdateDocument(workspace, kind, recorder, *posting, number, false);
}

const RebuildCache::FreshItem& RebuildCache::Fresh(SdoWorkspace& workspace,
                                                   std::string_view postObject,
                                                   const std::vector<std::string>& lineFields) {
  if (fresh_) return *fresh_;
  std::unique_ptr<SdoObject> posting = workspace.CreateObject(postObject);
  SdoObject& item = posting->AddItem();
  FreshItem fresh;
  fresh.parts.reserve(lineFields.size());
  for (size_t f = 0; f < lineFields.size(); ++f) {
    FingerprintPart part;
    part.Value(item.Field(lineFields[f]));
    fresh.parts.push_back(part.bytes());
    fresh.index.emplace(lineFields[f], f);
  }
  fresh.text = item.Text();
  return fresh_.emplace(std::move(fresh));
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
  const bool priceKeptOnAssembly = StartsWith(context.assemblyLineType, "S");
  const bool usePricing = context.dataVersion >= 11 && context.pricing != nullptr;
  // The stock record's nominal code and price are those ComponentStockReads
  // named for the call.
  RebuildCache& cache = *context.cache;
  StockCache& stockCache = *context.stockCache;
  if (!stockCache.LookUp(stockCode).found) return;
  const StockCache::Item& stock = stockCache.Priced(stockCode);

  item.SetField("UNIT_OF_SALE", stock.pricedUnitOfSale);
  const int16_t taxCode = stock.taxCode.AsInt16();
  item.SetField("TAX_CODE", taxCode);
  const double taxRate = cache.TaxRate(context.control, taxCode);
  item.SetField("TAX_RATE", taxRate);
  if (context.useProductNominal) item.SetField("NOMINAL_CODE", stock.nominalCode);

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
      for (const auto& [quantity, rate] : stockCache.Breaks(stockCode, band)) {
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
