// A document form's fingerprint: what tells that a document stored now is
// the one a run stored.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document_form.h"
#include "sage/sdo.h"

// The hash library's running hash, as its header names it.
struct gcry_md_handle;

namespace kitspan {

// 32 hexadecimal digits that change with any field, text, line or field name
// of the form: the first 128 bits of SHA-256 over its parts, each count and
// text preceded by its length and each value by its kind, so that no two
// forms give the same bytes.
std::string FormFingerprint(const DocumentForm& form);

// The bytes FingerprintBuilder would hash for what is added, kept rather than
// hashed: a part that recurs across documents (a field of a fresh item) is
// made once and added to each builder with AddPart.
class FingerprintPart {
 public:
  void Count(uint64_t count);
  void Bytes(std::string_view text);
  void Value(const Variant& value);
  // Bytes of another part, as they are.
  void Append(std::string_view bytes) { bytes_.append(bytes); }
  // Empty again, its room kept for the next bytes.
  void Clear() { bytes_.clear(); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The same fingerprint made from the parts as they come, in FormFingerprint's
// order: the header's Names and its values (Count, then each Value), the
// line fields' Names, the Count of lines, then for each line the Count of its
// values, each Value and its text (Bytes). A form held by a posting object
// is fingerprinted so without a copy of it. The bytes are hashed as they
// come: the builder holds no more than a small buffer, whatever the form's
// size.
class FingerprintBuilder {
 public:
  FingerprintBuilder();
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
  ::gcry_md_handle* hash_ = nullptr;
  size_t used_ = 0;
  char buffer_[4096];
};


}  // namespace kitspan
