// A document form's fingerprint: what tells that a document stored now is
// the one a run stored.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document_form.h"
#include "sage/sdo.h"

// The hash library's running hash, as its header names it.
struct gcry_md_handle;

namespace kitspan {

// How a fingerprint is made from a form's bytes (the same bytes in every
// form). A journal file names the form of its fingerprints, so that a reader
// fingerprints a document in the form of the file it compares it with: a
// fingerprint a run wrote keeps its meaning for every later version.
enum class FingerprintForm {
  // The first 128 bits of SHA-256: the form of files that name none.
  kSha256,
  // XXH3's 128 bits, a twentieth of SHA-256's cost. A fingerprint tells a
  // document changed from one unchanged; nobody gains by making two forms
  // that share one, since whoever could store the one could store the
  // other, so a hash made to resist that buys nothing here.
  kXxh3,
};
// The form new runs write.
inline constexpr FingerprintForm kNewestFingerprintForm = FingerprintForm::kXxh3;

// The form's name in a journal file ("sha256-128", "xxh3-128"), and the form
// a name names; none for a name this version does not know.
std::string_view FingerprintFormName(FingerprintForm form);
std::optional<FingerprintForm> FingerprintFormNamed(std::string_view name);

// 32 hexadecimal digits that change with any field, text, line or field name
// of the form: the hash of the form's parts, each count and text preceded by
// its length and each value by its kind, so that no two forms give the same
// bytes.
std::string FormFingerprint(const DocumentForm& form,
                            FingerprintForm print = kNewestFingerprintForm);

// The bytes FingerprintBuilder would hash for what is added, kept rather than
// hashed: a part that recurs across documents (a field of a fresh item) is
// made once and added to each builder with AddPart.
class FingerprintPart {
 public:
  void Count(uint64_t count);
  void Bytes(std::string_view text);
  void Value(const Variant& value);
  // Bytes of another part, as they are.
  void Append(std::string_view bytes) {
    std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  // Empty again, its room kept for the next bytes.
  void Clear() { used_ = 0; }
  std::string_view bytes() const { return std::string_view(room_.data(), used_); }

 private:
  // Where the next `size` bytes go: a form's part is made of many small
  // pieces, written into room kept ahead of them.
  char* Room(size_t size) {
    if (used_ + size > room_.size()) Grow(used_ + size);
    return room_.data() + used_;
  }
  void Grow(size_t size);
  std::string room_;  // the bytes, then room for more
  size_t used_ = 0;
};

// The same fingerprint made from the parts as they come, in the order of
// FingerprintInOrder. A form held by a posting object is fingerprinted so
// without a copy of it. The bytes are hashed as they come: the builder holds
// no more than a small buffer, whatever the form's size.
class FingerprintBuilder {
 public:
  explicit FingerprintBuilder(FingerprintForm form = kNewestFingerprintForm);
  ~FingerprintBuilder();
  FingerprintBuilder(const FingerprintBuilder&) = delete;
  FingerprintBuilder& operator=(const FingerprintBuilder&) = delete;

  void Count(uint64_t count);
  void Bytes(std::string_view text);
  void Names(const std::vector<std::string>& names);
  void Value(const Variant& value);
  // The part's bytes, as if its Count, Bytes and Value calls were made here.
  void AddPart(const FingerprintPart& part) { Put(part.bytes().data(), part.bytes().size()); }
  // The digest of everything added; the builder takes nothing after it.
  std::string Digest();

 private:
  // Most parts are a few bytes and fit the buffer: those cost no call.
  void Put(const char* bytes, size_t size) {
    if (used_ + size <= sizeof buffer_) {
      std::memcpy(buffer_ + used_, bytes, size);
      used_ += size;
      return;
    }
    DrainAndPut(bytes, size);
  }
  // Hashes what the buffer holds, then buffers the bytes, or hashes them
  // too when they are as long as the buffer.
  void DrainAndPut(const char* bytes, size_t size);
  void Drain();
  void Hash(const char* bytes, size_t size);
  ::gcry_md_handle* sha_ = nullptr;  // for kSha256
  void* xxh3_ = nullptr;             // the running XXH3 hash, for kXxh3
  size_t used_ = 0;
  char buffer_[4096];
};

// The one order in which every fingerprint takes a form's parts: the
// header's field names, the count of its values and the values
// (putHeaderValues adds them to the builder it is given), the line fields'
// names, the count of lines, then the lines (putLines adds each, as
// FingerprintLine lays it out). A maker that holds no DocumentForm (a posting
// object, bytes spliced from parts) goes through it too, so that its
// fingerprint is FormFingerprint's for the same form, in the FingerprintForm
// asked for.
template <typename PutHeaderValues, typename PutLines>
std::string FingerprintInOrder(FingerprintForm form, const std::vector<std::string>& headerFields,
                               uint64_t headerValues, const PutHeaderValues& putHeaderValues,
                               const std::vector<std::string>& lineFields, uint64_t lines,
                               const PutLines& putLines) {
  FingerprintBuilder hash(form);
  hash.Names(headerFields);
  hash.Count(headerValues);
  putHeaderValues(hash);
  hash.Names(lineFields);
  hash.Count(lines);
  putLines(hash);
  return hash.Digest();
}

// One line of a form in its fingerprint: the count of its values, the values
// (putValues adds them, each with Value), then its text. `Sink` is a
// FingerprintBuilder or a FingerprintPart.
template <typename Sink, typename PutValues>
void FingerprintLine(Sink& sink, uint64_t values, const PutValues& putValues,
                     std::string_view text) {
  sink.Count(values);
  putValues();
  sink.Bytes(text);
}

}  // namespace kitspan
