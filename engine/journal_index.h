// Finding a document's entries across every run of the journal, without
// holding their forms.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/document_form.h"
#include "engine/journal_format.h"
#include "engine/journal_reader.h"

namespace kitspan {

// The journal's entries of one kind across every run of the folder, kept
// small: for each entry its document, fingerprints, mode and where it is in
// its file. A recorded form is read again from its file when it is needed,
// so a large journal costs little memory.
class JournalIndex {
 public:
  // Indexes the journal files of `folder` whose runs were of `kind`; files
  // and lines that cannot be read are left out.
  static JournalIndex Build(const std::filesystem::path& folder, std::string_view kind);

  // Reads what the folder gained since it was indexed: files that are new,
  // and files not yet known complete that grew (a run still writing, or one
  // that ended since). The file of the run named `ownRun` is passed over:
  // it is the reader's own. True when anything was read.
  bool Refresh(std::string_view ownRun = {});

  // True when some run recorded the document.
  bool Knows(const std::string& number) const { return DocumentOf(number) != kNone; }
  size_t size() const { return entries_.size(); }
  // Lines of the kind's files (and of files whose run line, and so kind,
  // cannot be read) that cannot be used: some document's entry may be
  // among them, so a document the journal does not account for may have
  // been changed by Kitspan after all.
  const std::vector<JournalDamage>& damaged() const { return damaged_; }
  // The kind's files that do not show their run whole although nothing in
  // them is damaged: no end line (the run was stopped or is still running,
  // or its file was cut short), or an earlier version's file, which never
  // had one. Such a run may have changed documents whose entries are not
  // there; each is named with line 0.
  const std::vector<JournalDamage>& unfinished() const { return unfinished_; }

  struct Original {
    std::optional<DocumentForm> form;
    // An entry the walk needed was damaged (its number not the document's).
    bool damaged = false;
  };
  // The form the document had before Kitspan first exploded it, when its
  // current form is one that a run stored: the journal is followed back
  // through every run that stored the form in hand (explosions, rebuilds,
  // Unexplodes, restores), each to the form it read, until a form that holds
  // no lines of an explosion. None when no run stored the current form, or
  // the earliest form the journal knows still holds lines of an explosion.
  // Runs that stored nothing are never followed. Each form is fingerprinted
  // in the form of each file it is looked for in: `printOf` gives the
  // current form's fingerprint in the form asked for.
  Original OriginalOf(const std::string& number,
                      const std::function<std::string(FingerprintForm)>& printOf) const;

  // The form recorded by the entry of `number` whose run is `run`, with the
  // fingerprints of that entry; none when the run did not record it.
  std::optional<JournalEntry> EntryOf(const std::string& number, const std::string& run) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // A fingerprint's 128 bits, kept as bytes rather than as its text.
  using FingerprintBits = std::array<unsigned char, 16>;
  // Items kept in blocks of a fixed size: growing never copies what is kept,
  // so the memory of a large journal's index never stands at twice its size.
  template <typename T>
  class Blocks {
   public:
    size_t size() const { return size_; }
    T& operator[](size_t i) { return blocks_[i / kPerBlock][i % kPerBlock]; }
    const T& operator[](size_t i) const { return blocks_[i / kPerBlock][i % kPerBlock]; }
    void push_back(const T& item) {
      if (size_ == blocks_.size() * kPerBlock) blocks_.push_back(std::make_unique<T[]>(kPerBlock));
      (*this)[size_++] = item;
    }
    // Keeps the first `size` items.
    void resize_down(size_t size) {
      size_ = size;
      blocks_.resize((size + kPerBlock - 1) / kPerBlock);
    }

   private:
    static constexpr size_t kPerBlock = 4096;
    std::vector<std::unique_ptr<T[]>> blocks_;
    size_t size_ = 0;
  };
  // An entry as the index keeps it, in 44 bytes: its fingerprint, where its
  // line and the field names in force for it are, and its document's entry
  // indexed before it. A large journal holds one per document.
  struct IndexedEntry {
    FingerprintBits after{};
    uint32_t offsetLow = 0;  // of its line in the file
    uint32_t offsetHigh = 0;
    uint32_t length = 0;        // of its line, without the newline; kStoredBit when stored_ has it
    uint32_t file = 0;          // of files_
    uint32_t names = 0;         // of names_
    uint32_t document = 0;      // of documents_
    uint32_t previous = kNone;  // of entries_
    uint64_t offset() const { return uint64_t{offsetHigh} << 32 | offsetLow; }
    uint32_t lineLength() const { return length & ~kStoredBit; }
    bool hasStored() const { return (length & kStoredBit) != 0; }
  };
  // Lines are at most kLongestJournalLine long: the top bit of a length is free.
  static constexpr uint32_t kStoredBit = uint32_t{1} << 31;
  static_assert(kLongestJournalLine < kStoredBit);
  // A document some run recorded: its number, in numbers_, and its entry
  // indexed last (kNone when its files' entries were let go).
  struct Document {
    uint32_t at = 0;
    uint32_t length = 0;
    uint32_t last = kNone;
  };
  uint32_t DocumentOf(std::string_view number) const;
  uint32_t AddDocument(std::string_view number);
  static std::optional<FingerprintBits> BitsOf(std::string_view hex);
  // The fingerprint of the document as read back once stored, when a
  // "stored" line gave one for the entry.
  const FingerprintBits* StoredOf(uint32_t entry) const;
  // `damaged`, when given, is set when the entry's line cannot be used.
  std::optional<JournalEntry> Read(const std::string& number, uint32_t entry, bool* damaged) const;
  // True when `a` was written after `b`: runs in the order they started
  // (their files' names), a run's entries in its file's order.
  bool Later(const IndexedEntry& a, const IndexedEntry& b) const;

  // A journal file of the folder as last read.
  struct File {
    std::filesystem::path path;
    std::string name;    // the file's name, which sorts runs in their order
    std::string run;     // its run line's run; "" when not read
    uintmax_t size = 0;  // when read
    bool ours = false;   // of the kind, or of a kind that cannot be read
    bool settled = false;  // known complete, or of another kind: read once
    bool ended = false;    // it has its end line and nothing damaged in it
    bool checked = false;
    FingerprintForm print = FingerprintForm::kSha256;  // of its fingerprints
    std::vector<JournalDamage> damaged;
  };
  // Reads the file into files_[slot], in place of what was read of it before.
  void IndexFile(uint32_t slot);
  void DropEntriesOf(uint32_t slot);
  // The damage and unfinished files of every file, in the runs' order.
  void Collect();

  struct Names {
    std::vector<std::string> header;
    std::vector<std::string> line;
  };
  std::filesystem::path folder_;
  std::string kind_;
  std::vector<File> files_;
  std::unordered_map<std::string, uint32_t> fileOf_;  // by file name
  // Every name the folder listed, as it lists it: its file, or kNone for a
  // name that is no journal file's.
  struct NativeNameHash {
    using is_transparent = void;
    size_t operator()(std::basic_string_view<std::filesystem::path::value_type> name) const {
      return std::hash<std::basic_string_view<std::filesystem::path::value_type>>()(name);
    }
  };
  std::unordered_map<std::filesystem::path::string_type, uint32_t, NativeNameHash, std::equal_to<>>
      listed_;
  std::string numberField_;                            // of the kind
  std::vector<JournalDamage> damaged_;
  std::vector<JournalDamage> unfinished_;
  std::vector<Names> names_;
  Blocks<IndexedEntry> entries_;
  Blocks<Document> documents_;
  std::string numbers_;            // the documents' numbers, one after another
  std::vector<uint32_t> byNumber_;  // open addressing: 1 + a document, or 0
  // The entries' stored fingerprints, by entry, in the entries' order.
  std::vector<std::pair<uint32_t, FingerprintBits>> stored_;
  // The file Read read last, kept open for the next entry: an Unexplode
  // reads its entries one document at a time, most from the same file. So
  // even its const look-ups are for one thread at a time.
  mutable std::ifstream reading_;
  mutable uint32_t readingFile_ = UINT32_MAX;
  mutable std::string line_;
};

}  // namespace kitspan
