// The engine's speed on the demo company, at 10,000 and at 100,000 invoices
// (about 8 lines each): a check run over every invoice, the first explosion
// of every invoice, a second run that finds nothing to do beside its lower
// bound (the same exploded documents, their lines and the stock records
// they name read through the SDO interface with no engine work), and an
// Unexplode of every invoice; then the undo of a journalled explosion, by
// Unexplode and by restoring its journal run, an Unexplode with the journal
// of documents it holds no entries for, and the journal index's look-ups
// alone, at 10,000, 30,000 and 100,000 (BM_UndoJournalled_*), and the
// journal's writing and reading alone for the entries of an explosion and
// of an Unexplode (BM_JournalCodec_*). Each reports
// documents per second, the peak resident memory during the run (peak_mb),
// the resident memory after it (rss_mb) and when it started (start_mb);
// making the company comes before and is not counted.
//
// The Calls benchmarks run the same explosions with Post Components on, on a
// company of 10,000 invoices (of KITSPAN_BENCH_INVOICES when it is set),
// through a wrapper that counts the calls
// through the SDO interface, and report them per document by member
// (Field_per_doc, ...) and in all for Find (Find_calls).
//
//   build/native/bench/engine_benchmark
//   KITSPAN_BENCH_INVOICES=20000 build/native/bench/engine_benchmark   # one size only
//
// BM_SecondRunPaired runs the second run and its lower bound alternately and
// reports the least CPU seconds of each and their ratio (KITSPAN_BENCH_PAIRS
// pairs, 3 unless set); it is the no-change figure to trust on a busy
// machine. The Calls benchmarks also report the stock look-ups
// (stock_Find_calls) beside the distinct stock items they asked for
// (stock_items).
//
// BM_Shortages reads the shortages report over the company's sales orders,
// counting the calls as the Calls benchmarks do.
//
// Each demo company is made once per run in a temporary folder.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bench/memory.h"
#include "bench/sdo_call_counter.h"
#include "engine/explode.h"
#include "engine/journal_index.h"
#include "engine/journal_reader.h"
#include "engine/journal_restore_run.h"
#include "engine/journal_writer.h"
#include "engine/shortages.h"
#include "engine/testing/quiet_run_host.h"
#include "engine/testing/sdo_engine_connection.h"
#include "lib/date.h"
#include "lib/file.h"
#include "lib/text.h"
#include "sage/local/demo_company.h"
#include "sage/local/local_sdo.h"
#include "settings/presets.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;

// The sizes to run: KITSPAN_BENCH_INVOICES alone when it is set.
std::vector<int> InvoiceCounts() {
  const char* text = std::getenv("KITSPAN_BENCH_INVOICES");
  if (text != nullptr && *text != '\0') return {std::max(1, std::atoi(text))};
  return {10000, 100000};
}

// The stand-in, or, with `counts`, the stand-in through the counting wrapper.
class DemoConnection : public SdoEngineConnection {
 public:
  explicit DemoConnection(std::string path, SdoCallCounts* counts = nullptr)
      : SdoEngineConnection(
            std::move(path), kDemoUserName, kDemoPassword, std::to_string(kDemoDataVersion),
            [counts]() -> std::unique_ptr<SdoEngine> {
              std::unique_ptr<SdoEngine> engine = CreateLocalSdoEngine();
              if (counts == nullptr) return engine;
              return std::make_unique<CountingSdoEngine>(std::move(engine), *counts);
            }) {}
};

struct Company {
  std::string path;
  int invoices = 0;
  Company(int count, const std::string& name) : invoices(count) {
    path = Utf8OfPath(fs::temp_directory_path() /
                      ("kitspan-engine-bench-" + std::to_string(getpid()) + "-" + name));
    fs::remove_all(path);
    Result<DemoCompanySummary> made = CreateDemoCompany(path, invoices, TodayDayNumber());
    if (!made.ok()) {
      std::fprintf(stderr, "%s\n", made.message().c_str());
      std::exit(1);
    }
    // On the disk before a run starts, so that the run's own flushes (the
    // journal's, the stand-in's commits) do not wait for the making.
    ::sync();
  }
  ~Company() { fs::remove_all(path); }
};

// The journal of runs on `company`, kept as the demo user's.
JournalSettings JournalOf(const Company& company) {
  JournalSettings journal;
  journal.dataPath = company.path;
  journal.user = kDemoUserName;
  return journal;
}

// The company of `invoices` invoices (`counted`: the one the Calls
// benchmarks change), made on first use.
Company& CompanyOf(int invoices, bool counted = false) {
  static std::map<std::pair<int, bool>, std::unique_ptr<Company>> companies;
  std::unique_ptr<Company>& company = companies[{invoices, counted}];
  if (!company) {
    company =
        std::make_unique<Company>(invoices, std::to_string(invoices) + (counted ? "-counted" : ""));
  }
  return *company;
}

// Every invoice of the demo company: 99 days back covers its sixty. The
// counted runs post the components as product lines, priced, as that reads
// the most of the company.
SettingsTable RunSettings(bool postComponents) {
  SettingsTable settings = PresetSettings();
  settings.SetEntry(setting::kLookBackDays, "99");
  if (postComponents) settings.SetEntry(PerKind(setting::kPostComponents, 0), "Y");
  return settings;
}

// peak_mb and rss_mb are the process's; start_mb is its resident memory
// when the run started (the companies made so far, the library's code), so
// peak_mb - start_mb is what the run itself held at its most.
double startMegabytes = 0;
void StartMemory() {
  ResetPeakResident();
  startMegabytes = ResidentMegabytes();
}
void ReportMemory(benchmark::State& state) {
  state.counters["peak_mb"] = PeakResidentMegabytes();
  state.counters["rss_mb"] = ResidentMegabytes();
  state.counters["start_mb"] = startMegabytes;
}

void ReportCalls(benchmark::State& state, const SdoCallCounts& counts, int documents) {
  for (size_t member = 0; member < kSdoMemberCount; ++member) {
    if (counts.calls[member] == 0) continue;
    state.counters[std::string(SdoMemberName(static_cast<SdoMember>(member))) + "_per_doc"] =
        static_cast<double>(counts.calls[member]) / documents;
  }
  state.counters["calls_per_doc"] = static_cast<double>(counts.Total()) / documents;
  state.counters["Find_calls"] =
      static_cast<double>(counts.calls[static_cast<size_t>(SdoMember::kFind)]);
  state.counters["stock_Find_calls"] = static_cast<double>(counts.stockFinds);
  state.counters["stock_items"] = static_cast<double>(counts.stockCodes.size());
}

void Explode(benchmark::State& state, int invoices, bool checkOnly, bool unexplode,
             bool counted = false) {
  Company& company = CompanyOf(invoices, counted);
  SettingsTable settings = RunSettings(counted);
  SdoCallCounts counts;
  DemoConnection connection(company.path, counted ? &counts : nullptr);
  QuietRunHost host;
  host.unexplode = unexplode;
  EngineServices services{host, settings, connection, {}, checkOnly};
  const ExplodeCall call{kInvoiceKind, true, ReadRunInputs(host, SystemClock()), 0, std::nullopt};
  int rewritten = 0;
  StartMemory();
  for (auto _ : state) rewritten = ExplodeDocuments(services, call).exploded;
  state.SetItemsProcessed(state.iterations() * company.invoices);
  state.counters["rewritten"] = rewritten;
  ReportMemory(state);
  if (counted) ReportCalls(state, counts, company.invoices);
}

// The first explosion with the journal on, over a company of its own made
// like the others; journal_bytes_per_document is the size of the run's
// journal file over the documents it holds. With `journalled` false, the
// same on a company made the same way with the journal off: the journal's
// cost is the difference between the two.
void FirstExplosionJournalled(benchmark::State& state, int invoices, bool journalled = true) {
  Company company(invoices, std::to_string(invoices) + (journalled ? "-journal" : "-unjournalled"));
  SettingsTable settings = RunSettings(false);
  DemoConnection connection(company.path, nullptr);
  QuietRunHost host;
  JournalSettings journal = JournalOf(company);
  EngineServices services{host, settings, connection, {}, false, journalled ? &journal : nullptr};
  const ExplodeCall call{kInvoiceKind, true, ReadRunInputs(host, SystemClock()), 0, std::nullopt};
  int rewritten = 0;
  StartMemory();
  for (auto _ : state) rewritten = ExplodeDocuments(services, call).exploded;
  state.SetItemsProcessed(state.iterations() * company.invoices);
  state.counters["rewritten"] = rewritten;
  ReportMemory(state);
  uintmax_t bytes = 0;
  size_t documents = 0;
  for (const JournalRunSummary& run : ListJournalRuns(JournalFolder(company.path))) {
    bytes += fs::file_size(run.file);
    documents += run.documents;
  }
  state.counters["journal_bytes_per_document"] =
      documents ? static_cast<double>(bytes) / static_cast<double>(documents) : 0;
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The journal's files opened through this count their waits for the disk,
// so that a benchmark can tell how often a run waits on it.
size_t journalFlushes = 0;
class CountingAppendOnlyFile : public AppendOnlyFile {
 public:
  explicit CountingAppendOnlyFile(std::unique_ptr<AppendOnlyFile> file) : file_(std::move(file)) {}
  Status Write(std::string_view bytes) override { return file_->Write(bytes); }
  Status Flush() override {
    ++journalFlushes;
    return file_->Flush();
  }

 private:
  std::unique_ptr<AppendOnlyFile> file_;
};
Result<std::unique_ptr<AppendOnlyFile>> OpenCountingFile(const fs::path& file) {
  Result<std::unique_ptr<AppendOnlyFile>> opened = AppendOnlyFile::Open(file);
  if (!opened.ok()) return opened;
  return std::unique_ptr<AppendOnlyFile>(
      std::make_unique<CountingAppendOnlyFile>(std::move(opened).value()));
}

// How a journalled explosion is undone.
enum class Undo { kUnexplode, kRestore };

// A journalled first explosion of every invoice of a company of its own, then
// its undo (unmeasured explosion, measured undo), both through the engine as
// the programs call it. Reports the CPU seconds of each (explode_cpu_s,
// undo_cpu_s) and their ratio, the undo's CPU per document
// (undo_us_per_document), the undo's journal bytes per document it holds and
// its waits for the disk (undo_journal_flushes, beside the explosion's), and
// the peak resident memory during the undo.
void UndoJournalled(benchmark::State& state, int invoices, Undo how) {
  const char* name = how == Undo::kUnexplode ? "-unexplode" : "-restore";
  Company company(invoices, std::to_string(invoices) + name);
  SettingsTable settings = RunSettings(false);
  DemoConnection connection(company.path, nullptr);
  JournalSettings journal = JournalOf(company);
  journal.openFile = &OpenCountingFile;
  const fs::path folder = JournalFolder(company.path);
  for (auto _ : state) {
    QuietRunHost host;
    EngineServices services{host, settings, connection, {}, false, &journal};
    const ExplodeCall call{kInvoiceKind, true, ReadRunInputs(host, SystemClock()), 0,
                           std::nullopt};
    journalFlushes = 0;
    double start = ProcessCpuSeconds();
    const int exploded = ExplodeDocuments(services, call).exploded;
    const double explodeSeconds = ProcessCpuSeconds() - start;
    const size_t explodeFlushes = journalFlushes;
    const std::vector<JournalRunSummary> before = ListJournalRuns(folder);
    if (before.empty()) {
      state.SkipWithError("the explosion kept no journal");
      return;
    }

    journalFlushes = 0;
    StartMemory();
    start = ProcessCpuSeconds();
    int undone = 0;
    if (how == Undo::kUnexplode) {
      QuietRunHost unexplodeHost;
      unexplodeHost.unexplode = true;
      EngineServices undo{unexplodeHost, settings, connection, {}, false, &journal};
      const ExplodeCall again{kInvoiceKind, true, ReadRunInputs(unexplodeHost, SystemClock()), 0,
                              std::nullopt};
      undone = ExplodeDocuments(undo, again).exploded;
    } else {
      const JournalRunSummary& run = before.back();
      undone = RestoreJournalRunInHost(services, run.file, run.header.kind,
                                       static_cast<int>(run.documents))
                   .exploded;
    }
    const double undoSeconds = ProcessCpuSeconds() - start;
    ReportMemory(state);
    if (undone != exploded) state.SkipWithError("the undo did not put back every document");

    uintmax_t bytes = 0;
    size_t documents = 0;
    for (const JournalRunSummary& run : ListJournalRuns(folder)) {
      if (run.file == before.back().file) continue;
      bytes += fs::file_size(run.file);
      documents += run.documents;
    }
    state.counters["rewritten"] = exploded;
    state.counters["explode_cpu_s"] = explodeSeconds;
    state.counters["undo_cpu_s"] = undoSeconds;
    state.counters["undo_over_explode"] = explodeSeconds > 0 ? undoSeconds / explodeSeconds : 0;
    state.counters["undo_us_per_document"] = exploded ? undoSeconds * 1e6 / exploded : 0;
    state.counters["undo_journal_bytes_per_document"] =
        documents ? static_cast<double>(bytes) / static_cast<double>(documents) : 0;
    state.counters["explode_journal_flushes"] = static_cast<double>(explodeFlushes);
    state.counters["undo_journal_flushes"] = static_cast<double>(journalFlushes);
  }
  state.SetItemsProcessed(state.iterations() * company.invoices);
}

// An Unexplode with the journal on after an explosion that kept none
// (unmeasured): no document has an entry, so each gets the plain removal,
// each only after the journal is read again for it. Its cost beside
// BM_Unexplode is what the journal's second look costs.
void UnexplodeWithoutEntries(benchmark::State& state, int invoices) {
  Company company(invoices, std::to_string(invoices) + "-unexplode-no-entries");
  SettingsTable settings = RunSettings(false);
  DemoConnection connection(company.path, nullptr);
  JournalSettings journal = JournalOf(company);
  QuietRunHost host;
  EngineServices unjournalled{host, settings, connection, {}, false, nullptr};
  const ExplodeCall call{kInvoiceKind, true, ReadRunInputs(host, SystemClock()), 0, std::nullopt};
  const int exploded = ExplodeDocuments(unjournalled, call).exploded;
  QuietRunHost unexplodeHost;
  unexplodeHost.unexplode = true;
  EngineServices services{unexplodeHost, settings, connection, {}, false, &journal};
  const ExplodeCall undo{kInvoiceKind, true, ReadRunInputs(unexplodeHost, SystemClock()), 0,
                         std::nullopt};
  int undone = 0;
  StartMemory();
  for (auto _ : state) undone = ExplodeDocuments(services, undo).exploded;
  if (undone != exploded) state.SkipWithError("the Unexplode did not reach every document");
  state.SetItemsProcessed(state.iterations() * company.invoices);
  state.counters["rewritten"] = undone;
  ReportMemory(state);
}

// What the journal's index costs an Unexplode, alone: after a journalled
// first explosion (unmeasured), the index is built over the journal and asked
// for the original of every document the explosion stored, by the
// fingerprint it stored, in the documents' order (as an Unexplode asks).
// Reports the CPU seconds of the build (index_build_cpu_s) and of each
// look-up (index_us_per_document), flat when the index's cost does not grow
// with the journal.
void IndexLookups(benchmark::State& state, int invoices) {
  Company company(invoices, std::to_string(invoices) + "-index");
  SettingsTable settings = RunSettings(false);
  DemoConnection connection(company.path, nullptr);
  JournalSettings journal = JournalOf(company);
  QuietRunHost host;
  EngineServices services{host, settings, connection, {}, false, &journal};
  const ExplodeCall call{kInvoiceKind, true, ReadRunInputs(host, SystemClock()), 0, std::nullopt};
  ExplodeDocuments(services, call);
  const fs::path folder = JournalFolder(company.path);
  std::vector<std::pair<std::string, std::string>> stored;
  for (const JournalRunSummary& run : ListJournalRuns(folder)) {
    (void)ForEachJournalEntry(
        run.file, [](const JournalRunHeader&) {},
        [&](JournalEntry& entry) {
          stored.emplace_back(entry.number, entry.afterFingerprint);
          return true;
        });
  }
  size_t found = 0;
  StartMemory();
  for (auto _ : state) {
    double start = ProcessCpuSeconds();
    const JournalIndex index = JournalIndex::Build(folder, kInvoiceKind.code);
    const double buildSeconds = ProcessCpuSeconds() - start;
    start = ProcessCpuSeconds();
    found = 0;
    for (const auto& [number, print] : stored) {
      // Every file here is of the newest form.
      found += index.OriginalOf(number, [&](FingerprintForm) { return print; }).form ? 1 : 0;
    }
    const double lookupSeconds = ProcessCpuSeconds() - start;
    state.counters["index_build_cpu_s"] = buildSeconds;
    state.counters["index_us_per_document"] =
        stored.empty() ? 0 : lookupSeconds * 1e6 / static_cast<double>(stored.size());
  }
  ReportMemory(state);
  if (stored.empty() || found != stored.size())
    state.SkipWithError("the index did not find every document's original");
  state.counters["documents"] = static_cast<double>(stored.size());
}

// The journal's own cost, alone, for the entries of a run: after a
// journalled first explosion and its Unexplode (unmeasured), the entries of
// one of the two runs (`undo`: the Unexplode's, whose forms are the
// exploded documents) are written again as a run of their own (a flush each
// 64 entries, as the store's commit groups), read back by the reader (as
// journal list, show and restore read) and by the index (as Unexplode reads
// an entry). Reports the CPU a document of each (write_us, read_us,
// index_us; text_us: the part of write_us that makes the entries' text)
// and the bytes a document written.
void JournalCodec(benchmark::State& state, int invoices, bool undo) {
  Company company(invoices, std::to_string(invoices) + (undo ? "-codec-undo" : "-codec"));
  SettingsTable settings = RunSettings(false);
  DemoConnection connection(company.path, nullptr);
  JournalSettings journal = JournalOf(company);
  for (const bool unexplode : {false, true}) {
    QuietRunHost host;
    host.unexplode = unexplode;
    EngineServices services{host, settings, connection, {}, false, &journal};
    ExplodeDocuments(services, ExplodeCall{kInvoiceKind, true, ReadRunInputs(host, SystemClock()),
                                           0, std::nullopt});
  }
  const std::vector<JournalRunSummary> runs = ListJournalRuns(JournalFolder(company.path));
  if (runs.size() != 2) {
    state.SkipWithError("the runs kept no journal");
    return;
  }
  Result<JournalRun> source = ReadJournalRun(runs[undo ? 1 : 0].file);
  if (!source.ok() || source->entries.empty()) {
    state.SkipWithError("the run's journal could not be read");
    return;
  }
  const std::vector<JournalEntry>& entries = source->entries;
  const double documents = static_cast<double>(entries.size());
  const fs::path folder = fs::path(company.path) / "codec";
  for (auto _ : state) {
    fs::remove_all(folder);
    const JournalRunHeader header = MakeRunHeader(std::chrono::system_clock::now(), kDemoUserName,
                                                  std::string(kInvoiceKind.code),
                                                  undo ? "unexplode" : "explode");
    double start = ProcessCpuSeconds();
    fs::path file;
    {
      Result<std::unique_ptr<JournalWriter>> writer = JournalWriter::Start(folder, header);
      if (!writer.ok()) {
        state.SkipWithError(writer.message().c_str());
        return;
      }
      for (size_t i = 0; i < entries.size(); ++i) {
        const bool last = (i + 1) % 64 == 0 || i + 1 == entries.size();
        if (!(*writer)->Record(entries[i], !last).ok()) {
          state.SkipWithError("an entry could not be written");
          return;
        }
      }
      file = (*writer)->file();
    }
    const double writeSeconds = ProcessCpuSeconds() - start;

    // The part of the writing that makes each entry's text.
    start = ProcessCpuSeconds();
    FormText text;
    for (const JournalEntry& entry : entries) {
      text.Clear();
      for (const Variant& value : entry.before.header) text.HeaderValue(value);
      for (const DocumentForm::Line& line : entry.before.lines) {
        text.BeginLine();
        for (const Variant& value : line.fields) text.LineValue(value);
        text.EndLine(line.text);
      }
      benchmark::DoNotOptimize(text.Finish());
    }
    const double textSeconds = ProcessCpuSeconds() - start;

    start = ProcessCpuSeconds();
    size_t read = 0;
    (void)ForEachJournalEntry(
        file, [](const JournalRunHeader&) {},
        [&](JournalEntry& entry) {
          benchmark::DoNotOptimize(entry);
          ++read;
          return true;
        });
    const double readSeconds = ProcessCpuSeconds() - start;

    start = ProcessCpuSeconds();
    const JournalIndex index = JournalIndex::Build(folder, kInvoiceKind.code);
    size_t found = 0;
    for (const JournalEntry& entry : entries) found += index.EntryOf(entry.number, header.run) ? 1 : 0;
    const double indexSeconds = ProcessCpuSeconds() - start;
    if (read != entries.size() || found != entries.size())
      state.SkipWithError("the entries did not read back");
    state.counters["write_us"] = writeSeconds * 1e6 / documents;
    state.counters["text_us"] = textSeconds * 1e6 / documents;
    state.counters["read_us"] = readSeconds * 1e6 / documents;
    state.counters["index_us"] = indexSeconds * 1e6 / documents;
    state.counters["bytes_per_document"] = static_cast<double>(fs::file_size(file)) / documents;
  }
  state.counters["documents"] = documents;
}

// The stock records of an item and of everything below it, each read once
// per run, as the engine's expansion reads them.
void ReadStock(SdoWorkspace& workspace, const std::string& code, int depth,
               std::unordered_set<std::string>& read) {
  if (depth >= 100 || !read.insert(code).second) return;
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
  std::vector<std::string> components;
  for (const std::string& field : kCodes) {
    std::string component = TrimSpaces(stock->Field(field).AsText());
    if (component.empty()) break;
    components.push_back(std::move(component));
  }
  for (const std::string& component : components) ReadStock(workspace, component, depth + 1, read);
}

// The lower bound of a run that finds nothing to do: the same exploded
// documents read through the SDO interface with no engine work (the login
// included, as a run pays it too).
void ReadAsLowerBound(DemoConnection& connection) {
  connection.OpenSageConnection();
  SdoWorkspace& workspace = connection.Workspace();
  std::unordered_set<std::string> stockRead;
  std::unique_ptr<SdoObject> header = workspace.CreateObject("InvoiceRecord");
  for (bool more = header->MoveFirst(); more; more = header->MoveNext()) {
    for (const char* field :
         {"INVOICE_NUMBER", "INVOICE_DATE", "DELETED_FLAG", "POSTED_CODE", "INVOICE_TYPE_CODE"}) {
      benchmark::DoNotOptimize(header->Field(field));
    }
    std::unique_ptr<SdoObject> lines = header->Link();
    ForEachLine(*lines, [&](int32_t) {
      benchmark::DoNotOptimize(lines->Field("DESCRIPTION"));
      benchmark::DoNotOptimize(lines->Field("JOB_REFERENCE"));
      benchmark::DoNotOptimize(lines->Field("QTY_ORDER"));
      ReadStock(workspace, lines->Field("STOCK_CODE").AsText(), 0, stockRead);
    });
  }
  header.reset();
  connection.CloseSageConnection();
}

void LowerBound(benchmark::State& state, int invoices) {
  Company& company = CompanyOf(invoices);
  DemoConnection connection(company.path);
  StartMemory();
  for (auto _ : state) ReadAsLowerBound(connection);
  state.SetItemsProcessed(state.iterations() * company.invoices);
  ReportMemory(state);
}

// The run that finds nothing to do and its lower bound, one after the other,
// KITSPAN_BENCH_PAIRS times (3 unless set): on a shared machine the least CPU
// time of each, taken side by side, is the figure that repeats. Reports both
// in seconds and their ratio.
void SecondRunPaired(benchmark::State& state, int invoices) {
  const char* text = std::getenv("KITSPAN_BENCH_PAIRS");
  const int pairs = text != nullptr && *text != '\0' ? std::max(1, std::atoi(text)) : 3;
  Company& company = CompanyOf(invoices);
  SettingsTable settings = RunSettings(false);
  DemoConnection connection(company.path);
  QuietRunHost host;
  EngineServices services{host, settings, connection, {}, false};
  const ExplodeCall call{kInvoiceKind, true, ReadRunInputs(host, SystemClock()), 0, std::nullopt};
  double run = 1e300;
  double bound = 1e300;
  for (auto _ : state) {
    for (int pair = 0; pair < pairs; ++pair) {
      double start = ProcessCpuSeconds();
      if (ExplodeDocuments(services, call).exploded != 0)
        state.SkipWithError("not a no-change run");
      run = std::min(run, ProcessCpuSeconds() - start);
      start = ProcessCpuSeconds();
      ReadAsLowerBound(connection);
      bound = std::min(bound, ProcessCpuSeconds() - start);
    }
  }
  state.counters["run_cpu_s"] = run;
  state.counters["bound_cpu_s"] = bound;
  state.counters["ratio"] = run / bound;
}

// The shortages report over every sales order of the company (half as many
// as invoices), through the counting wrapper: one pass over the orders
// (MoveNext_per_doc about 1, per order) and one stock look-up per distinct
// item (stock_Find_calls beside stock_items); items_per_second is orders.
void Shortages(benchmark::State& state, int invoices) {
  Company& company = CompanyOf(invoices);
  SdoCallCounts counts;
  DemoConnection connection(company.path, &counts);
  if (!connection.OpenSageConnection()) {
    state.SkipWithError("the company could not be opened");
    return;
  }
  ShortageReport report;
  StartMemory();
  for (auto _ : state) {
    if (!ReadShortages(connection.Workspace(), ComponentLimitOf(connection.DataVersion()), nullptr,
                       report)) {
      state.SkipWithError("stopped");
    }
  }
  connection.CloseSageConnection();
  const int orders = (company.invoices + 1) / 2;
  state.SetItemsProcessed(state.iterations() * orders);
  state.counters["orders_held_up"] = report.OrdersHeldUp();
  state.counters["items_needed"] = static_cast<double>(report.items.size());
  ReportMemory(state);
  ReportCalls(state, counts, orders);
}

}  // namespace
}  // namespace kitspan

int main(int argc, char** argv) {
  using namespace kitspan;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto add = [](const std::string& name, auto run) {
    benchmark::RegisterBenchmark(name.c_str(), run)->Iterations(1)->Unit(benchmark::kMillisecond);
  };
  // In this order for each size: the explosions change the company for the
  // runs after them, and the lower bound reads the exploded company.
  for (int invoices : InvoiceCounts()) {
    const std::string size = "/" + std::to_string(invoices);
    add("BM_Shortages" + size, [=](benchmark::State& s) { Shortages(s, invoices); });
    add("BM_CheckRun" + size, [=](benchmark::State& s) { Explode(s, invoices, true, false); });
    add("BM_FirstExplosion" + size,
        [=](benchmark::State& s) { Explode(s, invoices, false, false); });
    add("BM_FirstExplosionJournalOff" + size,
        [=](benchmark::State& s) { FirstExplosionJournalled(s, invoices, false); });
    add("BM_FirstExplosionJournalled" + size,
        [=](benchmark::State& s) { FirstExplosionJournalled(s, invoices); });
    add("BM_SecondRun" + size, [=](benchmark::State& s) { Explode(s, invoices, false, false); });
    add("BM_SecondRunLowerBound" + size, [=](benchmark::State& s) { LowerBound(s, invoices); });
    add("BM_SecondRunPaired" + size, [=](benchmark::State& s) { SecondRunPaired(s, invoices); });
    add("BM_Unexplode" + size, [=](benchmark::State& s) { Explode(s, invoices, false, true); });
  }
  // The undo of a journalled explosion, on companies of their own.
  const std::vector<int> undoCounts =
      InvoiceCounts().size() == 1 ? InvoiceCounts() : std::vector<int>{10000, 30000, 100000};
  for (int invoices : undoCounts) {
    const std::string size = "/" + std::to_string(invoices);
    add("BM_UndoJournalled_Unexplode" + size,
        [=](benchmark::State& s) { UndoJournalled(s, invoices, Undo::kUnexplode); });
    add("BM_UndoJournalled_Restore" + size,
        [=](benchmark::State& s) { UndoJournalled(s, invoices, Undo::kRestore); });
    add("BM_UndoJournalled_UnexplodeNoEntries" + size,
        [=](benchmark::State& s) { UnexplodeWithoutEntries(s, invoices); });
    add("BM_UndoJournalled_IndexLookups" + size,
        [=](benchmark::State& s) { IndexLookups(s, invoices); });
    add("BM_JournalCodec_Explode" + size,
        [=](benchmark::State& s) { JournalCodec(s, invoices, false); });
    add("BM_JournalCodec_Unexplode" + size,
        [=](benchmark::State& s) { JournalCodec(s, invoices, true); });
  }
  // At the one size asked for, else on 10,000 invoices.
  const int counted = InvoiceCounts().size() == 1 ? InvoiceCounts().front() : 10000;
  const std::string size = "/" + std::to_string(counted);
  add("BM_Calls_FirstExplosion" + size,
      [=](benchmark::State& s) { Explode(s, counted, false, false, true); });
  add("BM_Calls_SecondRun" + size,
      [=](benchmark::State& s) { Explode(s, counted, false, false, true); });
  add("BM_Calls_Unexplode" + size,
      [=](benchmark::State& s) { Explode(s, counted, false, true, true); });
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
