// The run request: one press of "Explode" (or "&Refresh") turned into one
// engine call per document kind to process.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_host.h"
#include "settings/settings_table.h"

namespace kitspan {

// The kind codes a run processes: the command letter's kind ("I", "S", "P",
// compared exactly) whatever the settings, else every enabled kind in the
// order invoices, sales orders, purchase orders.
std::vector<std::string_view> KindsToProcess(const std::string& commandLetter,
                                             const SettingsTable& settings);

struct RunRequest {
  std::vector<std::string_view> kinds;  // in the order they run (KindsToProcess)
  std::string moduleTitle;              // names the run in the confirmation
  std::string dateSeparator;            // the locale's, "/" in the UK
  bool fullRescan = false;              // "&Refresh"
};

// Runs the request: resets the exploded-document count, asks "Explode
// Multiple Documents" when the number box is empty (any answer but Yes ends
// the request), refuses a box that names no document, then calls `explode`
// once per kind, each call after the previous one returned. Returns false
// when nothing was run because the user said No or the box was refused.
bool RunExplodeRequest(RunHost& host, const SettingsTable& settings, const RunRequest& request,
                       const std::function<void(std::string_view kind, bool fullRescan)>& explode);

}  // namespace kitspan
