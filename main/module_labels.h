// The labels of the main window for the document kinds a run processes: the
// module title (lblModule) and the number label (lblOne).
#pragma once

#include <string>

#include "settings/settings_table.h"

namespace kitspan {

struct ModuleLabels {
  std::string title;        // "Invoice Explosion", "SO and Invoice Explosion", ...
  std::string numberLabel;  // "Invoice Number", "Invoice/Order Number", ...
};

// By the command letter ("I", "S", "P", compared exactly) or, for any other
// text, by the kinds enabled in the settings. With no kind enabled the title
// is "No Module Selected" and the number label "Document Number".
ModuleLabels LabelsForRun(const std::string& commandLetter, const SettingsTable& settings);

}  // namespace kitspan
