// kitspan-cli: the program's work from the command line.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace kitspan {

// Parses `arguments` (UTF-8, the program name first) and runs the chosen
// command. Help and the version go to context.out; a usage error goes to
// context.err with the usage of the command concerned, and gives kExitUsage;
// a command that fails writes "kitspan-cli: " and its message to context.err
// and gives its failure status (kExitFailure unless the command chose
// another). Output that could not be written fails the command.
int RunCli(const std::vector<std::string>& arguments, CliContext& context);

}  // namespace kitspan
