/*
 * Pins the base58 and base64 codecs with fixed vectors, then compares base58 with a separate
 * reference on random input. Encoding is driven from random bytes and decoding from random digits,
 * and each result is also turned back. The generators have fixed seeds, so a failing length and
 * round comes up again on the next run.
 */
#include "core/model/codec.hpp"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/base58_reference.hpp"

namespace {

using tarn_core::codec::base58_decode;
using tarn_core::codec::base58_encode;
using tarn_core::codec::base64_decode;
using tarn_core::codec::base64_encode;

// Each leading zero byte becomes one "1" and the rest is written as a number. So 0, 0, 1 gives
// "11" and then "2", the digit for one; 0x61 is 97 = 1 * 58 + 39, which gives "2g".
TEST(Base58, RoundTripsKnownVectors) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{0}, "1"},
      {{0, 0, 1}, "112"},
      {{0x61}, "2g"},
      {{0x62, 0x62, 0x62}, "a3gV"},
      {std::vector<std::uint8_t>(32, 0), "11111111111111111111111111111111"},
      {std::vector<std::uint8_t>(32, 0xFF), "JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFG"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base58_encode(c.bytes), c.text);
    // No bytes encode to empty text, but the decoder refuses empty text, so that row is checked
    // one way only.
    if (!c.text.empty()) {
      auto back = base58_decode(c.text);
      ASSERT_TRUE(back) << c.text;
      EXPECT_EQ(*back, c.bytes);
    }
  }
}

TEST(Base58, RefusesCharactersOutsideTheAlphabet) {
  for (const char* bad : {"", "0", "O", "I", "l", "abc ", " abc", "ab+c", "\xc3\xa9"}) {
    EXPECT_FALSE(base58_decode(bad)) << bad;
  }
}

// Keys (32), secret keys and signatures (64), and odd lengths around the limb
// and word sizes, with and without leading zero bytes.
TEST(Base58, MatchesDigitByDigitArithmeticOnRandomBytes) {
  std::mt19937 rng(58);
  for (std::size_t len : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, 257u}) {
    for (int round = 0; round < 40; ++round) {
      std::vector<std::uint8_t> bytes(len);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
      // Every fourth round starts with a run of zero bytes, possibly the whole input.
      const std::size_t zeros = round % 4 == 0 ? rng() % (len + 1) : 0;
      std::fill_n(bytes.begin(), zeros, 0);
      // The largest value for the bytes after the zeros, which pushes carries through every digit.
      // Round 8 has both the zeros and this fill.
      if (round % 7 == 1) std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(zeros), bytes.end(), 0xFF);
      const std::string text = base58_encode(bytes);
      ASSERT_EQ(text, tarn_test::base58_encode_reference(bytes)) << len << " " << round;
      // The fixed-size encoder takes exactly 32 bytes and must agree with the general one.
      if (len == 32) {
        EXPECT_EQ(tarn_core::codec::base58_encode_public(std::span<const std::uint8_t, 32>(bytes)), text) << round;
      }
      auto back = base58_decode(text);
      ASSERT_TRUE(back) << text;
      EXPECT_EQ(*back, bytes) << text;
    }
  }
}

// Texts that are not the encoding of anything shorter: any run of digits,
// leading "1"s, and the largest values of a length.
TEST(Base58, DecodesAnyDigitsAsTheDigitByDigitArithmeticDoes) {
  std::mt19937 rng(256);
  for (std::size_t len : {1u, 4u, 5u, 6u, 10u, 43u, 44u, 45u, 87u, 88u, 89u, 200u}) {
    for (int round = 0; round < 40; ++round) {
      // Round 0 keeps this text: "z" is the highest digit, so it is the largest value of its
      // length.
      std::string text(len, 'z');
      if (round != 0) {
        for (auto& c : text) c = tarn_core::codec::kBase58Alphabet[rng() % 58];
      }
      // Up to the whole text becomes "1", which decodes to leading zero bytes.
      if (round % 5 == 2) std::fill_n(text.begin(), rng() % (len + 1), '1');
      auto got = base58_decode(text);
      auto want = tarn_test::base58_decode_reference(text);
      ASSERT_TRUE(got && want) << text;
      EXPECT_EQ(*got, *want) << text;
      EXPECT_EQ(base58_encode(*got), text) << "canonical text round-trips";
    }
  }
}

TEST(Base64, DecodesCanonicalTextAndReportsTheCodecErrors) {
  auto ok = base64_decode("aGVsbG8=");
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::string(ok->begin(), ok->end()), "hello");
  EXPECT_EQ(base64_encode(*ok), "aGVsbG8=");

  // Offsets count from zero and symbols are given as byte values: "!" is 33 at offset 3. In
  // "aGVsbG9=" the 9 stands for 61, binary 111101, whose last bit belongs to no output byte; the 8
  // of the good text, 111100, leaves it clear.
  struct Case {
    const char* input;
    const char* error;
  } cases[] = {
      {"aGV!bG8=", "Invalid symbol 33, offset 3."},
      {"aG=sbG8=", "Invalid symbol 61, offset 2."},
      {"aGVsbG9=", "Invalid last symbol 57, offset 6."},
      {"aGVsbG8==", "Invalid padding"},
      {"aGVsbG8", "Invalid padding"},
      {"aGVsb", "Invalid input length: 5"},
  };
  for (const auto& c : cases) {
    auto r = base64_decode(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().text(), c.error) << c.input;
  }
}

}  // namespace
