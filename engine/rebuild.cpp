#include "engine/rebuild.h"

#include <optional>

#include "lib/number.h"
#include "lib/text.h"

namespace kitspan {
namespace {

constexpr const char* kUpdateFailed = "ERROR - Order Update Failed";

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

AccountTerms FindAccountTerms(const RebuildContext& context, SdoObject& posting) {
  AccountTerms terms;
  context.account.SetField("ACCOUNT_REF", posting.Header().Field("ACCOUNT_REF"));
  if (!context.account.Find(false)) return terms;
  terms.discountRate = context.account.Field("DISCOUNT_RATE").AsDouble();
  const uint8_t type = context.account.Field("DISCOUNT_TYPE").AsByte();
  if (type >= 2 && type <= 6) terms.priceBand = std::string(1, static_cast<char>('A' + type - 2));
  return terms;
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
  context.stock.SetField("STOCK_CODE", line.jobReference);
  return context.stock.Find(false);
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
    item.SetField("STOCK_CODE", LeftCharacters(entry.stockCode, 30));
    item.SetField("DESCRIPTION", description);
    item.SetField("JOB_REFERENCE", entry.marker);
    item.SetField("QTY_ORDER", NumberValue(entry.quantity));
    item.SetField("NOMINAL_CODE", line.nominalCode);
    item.SetField("DEPT_NUMBER", Variant(NumberValue(line.deptNumber)).AsInt16());
    PriceComponentLine(context, posting, item, terms);
  } else {
    item.SetField("STOCK_CODE", "M");
    item.SetField("DESCRIPTION", description);
    item.SetField("JOB_REFERENCE", entry.marker);
  }
  return item;
}

}  // namespace

RebuildContext MakeRebuildContext(SdoWorkspace& workspace, const DocumentKind& kind,
                                  const SettingsTable& settings, RunHost& host, SdoObject& header,
                                  SdoObject& account, SdoObject& stock, SdoObject& control,
                                  SdoObject* pricing, double dataVersion,
                                  size_t maxDescriptionLength) {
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
                        settings.IsChecked(setting::kUseProductNominal)};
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
  SdoObject& header = posting.Header();
  for (const std::string& name : headerRecord.FieldNames())
    header.SetField(name, headerRecord.Field(name));
}

void CopyLine(SdoObject& item, SdoObject& lineCursor, const std::vector<std::string>& fieldNames) {
  for (const std::string& name : fieldNames) item.SetField(name, lineCursor.Field(name));
  item.SetText(lineCursor.Text());
}

Result<bool> RebuildDocument(const RebuildContext& context, const RebuiltDocument& document,
                             SdoObject& cursor, const DocumentLines& lines,
                             const std::vector<ComponentEntry>& entries, int& lastRow) {
  RunHost& host = context.host;
  std::optional<DocumentForm> before;
  std::vector<SdoObject*> items;  // the posting's lines, for the form it stores
  if (context.recorder) before = ReadDocumentForm(context.header, cursor);
  std::unique_ptr<SdoObject> posting = context.workspace.CreateObject(context.kind.postObject);
  if (context.kind.IsInvoice()) {
    posting->SetType(InvoicePostingType(context.header.Field("INVOICE_TYPE_CODE").AsByte()));
  }
  CopyHeader(*posting, context.header);
  const AccountTerms terms = FindAccountTerms(context, *posting);

  bool oldExplosion = lines.oldExplosion;
  size_t next = 0;                                     // the next component entry
  std::optional<std::vector<std::string>> lineFields;  // the same for every line
  const int32_t lineCount = static_cast<int32_t>(lines.lines.size());
  for (int32_t i = 1; i <= lineCount; ++i) {
    if (i == 1) {
      cursor.MoveFirst();
    } else {
      cursor.MoveNext();
    }
    const DocumentLine& line = lines.lines[i - 1];
    if (line.earlierExplosion) continue;

    SdoObject& item = posting->AddItem();
    items.push_back(&item);
    if (!lineFields) lineFields = cursor.FieldNames();
    CopyLine(item, cursor, *lineFields);
    if (document.unexplode && IsConvertedAssemblyLine(context, item, line)) {
      item.SetField("SERVICE_FLAG", int16_t{0});
      item.SetField("STOCK_CODE", line.jobReference);
    }
    if (!line.assemblyCode.empty() && context.postComponents && !document.unexplode) {
      ConvertAssemblyLine(context, item, line);
    }
    // Only the line an entry was recorded for takes it.
    while (next < entries.size() && entries[next].lineNumber < i) ++next;
    if (next < entries.size() && entries[next].lineNumber == i) {
      oldExplosion = false;
      lastRow = host.AddResultRow(
          ResultRow{document.rowType, document.number, line.assemblyCode, line.stockDescription});
    }
    for (; next < entries.size() && entries[next].lineNumber == i; ++next) {
      items.push_back(&AddComponentLine(context, *posting, entries[next], line, terms));
    }
  }

  if (oldExplosion) {
    lastRow = host.AddResultRow(
        ResultRow{document.rowType, document.number, "", "Old Explosion Removed"});
  }
  if (context.recorder) {
    DocumentForm after;
    after.headerFields = before->headerFields;
    after.header.reserve(after.headerFields.size());
    for (const std::string& name : after.headerFields)
      after.header.push_back(posting->Header().Field(name));
    if (!items.empty()) after.lineFields = lineFields ? *lineFields : cursor.FieldNames();
    for (SdoObject* item : items) {
      DocumentForm::Line line;
      line.fields.reserve(after.lineFields.size());
      for (const std::string& name : after.lineFields) line.fields.push_back(item->Field(name));
      line.text = item->Text();
      after.lines.push_back(std::move(line));
    }
    if (Status recorded = context.recorder->Record(document.number, *before, after);
        !recorded.ok()) {
      return recorded;
    }
  }
  if (!posting->Update()) {
    if (lastRow >= 0) {
      host.SetResultDescription(lastRow, kUpdateFailed);
    } else {
      host.AddResultRow(ResultRow{document.rowType, document.number, "", kUpdateFailed});
    }
    return false;
  }
  return true;
}

void PriceComponentLine(const RebuildContext& context, SdoObject& posting, SdoObject& item,
                        const AccountTerms& terms) {
  SdoObject& stock = context.stock;
  stock.SetField("STOCK_CODE", item.Field("STOCK_CODE").AsText());
  if (!stock.Find(false)) return;

  item.SetField("UNIT_OF_SALE", stock.Field("UNIT_OF_SALE").AsText());
  const int16_t taxCode = stock.Field("TAX_CODE").AsInt16();
  item.SetField("TAX_CODE", taxCode);
  item.SetField("TAX_RATE",
                context.control.Field("T" + std::to_string(taxCode) + "_Rate").AsDouble());
  if (context.useProductNominal) {
    const bool purchaseNominal = context.kind.IsPurchaseOrder() && context.dataVersion >= 13;
    item.SetField("NOMINAL_CODE",
                  stock.Field(purchaseNominal ? "PURCHASE_NOMINAL_CODE" : "NOMINAL_CODE").AsText());
  }

  double breakRate = 0;
  const bool priceKeptOnAssembly = StartsWith(context.assemblyLineType, "S");
  const std::string account = posting.Header().Field("ACCOUNT_REF").AsText();
  const std::string stockCode = item.Field("STOCK_CODE").AsText();
  const bool usePricing = context.dataVersion >= 11 && context.pricing != nullptr;
  if (priceKeptOnAssembly) {
    item.SetField("UNIT_PRICE", int16_t{0});
  } else if (context.kind.IsPurchaseOrder()) {
    item.SetField("UNIT_PRICE", usePricing ? context.pricing->SupplierUnitPrice(account, stockCode)
                                           : stock.Field("LAST_PURCHASE_PRICE").AsDouble());
  } else {
    item.SetField("UNIT_PRICE", usePricing ? context.pricing->CustomerUnitPrice(account, stockCode)
                                           : stock.Field("SALES_PRICE").AsDouble());
    if (!terms.priceBand.empty()) {
      const int band = terms.priceBand[0] - 'A';
      const double ordered = item.Field("QTY_ORDER").AsDouble();
      for (int level = 0; level < 10; ++level) {
        const double quantity = stock.Field(Discounts().quantity[band][level]).AsDouble();
        if (quantity > 0 && quantity <= ordered) {
          breakRate = stock.Field(Discounts().rate[band][level]).AsDouble();
        }
      }
    }
  }

  item.SetField("FULL_NET_AMOUNT", RoundAmount(item.Field("QTY_ORDER").AsDouble() *
                                               item.Field("UNIT_PRICE").AsDouble()));
  const double full = item.Field("FULL_NET_AMOUNT").AsDouble();
  const double discount = terms.discountRate + breakRate;
  item.SetField("NET_AMOUNT", discount == 0 ? full : RoundAmount(full - full * discount / 100));
  const double net = item.Field("NET_AMOUNT").AsDouble();
  item.SetField("TAX_AMOUNT", RoundAmount(net * item.Field("TAX_RATE").AsDouble() / 100));
  // The money the discounts take off the line and the rate it comes from, as
  // the accounts show them.
  item.SetField("DISCOUNT_RATE", discount);
  item.SetField("DISCOUNT_AMOUNT", RoundAmount(full - net));
}

}  // namespace kitspan
