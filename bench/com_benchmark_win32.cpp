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

int Main(int invoices) {
  ComApartment com;
  if (!com.status().ok()) {
    std::fprintf(stderr, "%s\n", com.status().message().c_str());
    return 1;
  }
  const fs::path root =
      fs::temp_directory_path() / ("kitspan-com-bench-" + std::to_string(GetCurrentProcessId()));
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

  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}

}  // namespace
}  // namespace kitspan

int main(int argc, char** argv) {
  const int invoices = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  return kitspan::Main(invoices);
}
