#include "engine/fingerprint.h"

#include <gcrypt.h>

// Compiled in whole here: no library to link, in either build.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "lib/crypto_library.h"
#include "lib/text.h"

namespace kitspan {
namespace {

// The bytes of a count or a value, the same for the builder and a part.
size_t CountBytes(uint64_t count, char* out) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &count, sizeof count);
  } else {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(count >> (8 * i));
  }
  return 8;
}

// The kind, then the value's eight bytes (none for empty): a boolean as -1
// or 0, a date as its day number. A text's bytes are its length here and
// the text itself after it.
size_t ValueBytes(const Variant& value, char* out) {
  out[0] = static_cast<char>(value.kind());
  return value.Visit([out](const auto& held) -> size_t {
    using Held = std::decay_t<decltype(held)>;
    if constexpr (std::is_same_v<Held, std::monostate>) {
      return 1;
    } else if constexpr (std::is_same_v<Held, std::string>) {
      return 1 + CountBytes(held.size(), out + 1);
    } else if constexpr (std::is_same_v<Held, double>) {
      uint64_t bits;
      std::memcpy(&bits, &held, sizeof bits);
      return 1 + CountBytes(bits, out + 1);
    } else if constexpr (std::is_same_v<Held, SdoDate>) {
      return 1 + CountBytes(static_cast<uint64_t>(static_cast<int64_t>(held.day)), out + 1);
    } else if constexpr (std::is_same_v<Held, bool>) {
      return 1 + CountBytes(held ? ~uint64_t{0} : 0, out + 1);
    } else {
      return 1 + CountBytes(static_cast<uint64_t>(static_cast<int64_t>(held)), out + 1);
    }
  });
}

// The running hashes each thread keeps back for its next builder: opening
// one costs about as much as hashing a small document.
struct SpareHashes {
  gcry_md_hd_t sha = nullptr;
  XXH3_state_t* xxh3 = nullptr;
  ~SpareHashes() {
    if (sha) gcry_md_close(sha);
    if (xxh3) XXH3_freeState(xxh3);
  }
};
thread_local SpareHashes spare;

XXH3_state_t* Xxh3(void* state) { return static_cast<XXH3_state_t*>(state); }

}  // namespace

std::string_view FingerprintFormName(FingerprintForm form) {
  return form == FingerprintForm::kSha256 ? "sha256-128" : "xxh3-128";
}

std::optional<FingerprintForm> FingerprintFormNamed(std::string_view name) {
  for (const FingerprintForm form : {FingerprintForm::kSha256, FingerprintForm::kXxh3}) {
    if (name == FingerprintFormName(form)) return form;
  }
  return std::nullopt;
}

// A document's form runs to tens of kilobytes: hashed through a buffer, it
// costs no allocation that grows with it.
FingerprintBuilder::FingerprintBuilder(FingerprintForm form) {
  if (form == FingerprintForm::kXxh3) {
    xxh3_ = std::exchange(spare.xxh3, nullptr);
    if (!xxh3_) xxh3_ = XXH3_createState();
    if (!xxh3_) throw std::bad_alloc();
    XXH3_128bits_reset(Xxh3(xxh3_));
    return;
  }
  if (spare.sha) {
    sha_ = std::exchange(spare.sha, nullptr);
    gcry_md_reset(sha_);
    return;
  }
  StartCryptoLibrary();
  if (gcry_md_open(&sha_, GCRY_MD_SHA256, 0) != 0) throw std::bad_alloc();
}

FingerprintBuilder::~FingerprintBuilder() {
  if (xxh3_) {
    if (!spare.xxh3) {
      spare.xxh3 = Xxh3(xxh3_);
    } else {
      XXH3_freeState(Xxh3(xxh3_));
    }
  }
  if (sha_) {
    if (!spare.sha) {
      spare.sha = sha_;
    } else {
      gcry_md_close(sha_);
    }
  }
}

void FingerprintBuilder::Hash(const char* bytes, size_t size) {
  if (xxh3_) {
    XXH3_128bits_update(Xxh3(xxh3_), bytes, size);
  } else {
    gcry_md_write(sha_, bytes, size);
  }
}

void FingerprintBuilder::Drain() {
  if (used_) Hash(buffer_, used_);
  used_ = 0;
}

void FingerprintBuilder::DrainAndPut(const char* bytes, size_t size) {
  Drain();
  if (size >= sizeof buffer_) {
    Hash(bytes, size);
    return;
  }
  std::memcpy(buffer_, bytes, size);
  used_ = size;
}

void FingerprintBuilder::Count(uint64_t count) {
  if (used_ + 8 > sizeof buffer_) Drain();
  used_ += CountBytes(count, buffer_ + used_);
}

void FingerprintBuilder::Bytes(std::string_view text) {
  Count(text.size());
  Put(text.data(), text.size());
}

void FingerprintBuilder::Names(const std::vector<std::string>& names) {
  Count(names.size());
  for (const std::string& name : names) Bytes(name);
}

void FingerprintBuilder::Value(const Variant& value) {
  if (used_ + 9 > sizeof buffer_) Drain();
  used_ += ValueBytes(value, buffer_ + used_);
  if (const std::string* text = value.IfText()) Put(text->data(), text->size());
}

std::string FingerprintBuilder::Digest() {
  Drain();
  if (xxh3_) {
    // The hash's canonical bytes, the same on every computer.
    XXH128_canonical_t digest;
    XXH128_canonicalFromHash(&digest, XXH3_128bits_digest(Xxh3(xxh3_)));
    return HexText(std::string_view(reinterpret_cast<const char*>(digest.digest), 16));
  }
  const unsigned char* digest = gcry_md_read(sha_, GCRY_MD_SHA256);
  return HexText(std::string_view(reinterpret_cast<const char*>(digest), 16));
}

void FingerprintPart::Grow(size_t size) { room_.resize(std::max(size, room_.size() * 2)); }

void FingerprintPart::Count(uint64_t count) { used_ += CountBytes(count, Room(8)); }

void FingerprintPart::Bytes(std::string_view text) {
  Count(text.size());
  Append(text);
}

void FingerprintPart::Value(const Variant& value) {
  used_ += ValueBytes(value, Room(9));
  if (const std::string* text = value.IfText()) Append(*text);
}

std::string FormFingerprint(const DocumentForm& form, FingerprintForm print) {
  return FingerprintInOrder(
      print, form.headerFields, form.header.size(),
      [&](FingerprintBuilder& hash) {
        for (const Variant& value : form.header) hash.Value(value);
      },
      form.lineFields, form.lines.size(),
      [&](FingerprintBuilder& hash) {
        for (const DocumentForm::Line& line : form.lines) {
          FingerprintLine(
              hash, line.fields.size(),
              [&] {
                for (const Variant& value : line.fields) hash.Value(value);
              },
              line.text);
        }
      });
}

}  // namespace kitspan
