/*
 * Checks that a key pair built from a seed, a 64-byte secret, a mnemonic or fresh randomness has
 * the right public key, address and signatures, and that its bytes are wiped afterwards. Published
 * vectors pin the seed route, and the other routes are compared with it or with known addresses.
 * Failures must come back as errors with exact texts, never as some other key.
 */
#include "core/keys/keypair.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <new>

#include "core/model/codec.hpp"

namespace {

using tarn_core::codec::hex_decode;
using tarn_core::codec::hex_encode;
using tarn_core::keypair::Keypair;

// RFC 8032 section 7.1, tests 1 and 2; addresses from an independent Base58 encoder.
struct Vector {
  // Seed, public key, message and signature are hex. The seed and public key are 32 bytes each,
  // the signature 64.
  const char* seed;
  const char* pubkey;
  // Base58 of the same 32 bytes as pubkey.
  const char* address;
  // Hex of the message, not its text: "72" is the single byte 0x72, and "" is a message of no
  // bytes.
  const char* message;
  const char* signature;
} kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
     "FVen3X669xLzsi6N2V91DoiyzHzg1uAgqiT8jZ9nS96Z", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c",
     "586Z7H2vpX9qNhN2T4e9Utugie3ogjbxzGaMtM3E6HR5", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
};

TEST(Keypair, MatchesTheRfc8032Vectors) {
  for (const auto& v : kVectors) {
    auto kp = Keypair::from_seed32(*hex_decode(v.seed));
    ASSERT_TRUE(kp);
    EXPECT_EQ(hex_encode(kp->pubkey()), v.pubkey);
    EXPECT_EQ(kp->address(), v.address);
    // The 64-byte secret is the seed followed by the public key, so joining the two hex strings
    // gives its hex.
    EXPECT_EQ(hex_encode(kp->secret()), std::string(v.seed) + v.pubkey);
    // Ed25519 signing takes no randomness, so the same key and message give the same signature and
    // a fixed value can be compared.
    EXPECT_EQ(hex_encode(kp->sign(*hex_decode(v.message))), v.signature);
  }
}

TEST(Keypair, Secret64TakesTheSeedAndRecomputesThePublicHalf) {
  const auto& v = kVectors[0];
  // 64 hex digits fill the public half with 32 bytes that do not belong to this seed, so a match
  // below shows that the half was computed again.
  auto secret = *hex_decode(std::string(v.seed) + std::string(64, '0'));
  auto kp = Keypair::from_secret64(secret);
  ASSERT_TRUE(kp);
  EXPECT_EQ(hex_encode(kp->pubkey()), v.pubkey);
  // A mismatched public half (another key's) is replaced as well.
  auto mixed = Keypair::from_secret64(*hex_decode(std::string(v.seed) + kVectors[1].pubkey));
  EXPECT_EQ(mixed->address(), v.address);
}

// Each constructor is also given the length the other one wants, 64 bytes for a seed and 32 for a
// secret, so neither may guess the format from the size.
TEST(Keypair, RefusesWrongLengths) {
  struct Case {
    std::size_t len;
    bool secret64;
    const char* text;
  } cases[] = {
      {0, false, "seed must be 32 bytes"},          {31, false, "seed must be 32 bytes"},
      {33, false, "seed must be 32 bytes"},         {64, false, "seed must be 32 bytes"},
      {32, true, "secret key must be 64 bytes"},    {63, true, "secret key must be 64 bytes"},
      {65, true, "secret key must be 64 bytes"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> b(c.len, 7);
    auto r = c.secret64 ? Keypair::from_secret64(b) : Keypair::from_seed32(b);
    ASSERT_FALSE(r) << c.len;
    EXPECT_EQ(r.error().kind(), tarn_core::error::Kind::Message);
    EXPECT_EQ(r.error().text(), c.text);
  }
}

TEST(Keypair, GeneratedKeysAreFreshAndSignVerifiably) {
  Keypair a = Keypair::generate();
  Keypair b = Keypair::generate();
  EXPECT_NE(a.address(), b.address());
  // The exported secret must rebuild the same key, which ties generate to the import route.
  auto again = Keypair::from_secret64(a.secret());
  EXPECT_EQ(again->address(), a.address());
  std::string msg = "message to sign";
  auto sig = a.sign(msg);
  auto pk = a.pubkey();
  // libsodium checks the signature on its own terms and returns 0 when it holds.
  EXPECT_EQ(crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(msg.data()),
                                        msg.size(), pk.data()),
            0);
  // Base58 of 32 bytes takes from 32 to 44 characters, depending on the value of the bytes.
  auto addr_len = a.address().size();
  EXPECT_GE(addr_len, 32u);
  EXPECT_LE(addr_len, 44u);
}

TEST(Keypair, DestructionAndMoveLeaveNoKeyBytes) {
  auto kp = Keypair::from_seed32(*hex_decode(kVectors[0].seed));
  // The object is built in a buffer that outlives it, so its bytes can be read after the
  // destructor has run. The size assertion keeps the buffer to the 64 key bytes; another member or
  // padding would make the zero check mean something else.
  alignas(Keypair) unsigned char storage[sizeof(Keypair)];
  static_assert(sizeof(Keypair) == 64);
  // A copy, so that kp still holds its key for the move below. The address is checked first to
  // show that the key was there before it was wiped.
  auto* placed = new (storage) Keypair(*kp);
  EXPECT_EQ(placed->address(), kVectors[0].address);
  placed->~Keypair();
  EXPECT_TRUE(std::all_of(std::begin(storage), std::end(storage), [](unsigned char c) { return c == 0; }));

  Keypair moved(std::move(*kp));
  EXPECT_EQ(moved.address(), kVectors[0].address);
  EXPECT_TRUE(std::all_of(kp->secret().begin(), kp->secret().end(), [](std::uint8_t c) { return c == 0; }));
}

constexpr const char* kAbandon =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

TEST(Keypair, FromMnemonicUsesTheDefaultPathAndThePassphrase) {
  auto def = Keypair::from_mnemonic_default(kAbandon);
  ASSERT_TRUE(def);
  // The address an independent BIP-39 + SLIP-0010 stack gives for this phrase.
  EXPECT_EQ(def->address(), "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk");
  // The default path is spelled out here and must give the same address, with or without the
  // quotes. Changing the account segment to 1, or the passphrase, must give another one.
  EXPECT_EQ(Keypair::from_mnemonic(kAbandon, "", "m/44'/501'/0'/0'")->address(), def->address());
  EXPECT_EQ(Keypair::from_mnemonic(kAbandon, "", "44/501/0/0")->address(), def->address());
  EXPECT_EQ(Keypair::from_mnemonic(kAbandon, "", "m/44'/501'/1'/0'")->address(),
            "Hh8QwFUA6MtVu1qAoq12ucvFHNwCcVTV7hpWjeY1Hztb");
  EXPECT_NE(Keypair::from_mnemonic(kAbandon, "x", "m/44'/501'/0'/0'")->address(), def->address());
}

// The second row has both a bad phrase and a bad path and expects the phrase error, so the phrase
// is checked first. A bad path must fail too, rather than quietly open the account of the default
// path.
TEST(Keypair, FromMnemonicNeverFallsBackToADefault) {
  struct Case {
    const char* phrase;
    const char* path;
    const char* text;
  } cases[] = {
      {"abandon abandon", "m/44'/501'/0'/0'", "invalid mnemonic"},
      {"abandon abandon", "m/bad", "invalid mnemonic"},
      {kAbandon, "m/44'/501'/0'/0h", "bad derivation path segment: 0h"},
      {kAbandon, "m/44'/501'//0'", "bad derivation path segment: "},
      {kAbandon, "m", "bad derivation path segment: m"},
  };
  for (const auto& c : cases) {
    auto r = Keypair::from_mnemonic(c.phrase, "", c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().text(), c.text);
  }
}

}  // namespace
