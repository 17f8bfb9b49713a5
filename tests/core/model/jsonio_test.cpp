#include "core/model/jsonio.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace jsonio = tarn_core::jsonio;
using tarn_core::error::Kind;

// A reader error shows the reader's own words, then where it stopped, in the
// form every Json error uses.
TEST(Parse, ReaderErrorsCarryTheirPosition) {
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
    EXPECT_TRUE(jsonio::parse(text, jsonio::Duplicates::LastWins).ok()) << text;
  }
  // The same key in sibling objects is no repeat.
  EXPECT_TRUE(jsonio::parse(R"([{"k": 1}, {"k": 2}, {"o": {"k": 3}}])").ok());
  EXPECT_EQ((*jsonio::parse(R"({"a": 1, "a": 2})", jsonio::Duplicates::LastWins))["a"], 2);
}

}  // namespace
