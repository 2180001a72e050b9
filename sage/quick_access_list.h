// The quick access company list of the company selection window: the
// companies the user keeps at hand, each with its name, data version and
// data path, in the registry store under three values of the program's own:
//   "SageCoyPth"  the data paths, in list order, separated by "|";
//   "SageCoyNam"  for each company its version, ":" and its name, in the
//                 same order, separated by "|";
//   "SageCoyMax"  how many companies the list holds at most (default 20).
// "|" and "%" inside a path or a name are written as "%7C" and "%25".
#pragma once

#include <string>
#include <vector>

#include "lib/status.h"
#include "settings/registry_store.h"

namespace kitspan {

inline constexpr int kQuickAccessDefaultMaximum = 20;
inline constexpr int kQuickAccessLargestMaximum = 99;

struct QuickAccessEntry {
  std::string name;
  std::string version;
  std::string path;
  friend bool operator==(const QuickAccessEntry&, const QuickAccessEntry&) = default;
};

struct QuickAccessList {
  std::vector<QuickAccessEntry> entries;
  int maximum = kQuickAccessDefaultMaximum;

  // The entry for the path (compared as Windows compares paths: without
  // regard to ASCII case or a trailing separator), or -1.
  int Find(const std::string& path) const;
  bool Full() const { return static_cast<int>(entries.size()) >= maximum; }
};

// The list as stored. Values that were never saved give the empty list with
// the default maximum; a maximum that is not a number from 1 to 99 reads as
// the default; paths without a name entry get an empty name.
Result<QuickAccessList> LoadQuickAccessList(RegistryStore& registry);
// Stores the list (the maximum included).
Status SaveQuickAccessList(RegistryStore& registry, const QuickAccessList& list);

}  // namespace kitspan
