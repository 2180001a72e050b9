// The options a company starts with before anyone has set them.
#pragma once

#include "settings/settings_table.h"

namespace kitspan {

// Fills every empty layout entry with the preset for its kind: sales
// documents show our product code, purchase orders the supplier's part
// number.
void ApplyPresetLayouts(SettingsTable& table);

// A whole table of presets for a company that has no options yet: every kind
// enabled, sub-assemblies shown, components as text lines, assembly lines
// converted to "M" lines, indent "..", seven days back, Unexplode offered, and
// the preset layouts.
SettingsTable PresetSettings();

}  // namespace kitspan
