// An engine call made from what the test's window holds, as the run request
// makes it: the inputs read now and the number box read into the document it
// names.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "engine/explode.h"
#include "engine/run_host.h"
#include "lib/date.h"
#include "lib/text.h"
#include "sage/document_kind.h"

namespace kitspan {

// A box that names no document fails the test: the run request never makes
// a call for one.
inline ExplodeCall CallAsRequested(RunHost& host, const Clock& clock, const DocumentKind& kind,
                                   bool fullRescan, int explodedBefore = 0) {
  ExplodeCall call{kind, fullRescan, ReadRunInputs(host, clock), explodedBefore, std::nullopt};
  if (const std::string box = TrimSpaces(host.NumberBoxText()); !box.empty()) {
    Result<DocumentByNumber> named = DocumentOfNumberBox(box, call.inputs.numberLabel);
    EXPECT_TRUE(named.ok()) << named.message();
    if (named.ok()) call.byNumber = std::move(named).value();
  }
  return call;
}

}  // namespace kitspan
