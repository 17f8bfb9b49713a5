/*
 * Checks the password-sealed blob: encrypting and decrypting, which error each kind of damage
 * gives, and how the blob is written to and read from JSON. A blob goes through field decoding,
 * then length checks, then the key derivation, then authentication, and the tests pin which stage
 * answers. Damage found early is a plain message, while a failed authentication is a wrong
 * password. One test counts derivations and another starves one of memory in a child process.
 */
#include "core/keys/vault.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>

#include "core/model/jsonio.hpp"
#include "tests/support/derivation_count.hpp"

namespace {

namespace vault = tarn_core::vault;
using tarn_core::error::Kind;

constexpr std::string_view kPassword = "correct horse battery";

// Copies by length, so zero bytes inside the plaintext survive.
std::string text_of(const tarn_core::bytes::SecretBytes& b) { return std::string(b.view()); }

TEST(Vault, RoundTripsAndRefusesAnyOtherPassword) {
  // The first byte is zero, so code that took the secret for a C string would lose all of it.
  std::string secret(64, '\x5a');
  secret[0] = '\0';
  auto a = vault::encrypt(secret, kPassword);
  auto b = vault::encrypt(secret, kPassword);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  // Fresh salt and nonce every time.
  EXPECT_NE(a->salt, b->salt);
  EXPECT_NE(a->nonce, b->nonce);
  EXPECT_NE(a->ciphertext, b->ciphertext);
  // Base64 turns 16 salt bytes into 24 characters, two of them fill, and 24 nonce bytes into 32
  // with no fill.
  EXPECT_EQ(a->salt.size(), 24u);
  EXPECT_EQ(a->nonce.size(), 32u);

  auto plain = vault::decrypt(*a, kPassword);
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_EQ(text_of(*plain), secret);

  // Not trimmed: a trailing blank is another password.
  auto wrong = vault::decrypt(*a, std::string(kPassword) + " ");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), Kind::WrongPassword);
  EXPECT_EQ(wrong.error().text(), "wrong password");
}

// Encryption refuses seven bytes, but decryption sets no minimum. A two-byte password gets the
// same answer there as any other wrong one.
TEST(Vault, PasswordLengthCountsBytesAndOnlyBindsEncryption) {
  auto short_pw = vault::encrypt("x", "1234567");
  ASSERT_FALSE(short_pw);
  EXPECT_EQ(short_pw.error().kind(), Kind::Message);
  EXPECT_EQ(short_pw.error().text(), "password must be at least 8 characters");

  // Four two-byte characters make eight bytes. The empty plaintext seals to the tag alone.
  auto blob = vault::encrypt("", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
  ASSERT_TRUE(blob) << blob.error().text();
  // The 16-byte tag alone takes 24 characters of base64.
  EXPECT_EQ(blob->ciphertext.size(), 24u);
  auto empty = vault::decrypt(*blob, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // Any password length reaches the authentication.
  EXPECT_EQ(vault::decrypt(*blob, "\xc3\xa9").error().kind(), Kind::WrongPassword);
}

TEST(Vault, TamperedOrShortCiphertextIsAWrongPassword) {
  auto blob = vault::encrypt("phrase words", kPassword);
  ASSERT_TRUE(blob);
  auto flipped = *blob;
  // The replacement differs from whatever stands there and is still valid base64, so the blob
  // decodes and fails only at authentication.
  flipped.ciphertext[5] = flipped.ciphertext[5] == 'A' ? 'B' : 'A';
  EXPECT_EQ(vault::decrypt(flipped, kPassword).error().kind(), Kind::WrongPassword);
  auto shortened = *blob;
  // Too short to hold the 16-byte tag, yet reported as a wrong password, unlike a salt or nonce of
  // the wrong length.
  shortened.ciphertext = "AAAAAAAAAAAAAAAAAAAA";  // 15 bytes
  EXPECT_EQ(vault::decrypt(shortened, kPassword).error().kind(), Kind::WrongPassword);
  // White space around each field is ignored.
  auto spaced = *blob;
  spaced.salt = "  " + spaced.salt + "\n";
  spaced.nonce = "\t" + spaced.nonce;
  spaced.ciphertext += " ";
  auto plain = vault::decrypt(spaced, kPassword);
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_EQ(text_of(*plain), "phrase words");
}

// The third row has both a short salt and a nonce that is not base64, and expects the base64
// error: all fields are decoded before the lengths are compared. Blanks are dropped only around a
// field, so "AA AA" is refused.
TEST(Vault, MalformedFieldsFailBeforeAnyKeyIsDerived) {
  const std::string salt16 = "AAAAAAAAAAAAAAAAAAAAAA==";
  const std::string salt15 = "AAAAAAAAAAAAAAAAAAAA";
  const std::string nonce24 = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  // 16 bytes, the size of a bare tag, so the length of the ciphertext is not what fails these
  // rows.
  const std::string box = "AAAAAAAAAAAAAAAAAAAAAA==";
  struct Case {
    vault::EncryptedBlob blob;
    const char* text;
  } cases[] = {
      {{salt15, nonce24, box}, "corrupt vault blob"},
      {{salt16, "AAAA", box}, "corrupt vault blob"},
      {{salt15, "not base64!", box}, "invalid base64"},
      {{"AAAAAAAAAAAAAAAAAAAAAA", nonce24, box}, "invalid base64"},  // fill missing
      {{salt16, nonce24, "AAAAAAAAAAAAAAAAAAAAAA="}, "invalid base64"},
      {{salt16, nonce24, "AA AA"}, "invalid base64"},
  };
  // The count sees a derivation: one for a well-formed blob.
  auto good = vault::encrypt("x", kPassword);
  ASSERT_TRUE(good);
  // The good blob must move the counter by exactly one. Without that, an unmoved counter after the
  // loop could just mean that nothing was being counted.
  int before = g_derivations.load();
  ASSERT_TRUE(vault::decrypt(*good, kPassword));
  ASSERT_EQ(g_derivations.load(), before + 1);
  before = g_derivations.load();
  for (const auto& c : cases) {
    auto r = vault::decrypt(c.blob, kPassword);
    ASSERT_FALSE(r) << c.blob.salt << " " << c.blob.nonce;
    EXPECT_EQ(r.error().kind(), Kind::Message);
    EXPECT_EQ(r.error().text(), c.text);
  }
  EXPECT_EQ(g_derivations.load(), before) << "a key was derived for a malformed blob";
}

// The real failure, in a child process whose address space may grow by only
// 16 MiB: the derivation's 64 MiB cannot be had, and the error says so in the
// one form an unlock tries again.
TEST(Vault, AKeyWithoutItsMemoryIsOutOfMemory) {
  auto blob = vault::encrypt("phrase words", kPassword);
  ASSERT_TRUE(blob);
  EXPECT_TRUE(vault::is_out_of_memory(vault::out_of_memory()));
  EXPECT_EQ(vault::out_of_memory().text(), "argon2: Cannot allocate memory");
  // A failed authentication must not look like a lack of memory, or an unlock would be tried again
  // for a password that is simply wrong.
  EXPECT_FALSE(vault::is_out_of_memory(vault::decrypt(*blob, "another password").error()));
  std::uint64_t mapped_kib = 0;
  {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      // "VmSize:" is seven characters long. std::stoull skips the blanks behind it and stops at
      // the unit, leaving the size in KiB.
      if (line.rfind("VmSize:", 0) == 0) mapped_kib = std::stoull(line.substr(7));
    }
  }
  // Zero means the line was not found, and the limit below would then be far too low.
  ASSERT_GT(mapped_kib, 0u);
  // The limit is set in the child alone, so the tests that follow in this process keep their
  // memory.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With 100000 KiB mapped, the limit is (100000 + 16384) * 1024 = 119177216 bytes.
    const rlim_t limit = (mapped_kib + 16 * 1024) * 1024;
    struct rlimit lim = {limit, limit};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(2);
    auto opened = vault::decrypt(*blob, kPassword);
    // _exit leaves without running the exit handlers or flushing the buffers copied from the
    // parent. The code is 0 for the expected error, 1 for any other outcome and 2 if the limit
    // could not be set.
    _exit(!opened && vault::is_out_of_memory(opened.error()) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal, say by a crash on the failed allocation, is caught here, since it
  // has no exit code to read.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// An object may have its keys in any order and carry extra ones. An array goes by position, as
// salt, nonce, ciphertext, and must have exactly three texts.
TEST(Vault, JsonFormsReadAlike) {
  vault::EncryptedBlob blob{"c2FsdA==", "bm9uY2U=", "Ym94"};
  EXPECT_EQ(tarn_core::jsonio::compact(vault::to_json(blob)),
            R"({"salt":"c2FsdA==","nonce":"bm9uY2U=","ciphertext":"Ym94"})");
  for (const char* text : {R"({"ciphertext":"Ym94","nonce":"bm9uY2U=","salt":"c2FsdA==","extra":1})",
                           R"(["c2FsdA==","bm9uY2U=","Ym94"])"}) {
    auto read = vault::blob_from_json(*tarn_core::jsonio::parse(text));
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(*read, blob);
  }
  for (const char* text : {R"({"salt":"a","ciphertext":"b"})", R"({"salt":"a","nonce":2,"ciphertext":"b"})",
                           R"(["a","b"])", R"(["a","b","c","d"])", R"(["a",null,"c"])", R"("abc")", "null"}) {
    auto read = vault::blob_from_json(*tarn_core::jsonio::parse(text));
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind(), Kind::Json);
  }
  EXPECT_NE(vault::blob_from_json(*tarn_core::jsonio::parse(R"({"salt":"a","ciphertext":"b"})"))
                .error()
                .text()
                .find("nonce"),
            std::string::npos);
  // A repeated key is refused by the reader before the blob is looked at.
  EXPECT_FALSE(tarn_core::jsonio::parse(R"({"salt":"a","salt":"a","nonce":"b","ciphertext":"c"})"));

  // Null stands for no blob and is a success, while an object without the fields is still an
  // error.
  auto absent = vault::optional_blob_from_json(nullptr);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  EXPECT_FALSE(vault::optional_blob_from_json(nlohmann::json::object()));
}

}  // namespace
