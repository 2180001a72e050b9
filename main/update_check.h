// The update check: the newest release in the feed of program releases
// (main/update_feed.h) compared with the program's own version.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "main/update_feed.h"
#include "ui/ui_services.h"

namespace kitspan {

// The program's version, "1.0.0".
std::string ProgramVersion();

struct UpdateCheckResult {
  bool checked = false;          // the feed was fetched and read
  bool updateAvailable = false;  // a release newer than the program's
  FeedRelease newest;            // the newest release, when checked and one has a version
  std::string problem;           // why the check failed, worded for the user
};

// How the feed is fetched: FetchFeed, or a stand-in in tests.
using FeedFetch = std::function<Result<std::string>(const std::string& address)>;

// Fetches and reads the feed and compares; never fails: a feed that cannot
// be fetched or read gives checked false with the problem.
UpdateCheckResult CheckForUpdate(const std::string& feedAddress, const std::string& programVersion,
                                 const FeedFetch& fetch = FetchFeed);

// One check on a thread of its own, so that the window never waits for the
// network: Start returns at once and `report` runs once, later, on the
// user-interface thread (UiServices::PostToUiThread). Destroying the object
// waits for the thread (the fetch gives up after kFeedTimeoutMilliseconds)
// and drops a report that has not run yet.
class BackgroundUpdateCheck {
 public:
  using Check = std::function<UpdateCheckResult()>;

  explicit BackgroundUpdateCheck(UiServices& ui);
  ~BackgroundUpdateCheck();
  BackgroundUpdateCheck(const BackgroundUpdateCheck&) = delete;
  BackgroundUpdateCheck& operator=(const BackgroundUpdateCheck&) = delete;

  // REQUIRES: no check started before by this object.
  void Start(Check check, std::function<void(const UpdateCheckResult&)> report);
  bool started() const { return thread_.joinable(); }

 private:
  UiServices& ui_;
  std::shared_ptr<std::atomic<bool>> alive_;
  std::thread thread_;
};

}  // namespace kitspan
