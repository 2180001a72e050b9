// The settings table: the options of one Sage company, 37 texts numbered from
// 1. Per-kind options come in triples at base + kind index (0 invoices,
// 1 sales orders, 2 purchase orders); a check option is ticked only when its
// text is exactly "Y".
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kitspan {

inline constexpr int kSettingCount = 37;

// Entry numbers of the table. Per-kind options name the first entry of their
// triple; use PerKind to reach the entry of one kind.
namespace setting {
inline constexpr int kExplodeKind = 1;          // check: the kind is enabled
inline constexpr int kRecordPointer = 4;        // number: where the next scan starts
inline constexpr int kShowSubAssembly = 7;      // check
inline constexpr int kLookBackDays = 10;        // number, 1 to 99; one for all kinds
inline constexpr int kPostComponents = 11;      // check
inline constexpr int kBomLineLayout = 14;       // text: component line template
inline constexpr int kTitleLineOne = 17;        // text: empty means no such line
inline constexpr int kTitleLineTwo = 20;        // text: empty means no such line
inline constexpr int kIndentCharacters = 23;    // text, one for all kinds; "^" stands for a space
inline constexpr int kIgnoreStatus = 24;        // check: Ignore Posted / Allocated / Ordered
inline constexpr int kAssemblyLineType = 27;    // "M", "S1" or "S3"
inline constexpr int kAssemblyLineLayout = 30;  // text: changed assembly line template
inline constexpr int kUseProductNominal = 33;   // check, one for all kinds
inline constexpr int kFirstLevelOnly = 34;      // check
inline constexpr int kAllowUnexplode = 37;      // check, one for all kinds
}  // namespace setting

inline constexpr int kDocumentKindCount = 3;

// The entry of a per-kind option for one document kind.
// REQUIRES: 0 <= kindIndex < kDocumentKindCount
constexpr int PerKind(int base, int kindIndex) { return base + kindIndex; }

// The text a ticked check option holds, and the one the options dialog
// writes for an unticked box.
inline constexpr std::string_view kTicked = "Y";
inline constexpr std::string_view kUnticked = "N";

class SettingsTable {
 public:
  // Every entry starts empty: no kind enabled, every number 0.
  SettingsTable() = default;

  // The text of entry n. An n outside 1 to kSettingCount reads as the empty
  // text.
  const std::string& Entry(int n) const;
  // Replaces the text of entry n; an n outside 1 to kSettingCount changes
  // nothing.
  void SetEntry(int n, std::string text);

  // True only when entry n is exactly "Y": "y", " Y" and "" are not ticked.
  bool IsChecked(int n) const;
  // The number value of entry n (its leading number; empty or non-numeric
  // texts read as 0).
  double NumberOf(int n) const;

  friend bool operator==(const SettingsTable&, const SettingsTable&) = default;

 private:
  std::array<std::string, kSettingCount> entries_;
};

}  // namespace kitspan
