// The stand-in company's speed on a company of 100,000 invoices of 8 lines
// each: look-ups by number and by stock code, a full scan, reading lines
// through Link, every field of a 98-line document, the field look-up by name
// alone, the look whether a document is held open, and Update of a 20-line
// document (committed 64 at a time, as a run commits them). The company is
// made once per run in a temporary folder, through the import code path (the
// builder that ImportCompany uses).
//
//   build/<dir>/bench/standin_benchmark [--benchmark_filter=...]
//
// Rates (items_per_second) are of wall-clock time. Each benchmark also
// reports the resident memory of the process afterwards (rss_mb); the scan
// runs on a company of 10,000 invoices too and reports how much the memory
// grew during it (rss_growth_mb), which does not depend on the company's size.
// With KITSPAN_BENCH_COMPANY set to a folder, the companies are made there
// once and kept for later runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "bench/memory.h"
#include "lib/file.h"
#include "sage/local/company_io.h"
#include "sage/local/local_connection.h"
#include "sage/local/local_sdo.h"
#include "sage/local/schema.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int32_t kInvoices = 100000;
constexpr int kLinesPerInvoice = 8;
constexpr int kStockItems = 500;
constexpr int kCustomers = 200;
constexpr int kUpdateLines = 20;

std::string StockCode(int n) {
  char code[16];
  std::snprintf(code, sizeof code, "ITEM-%04d", n);
  return code;
}

std::string AccountRef(int n) {
  char ref[16];
  std::snprintf(ref, sizeof ref, "C%04d", n);
  return ref;
}

// A company of `invoices` invoices, made on first use and removed when the
// run ends.
class BenchCompany {
 public:
  static BenchCompany& Get(int32_t invoices = kInvoices) {
    static BenchCompany large(kInvoices);
    if (invoices == kInvoices) return large;
    static BenchCompany small(invoices);
    return small;
  }

  SdoWorkspace& workspace() { return engine_->Workspace("MainSpace"); }

  ~BenchCompany() {
    engine_.reset();
    std::error_code ignored;
    if (!keep_) fs::remove_all(folder_, ignored);
  }

 private:
  explicit BenchCompany(int32_t invoices) : invoices_(invoices) {
    const char* kept = std::getenv("KITSPAN_BENCH_COMPANY");
    keep_ = kept != nullptr && *kept != '\0';
    const std::string name = std::to_string(invoices);
    folder_ = keep_ ? PathFromUtf8(kept) / name
                    : fs::temp_directory_path() /
                          ("kitspan-bench-" + std::to_string(::getpid()) + "-" + name);
    if (!keep_ || !HasSetupFile(Utf8OfPath(folder_))) {
      const auto start = std::chrono::steady_clock::now();
      Make();
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "Made a company of %d invoices of %d lines in %.1f s\n", invoices_,
                   kLinesPerInvoice, seconds);
    }
    engine_ = CreateLocalSdoEngine();
    if (!workspace().Connect(Utf8OfPath(folder_), "BENCH", "")) {
      std::fprintf(stderr, "Connect failed: %s\n", engine_->LastError().text.c_str());
      std::abort();
    }
  }

  void Make() {
    Result<std::unique_ptr<CompanyBuilder>> started = CompanyBuilder::Start(
        Utf8OfPath(folder_), CompanySetup{"Benchmark Ltd", 30, kEditionSage50});
    Check(started.status());
    CompanyBuilder& builder = *started.value();
    Check(builder.Add("users", json{{"name", "BENCH"}, {"password", ""}}));
    Check(builder.Add("control", json{{"T0_Rate", 0}, {"T1_Rate", 20}, {"T5_Rate", 5}}));
    for (int n = 0; n < kStockItems; ++n) {
      json item{{"STOCK_CODE", StockCode(n)},
                {"DESCRIPTION", "Stock item " + std::to_string(n)},
                {"SALES_PRICE", 1.5 + n},
                {"TAX_CODE", 1}};
      if (n % 4 == 0) {
        for (int c = 1; c <= 12; ++c) {
          item["COMPONENT_CODE_" + std::to_string(c)] = StockCode((n + c) % kStockItems);
          item["COMPONENT_QTY_" + std::to_string(c)] = c;
        }
      }
      Check(builder.Add("stock", item));
    }
    for (int n = 0; n < kCustomers; ++n) {
      Check(builder.Add("customers", json{{"ACCOUNT_REF", AccountRef(n)},
                                          {"NAME", "Customer " + std::to_string(n)},
                                          {"DISCOUNT_TYPE", n % 7}}));
    }
    for (int32_t number = 1; number <= invoices_; ++number) {
      json items = json::array();
      for (int line = 0; line < kLinesPerInvoice; ++line) {
        const int item = (number * 7 + line * 13) % kStockItems;
        items.push_back({{"STOCK_CODE", StockCode(item)},
                         {"DESCRIPTION", "Stock item " + std::to_string(item)},
                         {"QTY_ORDER", 1 + line},
                         {"UNIT_PRICE", 1.5 + item},
                         {"NET_AMOUNT", (1 + line) * (1.5 + item)},
                         {"TAX_CODE", 1},
                         {"NOMINAL_CODE", "4000"}});
      }
      Check(builder.Add("invoices", json{{"INVOICE_NUMBER", number},
                                         {"INVOICE_DATE", "2024-03-15"},
                                         {"ACCOUNT_REF", AccountRef(number % kCustomers)},
                                         {"INVOICE_TYPE_CODE", number % 10 == 0 ? 4 : 0},
                                         {"POSTED_CODE", number % 3 == 0 ? 1 : 0},
                                         {"items", std::move(items)}}));
    }
    Check(builder.Finish());
  }

  static void Check(const Status& status) {
    if (status.ok()) return;
    std::fprintf(stderr, "Could not make the company: %s\n", status.message().c_str());
    std::abort();
  }

  int32_t invoices_;
  fs::path folder_;
  bool keep_ = false;
  std::unique_ptr<SdoEngine> engine_;
};

// A fixed sequence of pseudo-random values below `bound`.
std::vector<int32_t> RandomSequence(int32_t bound) {
  std::mt19937 random(20240315);
  std::vector<int32_t> values(4096);
  for (int32_t& value : values)
    value = static_cast<int32_t>(random() % static_cast<uint32_t>(bound));
  return values;
}

void Finish(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["rss_mb"] = ResidentMegabytes();
}

void FindInvoiceByNumber(benchmark::State& state) {
  auto records = BenchCompany::Get().workspace().CreateObject("InvoiceRecord");
  const std::vector<int32_t> numbers = RandomSequence(kInvoices);
  size_t next = 0;
  for (auto _ : state) {
    records->SetField("INVOICE_NUMBER", numbers[next++ % numbers.size()] + 1);
    if (!records->Find(false)) state.SkipWithError("not found");
  }
  Finish(state);
}
BENCHMARK(FindInvoiceByNumber)->UseRealTime();

void FindStockItem(benchmark::State& state) {
  auto stock = BenchCompany::Get().workspace().CreateObject("StockRecord");
  std::vector<std::string> codes;
  for (int32_t n : RandomSequence(kStockItems)) codes.push_back(StockCode(n));
  size_t next = 0;
  for (auto _ : state) {
    stock->SetField("STOCK_CODE", codes[next++ % codes.size()]);
    if (!stock->Find(false)) state.SkipWithError("not found");
  }
  Finish(state);
}
BENCHMARK(FindStockItem)->UseRealTime();

// A fresh stock record per look-up, with the fields the expansion reads.
void ExpandStockItem(benchmark::State& state) {
  SdoWorkspace& workspace = BenchCompany::Get().workspace();
  std::vector<std::string> codes;
  for (int32_t n : RandomSequence(kStockItems)) codes.push_back(StockCode(n));
  size_t next = 0;
  for (auto _ : state) {
    auto stock = workspace.CreateObject("StockRecord");
    stock->SetField("STOCK_CODE", codes[next++ % codes.size()]);
    if (!stock->Find(false)) state.SkipWithError("not found");
    for (const char* name : {"DESCRIPTION", "SUPPLIER_PART_NUMBER", "UNIT_OF_SALE",
                             "WEB_DESCRIPTION", "WEB_LONGDESCRIPTION", "COMPONENT_CODE_1"}) {
      benchmark::DoNotOptimize(stock->Field(name));
    }
  }
  Finish(state);
}
BENCHMARK(ExpandStockItem)->UseRealTime();

// The scan of a run: every document's number, date and flags.
void ScanInvoices(benchmark::State& state) {
  auto records = BenchCompany::Get(static_cast<int32_t>(state.range(0)))
                     .workspace()
                     .CreateObject("InvoiceRecord");
  const double before = ResidentMegabytes();
  int64_t documents = 0;
  for (auto _ : state) {
    for (bool on = records->MoveFirst(); on; on = records->MoveNext()) {
      benchmark::DoNotOptimize(records->Field("INVOICE_NUMBER"));
      benchmark::DoNotOptimize(records->Field("INVOICE_DATE"));
      benchmark::DoNotOptimize(records->Field("POSTED_CODE"));
      benchmark::DoNotOptimize(records->Field("DELETED_FLAG"));
      benchmark::DoNotOptimize(records->Field("INVOICE_TYPE_CODE"));
      ++documents;
    }
  }
  Finish(state);
  state.SetItemsProcessed(documents);
  state.counters["rss_growth_mb"] = ResidentMegabytes() - before;
}
BENCHMARK(ScanInvoices)->Arg(10000)->Arg(kInvoices)->Unit(benchmark::kMillisecond)->UseRealTime();

// A document's lines through Link, every line's fields the line pass reads.
void ReadLinesThroughLink(benchmark::State& state) {
  auto records = BenchCompany::Get().workspace().CreateObject("InvoiceRecord");
  const std::vector<int32_t> numbers = RandomSequence(kInvoices);
  size_t next = 0;
  for (auto _ : state) {
    records->SetField("INVOICE_NUMBER", numbers[next++ % numbers.size()] + 1);
    records->Find(false);
    auto lines = records->Link();
    const int32_t count = lines->Count();
    for (int32_t i = 1; i <= count; ++i) {
      if (i == 1) {
        lines->MoveFirst();
      } else {
        lines->MoveNext();
      }
      for (const char* name : {"DESCRIPTION", "JOB_REFERENCE", "STOCK_CODE", "QTY_ORDER"}) {
        benchmark::DoNotOptimize(lines->Field(name));
      }
    }
  }
  Finish(state);
}
BENCHMARK(ReadLinesThroughLink)->UseRealTime();

// A document as an explosion leaves it, 98 lines, read whole as an undo
// reads the current document: every field of every line by the names the
// line set gives, in order, and each line's text. Time per document; the
// document is written once, over the company's last invoice.
constexpr int kLongDocumentLines = 98;

void ReadEveryFieldOfALongDocument(benchmark::State& state) {
  SdoWorkspace& workspace = BenchCompany::Get().workspace();
  auto records = workspace.CreateObject("InvoiceRecord");
  records->SetField("INVOICE_NUMBER", kInvoices);
  if (!records->Find(false)) {
    state.SkipWithError("no last invoice");
    return;
  }
  {
    auto posting = workspace.CreateObject("InvoicePost");
    posting->SetType(261);
    SdoObject& header = posting->Header();
    for (const std::string& name : records->FieldNames())
      header.SetField(name, records->Field(name));
    for (int line = 1; line <= kLongDocumentLines; ++line) {
      SdoObject& item = posting->AddItem();
      const bool component = line % 7 != 1;
      item.SetField("STOCK_CODE", StockCode(line));
      item.SetField("DESCRIPTION", (component ? "    Component of the kit " : "Kit of parts ") +
                                       std::to_string(line));
      item.SetField("JOB_REFERENCE", component ? "^^C" : "^^E");
      item.SetField("QTY_ORDER", 2.0);
      item.SetField("UNIT_PRICE", component ? 0.0 : 9.99);
      item.SetField("FULL_NET_AMOUNT", component ? 0.0 : 19.98);
      item.SetField("NET_AMOUNT", component ? 0.0 : 19.98);
      item.SetField("TAX_CODE", int16_t{1});
      item.SetField("TAX_RATE", 20.0);
      item.SetField("TAX_AMOUNT", component ? 0.0 : 4.0);
      item.SetField("NOMINAL_CODE", "4000");
      item.SetField("UNIT_OF_SALE", "Each");
      item.SetText("");
    }
    if (!posting->Update()) {
      state.SkipWithError("Update returned false");
      return;
    }
    workspace.CommitUpdates();
  }
  std::vector<std::string> names;
  int64_t fields = 0;
  for (auto _ : state) {
    records->SetField("INVOICE_NUMBER", kInvoices);
    records->Find(false);
    auto lines = records->Link();
    if (names.empty()) names = lines->FieldNames();
    const int32_t count = lines->Count();
    for (int32_t i = 1; i <= count; ++i) {
      if (!(i == 1 ? lines->MoveFirst() : lines->MoveNext())) break;
      for (const std::string& name : names) benchmark::DoNotOptimize(lines->Field(name));
      benchmark::DoNotOptimize(lines->Text());
      fields += static_cast<int64_t>(names.size());
    }
  }
  Finish(state);
  state.counters["ns_per_field"] = benchmark::Counter(
      static_cast<double>(fields), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ReadEveryFieldOfALongDocument)->Unit(benchmark::kMicrosecond);

// The field look-up by name alone, as the engine asks a line table's
// resolver for its fields, 8 lines at a time: 0 the line pass (four names a
// line), 1 a line copied field by field in order from a kept list of names,
// 2 a component line written (six names, not in order), 3 the three in
// turn through one resolver, as one connection serves a run. Time per name.
void ResolveFieldNames(benchmark::State& state) {
  const standin::TableDef& table = standin::Table(standin::TableId::kInvoiceLine);
  standin::FieldResolver resolver(table);
  const std::vector<std::string> copied = table.FieldNames(30);
  const std::vector<std::vector<std::string_view>> patterns = {
      {"DESCRIPTION", "JOB_REFERENCE", "STOCK_CODE", "QTY_ORDER"},
      {copied.begin(), copied.end()},
      {"STOCK_CODE", "DESCRIPTION", "JOB_REFERENCE", "QTY_ORDER", "NOMINAL_CODE", "DEPT_NUMBER"}};
  const size_t chosen = static_cast<size_t>(state.range(0));
  int64_t asked = 0;
  for (auto _ : state) {
    for (size_t pattern = 0; pattern < patterns.size(); ++pattern) {
      if (chosen < patterns.size() && pattern != chosen) continue;
      for (int line = 0; line < 8; ++line) {
        for (std::string_view name : patterns[pattern]) {
          benchmark::DoNotOptimize(resolver.Require(name, 30, "InvoiceRecord"));
        }
      }
      asked += static_cast<int64_t>(patterns[pattern].size()) * 8;
    }
  }
  state.SetItemsProcessed(asked);
  state.counters["ns_per_name"] = benchmark::Counter(
      static_cast<double>(asked), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ResolveFieldNames)->DenseRange(0, 3);

// The look Update takes before it stores a document, whether someone holds
// it open: 0 nobody holds a document (the company's held-documents lock
// alone is looked at), 1 someone holds another document (then the
// document's own lock file too, the look every Update took before).
void DocumentHeldCheck(benchmark::State& state) {
  const fs::path folder =
      fs::temp_directory_path() / ("kitspan-bench-held-" + std::to_string(::getpid()));
  std::unique_ptr<LockProbe> probe;
  std::unique_ptr<FileLock> holder;
  {
    Result<std::unique_ptr<LockProbe>> opened =
        LockProbe::Open(standin::HeldDocumentsLockFile(folder));
    if (!opened.ok()) {
      state.SkipWithError(opened.message().c_str());
      return;
    }
    probe = std::move(opened.value());
  }
  if (state.range(0) == 1) {
    holder = std::move(FileLock::AcquireShared(standin::HeldDocumentsLockFile(folder)).value());
  }
  int32_t number = 0;
  for (auto _ : state) {
    const bool held =
        probe->IsHeld() &&
        FileLock::IsHeld(standin::DocumentLockFile(folder, standin::DocumentKind::kInvoice,
                                                   ++number % 100000 + 1));
    benchmark::DoNotOptimize(held);
  }
  holder.reset();
  probe.reset();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  Finish(state);
}
BENCHMARK(DocumentHeldCheck)->Arg(0)->Arg(1);

// A posting object for a document as the engine builds one: the header
// copied from the record, 20 lines added.
std::unique_ptr<SdoObject> RebuiltInvoice(SdoWorkspace& workspace, SdoObject& records) {
  auto posting = workspace.CreateObject("InvoicePost");
  posting->SetType(261);
  SdoObject& header = posting->Header();
  for (const std::string& name : records.FieldNames()) header.SetField(name, records.Field(name));
  for (int line = 1; line <= kUpdateLines; ++line) {
    SdoObject& item = posting->AddItem();
    item.SetField("STOCK_CODE", StockCode(line));
    item.SetField("DESCRIPTION", "Component line " + std::to_string(line));
    item.SetField("JOB_REFERENCE", "^^C");
    item.SetField("QTY_ORDER", 2.0);
    item.SetField("UNIT_PRICE", 9.99);
    item.SetField("FULL_NET_AMOUNT", 19.98);
    item.SetField("NET_AMOUNT", 19.98);
    item.SetField("TAX_CODE", int16_t{1});
    item.SetField("TAX_RATE", 20.0);
    item.SetField("TAX_AMOUNT", 4.0);
    item.SetText("");
  }
  return posting;
}

// Saved documents are committed in groups of this many, as a run commits
// them; each commit is part of the measured time.
constexpr size_t kDocumentsPerCommit = 64;

// Update of a 20-line document that replaces the stored one: the call alone,
// and its share of the commit.
void UpdateTwentyLineInvoice(benchmark::State& state) {
  SdoWorkspace& workspace = BenchCompany::Get().workspace();
  auto records = workspace.CreateObject("InvoiceRecord");
  const std::vector<int32_t> numbers = RandomSequence(kInvoices);
  size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    records->SetField("INVOICE_NUMBER", numbers[next++ % numbers.size()] + 1);
    records->Find(false);
    std::unique_ptr<SdoObject> posting = RebuiltInvoice(workspace, *records);
    state.ResumeTiming();
    if (!posting->Update()) state.SkipWithError("Update returned false");
    if (next % kDocumentsPerCommit == 0) workspace.CommitUpdates();
  }
  workspace.CommitUpdates();
  Finish(state);
}
BENCHMARK(UpdateTwentyLineInvoice)->UseRealTime();

// The whole rewrite of a document as the engine does it: found, its header
// copied into a posting object, 20 lines added, Update.
void RewriteTwentyLineInvoice(benchmark::State& state) {
  SdoWorkspace& workspace = BenchCompany::Get().workspace();
  auto records = workspace.CreateObject("InvoiceRecord");
  const std::vector<int32_t> numbers = RandomSequence(kInvoices);
  size_t next = 0;
  for (auto _ : state) {
    records->SetField("INVOICE_NUMBER", numbers[next++ % numbers.size()] + 1);
    records->Find(false);
    if (!RebuiltInvoice(workspace, *records)->Update())
      state.SkipWithError("Update returned false");
    if (next % kDocumentsPerCommit == 0) workspace.CommitUpdates();
  }
  workspace.CommitUpdates();
  Finish(state);
}
BENCHMARK(RewriteTwentyLineInvoice)->UseRealTime();

}  // namespace
}  // namespace kitspan

BENCHMARK_MAIN();
