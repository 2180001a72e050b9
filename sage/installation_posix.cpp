// No Windows desktop here: no Sage windows, and SAGE.INI's bytes are kept.
#include <cstdlib>

#include "sage/installation.h"

namespace kitspan {

int CountOpenSageWindows() { return 0; }

std::string SageIniTextToUtf8(std::string_view bytes) { return std::string(bytes); }

}  // namespace kitspan
