#include "cli/console_run_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "ui/console_ui_services.h"

namespace kitspan {
namespace {

// The table is the same whether the final rows waited in memory or in the
// file: columns as wide as the widest cell of any row, also one long gone
// to the file, and a row's description changed after later rows came, in
// the document in hand (a failed save) or in one already final.
TEST(ConsoleRunHost, TheTableIsTheSameWhereverTheRowsWaited) {
  for (const size_t memoryLimit : {size_t{1}, RecordSpool::kDefaultMemoryLimit}) {
    SCOPED_TRACE(memoryLimit);
    std::istringstream in;
    std::ostringstream out, err;
    ConsoleUiServices ui(in, err, false);
    ConsoleRunHost host(ui, out, err, false, {}, memoryLimit);
    EXPECT_EQ(host.AddResultRow({"Inv", "1", "KIT-1", "Kit one"}), 0);
    EXPECT_EQ(host.AddResultRow({"Inv", "1", "KIT-LONGER-CODE", "Kit two"}), 1);
    EXPECT_EQ(host.AddResultRow({"Crd", "2", "", "ERROR - Not read"}), 2);
    EXPECT_EQ(host.AddResultRow({"Inv", "10000", "K", "Kit"}), 3);
    EXPECT_EQ(host.AddResultRow({"Inv", "10000", "M", "Kit M"}), 4);
    host.SetResultDescription(4, "ERROR - Invoice Update Failed");
    host.SetResultDescription(1, "Changed later");
    host.SetResultDescription(7, "no such row");
    ASSERT_TRUE(host.PrintResults().ok());
    EXPECT_EQ(out.str(),
              "Type  Number  Code             Description\n"
              "Inv   1       KIT-1            Kit one\n"
              "Inv   1       KIT-LONGER-CODE  Changed later\n"
              "Crd   2                        ERROR - Not read\n"
              "Inv   10000   K                Kit\n"
              "Inv   10000   M                ERROR - Invoice Update Failed\n");
  }
}

// The drawings of a progress bar on `err`, the wipe last: the texts after
// carriage returns (the wipe's own ends with one).
std::vector<std::string> Drawings(const std::string& err) {
  std::vector<std::string> drawings;
  for (size_t at = err.find('\r'); at != std::string::npos;) {
    const size_t next = err.find('\r', at + 1);
    const std::string drawing =
        err.substr(at + 1, next == std::string::npos ? next : next - at - 1);
    if (!drawing.empty()) drawings.push_back(drawing);
    at = next;
  }
  return drawings;
}

// A run over 35,000 documents, one a millisecond, on terminals of several
// widths: the bar is drawn at most ten times a second, every line fits in
// the terminal, and the bar ends full, or, after a stop, where the run
// stopped.
TEST(ConsoleRunHost, TheProgressBarFitsTheTerminalAndIsDrawnTenTimesASecond) {
  constexpr int kDocuments = 35'000;
  for (const int columns : {0, 20, 30, 60, 79, 80, 200}) {
    for (const bool stop : {false, true}) {
      SCOPED_TRACE(std::to_string(columns) + (stop ? " stopped" : ""));
      std::istringstream in;
      std::ostringstream out, err;
      ConsoleUiServices ui(in, err, false);
      bool stopAsked = false;
      ConsoleRunHost host(ui, out, err, true, [&] { return stopAsked; });
      auto now = std::chrono::steady_clock::time_point();
      host.SetClock([&] { return now; });
      host.SetTerminalColumns([&] { return columns; });
      host.SetBusy(true);
      host.SetStatusText("Exploding Invoices");
      host.SetProgressMaximum(kDocuments);
      const int last = stop ? kDocuments / 2 : kDocuments;
      for (int document = 1; document <= last; ++document) {
        now += std::chrono::milliseconds(1);
        host.SetProgressValue(document);
        host.SetStatusText("Processing Invoice " + std::to_string(document));
      }
      stopAsked = stop;
      host.SetProgressValue(0);
      host.SetStatusText("1 Document Exploded");
      host.SetBusy(false);

      const std::vector<std::string> drawings = Drawings(err.str());
      // One a tenth of a second, the first and the last, and the wipe.
      ASSERT_GE(drawings.size(), 3u);
      EXPECT_LE(drawings.size(), static_cast<size_t>(last / 100 + 3)) << drawings.size();
      const size_t usable = (columns > 0 ? columns : 80) - 1;
      for (const std::string& drawing : drawings) {
        EXPECT_LE(drawing.size(), usable) << "\"" << drawing << "\"";
      }
      EXPECT_LE(err.str().size(), drawings.size() * (usable + 1) + 1);
      const std::string& end = drawings[drawings.size() - 2];
      EXPECT_NE(end.find(stop ? " 50% " : "100% "), std::string::npos) << end;
      EXPECT_EQ(drawings.back(), std::string(drawings.back().size(), ' '));
      if (columns == 200 || columns == 80) {
        EXPECT_EQ(end.rfind("[" + std::string(stop ? 15 : 30, '#'), 0), 0u) << end;
      }
    }
  }
}

}  // namespace
}  // namespace kitspan
