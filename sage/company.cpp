/*
 * Tells a company folder by its regular setup.dta file; file system errors count as no.
 */
#include "sage/company.h"

#include <filesystem>
#include <system_error>

#include "lib/file.h"

namespace kitspan {

bool HasSetupFile(const std::string& dataPath) {
  std::error_code error;
  return !dataPath.empty() &&
         std::filesystem::is_regular_file(PathFromUtf8(dataPath) / kSetupFileName, error);
}

}  // namespace kitspan
