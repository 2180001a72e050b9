// The journal: what every run that rewrites documents stored, so that a
// rewrite can be shown and undone.
//
// Each run writes a file of its own, <data path>/CORVANE/JOURNAL/<run>.jsonl,
// that no other process writes: company folders are often on network shares
// where file locking is not to be trusted, so writers never share a file and
// readers only read. The file is made atomically with its run line and its
// first entries; each document's entry is on the disk before the document is
// stored, and every line carries a check that readers verify.
//
// This header holds what the file's lines record and how a run is named;
// form_text.h is a form in the journal's text, journal_writer.h writes the
// lines, journal_codec.h is their encoding, journal_file_state.h what a
// reading of a file found, journal_reader.h reads them back,
// journal_index.h finds a document's entries across every run,
// journal_copy.h is the copy of a rebuilt document the store journals, and
// journal_recorder.h is how a run keeps its journal.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/document_form.h"
#include "engine/fingerprint.h"

namespace kitspan {

// The modes of a run, as its run line names them: an explosion, an
// Unexplode, and the putting back of a run's documents (journal restore).
inline constexpr std::string_view kExplodeMode = "explode";
inline constexpr std::string_view kUnexplodeMode = "unexplode";
inline constexpr std::string_view kRestoreMode = "restore";

// The run line of a journal file.
struct JournalRunHeader {
  std::string run;   // the file's name without ".jsonl"
  std::string when;  // UTC, "2026-12-18T21:11:10Z"
  std::string user;  // the Sage user name
  std::string kind;  // the document kind's code ("Inv", "SO", "PO")
  std::string mode;  // kExplodeMode, kUnexplodeMode or kRestoreMode
  // The form of the file's fingerprints: files written before there was a
  // choice name none and are of SHA-256's.
  FingerprintForm print = kNewestFingerprintForm;
  friend bool operator==(const JournalRunHeader&, const JournalRunHeader&) = default;
};

// One rewritten document: its form as read, and the fingerprint of the form
// the run stored in its place, in the form its file's run line names.
struct JournalEntry {
  std::string number;
  DocumentForm before;
  std::string afterFingerprint;
  // The fingerprint of the document as read back once stored, when the
  // library stored something other than the form it was given (fields it
  // works out itself); "" when it read back as given or was not read back.
  std::string storedFingerprint;
  friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

// The name a run started at `when` gets: its start time, to the second, then
// eight hexadecimal digits: five of the microsecond within the second (so
// names sort in the order runs started) and three random ones, so that runs
// from several computers hardly ever meet.
std::string NewRunName(std::chrono::system_clock::time_point when);

// The run line of a run starting now: a new run name and the time in UTC.
JournalRunHeader MakeRunHeader(std::chrono::system_clock::time_point when, std::string user,
                               std::string kind, std::string mode);

// <data path>/CORVANE/JOURNAL
std::filesystem::path JournalFolder(const std::string& dataPath);

// The longest line a journal file may hold: a longer one is damage, skipped
// without being held, and the writer refuses an entry as long.
inline constexpr size_t kLongestJournalLine = size_t{64} << 20;

}  // namespace kitspan
