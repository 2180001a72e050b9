#include "cli/console_run_host.h"

#include <gtest/gtest.h>

#include <sstream>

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

}  // namespace
}  // namespace kitspan
