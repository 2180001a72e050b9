// Rebuilding a document through its posting object: the header copied, lines
// of an earlier explosion left out, kept lines written back as they were,
// assembly lines converted or restored, component lines added and priced,
// with its result rows; storing it is the DocumentStore's.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/document_lines.h"
#include "engine/expansion.h"
#include "engine/fingerprint.h"
#include "engine/journal_copy.h"
#include "engine/run_host.h"
#include "engine/stock_cache.h"
#include "lib/text.h"
#include "sage/document_kind.h"
#include "sage/sdo.h"
#include "settings/settings_table.h"

namespace kitspan {

// The result row's text for a document that could not be stored.
inline constexpr const char* kUpdateFailed = "ERROR - Order Update Failed";

// The discount terms of a document's customer or supplier.
struct AccountTerms {
  std::string accountRef;  // ACCOUNT_REF as the header holds it
  std::string priceBand;   // "" or "A" to "E"
  double discountRate = 0;
};

// What the rebuilds of one call read of the accounts, their prices and the
// tax rates, each read once through the SDO interface and kept for the call:
// with the installed library every read crosses COM. None of them is what a
// run changes, so the kept values are what a fresh read would give within
// the call. The stock file is kept by the call's StockCache.
class RebuildCache {
 public:
  // The discount terms of the customer or supplier.
  const AccountTerms& Account(SdoObject& account, const std::string& accountRef);
  // ControlData's rate of the tax code.
  double TaxRate(SdoObject& control, int16_t taxCode);
  // The field names of the run's header record (`lines` false) or of a
  // document's lines, the same for every document of the call.
  const std::vector<std::string>& FieldNames(SdoObject& object, bool lines);
  // Pricing's unit price of the item for the customer or supplier.
  double UnitPrice(SdoObject& pricing, bool supplier, const std::string& account,
                   const std::string& stockCode);
  // What an item just added to the kind's posting object holds, for the
  // fingerprint of a component line: each line field's fingerprint bytes
  // and the free text, made once from an item of a posting object that is
  // never stored.
  struct FreshItem {
    std::string bytes;       // of every line field, in order
    std::vector<size_t> at;  // where each field's bytes begin in `bytes`, then their end
    std::string text;
    std::unordered_map<std::string, size_t, TextHash, std::equal_to<>> index;  // of each line field
    std::vector<std::string> names;  // the line fields, in order
    // The bytes of the fields from `from` up to `to`.
    std::string_view Fields(size_t from, size_t to) const {
      return std::string_view(bytes).substr(at[from], at[to] - at[from]);
    }
    // The index of the line field `name`, or npos. The names written are
    // mostly the program's own, the same text at the same place each time:
    // the field last found for a name's place is tried first, by its name.
    size_t IndexOf(std::string_view name) const;

   private:
    struct Recent {
      const char* text = nullptr;
      size_t index = 0;
    };
    mutable std::array<Recent, 64> recent_{};
  };
  const FreshItem& Fresh(SdoWorkspace& workspace, std::string_view postObject,
                         const std::vector<std::string>& lineFields);

 private:
  // Far above the stock items of a real company: the bound keeps a call's
  // memory flat whatever it meets.
  static constexpr size_t kMostKept = 50000;

  std::map<int16_t, double> taxRates_;
  std::unordered_map<std::string, AccountTerms> accounts_;
  std::optional<std::vector<std::string>> headerFields_;
  std::optional<std::vector<std::string>> lineFields_;
  std::map<std::pair<std::string, std::string>, double> prices_[2];
  std::optional<FreshItem> fresh_;
};

// What every rebuild of a run works with: the run's objects and the values
// fixed for the run, the kind's options among them. Built once per run.
struct RebuildContext {
  SdoWorkspace& workspace;
  const DocumentKind& kind;
  RunHost& host;
  SdoObject& header;   // the run's header record, positioned on the document
  SdoObject& account;  // the run's customer or supplier record
  SdoObject& stock;    // the run's stock record
  SdoObject& control;  // ControlData, read
  SdoObject* pricing;  // null below data version 11
  double dataVersion;
  size_t maxDescriptionLength;
  bool postComponents;             // the kind's Post Components
  std::string assemblyLineType;    // the kind's "S1", "S3" or "M"
  std::string assemblyLineLayout;  // the kind's Assembly Line Layout
  bool useProductNominal;
  RebuildCache* cache;     // the call's reads, kept; owned by the caller
  StockCache* stockCache;  // the call's stock records, over `stock`; owned by the caller
};

// Builds the context of a run from its objects and the settings table.
RebuildContext MakeRebuildContext(SdoWorkspace& workspace, const DocumentKind& kind,
                                  const SettingsTable& settings, RunHost& host, SdoObject& header,
                                  SdoObject& account, SdoObject& stock, SdoObject& control,
                                  SdoObject* pricing, double dataVersion,
                                  size_t maxDescriptionLength, RebuildCache& cache,
                                  StockCache& stockCache);

// What the call's stock records are read for beside the expansion: the
// fields a priced component line of the kind takes from its stock record.
StockReads ComponentStockReads(const DocumentKind& kind, const SettingsTable& settings,
                               double dataVersion, bool hasPricing, int componentLimit);

// What differs from one rebuilt document to the next, apart from its lines.
struct RebuiltDocument {
  std::string rowType;  // "Inv", "Crd", "SO", "PO"
  std::string number;   // the document number as text
  bool unexplode = false;
};

// A rebuilt document, its posting object not yet stored.
struct RebuiltForm {
  std::unique_ptr<SdoObject> posting;
  RebuiltDocument document;
  int lastRow = -1;  // its last result row; -1 while it has none
  // Some of its lines are component lines the rebuild made, whose fields
  // not written are taken to be a fresh item's.
  bool madeLines = false;
  // Made when a room was given for it; good until the next rebuild.
  std::optional<JournalCopyOfDocument> journal;
};

// The posting object's Type for an invoice of the given INVOICE_TYPE_CODE.
int16_t InvoicePostingType(uint8_t invoiceTypeCode);

// Builds the document again in a posting object, not stored. `lineCursor`
// is the document's Link, stood on nothing in particular; `lines` and
// `entries` come from the line reading (`entries` by line:
// Expander::lineEntries()). With a `journalRoom` (the store's, when it
// journals documents) the journal's copy is made in it as the document is
// read. `lastRow` is the index of the document's
// last result row, -1 while it has none, kept up to date should a data call
// throw; the rebuilt form carries it on. Throws SdoError from the data
// calls; the caller reports it.
RebuiltForm RebuildDocument(const RebuildContext& context, const RebuiltDocument& document,
                            SdoObject& lineCursor, const DocumentLines& lines,
                            const std::vector<Expander::LineEntries>& entries, int& lastRow,
                            JournalScratch* journalRoom);

// A recorded form in a posting object, ready to be stored in place of the
// document, and the fingerprint of what it stores, in the form asked for
// (the journal's that records it), when one was asked for.
struct RecordedPosting {
  std::unique_ptr<SdoObject> posting;
  std::string afterFingerprint;
};
RecordedPosting MakeRecordedPosting(SdoWorkspace& workspace, const DocumentKind& kind,
                                    const DocumentForm& recorded,
                                    std::optional<FingerprintForm> fingerprint);

// Completes a component product line of `stockCode` and quantity `ordered`
// (as written to it): unit of sale, tax, nominal code, unit price for the
// document's account, quantity-break and account discounts, and the amounts,
// each money amount through RoundAmount.
void PriceComponentLine(const RebuildContext& context, SdoObject& item, const AccountTerms& terms,
                        const std::string& stockCode, double ordered);

}  // namespace kitspan
