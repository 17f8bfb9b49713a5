#include "core/model/codec.hpp"

#include <gtest/gtest.h>

namespace {

using tarn_core::codec::base58_decode;
using tarn_core::codec::base58_encode;
using tarn_core::codec::base64_decode;
using tarn_core::codec::base64_encode;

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

TEST(Base64, DecodesCanonicalTextAndReportsTheCodecErrors) {
  auto ok = base64_decode("aGVsbG8=");
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::string(ok->begin(), ok->end()), "hello");
  EXPECT_EQ(base64_encode(*ok), "aGVsbG8=");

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
