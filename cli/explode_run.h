// The main job from the command line: a run request over a company, with its
// rows and summary written out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/command.h"
#include "lib/status.h"

namespace kitspan {

struct ExplodeRunOptions {
  std::string dir;
  std::optional<DocumentKind> kind;  // the kind named; none for allKinds or the enabled kinds
  bool allKinds = false;             // every kind, enabled or not ("all")
  std::optional<int32_t> number;     // the document to run over; none for every recent one
  bool refresh = false;              // start at the first document whatever the record pointer
  bool unexplode = false;            // remove explosions instead of adding them
  // Unexplode: documents a damaged journal cannot account for get the
  // Unexplode without it rather than being left alone.
  bool withoutJournal = false;
  bool yes = false;      // confirm a run over every recent document without asking
  bool preview = false;  // store nothing; show each rewritten document before and after
  bool check = false;    // store nothing; say what each document needs
  bool json = false;     // one JSON document on standard output
  std::string user;
  // Read as for every login (ReadLoginPassword) when not given.
  std::optional<std::string> password;
};

// Runs the request and writes its rows and summary to context.out, or with
// --json one JSON document, also when it fails. Fails when DIR is not a
// company, no kind is enabled, Unexplode is not allowed, the run was not
// confirmed, the login was refused, the connection could not be opened, the
// document named is not there, Sage ended the run with an error, a document
// could not be read or saved, the options could not be stored, or the run was
// stopped (Ctrl-C); each with its exit status (cli/command.h).
Status RunExplode(const ExplodeRunOptions& options, CliContext& context);

}  // namespace kitspan
