// A stand-in Sage company is a folder holding setup.dta, which makes the
// data path valid and names the company, its data version and its edition,
// and one SQLite database with the records. A folder whose setup.dta is not
// ours (no signature line) is a real Sage company.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "lib/status.h"
#include "sage/company.h"

namespace kitspan {

inline constexpr const char* kCompanyDatabaseName = "company.db";
// The longest company name, in characters: Sage's company name field.
inline constexpr std::size_t kLongestCompanyName = 60;

// Why the setup cannot be a company's ("its name holds 61 characters, ...");
// "" when it can.
std::string CompanySetupProblem(const CompanySetup& setup);

// True when the folder's setup.dta is a stand-in company's.
bool IsStandInCompany(const std::string& dataPath);

// Reads setup.dta. Fails, naming the file, when it is missing, not ours or damaged.
Result<CompanySetup> ReadCompanySetup(const std::string& dataPath);
// The setup of the stand-in company in the folder; nullopt when the folder
// holds no stand-in company (nothing, or a real Sage company). Fits
// SdoAccess::readStandInSetup.
Result<std::optional<CompanySetup>> ReadStandInSetup(const std::string& dataPath);
// True when this process cannot change the stand-in company's data: its
// folder or its company.db cannot be written (a read-only share, read-only
// files). Such a company can still be read.
bool IsReadOnlyCompany(const std::string& dataPath);

// Writes setup.dta (atomically), creating the folder when needed.
Status WriteCompanySetup(const std::string& dataPath, const CompanySetup& setup);

}  // namespace kitspan
