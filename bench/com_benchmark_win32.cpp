// The SDO adapter's cost (Windows builds, run under Wine by hand or by
// scripts/bench-com, never by the tests): a check run and a no-change run
// over every invoice of the demo company, once on the stand-in directly and
// once through the adapter, COM and the test automation server. Reports each
// run's time (the best of three), the ratio COM / direct, the adapter's GetIDsOfNames calls
// (which must not grow with the number of documents) and the automation
// calls per document.
//
//   cmake/wine-run build/windows32/bench/com_benchmark.exe [INVOICES]
//
// The test server must be registered in the build's Wine prefix (the test
// set-up does it: ctest -R sdo_test_server_register). The company (default
// 10,000 invoices of about 8 lines) is made once per run in a temporary folder.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/explode.h"
#include "engine/testing/quiet_run_host.h"
#include "engine/testing/sdo_engine_connection.h"
#include "lib/date.h"
#include "lib/file.h"
#include "lib/utf16.h"
#include "lib/win32_handles.h"
#include "sage/com/com_sdo.h"
#include "sage/com/test_server/sdo_test_server.h"
#include "sage/local/demo_company.h"
#include "sage/local/local_sdo.h"
#include "settings/presets.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;

// The demo company's login through the engine `make` gives.
SdoEngineConnection BenchConnection(std::string path,
                                    std::function<std::unique_ptr<SdoEngine>()> make) {
  return SdoEngineConnection(std::move(path), kDemoUserName, kDemoPassword, "30", std::move(make));
}

TestServerCounts ServerCounts() {
  TestServerCounts counts{};
  HMODULE server = GetModuleHandleW(WideFromUtf8(kTestServerDllName).c_str());
  auto read = server ? reinterpret_cast<TestServerCountsFunction>(reinterpret_cast<void*>(
                           GetProcAddress(server, "KitspanTestServerCounts")))
                     : nullptr;
  if (read) read(&counts);
  return counts;
}

struct Measured {
  double seconds = 0;
  int64_t lookups = 0;
  int64_t invokes = 0;
  int checks = 0;
};

Measured RunOnce(SdoEngineConnection& connection, SettingsTable& settings, bool checkOnly) {
  QuietRunHost host;
  EngineServices services{host, settings, connection, [] { return Status::Ok(); }, checkOnly};
  const int64_t lookupsBefore = ComSdoNameLookups();
  const int64_t invokesBefore = ServerCounts().invokes;
  const auto start = std::chrono::steady_clock::now();
  ExplodeDocuments(services, ExplodeCall{kInvoiceKind, /*fullRescan=*/true,
                                         ReadRunInputs(host, SystemClock()), 0, std::nullopt});
  Measured measured;
  measured.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  measured.lookups = ComSdoNameLookups() - lookupsBefore;
  measured.invokes = ServerCounts().invokes - invokesBefore;
  measured.checks = host.checks;
  return measured;
}

// The best of three runs: the machine's other work only ever adds time.
Measured Run(SdoEngineConnection& connection, SettingsTable& settings, bool checkOnly) {
  Measured best = RunOnce(connection, settings, checkOnly);
  for (int again = 0; again < 2; ++again) {
    const Measured measured = RunOnce(connection, settings, checkOnly);
    if (measured.seconds < best.seconds) best = measured;
  }
  return best;
}

constexpr std::string_view kFolderPrefix = "kitspan-com-bench-";

// Whether the process `pid` still runs (and is not this one).
bool AnotherRunning(DWORD pid) {
  if (pid == GetCurrentProcessId()) return false;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;  // denied: it runs
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

// The company folders of runs cut short (their process gone, or this one's
// own number again) are removed: a folder left would refuse the demo company.
void RemoveStaleFolders(const fs::path& temp) {
  std::error_code error;
  std::vector<fs::path> stale;
  for (const fs::directory_entry& entry : fs::directory_iterator(temp, error)) {
    const std::string name = Utf8OfPath(entry.path().filename());
    if (!name.starts_with(kFolderPrefix)) continue;
    const std::string digits = name.substr(kFolderPrefix.size());
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const unsigned long long pid = std::stoull(digits);
    if (pid > 0xFFFFFFFFull || AnotherRunning(static_cast<DWORD>(pid))) continue;
    stale.push_back(entry.path());
  }
  for (const fs::path& path : stale) {
    std::printf("Removing %s, left by a run cut short\n", Utf8OfPath(path).c_str());
    fs::remove_all(path, error);
  }
}

// Removes the run's company folder however Main returns.
struct FolderRemoval {
  fs::path path;
  ~FolderRemoval() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

int Main(int invoices) {
  ComApartment com;
  if (!com.status().ok()) {
    std::fprintf(stderr, "%s\n", com.status().message().c_str());
    return 1;
  }
  const fs::path temp = fs::temp_directory_path();
  RemoveStaleFolders(temp);
  const fs::path root = temp / (std::string(kFolderPrefix) + std::to_string(GetCurrentProcessId()));
  const FolderRemoval removal{root};
  const std::string real = Utf8OfPath(root);
  const std::string served = Utf8OfPath(root / kServedFolder);
  std::printf("Making the demo company with %d invoices ...\n", invoices);
  const Result<DemoCompanySummary> made = CreateDemoCompany(served, invoices, TodayDayNumber());
  if (!made.ok()) {
    std::fprintf(stderr, "%s\n", made.message().c_str());
    return 1;
  }
  if (!WriteFileAtomically(root / kSetupFileName, "SAGE DATA").ok()) return 1;

  SettingsTable settings = PresetSettings();
  settings.SetEntry(setting::kLookBackDays, "99");
  settings.SetEntry(setting::kExplodeKind, "Y");
  settings.SetEntry(setting::kPostComponents, "Y");
  SdoEngineConnection direct = BenchConnection(served, [] { return CreateLocalSdoEngine(); });
  SdoEngineConnection throughCom = BenchConnection(real, [] { return CreateComSdoEngine(30); });
  if (!CreateComSdoEngine(30)) {
    std::fprintf(stderr, "SDOEngine.30 is not registered: run ctest -R sdo_test_server_register\n");
    return 1;
  }

  auto report = [&](const char* name, const Measured& d, const Measured& c) {
    const double documents =
        std::max(1, d.checks > 0 ? d.checks : static_cast<int>(made->invoices));
    std::printf(
        "%-10s direct %7.2f s  com %7.2f s  ratio %.2f  GetIDsOfNames %lld  calls/doc %.1f\n", name,
        d.seconds, c.seconds, c.seconds / d.seconds, static_cast<long long>(c.lookups),
        static_cast<double>(c.invokes) / documents);
  };

  const Measured checkDirect = Run(direct, settings, true);
  const Measured checkCom = Run(throughCom, settings, true);
  report("--check", checkDirect, checkCom);

  RunOnce(direct, settings, false);  // explodes every invoice once
  const Measured sameDirect = Run(direct, settings, false);
  const Measured sameCom = Run(throughCom, settings, false);
  report("no-change", sameDirect, sameCom);
  std::printf("documents %zu invoices (%zu lines in all documents), %d-bit\n", made->invoices,
              made->lines, static_cast<int>(sizeof(void*) * 8));

  return 0;
}

}  // namespace
}  // namespace kitspan

int main(int argc, char** argv) {
  const int invoices = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  return kitspan::Main(invoices);
}
