// A stand-in Sage company is a folder holding setup.dta, which makes the
// data path valid and names the company, its data version and its edition,
// and one SQLite database with the records. A folder whose setup.dta is not
// ours (no signature line) is a real Sage company.
#pragma once

#include <string>

#include "lib/status.h"

namespace kitspan {

inline constexpr const char* kSetupFileName = "setup.dta";
inline constexpr const char* kCompanyDatabaseName = "company.db";
inline constexpr const char* kEditionSage50 = "Sage 50";
inline constexpr const char* kEditionInstant = "Sage Instant";

struct CompanySetup {
  std::string name;                      // "Stand-in Ltd"
  int dataVersion = 30;                  // the whole-number data version
  std::string edition = kEditionSage50;  // kEditionSage50 or kEditionInstant
};

// True when the folder holds a setup.dta at all (a valid data path).
bool HasSetupFile(const std::string& dataPath);
// True when the folder's setup.dta is a stand-in company's.
bool IsStandInCompany(const std::string& dataPath);

// Reads setup.dta. Fails, naming the file, when it is missing, not ours or damaged.
Result<CompanySetup> ReadCompanySetup(const std::string& dataPath);
// Writes setup.dta (atomically), creating the folder when needed.
Status WriteCompanySetup(const std::string& dataPath, const CompanySetup& setup);

}  // namespace kitspan
