/*
 * Obtains a login password and keeps a company open for one user. The password comes from the
 * environment when it is set there, else from one line of input, and the caller hands it to Open.
 * Open connects the workspace of a new engine and gives both to a session, whose destructor logs
 * out; a failure becomes a message with an exit status.
 */
#include "cli/login.h"

#include <istream>
#include <ostream>

#include "cli/confirm.h"
#include "cli/console.h"
#include "lib/platform.h"
#include "sage/local/local_sdo.h"

namespace kitspan {

Result<std::string> ReadLoginPassword(CliContext& context, const std::string& userName) {
  if (std::optional<std::string> password = EnvironmentValue(kPasswordVariable)) {
    return *std::move(password);
  }
  std::optional<std::string> line;
  if (context.inputIsTerminal) {
    context.err << "Password for " << userName << ": " << std::flush;
    line = ReadHiddenLine();
  } else {
    line = ReadAnswerLine(context.in);
  }
  if (!line) {
    return Fail(context, kExitLogin,
                std::string("No password for ") + userName +
                    ": set KITSPAN_PASSWORD or give it on standard input");
  }
  return *std::move(line);
}

Result<std::unique_ptr<SdoSession>> SdoSession::Open(CliContext& context,
                                                     const std::string& dataPath,
                                                     const std::string& userName,
                                                     const std::string& password) {
  std::unique_ptr<SdoEngine> engine = CreateLocalSdoEngine();
  SdoWorkspace& workspace = engine->Workspace("MainSpace");
  if (!workspace.Connect(dataPath, userName, password)) {
    const SdoLastError error = engine->LastError();
    std::string reason = error.text.empty() ? std::string("the login failed") : error.text;
    const bool refused =
        error.code == SdoErrorCode::kLoginFailed || error.code == SdoErrorCode::kUserInUse;
    return Fail(context, refused ? kExitLogin : kExitFailure,
                "Cannot open the company in \"" + dataPath + "\" as " + userName + ": " + reason);
  }
  // Moving the unique_ptr leaves the engine itself where it is, so the workspace reference taken
  // from it stays valid.
  return std::unique_ptr<SdoSession>(new SdoSession(std::move(engine), workspace));
}

// Runs before the members are destroyed, so the engine still exists while its workspace
// disconnects.
SdoSession::~SdoSession() { workspace_->Disconnect(); }

}  // namespace kitspan
