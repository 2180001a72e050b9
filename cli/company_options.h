// The options of a company as kitspan-cli uses them.
#pragma once

#include <string>

#include "cli/command.h"
#include "lib/status.h"
#include "settings/options_file.h"  // SaveOptions stores them again
#include "settings/settings_table.h"

namespace kitspan {

// The company's data version as its library tells it (LibraryOfCompany): a
// stand-in company's own, a real Sage company's from the installation; 0
// when DIR holds no company.
int CompanyDataVersion(const std::string& dataPath);

// The company's options. A company that has none gets the presets, and the
// user is told so on the error stream. `store` is for a command that stores
// anything in the company: it fails first when the company is read-only,
// and the presets are saved for a stand-in company that had none (a Sage
// company gets nothing written before a login opened it). Fails when DIR
// holds no company, and when the options file cannot be read, is damaged or
// holds a value its option does not take: then nothing is run on presets,
// the file stays as it is, and the message says how to mend it or start
// again from the presets on purpose.
Result<SettingsTable> LoadCompanyOptions(const std::string& dataPath, CliContext& context,
                                         bool store);

// A failure to load the company's options (`message`) with what the user can
// do: set the option named by `wrongEntry` again (0 when no single option is
// to blame) or start again from the presets.
std::string WithOptionsRemedy(const std::string& dataPath, const std::string& message,
                              int wrongEntry);

}  // namespace kitspan
