// The market-data client's file formats and readers that need no server.
#include "core/net/coingecko.hpp"

#include <gtest/gtest.h>

#include "core/model/codec.hpp"
#include "core/net/rpc_snapshot.hpp"
#include "tests/support/services.hpp"

namespace tarn_core::coingecko {
namespace {

TEST(MintCacheFile, ReadAllOrNothing) {
  const std::string two = R"({"mints": {"M1": ["c1", "S1", "n1", ""], "M2": ["c2", "S2", "n2", "https://i/2.png"]}, "x": 1})";
  const MintCache read = parse_mint_cache(two);
  ASSERT_EQ(read.mints.size(), 2u);
  EXPECT_EQ(read.mints.at("M2"), (MintInfo{"c2", "S2", "n2", "https://i/2.png"}));

  const char* empty[] = {
      "",
      "not json",
      "[]",
      R"({"other": {}})",
      R"({"mints": []})",
      R"({"mints": {"M1": ["c1", "S1", "n1"]}})",
      R"({"mints": {"M1": ["c1", "S1", "n1", "", ""]}})",
      R"({"mints": {"M1": ["c1", "S1", "n1", null]}})",
      R"({"mints": {"M1": ["c1", "S1", "n1", ""], "M2": "c2"}})",
      R"({"mints": {}, "mints": {"M1": ["c1", "S1", "n1", ""]}})",
      R"({"mints": {"M1": ["c1", "S1", "n1", ""]}, "misses": []})",
      R"({"mints": {"M1": ["c1", "S1", "n1", ""]}, "misses": {"M2": "yesterday"}})",
  };
  for (const char* text : empty) EXPECT_TRUE(parse_mint_cache(text).mints.empty()) << text;
}

TEST(MintCacheFile, WrittenPrettyAndReadBack) {
  MintCache cache;
  cache.mints["M1"] = {"c1", "S1", "n1", ""};
  EXPECT_EQ(render_mint_cache(cache),
            "{\n  \"mints\": {\n    \"M1\": [\n      \"c1\",\n      \"S1\",\n      \"n1\",\n      \"\"\n    ]\n  }\n}");
  EXPECT_EQ(parse_mint_cache(render_mint_cache(cache)).mints, cache.mints);
  cache.misses["M2"] = 1'700'000'000;
  const MintCache back = parse_mint_cache(render_mint_cache(cache));
  EXPECT_EQ(back.mints, cache.mints);
  EXPECT_EQ(back.misses, cache.misses);
}

TEST(Icons, OnlyPicturesTheWalletShows) {
  auto bytes = [](const std::string& b64) { return *codec::base64_decode(b64); };
  EXPECT_EQ(icon_extension(bytes(tarn_test::tiny_png_base64())), "png");
  EXPECT_EQ(icon_extension(bytes(tarn_test::tiny_jpeg_base64())), "jpg");
  const std::string webp("RIFF\x1a\0\0\0WEBPVP8L", 16);
  EXPECT_EQ(icon_extension({reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size()}), "webp");
  EXPECT_FALSE(icon_extension(bytes(tarn_test::tiny_gif_base64())));
  for (std::string other : {std::string("<svg xmlns='http://www.w3.org/2000/svg'/>"), std::string("<html>"),
                            std::string("\x89PNG"), std::string("RIFF\0\0\0\0WAVE", 12), std::string()}) {
    EXPECT_FALSE(icon_extension({reinterpret_cast<const std::uint8_t*>(other.data()), other.size()})) << other;
  }
}

TEST(Holdings, SymbolsUpperCasedByUnicode) {
  EXPECT_EQ(upper("jitoSOL"), "JITOSOL");
  EXPECT_EQ(upper("\xc3\xa9t\xc3\xa9"), "\xc3\x89T\xc3\x89");  // été
  EXPECT_EQ(upper("\xce\xbc"), "\xce\x9c");                   // μ
}

TEST(Holdings, TotalAndWeightedChange) {
  auto h = [](double value, std::optional<double> change) {
    Holding x;
    x.value_usd = value;
    x.change_24h = change;
    return x;
  };
  const struct {
    std::vector<Holding> holdings;
    std::optional<double> change;
    double total;
  } cases[] = {
      {{h(100, 10), h(300, -2)}, 1.0, 400},
      {{h(100, std::nullopt), h(50, std::nullopt)}, std::nullopt, 150},
      {{h(0, 5), h(0, -3)}, std::nullopt, 0},  // worthless tokens: no change, not a change of 0
      {{h(200, 4), h(0, 50), h(10, std::nullopt)}, 4.0, 210},
      {{}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rpc::weighted_change_24h(c.holdings), c.change);
    EXPECT_DOUBLE_EQ(total_usd(c.holdings), c.total);
  }
}

}  // namespace
}  // namespace tarn_core::coingecko
