/*
 * Checks the mnemonic code from the word list up to the seed. The embedded list is pinned by its
 * hash, because the validity of phrases and their checksums rests on the position of each word.
 * Validation is then tried on good and bad phrases, and generated phrases are passed back through
 * it. Last come the seed, its indifference to spacing, and the two kinds of error.
 */
#include "core/keys/mnemonic.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <sstream>

#include "core/model/codec.hpp"

namespace tarn_core::embedded {
// The array is declared without a bound, so its length has to come from the separate size.
extern const unsigned char bip39_english[];
extern const std::size_t bip39_english_size;
}  // namespace tarn_core::embedded

namespace {

namespace mnemonic = tarn_core::mnemonic;
using tarn_core::codec::hex_encode;

constexpr const char* kAbandon =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kZoo24 =
    "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo vote";

// Splits at white space and swallows runs of it, so the word count alone would not notice doubled
// or outer blanks. The generator test looks for those separately.
std::vector<std::string> words_of(std::string_view s) {
  std::istringstream in{std::string(s)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The hash covers the raw bytes, so a changed word, order or line ending fails here.
TEST(Mnemonic, ShipsTheStandardEnglishList) {
  std::uint8_t hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, tarn_core::embedded::bip39_english, tarn_core::embedded::bip39_english_size);
  EXPECT_EQ(hex_encode(hash), "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
}

// Twelve words carry 132 bits, the last 4 of them a checksum. Eleven times "abandon" (index 0)
// needs checksum 3, which makes the last word "about" (index 3); "abandon" in that place fails.
// Words must match whole and in lower case, and 16 is not a length the standard has.
TEST(Mnemonic, ValidatesWordsCountAndChecksum) {
  struct Case {
    std::string phrase;
    bool valid;
  } cases[] = {
      {kAbandon, true},
      {kZoo24, true},
      {"legal winner thank year wave sausage worth useful legal winner thank yellow", true},
      {"letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor "
       "acoustic bless",
       false},  // 16 words
      {"letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor "
       "acoustic avoid letter always",
       true},  // 18 words
      // Extra white space of any kind around and between the words.
      {"  abandon\tabandon  abandon\nabandon abandon abandon abandon abandon abandon abandon abandon about \n", true},
      {"abandon\u00a0abandon\u3000abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
       true},
      {"Abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about", false},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about", false},  // 11
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon", false},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abou", false},
      {"zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo", false},
      {"", false},
      {"   ", false},
      {std::string(kAbandon) + " \xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mnemonic::validate(c.phrase), c.valid) << c.phrase;
}

// Only 24 gives 24 words. Any other count gives 12, even 18, which validate would accept as a
// length.
TEST(Mnemonic, GeneratesTwelveOrTwentyFourWords) {
  struct Case {
    std::uint8_t count;
    std::size_t words;
  } cases[] = {{12, 12}, {24, 24}, {18, 12}, {0, 12}, {255, 12}};
  for (const auto& c : cases) {
    auto phrase = mnemonic::generate(c.count);
    // This is a view into phrase, which therefore has to stay alive through the checks below.
    auto text = phrase.view();
    // The cast makes a failure print the count as a number; a std::uint8_t would print as a
    // character.
    EXPECT_EQ(words_of(text).size(), c.words) << int(c.count);
    EXPECT_TRUE(mnemonic::validate(text)) << text;
    EXPECT_EQ(text.find("  "), std::string_view::npos);
    EXPECT_NE(text.front(), ' ');
    EXPECT_NE(text.back(), ' ');
  }
  EXPECT_NE(mnemonic::generate(12).view(), mnemonic::generate(12).view());
}

TEST(Mnemonic, SeedMatchesTheStandardVectorAndIgnoresSpacing) {
  auto seed = mnemonic::to_seed(kAbandon, "TREZOR");
  ASSERT_TRUE(seed);
  EXPECT_EQ(hex_encode(seed->span()),
            "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2cf141"
            "630c7a3c4ab7c81b2f001698e7463b04");
  std::string spaced = "\n " + std::string(kAbandon) + "\t";
  // The search starts at 3, behind the blanks put in front, so it finds the gap after the first
  // word and widens it to three blanks. The phrase text feeds the key stretching, so spacing left
  // in would change the seed.
  spaced.replace(spaced.find(' ', 3), 1, "   ");
  EXPECT_EQ(hex_encode(mnemonic::to_seed(spaced, "TREZOR")->span()), hex_encode(seed->span()));
}

TEST(Mnemonic, SeedRefusesBadPhrasesAndNonUtf8Passphrases) {
  auto bad = mnemonic::to_seed("abandon about", "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), tarn_core::error::Kind::InvalidMnemonic);
  EXPECT_EQ(bad.error().text(), "invalid mnemonic");
  // 0xc3 opens a two-byte UTF-8 character that never ends. The error kind differs from that of a
  // bad phrase, so a caller can tell the two apart.
  auto raw = mnemonic::to_seed(kAbandon, "pass\xc3");
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().kind(), tarn_core::error::Kind::Message);
}

}  // namespace
