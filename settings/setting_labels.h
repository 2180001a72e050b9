// The names of the settings table's entries as the options dialog labels
// them, with the document kind for the per-kind ones.
#pragma once

#include <string>

namespace kitspan {

// "Explode Invoices", "Record Pointer (Sales Orders)", ...; "" for an n
// outside 1 to kSettingCount.
std::string SettingLabel(int n);

}  // namespace kitspan
