/*
 * Builds the option table a new company starts with, and fills gaps in the layout texts of a table
 * that already exists. PresetSettings writes the fixed options into a fresh table and then hands
 * it to ApplyPresetLayouts, which writes a layout text just where the entry is still empty.
 * Options that exist once per document kind are reached through PerKind, with kinds counted from
 * 0.
 */
#include "settings/presets.h"

namespace kitspan {
namespace {

struct KindLayouts {
  const char* bomLine;
  const char* titleOne;
  const char* titleTwo;
};
constexpr KindLayouts kSalesLayouts{"%Q x %A %P - %D", "Parts List For %Q x %A %P",
                                    "Qty x Our Code - Description"};
constexpr KindLayouts kPurchaseLayouts{"%Q x %A %S - %D", "Parts List For %Q x %A %S",
                                       "Qty x Your Code - Description"};

void SetIfEmpty(SettingsTable& table, int entry, const char* text) {
  // Text already in the entry stays, so the presets can be applied again without overwriting a
  // layout somebody has set.
  if (table.Entry(entry).empty()) table.SetEntry(entry, text);
}

}  // namespace

void ApplyPresetLayouts(SettingsTable& table) {
  for (int kind = 0; kind < kDocumentKindCount; ++kind) {
    // Kind 2 gets the purchase texts, with %S where the sales texts have %P; every other kind
    // number gets the sales set.
    const KindLayouts& layouts = kind == 2 ? kPurchaseLayouts : kSalesLayouts;
    SetIfEmpty(table, PerKind(setting::kBomLineLayout, kind), layouts.bomLine);
    SetIfEmpty(table, PerKind(setting::kTitleLineOne, kind), layouts.titleOne);
    SetIfEmpty(table, PerKind(setting::kTitleLineTwo, kind), layouts.titleTwo);
    // The assembly line shares the bill line's preset, so an empty table gets "%Q x %A %P - %D" in
    // both entries of kind 0.
    SetIfEmpty(table, PerKind(setting::kAssemblyLineLayout, kind), layouts.bomLine);
  }
}

SettingsTable PresetSettings() {
  SettingsTable table;
  for (int kind = 0; kind < kDocumentKindCount; ++kind) {
    table.SetEntry(PerKind(setting::kExplodeKind, kind), std::string(kTicked));
    table.SetEntry(PerKind(setting::kShowSubAssembly, kind), std::string(kTicked));
    table.SetEntry(PerKind(setting::kPostComponents, kind), std::string(kUnticked));
    table.SetEntry(PerKind(setting::kIgnoreStatus, kind), std::string(kUnticked));
    table.SetEntry(PerKind(setting::kAssemblyLineType, kind), "M");
    table.SetEntry(PerKind(setting::kFirstLevelOnly, kind), std::string(kUnticked));
  }
  table.SetEntry(setting::kLookBackDays, "7");
  table.SetEntry(setting::kIndentCharacters, "..");
  table.SetEntry(setting::kUseProductNominal, std::string(kUnticked));
  table.SetEntry(setting::kAllowUnexplode, std::string(kTicked));
  ApplyPresetLayouts(table);
  return table;
}

}  // namespace kitspan
