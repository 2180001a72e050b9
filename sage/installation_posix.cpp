// No Windows desktop here: no Sage windows, SAGE.INI's bytes are kept, and
// no drive is mapped.
#include <cstdlib>

#include "sage/company_path.h"
#include "sage/installation.h"

namespace kitspan {

int CountOpenSageWindows() { return 0; }

std::string SageIniTextToUtf8(std::string_view bytes) { return std::string(bytes); }

std::optional<std::string> UncPathOfMappedDrive(char) { return std::nullopt; }

}  // namespace kitspan
