#include "cli/console_run_host.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ui/scripted_ui_services.h"

namespace kitspan {
namespace {

// Rows of documents done are spooled and come back in order, in columns as
// wide as the widest value of any row; the document in hand can still have
// its last row changed (a save that failed).
TEST(ConsoleRunHostTest, SpooledRowsPrintInOrderInColumnsFittingEveryRow) {
  ScriptedUiServices ui;
  std::ostringstream out;
  std::ostringstream err;
  {
    ConsoleRunHost host(ui, out, err, false);
    host.AddResultRow(ResultRow{"Inv", "1", "KIT-LONGER-CODE", "First kit"});
    host.AddResultRow(ResultRow{"Inv", "1", "KIT-2", "Second kit"});
    host.AddResultRow(ResultRow{"Crd", "2", "", "Old Explosion Removed"});
    const int last = host.AddResultRow(ResultRow{"Inv", "1234567", "K", "Kit"});
    host.SetResultDescription(last, "ERROR - Order Update Failed");
    EXPECT_EQ(host.rowCount(), 4);
    host.PrintResults();
    std::vector<std::string> numbers;
    host.ForEachRow([&](const ResultRow& row) { numbers.push_back(row.number); });
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "1", "2", "1234567"}));
  }
  EXPECT_EQ(out.str(),
            "Type  Number   Code             Description\n"
            "Inv   1        KIT-LONGER-CODE  First kit\n"
            "Inv   1        KIT-2            Second kit\n"
            "Crd   2                         Old Explosion Removed\n"
            "Inv   1234567  K                ERROR - Order Update Failed\n");
}

}  // namespace
}  // namespace kitspan
