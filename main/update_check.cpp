/*
 * Fetches and parses the release feed, picks the highest version and compares it with the
 * program's, turning a failed step into a problem text. BackgroundUpdateCheck runs a check on a
 * thread and posts its result to the user-interface thread. The alive_ flag, shared with the
 * posted call, tells that call whether the object still exists.
 */
#include "main/update_check.h"

#include <utility>

namespace kitspan {

std::string ProgramVersion() {
  return std::to_string(KITSPAN_VERSION_MAJOR) + "." + std::to_string(KITSPAN_VERSION_MINOR) + "." +
         std::to_string(KITSPAN_VERSION_PATCH);
}

UpdateCheckResult CheckForUpdate(const std::string& feedAddress, const std::string& programVersion,
                                 const FeedFetch& fetch) {
  UpdateCheckResult result;
  const Result<std::string> feed = fetch(feedAddress);
  if (!feed.ok()) {
    result.problem = feed.message();
    return result;
  }
  const Result<std::vector<FeedRelease>> releases = ParseReleaseFeed(*feed);
  if (!releases.ok()) {
    result.problem = releases.message();
    return result;
  }
  result.checked = true;
  // A feed without any version still counts as checked: newest stays empty and no update is
  // reported.
  if (const FeedRelease* newest = NewestRelease(*releases)) {
    result.newest = *newest;
    result.updateAvailable = CompareVersions(newest->version, programVersion) > 0;
  }
  return result;
}

BackgroundUpdateCheck::BackgroundUpdateCheck(UiServices& ui)
    : ui_(ui), alive_(std::make_shared<std::atomic<bool>>(true)) {}

// Clears the flag before joining, so a report still queued when the object goes finds false and is
// dropped.
BackgroundUpdateCheck::~BackgroundUpdateCheck() {
  *alive_ = false;
  if (thread_.joinable()) thread_.join();
}

void BackgroundUpdateCheck::Start(Check check,
                                  std::function<void(const UpdateCheckResult&)> report) {
  // The lambda holds its own share of the flag, because the posted call may run after the object
  // is destroyed.
  thread_ = std::thread(
      [this, check = std::move(check), report = std::move(report), alive = alive_]() mutable {
        UpdateCheckResult result;
        try {
          result = check();
        } catch (const std::exception& error) {
          result.problem = error.what();
        }
        // The object waits for this thread, so ui_ is still there.
        ui_.PostToUiThread([alive, report = std::move(report), result = std::move(result)] {
          if (*alive) report(result);
        });
      });
}

}  // namespace kitspan
