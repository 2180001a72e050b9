// kitspan-cli: the program's work from the command line.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace kitspan {

// Exit statuses of kitspan-cli.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // the command could not do its work
inline constexpr int kExitUsage = 2;    // the command line was wrong

// Parses `arguments` (UTF-8, the program name first) and runs the chosen
// command. Help goes to context.out; a usage error goes to context.err with
// the usage of the command concerned, and gives kExitUsage; a command that
// fails writes "kitspan-cli: " and its message to context.err and gives
// kExitFailure.
int RunCli(const std::vector<std::string>& arguments, CliContext& context);

}  // namespace kitspan
