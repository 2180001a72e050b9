// Logging in to a company from kitspan-cli.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"
#include "lib/status.h"
#include "sage/sdo.h"

namespace kitspan {

// The environment variable that may hold the password of a login.
inline constexpr const char* kPasswordVariable = "KITSPAN_PASSWORD";

// The password for logging in as `userName`: the value of KITSPAN_PASSWORD
// when it is set, else one line of standard input, asked for on the error
// stream and not shown when the input is a terminal. Never an argument: the
// command lines of a machine's processes are visible to all its users. Fails
// when the input ends before a line was read (kExitLogin). A line may end in
// "\n" or "\r\n".
Result<std::string> ReadLoginPassword(CliContext& context, const std::string& userName);

// A stand-in company opened through the SDO interface as one user, for as
// long as the object lives; the user is logged out when it is destroyed.
class SdoSession {
 public:
  // Fails with the library's reason (no company, wrong password, user in
  // use); a refused login has the exit status kExitLogin.
  static Result<std::unique_ptr<SdoSession>> Open(CliContext& context, const std::string& dataPath,
                                                  const std::string& userName,
                                                  const std::string& password);
  SdoSession(const SdoSession&) = delete;
  SdoSession& operator=(const SdoSession&) = delete;
  ~SdoSession();

  SdoWorkspace& workspace() { return *workspace_; }

 private:
  SdoSession(std::unique_ptr<SdoEngine> engine, SdoWorkspace& workspace)
      : engine_(std::move(engine)), workspace_(&workspace) {}

  std::unique_ptr<SdoEngine> engine_;
  SdoWorkspace* workspace_;
};

}  // namespace kitspan
