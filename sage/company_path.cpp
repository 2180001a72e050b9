/*
 * Reduces a company path to one comparable text and matches two paths by it. ComparableCompanyPath
 * unifies the separators, swaps a mapped drive for its share, splits off the root, resolves the
 * remaining parts and joins them again. CompanyDataPathOf instead depends on which folder holds
 * the setup file.
 */
#include "sage/company_path.h"

#include <filesystem>
#include <vector>

#include "lib/file.h"
#include "lib/text.h"
#include "sage/company.h"
#include "sage/installation.h"

namespace kitspan {
namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string ComparableCompanyPath(const std::string& path) {
  std::string text = TrimSpaces(path);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  if (text.size() >= 2 && text[1] == ':' && IsDriveLetter(text[0])) {
    if (const std::optional<std::string> unc = UncPathOfMappedDrive(text[0])) {
      std::string share = *unc;
      for (char& c : share) {
        if (c == '/') c = '\\';
      }
      // With F: mapped to \\server\share, "F:\Accounts" and "F:Accounts" both become
      // "\\server\share\Accounts"; only the second needs the separator added.
      text = share + (text.size() > 2 && text[2] != '\\' ? "\\" : "") + text.substr(2);
    }
  }
  // The root: a UNC path's "\\", a drive's "x:", a rooted path's "\".
  std::string root;
  size_t at = 0;
  if (text.starts_with("\\\\")) {
    root = "\\\\";
    at = 2;
  } else if (text.size() >= 2 && text[1] == ':' && IsDriveLetter(text[0])) {
    root = text.substr(0, 2);
    at = 2;
  }
  // Keeps "f:\", the root of a drive, apart from "f:", its current folder.
  if (at < text.size() && text[at] == '\\') {
    if (root != "\\\\") root += "\\";
    at += 1;
  }
  std::vector<std::string> parts;
  while (at <= text.size()) {
    const size_t separator = text.find('\\', at);
    const std::string part =
        text.substr(at, separator == std::string::npos ? std::string::npos : separator - at);
    at = separator == std::string::npos ? text.size() + 1 : separator + 1;
    if (part.empty() || part == ".") continue;
    // A ".." with nothing left to drop is kept: "a\..\..\b" gives "..\b".
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
      continue;
    }
    parts.push_back(ToLowerAscii(part));
  }
  // Done after the dots are resolved, so "x\ACCDATA\." loses the folder too.
  if (!parts.empty() && parts.back() == ToLowerAscii(kAccDataFolderName)) parts.pop_back();
  std::string comparable = ToLowerAscii(root);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) comparable += '\\';
    comparable += parts[i];
  }
  return comparable;
}

bool SameCompanyPath(const std::string& a, const std::string& b) {
  const std::string one = ComparableCompanyPath(a);
  // Blanks alone, or "ACCDATA" alone, also reduce to nothing and so match nothing, not even
  // themselves.
  return !one.empty() && one == ComparableCompanyPath(b);
}

std::string CompanyDataPathOf(const std::string& path) {
  if (path.empty() || HasSetupFile(path)) return path;
  const std::string accdata = DataPathOfDataDirectory(path);
  return HasSetupFile(accdata) ? accdata : path;
}

}  // namespace kitspan
