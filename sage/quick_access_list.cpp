/*
 * Turns the company list and the remembered login names into single registry texts and back.
 * Saving escapes each piece and then joins the pieces with bars; loading splits at the bars first
 * and unescapes afterwards, and that order keeps a bar inside a name from being taken for a
 * separator. Paths are matched through ComparableCompanyPath, and an empty result from it matches
 * nothing. KnownCompanyNames joins both sources, asking the login names before the list.
 */
#include "sage/quick_access_list.h"

#include <string_view>

#include "lib/text.h"
#include "sage/company_path.h"

namespace kitspan {
namespace {

// The percent sign is escaped too, so that text which already looks like an escape survives:
// "a%7Cb" is stored as "a%257Cb" and reads back as "a%7Cb".
std::string Escape(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '%') {
      escaped += "%25";
    } else if (c == '|') {
      escaped += "%7C";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Works in one pass and does not look again at what it produced, so "%257C" gives "%7C" and not a
// bar. A percent sign that starts no known escape is kept as it is.
std::string Unescape(std::string_view text) {
  std::string plain;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text.substr(at, 3) == "%25") {
      plain += '%';
      // Together with the loop's own step this passes the three characters of the escape.
      at += 2;
    } else if (text.substr(at, 3) == "%7C" || text.substr(at, 3) == "%7c") {
      plain += '|';
      at += 2;
    } else {
      plain += text[at];
    }
  }
  return plain;
}

// Keeps empty parts, so "a||b" gives three, because callers pair parts by position. An empty text
// gives no parts rather than one empty part.
std::vector<std::string> SplitBars(const std::string& text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  size_t start = 0;
  for (size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', start)) {
    parts.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

int QuickAccessList::Find(const std::string& path) const {
  const std::string wanted = ComparableCompanyPath(path);
  if (wanted.empty()) return -1;
  for (size_t entry = 0; entry < entries.size(); ++entry) {
    if (ComparableCompanyPath(entries[entry].path) == wanted) return static_cast<int>(entry);
  }
  return -1;
}

Result<QuickAccessList> LoadQuickAccessList(RegistryStore& registry) {
  const Result<std::string> paths =
      registry.GetRegistryValue(kProgramAppName, kProgramSection, kSageCoyPthKey);
  if (!paths.ok()) return paths.status();
  const Result<std::string> names =
      registry.GetRegistryValue(kProgramAppName, kProgramSection, kSageCoyNamKey);
  if (!names.ok()) return names.status();
  const Result<std::string> maximum =
      registry.GetRegistryValue(kProgramAppName, kProgramSection, kSageCoyMaxKey);
  if (!maximum.ok()) return maximum.status();

  QuickAccessList list;
  const std::string max = TrimSpaces(*maximum);
  // The order of the tests matters: std::stoi throws on text without digits, so it runs last. Two
  // digits at most keep the value to 99; "0" and "100" both leave the default in place.
  if (!max.empty() && max.size() <= 2 && max.find_first_not_of("0123456789") == std::string::npos &&
      std::stoi(max) >= 1) {
    list.maximum = std::stoi(max);
  }
  const std::vector<std::string> pathParts = SplitBars(*paths);
  const std::vector<std::string> nameParts = SplitBars(*names);
  for (size_t entry = 0; entry < pathParts.size(); ++entry) {
    QuickAccessEntry item;
    item.path = Unescape(pathParts[entry]);
    // The entry is dropped but the index still advances, so the paths after it keep their own
    // names.
    if (item.path.empty()) continue;
    if (entry < nameParts.size()) {
      const std::string& both = nameParts[entry];
      const size_t colon = both.find(':');
      // Without a colon the whole part is the version and the name stays empty. The first colon
      // divides, so "30:A: B" gives version "30" and name "A: B".
      item.version = Unescape(both.substr(0, colon));
      if (colon != std::string::npos) item.name = Unescape(both.substr(colon + 1));
    }
    list.entries.push_back(std::move(item));
  }
  return list;
}

std::string LoginNames::Find(const std::string& path) const {
  const std::string wanted = ComparableCompanyPath(path);
  if (wanted.empty()) return std::string();
  for (const auto& [known, name] : entries) {
    if (ComparableCompanyPath(known) == wanted) return name;
  }
  return std::string();
}

LoginNames LoadLoginNames(RegistryStore& registry) {
  LoginNames names;
  const Result<std::string> stored =
      registry.GetRegistryValue(kProgramAppName, kProgramSection, kSageCoyLoginKey);
  if (!stored.ok()) return names;
  const std::vector<std::string> parts = SplitBars(*stored);
  // Steps over pairs of path and name; a last path without a name is left out.
  for (size_t at = 0; at + 1 < parts.size(); at += 2) {
    std::string path = Unescape(parts[at]);
    std::string name = Unescape(parts[at + 1]);
    if (!path.empty() && !name.empty())
      names.entries.emplace_back(std::move(path), std::move(name));
  }
  return names;
}

Status RememberLoginName(RegistryStore& registry, const std::string& path,
                         const std::string& name) {
  if (ComparableCompanyPath(path).empty() || name.empty()) return Status::Ok();
  LoginNames names = LoadLoginNames(registry);
  // Removes the company under whatever spelling of its path was remembered, so it appears once,
  // with the spelling given now.
  std::erase_if(names.entries, [&](const auto& entry) {
    return ComparableCompanyPath(entry.first) == ComparableCompanyPath(path);
  });
  names.entries.insert(names.entries.begin(), {path, name});
  // The newest pair is in front, so cutting the end drops the oldest.
  if (names.entries.size() > kLoginNamesKept) names.entries.resize(kLoginNamesKept);
  std::string text;
  for (const auto& [known, knownName] : names.entries) {
    if (!text.empty()) text += '|';
    text += Escape(known) + "|" + Escape(knownName);
  }
  return registry.SaveRegistryValue(kProgramAppName, kProgramSection, kSageCoyLoginKey, text);
}

std::function<std::string(const std::string& path)> KnownCompanyNames(RegistryStore& registry) {
  Result<QuickAccessList> stored = LoadQuickAccessList(registry);
  QuickAccessList list = stored.ok() ? std::move(stored).value() : QuickAccessList();
  // Both sources are captured by value while this call runs, so the returned function does not use
  // the registry and does not see names saved later. A list that could not be read counts as
  // empty.
  return [logins = LoadLoginNames(registry), list = std::move(list)](const std::string& path) {
    if (std::string name = logins.Find(path); !name.empty()) return name;
    const int listed = list.Find(path);
    return listed >= 0 ? list.entries[static_cast<size_t>(listed)].name : std::string();
  };
}

std::string KnownCompanyName(RegistryStore& registry, const std::string& path) {
  return KnownCompanyNames(registry)(path);
}

Status SaveQuickAccessList(RegistryStore& registry, const QuickAccessList& list) {
  std::string paths;
  std::string names;
  for (size_t entry = 0; entry < list.entries.size(); ++entry) {
    // The bar depends on the position and not on whether the text is empty, so an entry with an
    // empty path still takes its place and both values stay in step.
    if (entry > 0) {
      paths += '|';
      names += '|';
    }
    paths += Escape(list.entries[entry].path);
    // A ":" in a version would end it early; versions are numbers.
    names += Escape(list.entries[entry].version) + ":" + Escape(list.entries[entry].name);
  }
  // The first write that fails ends the save and its status is returned; values written before it
  // stay.
  if (Status saved =
          registry.SaveRegistryValue(kProgramAppName, kProgramSection, kSageCoyPthKey, paths);
      !saved.ok()) {
    return saved;
  }
  if (Status saved =
          registry.SaveRegistryValue(kProgramAppName, kProgramSection, kSageCoyNamKey, names);
      !saved.ok()) {
    return saved;
  }
  return registry.SaveRegistryValue(kProgramAppName, kProgramSection, kSageCoyMaxKey,
                                    std::to_string(list.maximum));
}

}  // namespace kitspan
