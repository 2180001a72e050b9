// The quick access company list of the company selection window: the
// companies the user keeps at hand, each with its name, data version and
// data path, in the registry store under three values of the program's own:
//   "SageCoyPth"  the data paths, in list order, separated by "|";
//   "SageCoyNam"  for each company its version, ":" and its name, in the
//                 same order, separated by "|";
//   "SageCoyMax"  how many companies the list holds at most (default 20).
// "|" and "%" inside a path or a name are written as "%7C" and "%25".
//
// Beside the list, the names that logins read (the "NAME" of the company's
// "SetupData") are remembered by data path, the latest first, in the value
//   "SageCoyLogin" path "|" name "|" path "|" name ..., escaped as above,
// so that a company of Sage's list shows its own name once it was opened.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/status.h"
#include "settings/registry_store.h"

namespace kitspan {

inline constexpr int kQuickAccessDefaultMaximum = 20;
inline constexpr int kQuickAccessLargestMaximum = 99;
inline constexpr std::string_view kSageCoyLoginKey = "SageCoyLogin";
// How many names of logins are remembered; the oldest go first.
inline constexpr size_t kLoginNamesKept = 200;

struct QuickAccessEntry {
  std::string name;
  std::string version;
  std::string path;
  friend bool operator==(const QuickAccessEntry&, const QuickAccessEntry&) = default;
};

struct QuickAccessList {
  std::vector<QuickAccessEntry> entries;
  int maximum = kQuickAccessDefaultMaximum;

  // The entry for the company at the path, however it is written
  // (SameCompanyPath, sage/company_path.h), or -1.
  int Find(const std::string& path) const;
  bool Full() const { return static_cast<int>(entries.size()) >= maximum; }
};

// The list as stored. Values that were never saved give the empty list with
// the default maximum; a maximum that is not a number from 1 to 99 reads as
// the default; paths without a name entry get an empty name.
Result<QuickAccessList> LoadQuickAccessList(RegistryStore& registry);
// Stores the list (the maximum included).
Status SaveQuickAccessList(RegistryStore& registry, const QuickAccessList& list);

// The names logins read, by data path, the latest first.
struct LoginNames {
  std::vector<std::pair<std::string, std::string>> entries;  // (path, name)
  // The name remembered for the path (compared as QuickAccessList::Find
  // compares), or empty.
  std::string Find(const std::string& path) const;
};
// What is remembered; nothing when nothing was (or it cannot be read).
LoginNames LoadLoginNames(RegistryStore& registry);
// Remembers the name a login read for the company at `path`, in front of
// the others, keeping at most kLoginNamesKept.
Status RememberLoginName(RegistryStore& registry, const std::string& path, const std::string& name);

// The company's name when the program knows it: from the last login to the
// company, else from the quick access list; empty when neither knows it.
std::string KnownCompanyName(RegistryStore& registry, const std::string& path);
// The same for many paths: what is remembered is read once, when this is
// called.
std::function<std::string(const std::string& path)> KnownCompanyNames(RegistryStore& registry);

}  // namespace kitspan
