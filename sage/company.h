// What the program knows of a Sage company folder before any library is
// asked: a data path is valid when it holds setup.dta, and a company belongs
// to one of the two editions.
#pragma once

#include <string>

namespace kitspan {

inline constexpr const char* kSetupFileName = "setup.dta";
inline constexpr const char* kEditionSage50 = "Sage 50";
inline constexpr const char* kEditionInstant = "Sage Instant";

// What a company's setup says of itself.
struct CompanySetup {
  std::string name;                      // "Stand-in Ltd"
  int dataVersion = 30;                  // the whole-number data version
  std::string edition = kEditionSage50;  // kEditionSage50 or kEditionInstant
};

// True when the folder holds a setup.dta at all (a valid data path).
bool HasSetupFile(const std::string& dataPath);

}  // namespace kitspan
