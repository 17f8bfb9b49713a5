/*
 * Tests the JSON reader's checks on text: error positions, repeated keys, nesting depth and size.
 * Each test passes a text to parse and looks at the result, and for refusals mostly at the error's
 * kind and wording too. The depth cases also go through parse_ordered, which has to reach the same
 * verdict. Limits are tried on both sides of the edge, so a shift by one fails.
 */
#include "core/model/jsonio.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace jsonio = tarn_core::jsonio;
using tarn_core::error::Kind;

// A reader error shows the reader's own words, then where it stopped, in the
// form every Json error uses.
TEST(Parse, ReaderErrorsCarryTheirPosition) {
  // The column is where reading stopped, counted from 1. The second text has 13 characters and
  // ends too early, so the column is 14, one past its end. In "trailing" the letters t and r still
  // fit the word true, so the reader stops at the a in column 18. A high surrogate needs a second
  // escape after it, and the closing quote in column 8 comes instead.
  struct Case {
    const char* text;
    const char* ends_with;
  } cases[] = {
      {"", " at line 1 column 1"},
      {"{\"version\": 1", " at line 1 column 14"},
      {"{\n  \"version\": 1,\n  \"wallets\": [x]\n}", " at line 3 column 15"},
      {"{\"version\": 1} trailing", " at line 1 column 18"},
      {"\"\\ud800\"", " at line 1 column 8"},
  };
  for (const auto& c : cases) {
    auto r = jsonio::parse(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().kind(), Kind::Json);
    const std::string text = r.error().text();
    EXPECT_TRUE(text.starts_with("json: ")) << text;
    EXPECT_TRUE(text.ends_with(c.ends_with)) << text;
    // The library begins its messages with these words and a position of its own, which would
    // repeat the position at the end.
    EXPECT_EQ(text.find("parse error"), std::string::npos) << text;
  }
}

TEST(Parse, RepeatedKeysAtAnyDepthAreRefusedUnlessLastWins) {
  for (const char* text : {R"({"a": 1, "a": 2})", R"({"w": [{"id": "x", "id": "y"}]})",
                           R"({"o": {"k": 1}, "p": {"k": 1, "k": 1}})"}) {
    auto r = jsonio::parse(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().kind(), Kind::Json);
    EXPECT_NE(r.error().text().find("duplicate key"), std::string::npos) << r.error().text();
    // The same text must pass under LastWins, which shows that the repeated key was the sole
    // reason for the refusal.
    EXPECT_TRUE(jsonio::parse(text, jsonio::Duplicates::LastWins).ok()) << text;
  }
  // The same key in sibling objects is no repeat.
  EXPECT_TRUE(jsonio::parse(R"([{"k": 1}, {"k": 2}, {"o": {"k": 3}}])").ok());
  EXPECT_EQ((*jsonio::parse(R"({"a": 1, "a": 2})", jsonio::Duplicates::LastWins))["a"], 2);
}

// Builds brackets that open levels deep and then all close; with the default brackets this is
// valid JSON whose innermost array is empty.
std::string nested(std::size_t levels, char open = '[', char close = ']') {
  return std::string(levels, open) + std::string(levels, close);
}

// A hostile answer nested far past the limit is refused from its text, before
// anything builds or walks a tree of it.
TEST(Parse, NestingPastTheLimitIsRefusedBeforeAnyValueIsBuilt) {
  // Objects and arrays count alike: an object around 63 arrays reaches the limit of 64, and around
  // 64 it passes it.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {nested(jsonio::kMaxDepth), true},
      {nested(jsonio::kMaxDepth + 1), false},
      {"{\"result\":" + nested(150'000) + "}", false},
      {std::string(200'000, '['), false},  // never closed
      {"{\"a\":" + nested(jsonio::kMaxDepth - 1) + "}", true},
      {"{\"a\":" + nested(jsonio::kMaxDepth) + "}", false},
      // Brackets inside strings, also after an escaped quote, are text.
      {"[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", true},
  };
  for (const auto& c : cases) {
    auto r = jsonio::parse(c.text, jsonio::Duplicates::LastWins);
    auto o = jsonio::parse_ordered(c.text);
    // Only the first 80 characters are printed, since some of these texts run to hundreds of
    // thousands.
    EXPECT_EQ(r.ok(), c.ok) << c.text.substr(0, 80);
    EXPECT_EQ(o.ok(), c.ok) << c.text.substr(0, 80);
    if (!c.ok) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind(), Kind::Json);
      EXPECT_NE(r.error().text().find("nested deeper than 64 levels"), std::string::npos) << r.error().text();
    }
  }
  // The outer object, the array and the object inside it make three. The closing brackets in the
  // string don't count, and the empty object under "c" only reaches two.
  EXPECT_EQ(jsonio::nesting_depth(R"({"a":[1,{"b":"]]}}"}],"c":{}})"), 3u);
}

TEST(Parse, TextsPastTheSizeLimitAreRefused) {
  // This text is 102 bytes long. A limit of 102 lets it through and 101 does not, so blanks count
  // towards the size.
  const std::string text = "[" + std::string(100, ' ') + "]";
  EXPECT_TRUE(jsonio::parse(text, jsonio::Duplicates::Refuse, {.max_bytes = text.size()}).ok());
  auto r = jsonio::parse(text, jsonio::Duplicates::Refuse, {.max_bytes = text.size() - 1});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), Kind::Json);
  EXPECT_NE(r.error().text().find("larger than"), std::string::npos);
  // A caller may set a lower depth than the default; three levels are refused when two are
  // allowed.
  auto shallow = jsonio::parse("[[[1]]]", jsonio::Duplicates::Refuse, {.max_depth = 2});
  EXPECT_FALSE(shallow.ok());
}

}  // namespace
