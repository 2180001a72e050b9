// The journal's copy of a rebuilt document: made by the rebuild as it reads
// the document, handed with the rebuilt form to the store, which journals it
// before the document is stored.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/fingerprint.h"
#include "engine/form_text.h"

namespace kitspan {

// Where the journal's copy of the document in hand is made; its room serves
// the next document. Owned by the store that journals the copies.
struct JournalScratch {
  FingerprintForm print = kNewestFingerprintForm;  // of the journal's fingerprints
  FormText before;         // the document as read
  FingerprintPart header;  // the fingerprint bytes of the stored form's header values
  FingerprintPart items;   // and of its items
  size_t itemCount = 0;
  FingerprintPart line;         // the line read last
  std::vector<size_t> offsets;  // where each of its values begins in `line`, then its text
};

// The journal's copy of a rebuilt document, for its entry: the document as
// read, in the journal's text, and the fingerprint of the form stored in its
// place. The names live in the call's RebuildCache and the text in the
// store's JournalScratch, until the next rebuild.
struct JournalCopyOfDocument {
  const std::vector<std::string>* headerFields = nullptr;
  const std::vector<std::string>* lineFields = nullptr;  // empty when it has no lines
  FormText* before = nullptr;
  std::string afterFingerprint;
};

}  // namespace kitspan
