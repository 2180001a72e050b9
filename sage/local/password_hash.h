// Users' passwords, kept only as a salted hash: PBKDF2-HMAC-SHA256 from
// libgcrypt with a random salt, written "pbkdf2-sha256$<iterations>$<salt>$<hash>"
// (salt and hash in lower-case hex). The iteration count is part of the text,
// so a stored hash stays valid when the count for new hashes changes.
#pragma once

#include <string>
#include <string_view>

#include "lib/status.h"

namespace kitspan::standin {

inline constexpr int kPasswordIterations = 600000;

// A new hash of the password with a new random salt. Fails only when the
// library cannot derive one, or when `iterations` is not from 1 to the
// most a stored hash may have. Every stored password takes the default;
// tests give their fixtures few iterations, so that a login costs little.
Result<std::string> HashPassword(std::string_view password, long iterations = kPasswordIterations);

// True when the password matches the stored hash; false for any other
// password and for a stored text that is not a hash of this form. The hashes
// are compared in constant time.
bool VerifyPassword(std::string_view password, std::string_view stored);

// VerifyPassword, but a password this process has verified against the same
// stored hash before is taken without deriving the key again: a run that logs
// in once per document kind pays for one derivation. What the process keeps
// is an HMAC of the stored hash and the password under a key made at random
// for the process, in memory only; wrong passwords are never remembered.
bool VerifyPasswordOnce(std::string_view password, std::string_view stored);

// True when the text has the form of a stored hash.
bool IsPasswordHash(std::string_view stored);

}  // namespace kitspan::standin
