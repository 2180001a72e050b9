/*
 * Makes and checks salted password hashes, and remembers successful logins for the life of the
 * process. HashPassword and VerifyPassword share one derivation: the first feeds it a new salt,
 * the second the salt and count that Parse takes from the stored text. VerifyPasswordOnce asks the
 * process-wide set of marks first and derives only on a miss, adding a mark after a success. The
 * key for the marks is made once, on first use, and a mutex guards the set.
 */
#include "sage/local/password_hash.h"

#include <gcrypt.h>

#include <array>
#include <charconv>
#include <mutex>
#include <set>
#include <vector>

#include "lib/crypto_library.h"
#include "lib/platform.h"
#include "lib/text.h"

namespace kitspan::standin {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// Bounds for stored counts, so a damaged hash cannot stall a login for ever.
constexpr long kMostIterations = 100000000;

std::string Hex(const std::vector<unsigned char>& bytes) {
  return HexText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Reads two digits to a byte, so "0aff" gives 10 and 255. An odd length or a pair that is not
// wholly hex fails, and the output may then be partly filled. Empty text succeeds with no bytes,
// so callers check the size.
bool FromHex(std::string_view text, std::vector<unsigned char>& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (error != std::errc() || end != text.data() + i + 2) return false;
    bytes.push_back(static_cast<unsigned char>(value));
  }
  return true;
}

struct ParsedHash {
  long iterations = 0;
  std::vector<unsigned char> salt;
  std::vector<unsigned char> hash;
};

bool Parse(std::string_view stored, ParsedHash& parsed) {
  std::string_view parts[4];
  for (int i = 0; i < 4; ++i) {
    const size_t end = stored.find('$');
    // The first three parts must end in a '$' and the fourth must not, so a missing part and a
    // trailing '$' are both refused.
    if ((end == std::string_view::npos) != (i == 3)) return false;
    parts[i] = stored.substr(0, end);
    if (end != std::string_view::npos) stored.remove_prefix(end + 1);
  }
  // Refusing a leading zero leaves each count one spelling: "1000" passes, "01000" and "0" do not.
  if (parts[0] != kScheme || parts[1].empty() || parts[1].front() == '0') return false;
  const auto [end, error] =
      std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), parsed.iterations);
  if (error != std::errc() || end != parts[1].data() + parts[1].size() || parsed.iterations < 1 ||
      parsed.iterations > kMostIterations) {
    return false;
  }
  // The salt may be 8 to 64 bytes, wider than the 16 made here, but the hash must be exactly 32
  // because VerifyPassword compares that many without looking at the size.
  return FromHex(parts[2], parsed.salt) && parsed.salt.size() >= 8 && parsed.salt.size() <= 64 &&
         FromHex(parts[3], parsed.hash) && parsed.hash.size() == kHashBytes;
}

bool Derive(std::string_view password, const std::vector<unsigned char>& salt, long iterations,
            std::vector<unsigned char>& hash) {
  StartCryptoLibrary();
  hash.assign(kHashBytes, 0);
  static const char kNothing[] = "";
  // An empty view may hold a null pointer, so the library gets a real address with length zero
  // instead.
  const char* text = password.empty() ? kNothing : password.data();
  return gcry_kdf_derive(text, password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA256, salt.data(),
                         salt.size(), static_cast<unsigned long>(iterations), hash.size(),
                         hash.data()) == 0;
}

// Every byte is compared, whatever the first difference.
bool SameBytes(const unsigned char* a, const unsigned char* b, size_t size) {
  // Differing bits pile up and are never cleared: 0x41 against 0x43 leaves 0x02, and the result
  // stays nonzero whatever follows.
  unsigned char difference = 0;
  for (size_t i = 0; i < size; ++i) difference |= a[i] ^ b[i];
  return difference == 0;
}

// The logins this process has verified: for each, an HMAC-SHA256 of the
// stored hash and the password under a key made at random for the process.
// Neither the password nor anything that can be checked against it outside
// this process is kept, and nothing of it is ever written anywhere.
class VerifiedLogins {
 public:
  bool Contains(std::string_view password, std::string_view stored) {
    std::array<unsigned char, kHashBytes> mark;
    // The mark is computed before the mutex is taken, so logins on other threads do not wait for
    // the HMAC. Without a mark the answer is no, and the caller derives in full.
    if (!Mark(password, stored, mark)) return false;
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& known : marks_) {
      if (SameBytes(known.data(), mark.data(), mark.size())) return true;
    }
    return false;
  }
  // Call only after a full verification, since Contains later accepts the pair on the mark alone.
  // With 64 marks held, the set is emptied before the new one goes in; a forgotten login just
  // costs one more derivation.
  void Add(std::string_view password, std::string_view stored) {
    std::array<unsigned char, kHashBytes> mark;
    if (!Mark(password, stored, mark)) return;
    std::lock_guard<std::mutex> hold(mutex_);
    // A process logs in as a few users; the bound keeps a long-lived one flat.
    if (marks_.size() >= kMostLogins) marks_.clear();
    marks_.insert(mark);
  }

 private:
  static constexpr size_t kMostLogins = 64;

  bool Mark(std::string_view password, std::string_view stored,
            std::array<unsigned char, kHashBytes>& mark) {
    StartCryptoLibrary();
    // The key must stay the same for the whole process, or earlier marks would no longer match.
    // call_once also makes other threads wait until the key and its flag are written.
    std::call_once(keyOnce_, [this] { keyMade_ = FillWithSystemRandom(key_, sizeof key_); });
    if (!keyMade_) return false;
    gcry_mac_hd_t mac = nullptr;
    if (gcry_mac_open(&mac, GCRY_MAC_HMAC_SHA256, 0, nullptr) != 0) return false;
    // The stored hash's length first, so that no other pair of texts gives
    // the same input.
    const std::string length = std::to_string(stored.size()) + "$";
    // Takes the buffer's size in and the written size out. The length prefix keeps stored "ab"
    // with password "c" ("2$abc") apart from "a" with "bc" ("1$abc").
    size_t size = mark.size();
    const bool made = gcry_mac_setkey(mac, key_, sizeof key_) == 0 &&
                      gcry_mac_write(mac, length.data(), length.size()) == 0 &&
                      gcry_mac_write(mac, stored.data(), stored.size()) == 0 &&
                      gcry_mac_write(mac, password.data(), password.size()) == 0 &&
                      gcry_mac_read(mac, mark.data(), &size) == 0 && size == mark.size();
    gcry_mac_close(mac);
    return made;
  }

  std::once_flag keyOnce_;
  bool keyMade_ = false;
  unsigned char key_[32] = {};
  std::mutex mutex_;
  std::set<std::array<unsigned char, kHashBytes>> marks_;
};

// One instance, built on first call, so that what Add stores is what later Contains calls search.
VerifiedLogins& Verified() {
  static VerifiedLogins logins;
  return logins;
}

}  // namespace

Result<std::string> HashPassword(std::string_view password, long iterations) {
  // The same upper bound as in Parse, so a hash made here is never refused there for its count.
  if (iterations < 1 || iterations > kMostIterations) {
    return Status::Error("The password could not be stored: " + std::to_string(iterations) +
                         " is not a number of hash iterations");
  }
  StartCryptoLibrary();
  std::vector<unsigned char> salt(kSaltBytes);
  if (!FillWithSystemRandom(salt.data(), salt.size())) {
    return Status::Error("The password could not be stored: the system gave no random salt");
  }
  std::vector<unsigned char> hash;
  if (!Derive(password, salt, iterations, hash)) {
    return Status::Error("The password could not be stored: the hash could not be made");
  }
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + Hex(salt) + "$" +
         Hex(hash);
}

bool VerifyPassword(std::string_view password, std::string_view stored) {
  ParsedHash parsed;
  if (!Parse(stored, parsed)) return false;
  std::vector<unsigned char> hash;
  // The stored count is used, not the current default, so hashes made with other counts still
  // verify.
  if (!Derive(password, parsed.salt, parsed.iterations, hash)) return false;
  return SameBytes(hash.data(), parsed.hash.data(), kHashBytes);
}

bool VerifyPasswordOnce(std::string_view password, std::string_view stored) {
  // The stored text is part of the mark, so once a user's hash is replaced, the old mark no longer
  // matches and the password is derived against the new one.
  if (Verified().Contains(password, stored)) return true;
  if (!VerifyPassword(password, stored)) return false;
  Verified().Add(password, stored);
  return true;
}

// Checks the form only and derives nothing, so it is cheap even for a high count.
bool IsPasswordHash(std::string_view stored) {
  ParsedHash parsed;
  return Parse(stored, parsed);
}

}  // namespace kitspan::standin
