/*
 * Checks ExpandLayout, which fills the % codes of a layout from a LayoutValues, the assembly flag
 * and the depth. One test runs a table of layouts against full values, the other a layout whose
 * values are mostly empty.
 */
#include <gtest/gtest.h>

#include "engine/expansion.h"

namespace kitspan {
namespace {

const LayoutValues kValues{"PART-A", "4",          "Widget",         "SP-9",
                           "Each",   "Web widget", "Long web widget"};

TEST(ExpandLayout, FillsTheReplaceableVariables) {
  const struct {
    const char* layout;
    bool isAssembly;
    int depth;
    const char* text;
  } cases[] = {
      {"%Q x %A %P - %D", false, 1, "4 x PART-A - Widget"},  // no word for a component
      {"%Q x %A %P - %D", true, 0, "4 x Assembly PART-A - Widget"},
      {"%Q x %A %S - %D", true, 2, "4 x Sub Assembly SP-9 - Widget"},
      {"Parts List For %Q x %A %P", true, 0, "Parts List For 4 x Assembly PART-A"},
      {"Qty x Our Code - Description", true, 0, "Qty x Our Code - Description"},
      {"%LComponents:", true, 0, "Components:"},
      {"%W / %X (%U)", false, 1, "Web widget / Long web widget (Each)"},
      {"100% %Z %", false, 1, "100% %Z %"},  // not a variable: kept
      {"%q x %p", false, 1, "%q x %p"},      // codes are capitals
      {"%D   %D", false, 1, "Widget Widget"},
      {"", false, 1, ""},
  };
  for (const auto& c : cases) {
    // The layout is streamed so that a failure names its row.
    EXPECT_EQ(ExpandLayout(c.layout, kValues, c.isAssembly, c.depth), c.text) << c.layout;
  }
}

TEST(ExpandLayout, EmptyValuesLeaveNoDoubleSpaces) {
  const LayoutValues sparse{"KIT", "2", "", "", "", "", ""};
  // The empty %A and %S leave three spaces after the x, which come out as one; the space before
  // the empty %D stays.
  EXPECT_EQ(ExpandLayout("%Q x %A %S - %D", sparse, false, 1), "2 x - ");
}

}  // namespace
}  // namespace kitspan
