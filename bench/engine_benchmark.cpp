// The engine's speed on the demo company: a check run over every invoice
// beside its lower bound (the same documents, lines and stock records read
// through the SDO interface with no engine work), then the first explosion
// of every invoice, a second run that finds nothing to do, and an Unexplode
// of every invoice. Each reports documents per second, the process's resident
// memory after the run (rss_mb) and how much it grew during the run
// (rss_growth_mb); making the company comes before and is not counted.
//
//   KITSPAN_BENCH_INVOICES=100000 build/native/bench/engine_benchmark
//
// The demo company (default 100,000 invoices of about 8 lines) is made once
// per run in a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/memory.h"
#include "engine/explode.h"
#include "lib/date.h"
#include "lib/file.h"
#include "lib/text.h"
#include "sage/local/demo_company.h"
#include "sage/local/local_sdo.h"
#include "settings/presets.h"
#include "ui/scripted_ui_services.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;

int InvoiceCount() {
  const char* text = std::getenv("KITSPAN_BENCH_INVOICES");
  return text ? std::max(1, std::atoi(text)) : 100000;
}

void ReportMemory(benchmark::State& state, double before) {
  const double after = ResidentMegabytes();
  state.counters["rss_mb"] = after;
  state.counters["rss_growth_mb"] = after - before;
}

// A host that keeps nothing, so that the measured memory is the engine's.
class QuietRunHost : public RunHost {
 public:
  bool unexplode = false;
  int rows = 0;
  void SetBusy(bool) override {}
  void RefreshStatus(bool) override {}
  void SetHourglass(bool) override {}
  void SetStatusText(const std::string&) override {}
  void SetProgressMaximum(int) override {}
  void SetProgressValue(int) override {}
  void ProcessPendingEvents() override {}
  bool StopRequested() override { return false; }
  std::string NumberBoxText() override { return ""; }
  std::string NumberLabel() override { return "Invoice Number"; }
  bool UnexplodeTicked() override { return unexplode; }
  int AddResultRow(const ResultRow&) override { return rows++; }
  void SetResultDescription(int, const std::string&) override {}
  void ReportCheck(const DocumentCheck&) override {}
  UiServices& Ui() override { return ui_; }

 private:
  ScriptedUiServices ui_;
};

class DemoConnection : public EngineConnection {
 public:
  explicit DemoConnection(std::string path) : path_(std::move(path)) {}
  bool OpenSageConnection() override {
    engine_ = CreateLocalSdoEngine();
    return engine_->Workspace("MainSpace").Connect(path_, kDemoUserName, kDemoPassword);
  }
  void CloseSageConnection() override {
    engine_->Workspace("MainSpace").Disconnect();
    engine_.reset();
  }
  SdoWorkspace& Workspace() override { return engine_->Workspace("MainSpace"); }
  std::string DataVersion() const override { return std::to_string(kDemoDataVersion); }

 private:
  std::string path_;
  std::unique_ptr<SdoEngine> engine_;
};

struct Company {
  std::string path;
  int invoices = 0;
  explicit Company(const std::string& name = "kitspan-engine-bench-") : invoices(InvoiceCount()) {
    path = Utf8OfPath(fs::temp_directory_path() / (name + std::to_string(getpid())));
    fs::remove_all(path);
    Result<DemoCompanySummary> made = CreateDemoCompany(path, invoices, TodayDayNumber());
    if (!made.ok()) {
      std::fprintf(stderr, "%s\n", made.message().c_str());
      std::exit(1);
    }
  }
  ~Company() { fs::remove_all(path); }
};

Company& TheCompany() {
  static Company company;
  return company;
}

// Every invoice of the demo company: 99 days back covers its sixty.
SettingsTable RunSettings() {
  SettingsTable settings = PresetSettings();
  settings.SetEntry(setting::kLookBackDays, "99");
  return settings;
}

void Explode(benchmark::State& state, bool checkOnly, bool unexplode) {
  Company& company = TheCompany();
  SettingsTable settings = RunSettings();
  DemoConnection connection(company.path);
  QuietRunHost host;
  host.unexplode = unexplode;
  EngineServices services{host, settings, connection, {}, checkOnly};
  const double before = ResidentMegabytes();
  const ExplodeCall call{kInvoiceKind, true, ReadRunInputs(host, SystemClock()), 0};
  int rewritten = 0;
  for (auto _ : state) rewritten = ExplodeDocuments(services, call).exploded;
  state.SetItemsProcessed(state.iterations() * company.invoices);
  state.counters["rewritten"] = rewritten;
  ReportMemory(state, before);
}

// The stock records of an item and of everything below it, read as the
// expansion reads them.
void ReadStock(SdoWorkspace& workspace, const std::string& code, int depth) {
  if (depth >= 100) return;
  std::unique_ptr<SdoObject> stock = workspace.CreateObject("StockRecord");
  stock->SetField("STOCK_CODE", code);
  if (!stock->Find(false)) return;
  for (const char* field : {"DESCRIPTION", "SUPPLIER_PART_NUMBER", "UNIT_OF_SALE",
                            "WEB_DESCRIPTION", "WEB_LONGDESCRIPTION"}) {
    benchmark::DoNotOptimize(stock->Field(field));
  }
  static const std::vector<std::string> kCodes = [] {
    std::vector<std::string> names;
    for (int n = 1; n <= 50; ++n) names.push_back("COMPONENT_CODE_" + std::to_string(n));
    return names;
  }();
  for (const std::string& field : kCodes) {
    const std::string component = TrimSpaces(stock->Field(field).AsText());
    if (component.empty()) break;
    ReadStock(workspace, component, depth + 1);
  }
}

void BM_LowerBound(benchmark::State& state) {
  Company& company = TheCompany();
  DemoConnection connection(company.path);
  const double before = ResidentMegabytes();
  for (auto _ : state) {
    connection.OpenSageConnection();
    SdoWorkspace& workspace = connection.Workspace();
    std::unique_ptr<SdoObject> header = workspace.CreateObject("InvoiceRecord");
    for (bool more = header->MoveFirst(); more; more = header->MoveNext()) {
      for (const char* field :
           {"INVOICE_NUMBER", "INVOICE_DATE", "DELETED_FLAG", "POSTED_CODE", "INVOICE_TYPE_CODE"}) {
        benchmark::DoNotOptimize(header->Field(field));
      }
      std::unique_ptr<SdoObject> lines = header->Link();
      const int32_t count = lines->Count();
      for (int32_t i = 1; i <= count; ++i) {
        if (i == 1) {
          lines->MoveFirst();
        } else {
          lines->MoveNext();
        }
        benchmark::DoNotOptimize(lines->Field("DESCRIPTION"));
        benchmark::DoNotOptimize(lines->Field("JOB_REFERENCE"));
        benchmark::DoNotOptimize(lines->Field("QTY_ORDER"));
        ReadStock(workspace, lines->Field("STOCK_CODE").AsText(), 0);
      }
    }
    header.reset();
    connection.CloseSageConnection();
  }
  state.SetItemsProcessed(state.iterations() * company.invoices);
  ReportMemory(state, before);
}

// The first explosion with the journal on, over a company of its own, beside
// BM_FirstExplosion; journal_bytes_per_document is the journal file's size
// over the documents it holds.
void BM_FirstExplosionJournalled(benchmark::State& state) {
  static Company company("kitspan-engine-bench-journal-");
  SettingsTable settings = RunSettings();
  DemoConnection connection(company.path);
  QuietRunHost host;
  JournalSettings journal;
  journal.dataPath = company.path;
  journal.user = kDemoUserName;
  EngineServices services{host, settings, connection, {}, false, &journal};
  const double before = ResidentMegabytes();
  const ExplodeCall call{kInvoiceKind, true, ReadRunInputs(host, SystemClock()), 0};
  int rewritten = 0;
  for (auto _ : state) rewritten = ExplodeDocuments(services, call).exploded;
  state.SetItemsProcessed(state.iterations() * company.invoices);
  state.counters["rewritten"] = rewritten;
  ReportMemory(state, before);  // before the journal is read back below
  uintmax_t bytes = 0;
  size_t documents = 0;
  for (const JournalRunSummary& run : ListJournalRuns(JournalFolder(company.path))) {
    bytes += fs::file_size(run.file);
    documents += run.documents;
  }
  state.counters["journal_bytes_per_document"] =
      documents ? static_cast<double>(bytes) / static_cast<double>(documents) : 0;
}

void BM_CheckRun(benchmark::State& state) { Explode(state, true, false); }
void BM_FirstExplosion(benchmark::State& state) { Explode(state, false, false); }
void BM_SecondRun(benchmark::State& state) { Explode(state, false, false); }
void BM_Unexplode(benchmark::State& state) { Explode(state, false, true); }

// In this order: the explosions change the company for the runs after them.
BENCHMARK(BM_LowerBound)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckRun)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstExplosion)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstExplosionJournalled)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondRun)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unexplode)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kitspan

BENCHMARK_MAIN();
