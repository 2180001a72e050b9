/*
 * Tests that the table keeps its texts apart by entry number, how ticks and numbers are read from
 * them, and that numbers outside the table are ignored. The last test looks at the constants alone
 * and checks that they fill the table without gap or overlap.
 */
#include "settings/settings_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kitspan {
namespace {

TEST(SettingsTable, OnlyAnExactYIsTicked) {
  const struct {
    const char* text;
    bool ticked;
  } kCases[] = {{"Y", true}, {"y", false}, {" Y", false}, {"Y ", false},
                {"", false}, {"N", false}, {"YES", false}};
  for (const auto& c : kCases) {
    // A new table for each case, so no text carries over from the one before.
    SettingsTable table;
    table.SetEntry(setting::kAllowUnexplode, c.text);
    EXPECT_EQ(table.IsChecked(setting::kAllowUnexplode), c.ticked) << '"' << c.text << '"';
  }
}

TEST(SettingsTable, NumbersAreTheLeadingNumberOfTheText) {
  const struct {
    const char* text;
    double number;
  } kCases[] = {{"", 0}, {"7", 7}, {" 30", 30}, {"12abc", 12}, {"abc", 0}, {"0", 0}};
  for (const auto& c : kCases) {
    SettingsTable table;
    table.SetEntry(setting::kLookBackDays, c.text);
    EXPECT_EQ(table.NumberOf(setting::kLookBackDays), c.number) << '"' << c.text << '"';
  }
}

TEST(SettingsTable, EveryEntryIsItsOwn) {
  SettingsTable table;
  // All entries are written before the first is read back, so a write that lands in another
  // entry's place shows up.
  for (int n = 1; n <= kSettingCount; ++n) table.SetEntry(n, "entry " + std::to_string(n));
  for (int n = 1; n <= kSettingCount; ++n) EXPECT_EQ(table.Entry(n), "entry " + std::to_string(n));
  // Numbers outside the table read empty and change nothing.
  const SettingsTable before = table;
  // 0 and kSettingCount + 1 are the nearest numbers outside either end, where an off-by-one in the
  // range check would show.
  table.SetEntry(0, "x");
  table.SetEntry(kSettingCount + 1, "x");
  EXPECT_EQ(table, before);
  EXPECT_EQ(table.Entry(0), "");
  EXPECT_EQ(table.Entry(kSettingCount + 1), "");
}

// Eleven per-kind options with three entries each and four single ones make 11 * 3 + 4 = 37. A new
// option has to join one of the two lists, or the comparison fails.
TEST(SettingsTable, OptionNumbersCoverTheTableOnce) {
  const int kPerKind[] = {
      setting::kExplodeKind,        setting::kRecordPointer, setting::kShowSubAssembly,
      setting::kPostComponents,     setting::kBomLineLayout, setting::kTitleLineOne,
      setting::kTitleLineTwo,       setting::kIgnoreStatus,  setting::kAssemblyLineType,
      setting::kAssemblyLineLayout, setting::kFirstLevelOnly};
  const int kSingle[] = {setting::kLookBackDays, setting::kIndentCharacters,
                         setting::kUseProductNominal, setting::kAllowUnexplode};
  // A multiset keeps duplicates, so an entry number claimed by two options makes the comparison
  // fail; a plain set would hide it.
  std::multiset<int> used(std::begin(kSingle), std::end(kSingle));
  for (int base : kPerKind) {
    for (int kind = 0; kind < kDocumentKindCount; ++kind) used.insert(PerKind(base, kind));
  }
  std::multiset<int> all;
  for (int n = 1; n <= kSettingCount; ++n) all.insert(n);
  EXPECT_EQ(used, all);
  // Base 11 plus kind index 2.
  EXPECT_EQ(PerKind(setting::kPostComponents, 2), 13);
}

}  // namespace
}  // namespace kitspan
