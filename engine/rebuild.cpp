#include "engine/rebuild.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "lib/data_versions.h"
#include "lib/number.h"
#include "lib/text.h"

namespace kitspan {
namespace {

// The line field names of a form without lines, whose fingerprint names none.
const std::vector<std::string>& NoFieldNames() {
  static const std::vector<std::string> none;
  return none;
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
  if (context.dataVersion < kLongJobReferenceFrom &&
      CharacterCount(line.assemblyCode) > kShortJobReferenceLength) {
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

// The line fields written to an item since it was copied or made, and
// whether its text was: a bit for each line field, as an item is written a
// few fields at a time, in any order, and read in the order of the fields.
struct WrittenFields {
  std::vector<uint64_t> fields;  // bit f % 64 of word f / 64 for field f
  bool any = false;              // a field is written
  bool text = false;
  void Clear() {
    if (any) std::fill(fields.begin(), fields.end(), 0);
    any = false;
    text = false;
  }
  bool empty() const { return !any && !text; }
  void Note(size_t field) {
    if (field / 64 >= fields.size()) fields.resize(field / 64 + 1);
    fields[field / 64] |= uint64_t{1} << (field % 64);
    any = true;
  }
  // Calls `each` with every field written, in the order of the fields.
  template <typename Each>
  void ForEach(const Each& each) const {
    if (!any) return;
    for (size_t word = 0; word < fields.size(); ++word) {
      for (uint64_t bits = fields[word]; bits != 0; bits &= bits - 1)
        each(word * 64 + static_cast<size_t>(std::countr_zero(bits)));
    }
  }
};

// An item whose written fields are noted while the writes are passed on:
// its other fields hold what they held before (a fresh item's, for a
// component line), so its fingerprint reads back only the fields written.
// With no fresh item (no journal) nothing is noted.
class NotedItem final : public SdoObject {
 public:
  NotedItem(SdoObject& item, const RebuildCache::FreshItem* fresh, WrittenFields* written)
      : item_(item), fresh_(fresh), written_(written) {}
  Variant Field(std::string_view name) override { return item_.Field(name); }
  void SetField(std::string_view name, const Variant& value) override {
    item_.SetField(name, value);
    if (!fresh_) return;
    if (const size_t field = fresh_->IndexOf(name); field != std::string::npos)
      written_->Note(field);
  }
  std::string Text() override { return item_.Text(); }
  void SetText(const std::string& text) override {
    item_.SetText(text);
    if (fresh_) written_->text = true;
  }

 private:
  SdoObject& item_;
  const RebuildCache::FreshItem* fresh_;
  WrittenFields* written_;
};

// Adds the component line; with `fresh`, notes in `written` what is written.
SdoObject& AddComponentLine(const RebuildContext& context, SdoObject& posting,
                            const ComponentEntry& entry, const AssemblyLineCodes& line,
                            const AccountTerms& terms, const RebuildCache::FreshItem* fresh,
                            WrittenFields* written) {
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

// The journal's copy of the document in hand, made as the rebuild reads it
// and writes the form it stores, in the store's room (JournalScratch): the
// document as read, in the journal's text, and the bytes of the fingerprint
// of the form stored in its place. What the rebuild copies from the
// document is taken from what it read: the posting object holds the values
// it was given, and reading each one back from it would cost a call into
// the library per field.
class JournalCopy {
 public:
  explicit JournalCopy(JournalScratch& room) : room_(room) {
    room_.before.Clear();
    room_.header.Clear();
    room_.items.Clear();
    room_.itemCount = 0;
  }
  // A header value as read: the stored form holds it too.
  void HeaderValue(const Variant& value) {
    room_.before.HeaderValue(value);
    room_.header.Value(value);
  }
  // What becomes of a line in the stored form.
  enum class Line {
    kAsRead,     // an item as read, nothing written to it: its bytes go there at once
    kMayChange,  // an item KeepLine keeps, with what was written to it
    kDropped,    // none: only the document as read holds it
  };
  // A line as read, in FingerprintLine's order: BeginLine with the count of
  // its values, LineValue for each, EndLine with its text.
  void BeginLine(size_t fields, Line becomes) {
    room_.before.BeginLine();
    becomes_ = becomes;
    if (becomes_ == Line::kAsRead) {
      ++room_.itemCount;
      room_.items.Count(fields);
    } else if (becomes_ == Line::kMayChange) {
      room_.line.Clear();
      room_.offsets.clear();
      room_.line.Count(fields);
    }
  }
  void LineValue(const Variant& value) {
    room_.before.LineValue(value);
    if (becomes_ == Line::kAsRead) {
      room_.items.Value(value);
    } else if (becomes_ == Line::kMayChange) {
      room_.offsets.push_back(room_.line.bytes().size());
      room_.line.Value(value);
    }
  }
  void EndLine(std::string_view text) {
    room_.before.EndLine(text);
    if (becomes_ == Line::kAsRead) {
      room_.items.Bytes(text);
    } else if (becomes_ == Line::kMayChange) {
      room_.offsets.push_back(room_.line.bytes().size());
      room_.line.Bytes(text);
    }
  }
  // The line read last, begun as one that may change, is an item of the
  // stored form: as read, but for the fields `written` to `item` since it
  // was copied (none when empty), which are read back from it.
  void KeepLine(SdoObject& item, const WrittenFields& written,
                const std::vector<std::string>& lineFields) {
    if (becomes_ != Line::kMayChange) return;  // kept already, or never
    ++room_.itemCount;
    const std::string_view line = room_.line.bytes();
    if (written.empty()) {
      room_.items.Append(line);
      return;
    }
    // Each run of fields not written goes in at once.
    const std::vector<size_t>& at = room_.offsets;
    room_.items.Append(line.substr(0, at[0]));
    size_t from = 0;
    written.ForEach([&](size_t f) {
      room_.items.Append(line.substr(at[from], at[f] - at[from]));
      room_.items.Value(item.Field(lineFields[f]));
      from = f + 1;
    });
    room_.items.Append(line.substr(at[from], at[lineFields.size()] - at[from]));
    if (written.text) {
      room_.items.Bytes(item.Text());
    } else {
      room_.items.Append(line.substr(at[lineFields.size()]));
    }
  }
  // A component line made on `item`: a fresh item's fields, but for those
  // `written`, which are read back from it; in FingerprintLine's order.
  void AddMadeItem(SdoObject& item, const RebuildCache::FreshItem& fresh,
                   const WrittenFields& written, const std::vector<std::string>& lineFields) {
    ++room_.itemCount;
    room_.items.Count(lineFields.size());
    size_t from = 0;
    written.ForEach([&](size_t f) {
      room_.items.Append(fresh.Fields(from, f));
      room_.items.Value(item.Field(lineFields[f]));
      from = f + 1;
    });
    room_.items.Append(fresh.Fields(from, lineFields.size()));
    if (written.text) {
      room_.items.Bytes(item.Text());
    } else {
      room_.items.Bytes(fresh.text);
    }
  }
  FormText& before() { return room_.before; }
  // The fingerprint of the stored form, as FormFingerprint makes it.
  std::string Fingerprint(const std::vector<std::string>& headerFields,
                          const std::vector<std::string>& lineFields) const {
    return FingerprintInOrder(
        room_.print, headerFields, headerFields.size(),
        [this](FingerprintBuilder& hash) { hash.AddPart(room_.header); },
        room_.itemCount ? lineFields : NoFieldNames(), room_.itemCount,
        [this](FingerprintBuilder& hash) { hash.AddPart(room_.items); });
  }

 private:
  JournalScratch& room_;
  Line becomes_ = Line::kDropped;  // the line in hand
};

// The fingerprint of a posting object's form read from it whole.
std::string PostingFingerprint(FingerprintForm print, SdoObject& posting,
                               const std::vector<std::string>& headerFields,
                               const std::vector<std::string>& lineFields,
                               const std::vector<SdoObject*>& items) {
  SdoObject& header = posting.Header();
  return FingerprintInOrder(
      print, headerFields, headerFields.size(),
      [&](FingerprintBuilder& hash) {
        for (const std::string& name : headerFields) hash.Value(header.Field(name));
      },
      items.empty() ? NoFieldNames() : lineFields, items.size(),
      [&](FingerprintBuilder& hash) {
        for (SdoObject* item : items) {
          FingerprintLine(
              hash, lineFields.size(),
              [&] {
                for (const std::string& name : lineFields) hash.Value(item->Field(name));
              },
              item->Text());
        }
      });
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
    reads.nominalField = kind.IsPurchaseOrder() && dataVersion >= kPurchaseNominalFrom
                             ? "PURCHASE_NOMINAL_CODE"
                             : "NOMINAL_CODE";
  }
  const bool priceKeptOnAssembly =
      StartsWith(settings.Entry(PerKind(setting::kAssemblyLineType, k)), "S");
  if (!priceKeptOnAssembly && !(dataVersion >= kPricingFrom && hasPricing)) {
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

namespace {

// Fills the posting object's header from the document's header record: every
// field of the record (`fieldNames`, read once for all documents), as
// stored. With a journal's copy, every value read goes to it too.
void CopyHeader(SdoObject& posting, SdoObject& headerRecord,
                const std::vector<std::string>& fieldNames, JournalCopy* journal) {
  SdoObject& header = posting.Header();
  for (const std::string& name : fieldNames) {
    Variant value = headerRecord.Field(name);
    if (journal) journal->HeaderValue(value);
    header.SetField(name, std::move(value));
  }
}

// Fills a new item from the line the cursor stands on: every field and the
// free text, so that a kept line is written back as it was stored.
// `fieldNames` is the cursor's FieldNames(), read once for all its lines.
// With a journal's copy, every value read goes to it too.
// `mayChange`: something may be written to the item once copied.
void CopyLine(SdoObject& item, SdoObject& lineCursor, const std::vector<std::string>& fieldNames,
              JournalCopy* journal, bool mayChange) {
  if (journal) {
    journal->BeginLine(fieldNames.size(),
                       mayChange ? JournalCopy::Line::kMayChange : JournalCopy::Line::kAsRead);
  }
  for (const std::string& name : fieldNames) {
    Variant value = lineCursor.Field(name);
    if (journal) journal->LineValue(value);
    item.SetField(name, std::move(value));
  }
  const std::string text = lineCursor.Text();
  if (journal) journal->EndLine(text);
  item.SetText(text);
}

}  // namespace

const std::vector<std::string>& RebuildCache::FieldNames(SdoObject& object, bool lines) {
  std::optional<std::vector<std::string>>& names = lines ? lineFields_ : headerFields_;
  if (!names) names = object.FieldNames();
  return *names;
}

RebuiltForm RebuildDocument(const RebuildContext& context, const RebuiltDocument& document,
                            SdoObject& cursor, const DocumentLines& lines,
                            const std::vector<Expander::LineEntries>& entries, int& lastRow,
                            JournalScratch* journalRoom) {
  RunHost& host = context.host;
  // With a journal, its copy of the document is made as it is
  // read: every field the rebuild reads anyway, and the lines it leaves out.
  std::optional<JournalCopy> journal;
  if (journalRoom) journal.emplace(*journalRoom);
  WrittenFields written;  // to the item in hand, when noted
  const RebuildCache::FreshItem* fresh = nullptr;
  bool madeComponents = false;
  const std::vector<std::string>& headerFields = context.cache->FieldNames(context.header, false);
  std::unique_ptr<SdoObject> posting = context.workspace.CreateObject(context.kind.postObject);
  if (context.kind.IsInvoice()) {
    posting->SetType(InvoicePostingType(context.header.Field("INVOICE_TYPE_CODE").AsByte()));
  }
  CopyHeader(*posting, context.header, headerFields, journal ? &*journal : nullptr);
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
    if (line.earlierExplosion) {
      if (journal) {
        journal->BeginLine(lineFields.size(), JournalCopy::Line::kDropped);
        for (const std::string& name : lineFields) journal->LineValue(cursor.Field(name));
        journal->EndLine(cursor.Text());
      }
      continue;
    }

    SdoObject& item = posting->AddItem();
    const bool converts =
        !line.assemblyCode.empty() && context.postComponents && !document.unexplode;
    // An Unexplode tells a line it changes only once it is copied.
    CopyLine(item, cursor, lineFields, journal ? &*journal : nullptr,
             converts || document.unexplode);
    written.Clear();
    const bool restoresProduct = document.unexplode && IsConvertedAssemblyLine(context, item, line);
    if (restoresProduct || converts) {
      if (journal) {
        if (!fresh)
          fresh = &context.cache->Fresh(context.workspace, context.kind.postObject, lineFields);
      }
      NotedItem noted(item, journal ? fresh : nullptr, &written);
      if (restoresProduct) {
        noted.SetField("SERVICE_FLAG", int16_t{0});
        noted.SetField("STOCK_CODE", line.jobReference);
      } else {
        ConvertAssemblyLine(context, noted, line);
      }
    }
    if (journal) journal->KeepLine(item, written, lineFields);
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
      if (journal && !fresh && !entries[next].entries->empty())
        fresh = &context.cache->Fresh(context.workspace, context.kind.postObject, lineFields);
      for (const ComponentEntry& entry : *entries[next].entries) {
        written.Clear();
        SdoObject& made = AddComponentLine(context, *posting, entry, codes, terms,
                                           journal ? fresh : nullptr, &written);
        if (journal) journal->AddMadeItem(made, *fresh, written, lineFields);
        madeComponents = true;
      }
      ++next;
    }
  }

  if (oldExplosion) {
    lastRow = host.AddResultRow(
        ResultRow{document.rowType, document.number, "", "Old Explosion Removed"});
  }
  RebuiltForm rebuilt{std::move(posting), document, lastRow, madeComponents, std::nullopt};
  if (journal) {
    // A document with no lines asks its cursor for no field names.
    const std::vector<std::string>& lineFields =
        lineCount > 0 ? context.cache->FieldNames(cursor, true) : NoFieldNames();
    rebuilt.journal = JournalCopyOfDocument{&headerFields, &lineFields, &journal->before(),
                                            journal->Fingerprint(headerFields, lineFields)};
  }
  return rebuilt;
}

RecordedPosting MakeRecordedPosting(SdoWorkspace& workspace, const DocumentKind& kind,
                                    const DocumentForm& recorded,
                                    std::optional<FingerprintForm> fingerprint) {
  RecordedPosting made{workspace.CreateObject(kind.postObject), {}};
  SdoObject& posting = *made.posting;
  SdoObject& header = posting.Header();
  for (size_t i = 0; i < recorded.headerFields.size(); ++i) {
    const std::string& name = recorded.headerFields[i];
    if (kind.IsInvoice() && name == "INVOICE_TYPE_CODE") {
      posting.SetType(InvoicePostingType(recorded.header[i].AsByte()));
    }
    header.SetField(name, recorded.header[i]);
  }
  std::vector<SdoObject*> items;
  items.reserve(recorded.lines.size());
  for (const DocumentForm::Line& line : recorded.lines) {
    SdoObject& item = posting.AddItem();
    for (size_t i = 0; i < recorded.lineFields.size(); ++i)
      item.SetField(recorded.lineFields[i], line.fields[i]);
    item.SetText(line.text);
    items.push_back(&item);
  }
  if (fingerprint) {
    made.afterFingerprint = PostingFingerprint(*fingerprint, posting, recorded.headerFields,
                                               recorded.lineFields, items);
  }
  return made;
}

const RebuildCache::FreshItem& RebuildCache::Fresh(SdoWorkspace& workspace,
                                                   std::string_view postObject,
                                                   const std::vector<std::string>& lineFields) {
  if (fresh_) return *fresh_;
  std::unique_ptr<SdoObject> posting = workspace.CreateObject(postObject);
  SdoObject& item = posting->AddItem();
  FreshItem fresh;
  FingerprintPart bytes;
  for (size_t f = 0; f < lineFields.size(); ++f) {
    fresh.at.push_back(bytes.bytes().size());
    bytes.Value(item.Field(lineFields[f]));
    fresh.index.emplace(lineFields[f], f);
    fresh.names.push_back(lineFields[f]);
  }
  fresh.at.push_back(bytes.bytes().size());
  fresh.bytes = std::string(bytes.bytes());
  fresh.text = item.Text();
  return fresh_.emplace(std::move(fresh));
}

size_t RebuildCache::FreshItem::IndexOf(std::string_view name) const {
  Recent& recent = recent_[(reinterpret_cast<uintptr_t>(name.data()) >> 4) % recent_.size()];
  if (recent.text == name.data() && recent.index < names.size() && names[recent.index] == name)
    return recent.index;
  const auto found = index.find(name);
  if (found == index.end()) return std::string::npos;
  recent = Recent{name.data(), found->second};
  return found->second;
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
  const bool usePricing = context.dataVersion >= kPricingFrom && context.pricing != nullptr;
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
