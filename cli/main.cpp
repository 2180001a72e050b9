// kitspan-cli: see cli/cli.h.
#include <iostream>

#include "cli/cli.h"
#include "cli/console.h"
#include "frontend/program_sdo_access.h"

int main(int argc, char** argv) {
  using kitspan::ConsoleStream;
  // Declared outside the block to outlive it: at the closing brace the context, the SDO session
  // and the console are destroyed in that order, before main returns.
  int status = 0;
  {
    const kitspan::PreparedConsole console;
    // Before any company is opened, outliving every library object.
    const kitspan::SdoThreadSession sdoSession;
    // The terminal checks are made once, here; commands read the stored answers.
    kitspan::CliContext context{std::cin,
                                std::cout,
                                std::cerr,
                                kitspan::IsTerminal(ConsoleStream::kInput),
                                kitspan::IsTerminal(ConsoleStream::kError),
                                kitspan::CanDrawProgress(),
                                {}};
    status = kitspan::RunCli(kitspan::Utf8Arguments(argc, argv), context);
  }
  return status;
}
