// The options of a company as kitspan-cli uses them.
#pragma once

#include <string>

#include "cli/command.h"
#include "lib/status.h"
#include "settings/options_file.h"  // SaveOptions stores them again
#include "settings/settings_table.h"

namespace kitspan {

// The company's options. A company that has none gets the presets, and the
// user is told so on the error stream. `store` is for a command that stores
// anything in the company: it fails first when the company is read-only,
// and the presets are saved for a company that had none. A damaged options
// file is reported, kept aside and replaced by the presets in the same way.
// Fails when DIR holds no company.
Result<SettingsTable> LoadCompanyOptions(const std::string& dataPath, CliContext& context,
                                         bool store);

}  // namespace kitspan
