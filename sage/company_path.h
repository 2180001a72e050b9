// One company however its path is written. Sage, Windows and the user spell
// the same company's folder in many ways: in another letter case, with "/"
// or "\", with a trailing "\", as the company's data directory or as its
// ACCDATA folder inside it, through a mapped drive or as the server's UNC
// path. Every comparison of company paths goes through ComparableCompanyPath
// so that each spelling finds the same company, its data version, its name
// and its quick access entry.
#pragma once

#include <optional>
#include <string>

namespace kitspan {

// The path as company paths are compared: blanks at the ends dropped, "/"
// read as "\", a mapped drive replaced by the UNC path it stands for (where
// the system can tell), "." and ".." and repeated separators resolved,
// ASCII letters in lower case, no trailing "\", and a last "ACCDATA" folder
// dropped (the company's data directory stands for its data). Empty for an
// empty path.
std::string ComparableCompanyPath(const std::string& path);

// True when both paths name the same company folder (neither empty).
bool SameCompanyPath(const std::string& a, const std::string& b);

// The data path of the company the user named: the path itself when it
// holds "setup.dta"; its ACCDATA folder when that does (the company's data
// directory, which Sage's own About window shows); else the path as given.
std::string CompanyDataPathOf(const std::string& path);

// --- What differs by platform ---

// The UNC path ("\\server\share") of the network share a drive letter is
// mapped to; nothing when the drive is not a mapped network drive or the
// system cannot tell (always, where there is no Windows).
std::optional<std::string> UncPathOfMappedDrive(char driveLetter);

}  // namespace kitspan
