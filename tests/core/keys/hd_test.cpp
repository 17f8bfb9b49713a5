/*
 * Checks how a derivation path becomes numbers, how a seed and a path become an ed25519 key, and
 * how an account number is read back from a path. Most tests walk a table of inputs and expected
 * results. Derivation goes through one helper that folds key and error into a string, so a table
 * row can hold either. The key tests need the path rules to hold, since the path is parsed on the
 * way to the key.
 */
#include "core/keys/hd.hpp"

#include <gtest/gtest.h>

#include "core/model/codec.hpp"

namespace {

namespace hd = tarn_core::hd;
using tarn_core::codec::hex_decode;
using tarn_core::codec::hex_encode;

// The SLIP-0010 ed25519 test vector whose seed is 64 bytes long.
constexpr const char* kSlipSeed =
    "fffcf9f6f3f0edeae7e4e1dedbd8d5d2cfccc9c6c3c0bdbab7b4b1aeaba8a5a29f9c999693908d8a8784817e7b7875726f6c696663605d5a5754514e4b484542";

// Returns the key as hex, or the error text behind "error: ". The decoded seed is dereferenced
// without a check, so seed_hex must be valid hex of any length.
std::string derive_hex(const std::string& seed_hex, const std::string& path) {
  auto seed = hex_decode(seed_hex);
  auto r = hd::derive_seed32(*seed, path);
  if (!r) return "error: " + r.error().text();
  return hex_encode(r->span());
}

// Blanks around a segment, one leading plus, leading zeros and any number of closing quotes are
// dropped, so "44''" reads as 44 and "+7'" as 7. Values run up to 4294967295, the largest 32-bit
// number. A path that is empty once its prefix is gone gives an empty list, not an error.
TEST(ParsePath, AcceptsTheUsualSpellings) {
  struct Case {
    const char* path;
    std::vector<std::uint32_t> want;
  } cases[] = {
      {"m/44'/501'/0'/0'", {44, 501, 0, 0}},
      {"44/501/0/0", {44, 501, 0, 0}},
      {"m/44'/501'/0/0", {44, 501, 0, 0}},
      {"  m/44'/501'/0'/0'\n", {44, 501, 0, 0}},
      {"m/44'/ 501'", {44, 501}},
      {"m/44''/+7'", {44, 7}},
      {"m/m/M/M/3", {3}},
      {"m/M/1", {1}},
      {"4294967295", {4294967295u}},
      {"m/0007", {7}},
      {"", {}},
      {"m/", {}},
      {"M/", {}},
      {" \t", {}},
  };
  for (const auto& c : cases) {
    auto r = hd::parse_path(c.path);
    ASSERT_TRUE(r) << c.path << ": " << r.error().text();
    EXPECT_EQ(*r, c.want) << c.path;
  }
}

// The error quotes the segment with its quote marks, not the stripped digits. A bare "m" has no
// slash, so it is a segment rather than a prefix. A trailing or doubled slash leaves an empty
// segment, which is refused.
TEST(ParsePath, NamesTheBadSegmentAsWritten) {
  struct Case {
    const char* path;
    const char* segment;
  } cases[] = {
      {"m", "m"},
      {"m/44h/501'", "44h"},
      {"m/44H", "44H"},
      {"m/44'/", ""},
      {"m//0'", ""},
      {"m/44'/501'/4294967296'", "4294967296'"},
      {"m/44'/++1", "++1"},
      {"m/+", "+"},
      {"m/-1", "-1"},
      {"m/4 4'", "4 4'"},
      {"m/44x'", "44x'"},
      // "m/" is removed before "M/", so an "m/" behind an "M/" stays.
      {"M/m/1", "m"},
      {"m/5' '", "5' '"},
      {"/44'", ""},
  };
  for (const auto& c : cases) {
    auto r = hd::parse_path(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind(), tarn_core::error::Kind::Message);
    EXPECT_EQ(r.error().text(), std::string("bad derivation path segment: ") + c.segment) << c.path;
  }
}

TEST(DeriveSeed32, ReproducesTheSlip10Vector) {
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"m", "error: bad derivation path segment: m"},
      {"", "171cb88b1b3c1db25add599712e36245d75bc65a1a5c9e18d76f9f2b1eab4012"},
      {"m/0'", "1559eb2bbec5790b0c65d8693e4d0875b1747f4970ae8b650486ed7470845635"},
      {"m/0'/2147483647'", "ea4f5bfe8694d8bb74b7b59404632fd5968b774ed545e810de9c32a4fb4192f4"},
      {"m/0'/2147483647'/1'/2147483646'/2'", "551d333177df541ad876a60ea71f00447931c0a9da16f227c11ea080d7391b8d"},
      // Every level is hardened: the marker is optional.
      {"m/0/2147483647/1/2147483646/2", "551d333177df541ad876a60ea71f00447931c0a9da16f227c11ea080d7391b8d"},
  };
  for (const auto& c : cases) EXPECT_EQ(derive_hex(kSlipSeed, c.path), c.key) << c.path;
}

// 2147483653 is 2147483648 + 5, so its top bit is already set and hardening index 5 arrives at the
// same number.
TEST(DeriveSeed32, IndicesWithTheTopBitSetDeriveTheSameChild) {
  EXPECT_EQ(derive_hex(kSlipSeed, "m/5'"), derive_hex(kSlipSeed, "m/2147483653"));
  EXPECT_NE(derive_hex(kSlipSeed, "m/5'"), derive_hex(kSlipSeed, "m/6'"));
}

TEST(DeriveSeed32, RefusesSeedsThatAreNot64BytesBeforeReadingThePath) {
  // The SLIP-0010 vector with a 16-byte seed is not a BIP-39 seed.
  EXPECT_EQ(derive_hex("000102030405060708090a0b0c0d0e0f", "m/0'"), "error: BIP39 seed must be 64 bytes");
  // 126 hex digits make 63 bytes. Adding "aa" makes 64, and only then does the bad path get
  // reported.
  std::string seed63(126, 'a');
  EXPECT_EQ(derive_hex(seed63, "m/bad"), "error: BIP39 seed must be 64 bytes");
  EXPECT_EQ(derive_hex(seed63 + "aa", "m/bad"), "error: bad derivation path segment: bad");
}

// Reading stops at the third segment, so "x/y" behind it does no harm. It is stricter than
// parse_path about blanks: they may surround the whole path but not stand inside a segment.
TEST(AccountIndex, ReadsTheThirdSegmentOfSolanaPaths) {
  struct Case {
    const char* path;
    std::optional<std::uint32_t> want;
  } cases[] = {
      {"m/44'/501'/3'/0'", 3},
      {"m/44'/501'/7'", 7},
      {"  m/44'/501'/12'/0'  ", 12},
      {"M/44'/501'/2'", 2},
      {"44/501/+9/x/y", 9},
      {"m/44'/60'/0'/0'", std::nullopt},
      {"m/44'/501'", std::nullopt},
      {"m/44'/501'/x'", std::nullopt},
      {"m/44'/501'/4294967296'", std::nullopt},
      {"m/ 44'/501'/1'", std::nullopt},
      {"m/44'/501'/ 1'", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hd::account_index(c.path), c.want) << c.path;
}

}  // namespace
