// kitspan-cli: see cli/cli.h.
#include <iostream>

#include "cli/cli.h"
#include "cli/console.h"

int main(int argc, char** argv) {
  using kitspan::ConsoleStream;
  kitspan::PrepareConsole();
  kitspan::CliContext context{std::cin,
                              std::cout,
                              std::cerr,
                              kitspan::IsTerminal(ConsoleStream::kInput),
                              kitspan::IsTerminal(ConsoleStream::kError),
                              {}};
  return kitspan::RunCli(kitspan::Utf8Arguments(argc, argv), context);
}
