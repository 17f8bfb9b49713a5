// The market-data client against the local market-data service: batching,
// holdings, the mint cache file and the icons.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>

#include "core/model/codec.hpp"
#include "core/net/coingecko.hpp"
#include "core/keys/keypair.hpp"
#include "core/store/paths.hpp"
#include "tests/support/services.hpp"
#include "tests/support/support.hpp"

namespace tarn_core::coingecko {
namespace {

using nlohmann::json;
using tarn_test::shared_services;
namespace fs = std::filesystem;

constexpr const char* kSol = "So11111111111111111111111111111111111111112";
constexpr const char* kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
constexpr const char* kBonk = "DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263";
constexpr const char* kOdd = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";  // not in the well-known table

class MarketRig : public ::testing::Test {
 protected:
  void SetUp() override { services.control("reset"); }

  Client client(std::string key = {}) const {
    Client c = Client::make(key);
    c.base_url = services.url() + "/api/v3";
    return c;
  }
  std::string icon_url(const std::string& name, const std::string& b64) const {
    services.control("setIcon", {{"name", name}, {"base64", b64}});
    return services.url() + "/icons/" + name;
  }
  static rpc::TokenBalance token(std::string mint, std::string raw, std::uint8_t decimals, std::string ui) {
    rpc::TokenBalance t;
    t.mint = std::move(mint);
    t.amount_raw = std::move(raw);
    t.decimals = decimals;
    t.ui_amount = std::move(ui);
    return t;
  }
  fs::path data_dir() const { return store::user_data_dir(); }

  tarn_test::TempDir home;
  tarn_test::ScopedEnv home_env{"HOME", home.path().string()};
  tarn_test::LocalServices& services = shared_services();
};

TEST_F(MarketRig, MarketsAreAskedEightyIdsAtATime) {
  std::vector<std::string> ids;
  for (int i = 0; i < 81; ++i) ids.push_back("coin-" + std::to_string(i));
  ids.push_back(" COIN-3 ");  // the same id again, in another dress
  ids.push_back("");
  auto markets = client(" key-1 ").fetch_markets(ids);
  ASSERT_TRUE(markets) << markets.error().text();
  json log = services.requests("market");
  ASSERT_EQ(log.size(), 2u);
  // The two requests run side by side: either may be recorded first.
  if (log[0]["params"]["per_page"] == "1") std::swap(log[0], log[1]);
  std::vector<std::string> first;
  for (int i = 0; i < 80; ++i) first.push_back("coin-" + std::to_string(i));
  std::string joined;
  for (const auto& id : first) joined += (joined.empty() ? "" : "%2C") + id;
  EXPECT_EQ(log[0]["path"], "/api/v3/coins/markets");
  EXPECT_EQ(log[0]["query"], "vs_currency=usd&ids=" + joined +
                                 "&order=market_cap_desc&per_page=80&page=1&sparkline=false"
                                 "&price_change_percentage=1h,24h,7d&locale=en");
  EXPECT_EQ(log[1]["params"]["ids"], "coin-80");
  EXPECT_EQ(log[1]["params"]["per_page"], "1");
  for (const auto& entry : log) {
    EXPECT_EQ(entry["headers"]["accept"], "application/json");
    EXPECT_EQ(entry["headers"]["x-cg-demo-api-key"], "key-1");
    EXPECT_EQ(entry["headers"]["user-agent"], "TARNWallet/1.0 (GTK4; +https://tarnwallet.app)");
  }

  // No id, no request; an id from a server cannot add a parameter.
  services.control("clearLog");
  ASSERT_TRUE(client().fetch_markets({" ", ""}));
  EXPECT_EQ(services.requests("market").size(), 0u);
  ASSERT_TRUE(client().fetch_markets({"x&vs_currency=eur"}));
  EXPECT_EQ(services.requests("market")[0]["params"]["ids"], "x&vs_currency=eur");
  EXPECT_FALSE(services.requests("market")[0]["headers"].contains("x-cg-demo-api-key"));
}

TEST_F(MarketRig, HoldingsFromMarkets) {
  services.control("setMarkets", {{"coins", json::array({
      {{"id", "solana"}, {"name", "Solana"}, {"symbol", "sol"}, {"current_price", 100},
       {"price_change_percentage_24h_in_currency", 2.5}, {"price_change_percentage_1h_in_currency", 0.1}},
      {{"id", "usd-coin"}, {"symbol", ""}, {"current_price", 1.0}, {"price_change_percentage_24h", -0.5}},
      {{"id", "bonk"}, {"name", "Bonk"}, {"symbol", "bonk"}, {"current_price", -1}},
      {{"id", "odd-coin"}, {"name", "Odd"}, {"symbol", "odd"}, {"current_price", 2},
       {"price_change_percentage_24h_in_currency", nullptr}, {"price_change_percentage_24h", 9}},
  })}});
  services.control("setContract", {{"mint", kOdd}, {"body", {{"id", "odd-coin"}, {"symbol", "odd"}}}});
  const std::vector<rpc::TokenBalance> tokens = {
      token(kUsdc, "2500000", 6, "2.5"),     token(kSol, "999", 9, "0.000000999"),
      token(kBonk, "+100000", 5, "1"),       token(kOdd, "3000", 3, "3"),
      token(kUsdc, "0", 6, "0"),             token(kBonk, "12x", 5, "?"),
  };
  const auto holdings = client().enrich(1'500'000'000, tokens);
  ASSERT_EQ(holdings.size(), 4u);
  // SOL 150 USD, Odd 6 USD, USDC 2.5 USD, Bonk unpriced (a negative price is no market).
  EXPECT_EQ(holdings[0].mint, kSol);
  EXPECT_EQ(holdings[0].symbol, "SOL");
  EXPECT_EQ(holdings[0].name, "Solana");
  EXPECT_EQ(holdings[0].ui_amount, "1.5");
  EXPECT_DOUBLE_EQ(holdings[0].value_usd, 150);
  EXPECT_EQ(holdings[0].change_24h, 2.5);
  EXPECT_EQ(holdings[0].change_1h, 0.1);
  EXPECT_EQ(holdings[1].gecko_id, "odd-coin");
  EXPECT_EQ(holdings[1].symbol, "ODD");
  EXPECT_FALSE(holdings[1].change_24h);  // null in currency: no fallback
  EXPECT_DOUBLE_EQ(holdings[1].value_usd, 6);
  EXPECT_EQ(holdings[2].mint, kUsdc);
  EXPECT_EQ(holdings[2].name, "usd-coin");  // a market without a name shows its id
  EXPECT_EQ(holdings[2].symbol, "USDC");    // an empty market symbol keeps ours
  EXPECT_EQ(holdings[2].change_24h, -0.5);
  EXPECT_EQ(holdings[3].mint, kBonk);
  EXPECT_EQ(holdings[3].amount_raw, 100000u);
  EXPECT_EQ(holdings[3].price_usd, 0);
  EXPECT_EQ(holdings[3].name, "Bonk");  // the well-known token's name
  EXPECT_DOUBLE_EQ(total_usd(holdings), 158.5);

  const json markets = services.requests("market", "/api/v3/coins/markets");
  ASSERT_EQ(markets.size(), 1u);
  EXPECT_EQ(markets[0]["params"]["ids"], "solana,usd-coin,bonk,odd-coin");
}

TEST_F(MarketRig, WithoutMarketDataNothingIsPriced) {
  services.fault({{"service", "market"}, {"kind", "status"}, {"status", 500}});
  const auto holdings = client().enrich(0, {token(kBonk, "5", 5, "0.00005"), token(kUsdc, "7", 6, "0.000007")});
  ASSERT_EQ(holdings.size(), 3u);
  EXPECT_EQ(holdings[0].mint, kSol);
  EXPECT_EQ(holdings[0].amount_raw, 0u);
  EXPECT_EQ(holdings[0].ui_amount, "0");
  EXPECT_EQ(holdings[1].mint, kBonk);
  EXPECT_EQ(holdings[2].mint, kUsdc);
  for (const auto& h : holdings) {
    EXPECT_EQ(h.price_usd, 0);
    EXPECT_EQ(h.value_usd, 0);
    EXPECT_FALSE(h.change_24h);
    EXPECT_FALSE(h.icon_path);
  }
  auto failed = client().fetch_markets({"solana"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "coingecko: HTTP 500");
}

TEST_F(MarketRig, MintLookupsAreRememberedInTheFile) {
  const fs::path file = data_dir() / "gecko-mints.json";
  tarn_test::write_text(file, R"({"mints": {"Keep111111111111111111111111111111": ["k", "K", "Keep", ""]}})");
  services.control("setContract", {{"mint", kOdd}, {"body", {{"id", "odd-coin"}, {"image", {{"thumb", "t.png"}}}}}});

  auto info = client().lookup_solana_mint(std::string(" ") + kOdd + "\n");
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (MintInfo{"odd-coin", "", "odd-coin", "t.png"}));
  const MintCache cache = parse_mint_cache(tarn_test::read_text(file));
  ASSERT_EQ(cache.mints.size(), 2u);
  EXPECT_EQ(cache.mints.at(kOdd), *info);

  // Asked again: from the file, no request.
  services.control("clearLog");
  EXPECT_EQ(client().lookup_solana_mint(kOdd), info);
  EXPECT_EQ(services.requests("market").size(), 0u);

  // A file with a bad entry counts as empty and is replaced by what we know.
  tarn_test::write_text(file, R"({"mints": {"Keep111111111111111111111111111111": ["k", "K", "Keep"]}})");
  services.control("setContract", {{"mint", kUsdc}, {"body", {{"id", "usd-coin"}, {"symbol", "usdc"}, {"name", "USD Coin"},
                                                               {"image", {{"small", nullptr}, {"large", "l.png"}}}}}});
  EXPECT_EQ(client().lookup_solana_mint(kUsdc), (MintInfo{"usd-coin", "USDC", "USD Coin", ""}));
  EXPECT_EQ(parse_mint_cache(tarn_test::read_text(file)).mints.size(), 1u);

  // Nothing stored for what the service does not know, and no request for what is no address.
  services.control("clearLog");
  EXPECT_FALSE(client().lookup_solana_mint("Unknown1111111111111111111111111111"));
  services.control("setContract", {{"mint", kBonk}, {"body", {{"symbol", "bonk"}}}});
  EXPECT_FALSE(client().lookup_solana_mint(kBonk));
  EXPECT_EQ(services.requests("market").size(), 2u);
  for (const char* bad : {"", "  ", "../../simple/price?ids=solana", "0OIl0OIl0OIl0OIl0OIl0OIl0OIl0OIl"}) {
    EXPECT_FALSE(client().lookup_solana_mint(bad)) << bad;
  }
  EXPECT_EQ(services.requests("market").size(), 2u);
  EXPECT_EQ(parse_mint_cache(tarn_test::read_text(file)).mints.size(), 1u);
}

// A key holding a line break would add headers of its own choosing: nothing
// is sent, and the error says why.
TEST_F(MarketRig, ApiKeyWithControlCharactersIsNeverSent) {
  for (const char* key : {"k\r\nX-Evil: 1", "k\nHost: evil.example", "k\x7f", "k\tz\x01"}) {
    services.control("clearLog");
    auto answer = client(key).get(services.url() + "/api/v3/simple/price?ids=solana&vs_currencies=usd");
    ASSERT_FALSE(answer) << key;
    EXPECT_EQ(answer.error().text(),
              "coingecko: the header \"x-cg-demo-api-key\" holds a line break or another control character; nothing "
              "was sent");
    EXPECT_EQ(services.requests("market").size(), 0u);
  }
  ASSERT_TRUE(client("good-key").get(services.url() + "/api/v3/simple/price?ids=solana&vs_currencies=usd"));
  const json sent = services.requests("market");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["headers"]["x-cg-demo-api-key"], "good-key");
}

// A mint the service does not know is asked about once a day, not on every
// refresh; a failure of the service itself is not remembered.
TEST_F(MarketRig, FailedMintLookupsAreRememberedForADay) {
  const fs::path file = data_dir() / "gecko-mints.json";
  fs::remove(file);
  const std::string spam[] = {keypair::Keypair::generate().address(), keypair::Keypair::generate().address()};
  for (const auto& mint : spam) EXPECT_FALSE(client().lookup_solana_mint(mint));
  EXPECT_EQ(services.requests("market").size(), 2u);
  services.control("clearLog");
  for (const auto& mint : spam) EXPECT_FALSE(client().lookup_solana_mint(mint));
  EXPECT_EQ(services.requests("market").size(), 0u);
  const MintCache cache = parse_mint_cache(tarn_test::read_text(file));
  EXPECT_TRUE(cache.mints.empty());
  ASSERT_EQ(cache.misses.size(), 2u);

  // A day later the service may know it: asked again, and the coin replaces the miss.
  MintCache aged = cache;
  for (auto& [mint, when] : aged.misses) when -= kMissSeconds;
  tarn_test::write_text(file, render_mint_cache(aged));
  services.control("setContract", {{"mint", spam[0]}, {"body", {{"id", "late-coin"}}}});
  EXPECT_EQ(client().lookup_solana_mint(spam[0]), (MintInfo{"late-coin", "", "late-coin", ""}));
  const MintCache after = parse_mint_cache(tarn_test::read_text(file));
  EXPECT_EQ(after.mints.count(spam[0]), 1u);
  EXPECT_EQ(after.misses.count(spam[0]), 0u);

  // Rate limits and errors pass: the next refresh asks again.
  const std::string other = keypair::Keypair::generate().address();
  services.control("clearLog");
  services.fault({{"service", "market"}, {"kind", "status"}, {"status", 429}, {"times", 1}});
  EXPECT_FALSE(client().lookup_solana_mint(other));
  EXPECT_FALSE(client().lookup_solana_mint(other));
  EXPECT_EQ(services.requests("market").size(), 2u);
}

TEST_F(MarketRig, IconsAreCheckedPicturesNamedAfterTheMint) {
  const fs::path icons = data_dir() / "icons";
  auto b64 = [](std::string_view text) {
    return codec::base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  };
  const std::string png = tarn_test::tiny_png_base64();
  auto oversize = *codec::base64_decode(png);
  oversize.resize(kMaxIconBytes + 1, 0);
  const struct {
    const char* name;  // on the icon host
    std::string base64;
    const char* extension;  // of the file kept; nullptr: none kept
  } cases[] = {
      {"coin.jpg", png, "png"},  // the bytes decide, not the URL
      {"photo.png", tarn_test::tiny_jpeg_base64(), "jpg"},
      {"anim.gif", tarn_test::tiny_gif_base64(), nullptr},
      {"page.png", b64("<html>not an icon</html>"), nullptr},
      {"huge.png", codec::base64_encode(oversize), nullptr},
      {"empty.png", "", nullptr},
  };
  std::set<fs::path> expected;
  for (const auto& c : cases) {
    const std::string mint = keypair::Keypair::generate().address();
    auto path = client().download_icon(mint, icon_url(c.name, c.base64) + "?size=large");
    if (!c.extension) {
      EXPECT_FALSE(path) << c.name;
      continue;
    }
    ASSERT_TRUE(path) << c.name;
    EXPECT_EQ(*path, icons / (mint + "." + c.extension));
    const auto served = *codec::base64_decode(c.base64);
    EXPECT_EQ(tarn_test::read_text(*path), std::string(served.begin(), served.end())) << c.name;
    expected.insert(*path);
  }
  EXPECT_FALSE(client().download_icon(keypair::Keypair::generate().address(), services.url() + "/icons/missing"));
  EXPECT_FALSE(client().download_icon("not/a/mint", icon_url("x.png", png)));
  std::set<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(icons)) kept.insert(entry.path());
  EXPECT_EQ(kept, expected);

  // A kept icon is never fetched again; an empty file is.
  const std::string mint = keypair::Keypair::generate().address();
  const std::string url = icon_url("once.png", png);
  auto first = client().download_icon(mint, url);
  ASSERT_TRUE(first);
  services.control("clearLog");
  icon_url("once.png", tarn_test::tiny_jpeg_base64());
  EXPECT_EQ(client().download_icon(mint, url), first);
  EXPECT_EQ(services.requests("icons").size(), 0u);
  tarn_test::write_text(*first, "");
  auto again = client().download_icon(mint, url);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, icons / (mint + ".jpg"));
  EXPECT_EQ(services.requests("icons").size(), 1u);
  EXPECT_EQ(services.requests("icons")[0]["headers"]["user-agent"], "TARNWallet/1.0 (GTK4; +https://tarnwallet.app)");
}

}  // namespace
}  // namespace tarn_core::coingecko
