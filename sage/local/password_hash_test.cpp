#include "sage/local/password_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace kitspan::standin {
namespace {

TEST(PasswordHashTest, MatchesOnlyThePasswordItWasMadeFrom) {
  const Result<std::string> hash = HashPassword("s3cret \xC3\xA9");
  ASSERT_TRUE(hash.ok()) << hash.message();
  EXPECT_EQ(hash->rfind("pbkdf2-sha256$600000$", 0), 0u) << *hash;
  EXPECT_EQ(hash->size(), std::string("pbkdf2-sha256$600000$").size() + 32 + 1 + 64);
  EXPECT_EQ(hash->find("s3cret"), std::string::npos);
  EXPECT_TRUE(IsPasswordHash(*hash));
  EXPECT_TRUE(VerifyPassword("s3cret \xC3\xA9", *hash));
  for (const char* wrong : {"S3cret \xC3\xA9", "s3cret \xC3\xA9 "}) {
    EXPECT_FALSE(VerifyPassword(wrong, *hash)) << wrong;
  }
  // A new salt each time.
  const Result<std::string> again = HashPassword("s3cret \xC3\xA9");
  ASSERT_TRUE(again.ok());
  EXPECT_NE(*again, *hash);
}

// Salts and the key of remembered logins come from the system's generator:
// making a hash and logging in write nothing to the error stream (libgcrypt's
// own gatherer on Windows writes a note there when the disks' statistics are
// off, as under Wine).
TEST(PasswordHashTest, HashingAndLoggingInAreQuiet) {
  testing::internal::CaptureStderr();
  const Result<std::string> hash = HashPassword("secret", 1000);
  ASSERT_TRUE(hash.ok()) << hash.message();
  EXPECT_TRUE(VerifyPasswordOnce("secret", *hash));
  EXPECT_TRUE(VerifyPasswordOnce("secret", *hash));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PasswordHashTest, AHashKeepsItsOwnIterationCount) {
  const Result<std::string> quick = HashPassword("secret", 1000);
  ASSERT_TRUE(quick.ok()) << quick.message();
  EXPECT_EQ(quick->rfind("pbkdf2-sha256$1000$", 0), 0u) << *quick;
  EXPECT_TRUE(VerifyPassword("secret", *quick));
  EXPECT_FALSE(VerifyPassword("Secret", *quick));
  for (long iterations : {0L, -1L, 100000001L}) {
    EXPECT_FALSE(HashPassword("secret", iterations).ok()) << iterations;
  }
}

TEST(PasswordHashTest, AnEmptyPasswordIsAPasswordToo) {
  const Result<std::string> hash = HashPassword("");
  ASSERT_TRUE(hash.ok()) << hash.message();
  EXPECT_TRUE(VerifyPassword("", *hash));
  EXPECT_FALSE(VerifyPassword(" ", *hash));
}

// A remembered login stands for that password against that stored hash
// only: a changed password refuses the old one at once.
TEST(PasswordHashTest, ARememberedLoginTakesOnlyItsOwnPasswordAndHash) {
  const Result<std::string> before = HashPassword("old", 1000);
  const Result<std::string> after = HashPassword("new", 1000);
  ASSERT_TRUE(before.ok() && after.ok());
  EXPECT_TRUE(VerifyPasswordOnce("old", *before));
  EXPECT_TRUE(VerifyPasswordOnce("old", *before));
  for (const char* wrong : {"Old", "old ", "", "new"}) {
    EXPECT_FALSE(VerifyPasswordOnce(wrong, *before)) << wrong;
  }
  EXPECT_FALSE(VerifyPasswordOnce("old", *after));
  EXPECT_TRUE(VerifyPasswordOnce("new", *after));
  EXPECT_FALSE(VerifyPasswordOnce(
      "old", "pbkdf2-sha256$1000$" + std::string(32, 'a') + "$" + std::string(64, 'b')));
}

TEST(PasswordHashTest, RefusesTextsThatAreNotHashes) {
  const std::string salt(32, 'a');
  const std::string digest(64, 'b');
  for (const std::string& bad :
       {std::string(""), std::string("secret"), "pbkdf2-sha1$1000$" + salt + "$" + digest,
        "pbkdf2-sha256$$" + salt + "$" + digest, "pbkdf2-sha256$0$" + salt + "$" + digest,
        "pbkdf2-sha256$01000$" + salt + "$" + digest,
        "pbkdf2-sha256$999999999999$" + salt + "$" + digest,
        "pbkdf2-sha256$1000$" + salt + "$" + digest.substr(2), "pbkdf2-sha256$1000$xyz$" + digest,
        "pbkdf2-sha256$1000$" + salt + "$" + digest + "$"}) {
    EXPECT_FALSE(IsPasswordHash(bad)) << bad;
    EXPECT_FALSE(VerifyPassword("", bad)) << bad;
  }
  EXPECT_TRUE(IsPasswordHash("pbkdf2-sha256$1000$" + salt + "$" + digest));
}

}  // namespace
}  // namespace kitspan::standin
