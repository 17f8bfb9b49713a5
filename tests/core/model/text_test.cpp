#include "core/model/text.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/support.hpp"

namespace {

namespace text = tarn_core::text;

TEST(AsciiLower, OnlyAsciiCapitalsChange) {
  EXPECT_EQ(text::ascii_lower("NaTiVe SOL@[Z]"), "native sol@[z]");
  // Bytes of other characters stay as they are, even where a capital's
  // low bits would match.
  EXPECT_EQ(text::ascii_lower("\u00c9\u0130"), "\u00c9\u0130");
  EXPECT_EQ(text::ascii_lower(""), "");
}

// A search lower-cases as JavaScript's toLowerCase does: the dotted capital I
// keeps its dot, and a sigma ending a word takes the final form.
TEST(LowerFull, FullMappingsWithoutALanguage) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"Alice", "alice"},
      {"\u00c9COLE", "\u00e9cole"},
      {"\u0130stanbul", "i\u0307stanbul"},
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},
      {"\u039f\u0394\u039f\u03a3.", "\u03bf\u03b4\u03bf\u03c2."},
      {"\u03a3\u039f", "\u03c3\u03bf"},
      {"\u03a3", "\u03c3"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::lower_full(c.in), c.want) << c.in;
}

// Counts and cuts by characters, so a text with multi-byte characters is
// never cut inside one.
TEST(Characters, CountAndPrefix) {
  struct Case {
    const char* text;
    std::size_t count;
    std::size_t n;
    const char* first;
  } cases[] = {
      {"", 0, 3, ""},
      {"abc", 3, 0, ""},
      {"abc", 3, 2, "ab"},
      {"abc", 3, 3, "abc"},
      {"abc", 3, 9, "abc"},
      {"\u00e9t\u00e9", 3, 1, "\u00e9"},
      {"\u00e9t\u00e9", 3, 3, "\u00e9t\u00e9"},
      {"a\u20ac\U0001F600b", 4, 2, "a\u20ac"},
      {"a\u20ac\U0001F600b", 4, 3, "a\u20ac\U0001F600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::char_count(c.text), c.count) << c.text;
    EXPECT_EQ(text::first_chars(c.text, c.n), c.first) << c.text << " " << c.n;
  }
}

// A worker reads the environment while a test adds and removes variables:
// each new variable moves the array getenv walks, so without the lock the
// reader walks freed memory.
TEST(Environment, ReadsOnAnotherThreadSurviveChanges) {
  tarn_test::ScopedEnv watched("TARN_TEXT_TEST_WATCHED", std::string("  kept  "));
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      EXPECT_EQ(text::env_value("TARN_TEXT_TEST_WATCHED"), std::optional<std::string>("kept"));
      reads.fetch_add(1);
    }
  });
  while (reads.load() == 0) std::this_thread::yield();
  for (int i = 0; i < 300; ++i) {
    tarn_test::ScopedEnv added("TARN_TEXT_TEST_" + std::to_string(i), std::to_string(i));
    tarn_test::ScopedEnv again("TARN_TEXT_TEST_SECOND_" + std::to_string(i), std::nullopt);
  }
  done = true;
  reader.join();
}

// A flag is set by four exact spellings alone, untrimmed; unset is off.
TEST(Environment, OnlyTheFourExactSpellingsSetAFlag) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  } cases[] = {{"1", true},     {"true", true}, {"TRUE", true}, {"yes", true}, {"True", false},
               {"YES", false},  {"on", false},  {" 1", false},  {"1 ", false}, {"0", false},
               {"", false},     {std::nullopt, false}};
  for (const auto& c : cases) {
    tarn_test::ScopedEnv env("TARN_TEXT_TEST_FLAG", c.value);
    EXPECT_EQ(text::env_flag("TARN_TEXT_TEST_FLAG"), c.on) << c.value.value_or("(unset)");
    if (c.value) {
      EXPECT_EQ(text::flag_on(*c.value), c.on) << *c.value;
    }
  }
}

}  // namespace

namespace {

// What was put in is never searched again, so a replacement that holds its
// own pattern ends; an empty pattern changes nothing.
TEST(ReplaceAll, LeftToRightNeverInsideWhatWasPutIn) {
  const struct {
    const char* in;
    const char* from;
    const char* to;
    const char* want;
  } cases[] = {
      {"solana_sign_message", "_", " ", "solana sign message"},
      {"aaa", "aa", "a", "aa"},
      {"ab", "a", "aa", "aab"},
      {"abc", "", "x", "abc"},
      {"C:\\a\\b", "\\", "/", "C:/a/b"},
      {"", "a", "b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::replace_all(c.in, c.from, c.to), c.want) << c.in;
}

}  // namespace
