// The main job from the command line: a run request over a company, with its
// rows and summary written out.
#pragma once

#include <string>

#include "cli/command.h"
#include "lib/status.h"

namespace kitspan {

struct ExplodeRunOptions {
  std::string dir;
  std::string kind;        // "inv", "so", "po", "all"; "" for the kinds enabled in the options
  std::string number;      // the number box: "" for every recent document
  bool refresh = false;    // start at the first document whatever the record pointer
  bool unexplode = false;  // remove explosions instead of adding them
  bool yes = false;        // confirm a run over every recent document without asking
  bool preview = false;    // store nothing; show each rewritten document before and after
  bool check = false;      // store nothing; say what each document needs
  bool json = false;       // rows and summary as JSON
  std::string user;
  std::string password;
};

// Runs the request and writes its rows and summary to context.out. Fails when
// the run was not confirmed or refused, the connection could not be opened,
// the document named is not there, Sage ended the run with an error, a
// document could not be read or saved, the options could not be stored, or
// the run was stopped (Ctrl-C).
Status RunExplode(const ExplodeRunOptions& options, CliContext& context);

}  // namespace kitspan
