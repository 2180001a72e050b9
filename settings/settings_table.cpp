/*
 * Maps entry numbers from 1 onto a zero-based array; IsChecked and NumberOf read through Entry, so
 * a number outside the table is unticked and 0.
 */
#include "settings/settings_table.h"

#include <utility>

#include "lib/number.h"

namespace kitspan {

namespace {

bool IsEntryNumber(int n) { return n >= 1 && n <= kSettingCount; }

}  // namespace

const std::string& SettingsTable::Entry(int n) const {
  // Static, so the reference returned stays valid after the call.
  static const std::string kNoEntry;
  return IsEntryNumber(n) ? entries_[n - 1] : kNoEntry;
}

void SettingsTable::SetEntry(int n, std::string text) {
  if (IsEntryNumber(n)) entries_[n - 1] = std::move(text);
}

bool SettingsTable::IsChecked(int n) const { return Entry(n) == kTicked; }

double SettingsTable::NumberOf(int n) const { return NumberValue(Entry(n)); }

}  // namespace kitspan
