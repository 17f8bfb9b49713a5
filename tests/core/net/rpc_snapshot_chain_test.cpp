// The dashboard snapshot against the local chain and the local market data.
#include "core/net/rpc_snapshot.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "core/keys/keypair.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"
#include "tests/support/support.hpp"

namespace tarn_core::rpc {
namespace {

using nlohmann::json;
using tarn_test::shared_chain;
using tarn_test::shared_services;
namespace fs = std::filesystem;

// Builds a wallet on the local chain and matching market data on a local service, then checks the
// snapshot that joins the two: balance, tokens, priced holdings, icons, history and epoch. The
// tests then take sources away one by one to see which losses the snapshot survives. Request logs
// on both sides show what was fetched and what came from a cache. The chain and services are
// shared and reset in SetUp, while the home directory belongs to one test, so its caches start out
// empty.
class SnapshotRig : public ::testing::Test {
 protected:
  void SetUp() override {
    chain.control("reset");
    services.control("reset");
  }
  Rpc rpc() const { return Rpc::with_endpoints(chain.url(), {}, std::nullopt); }
  Result<Snapshot> snapshot(const std::string& address) const {
    return rpc().snapshot_with_gecko(address, std::string("cg-key"), services.url());
  }
  std::size_t market_requests(const std::string& path) const { return services.requests("market", path).size(); }

  // A wallet with 3 SOL, 2.0 of a classic token and 5 of a Token-2022 token,
  // both known to the market data only through the contract lookup.
  struct Wallet {
    std::string address, mint_a, mint_b;
  };
  // Amounts are raw units: 2'000'000 at 6 decimals is 2.0 tokens, and 5 at 0 decimals is 5. The
  // contract entries tie a mint to a coin id, and the markets list prices that id.
  Wallet wallet() const {
    Wallet w;
    w.address = chain.keypair();
    chain.control("fund", {{"address", w.address}, {"lamports", 3'000'000'000}});
    w.mint_a = chain.control("createMint", {{"decimals", 6}})["mint"];
    w.mint_b = chain.control("createMint", {{"decimals", 0}, {"program", "token-2022"}})["mint"];
    chain.control("mintTo", {{"mint", w.mint_a}, {"owner", w.address}, {"amount", 2'000'000}});
    chain.control("mintTo", {{"mint", w.mint_b}, {"owner", w.address}, {"amount", 5}});
    services.control("setIcon", {{"name", "a.png"}, {"base64", tarn_test::tiny_png_base64()}});
    services.control("setIcon", {{"name", "b.jpg"}, {"base64", tarn_test::tiny_jpeg_base64()}});
    // Coin A has no 24h change on purpose, so the average has to cope with a holding that lacks
    // one.
    services.control("setMarkets", {{"coins", json::array({
        {{"id", "solana"}, {"symbol", "sol"}, {"name", "Solana"}, {"current_price", 150},
         {"price_change_percentage_24h_in_currency", 1.0}, {"image", services.url() + "/icons/a.png"}},
        {{"id", "coin-a"}, {"symbol", "aaa"}, {"name", "Coin A"}, {"current_price", 2},
         {"image", services.url() + "/icons/a.png"}},
        {{"id", "coin-b"}, {"symbol", "bbb"}, {"name", "Coin B"}, {"current_price", 10},
         {"price_change_percentage_24h_in_currency", -10.0}, {"image", services.url() + "/icons/b.jpg"}},
    })}});
    services.control("setContract", {{"mint", w.mint_a}, {"body", {{"id", "coin-a"}, {"symbol", "aaa"}}}});
    services.control("setContract", {{"mint", w.mint_b}, {"body", {{"id", "coin-b"}, {"symbol", "bbb"}}}});
    // Comes last so that the requests counted in a test are those of the snapshot, not of this
    // setup.
    services.control("clearLog");
    chain.control("clearLog");
    return w;
  }

  tarn_test::TempDir home;
  // Declared after home because it needs the path. Members are destroyed in reverse order, so this
  // one goes before the directory does.
  tarn_test::ScopedEnv home_env{"HOME", home.path().string()};
  tarn_test::LocalChain& chain = shared_chain();
  tarn_test::LocalServices& services = shared_services();
};

TEST_F(SnapshotRig, WholeDashboardAndASecondSnapshotFromTheCaches) {
  const Wallet w = wallet();
  auto snap = snapshot(w.address);
  ASSERT_TRUE(snap) << snap.error().text();
  EXPECT_EQ(snap->address, w.address);
  EXPECT_EQ(snap->lamports, 3'000'000'000u);
  ASSERT_EQ(snap->tokens.size(), 2u);
  EXPECT_EQ(snap->tokens[0].mint, w.mint_b);  // 5 before 2.0
  ASSERT_EQ(snap->holdings.size(), 3u);
  EXPECT_EQ(snap->holdings[0].symbol, "SOL");
  // Holdings are ordered by value: 3 SOL at 150 is 450, 5 of coin B at 10 is 50, 2.0 of coin A at
  // 2 is 4.
  EXPECT_DOUBLE_EQ(snap->holdings[0].value_usd, 450);
  EXPECT_EQ(snap->holdings[1].gecko_id, "coin-b");
  EXPECT_DOUBLE_EQ(snap->holdings[1].value_usd, 50);
  EXPECT_EQ(snap->holdings[2].symbol, "AAA");
  EXPECT_DOUBLE_EQ(snap->holdings[2].value_usd, 4);
  for (const auto& h : snap->holdings) {
    ASSERT_TRUE(h.icon_path) << h.mint;
    // Icons are stored under the mint, with the extension of the image served: b.jpg for coin B,
    // a.png for the other two.
    EXPECT_EQ(*h.icon_path, home.path() / ".local/share/tarn-wallet/icons" /
                                (h.mint + (h.gecko_id == "coin-b" ? ".jpg" : ".png")));
    EXPECT_TRUE(fs::file_size(*h.icon_path) > 0);
  }
  EXPECT_EQ(snap->sol_usd, 150);
  ASSERT_TRUE(snap->change_24h);
  // Weighted by value: 450 at +1 and 50 at -10 give (450 - 500) / 500 = -0.1. Coin A has no
  // change, so its 4 dollars are missing from the divisor too.
  EXPECT_DOUBLE_EQ(*snap->change_24h, (450 * 1.0 + 50 * -10.0) / 500);
  EXPECT_FALSE(snap->sigs.empty());
  EXPECT_GT(snap->slot, 0u);

  EXPECT_EQ(market_requests("/api/v3/coins/solana/contract/"), 2u);
  EXPECT_EQ(market_requests("/api/v3/coins/markets"), 1u);
  EXPECT_EQ(market_requests("/api/v3/simple/price"), 0u);  // SOL's market price served
  // SOL and coin A share one image address, yet three icons are fetched, one per holding.
  EXPECT_EQ(services.requests("icons").size(), 3u);
  for (const auto& r : services.requests("market")) EXPECT_EQ(r["headers"]["x-cg-demo-api-key"], "cg-key");
  const json sigs = chain.control("log", {{"method", "getSignaturesForAddress"}});
  ASSERT_EQ(sigs.size(), 1u);
  EXPECT_EQ(sigs[0]["params"][1], json({{"limit", 25}}));
  // The wallet's two tokens belong to different token programs, and their accounts are read in two
  // calls.
  EXPECT_EQ(chain.count("main", "getTokenAccountsByOwner"), 2u);

  // From here the log holds the second snapshot alone. Contract lookups and icons come from the
  // caches, while market prices are requested again.
  services.control("clearLog");
  auto again = snapshot(w.address);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(market_requests("/api/v3/coins/solana/contract/"), 0u);
  EXPECT_EQ(services.requests("icons").size(), 0u);
  EXPECT_EQ(market_requests("/api/v3/coins/markets"), 1u);
  EXPECT_EQ(again->holdings.size(), 3u);
  EXPECT_EQ(again->holdings[1].icon_path, snap->holdings[1].icon_path);
}

TEST_F(SnapshotRig, MarketDataDownStillGivesBalanceAndHoldings) {
  const Wallet w = wallet();
  // No path is given, so the fault covers the markets list, the contract lookup and the simple
  // price alike.
  services.fault({{"service", "market"}, {"kind", "status"}, {"status", 503}});
  auto snap = snapshot(w.address);
  ASSERT_TRUE(snap) << snap.error().text();
  EXPECT_EQ(snap->lamports, 3'000'000'000u);
  ASSERT_EQ(snap->holdings.size(), 3u);
  EXPECT_EQ(snap->holdings[0].symbol, "SOL");
  EXPECT_EQ(snap->holdings[1].mint, snap->tokens[0].mint);  // the accounts' order
  EXPECT_EQ(snap->holdings[2].mint, snap->tokens[1].mint);
  for (const auto& h : snap->holdings) {
    EXPECT_EQ(h.price_usd, 0);
    EXPECT_FALSE(h.icon_path);
  }
  EXPECT_EQ(snap->sol_usd, 0);
  EXPECT_FALSE(snap->change_24h);
  // The simple price is still tried once after the markets list fails; it fails too, so the price
  // stays 0.
  EXPECT_EQ(market_requests("/api/v3/simple/price"), 1u);

  // Markets down, simple price up: the price comes from the fallback request.
  services.control("clearFaults");
  services.fault({{"service", "market"}, {"path", "/api/v3/coins/markets"}, {"kind", "hang"}, {"ms", 50}});
  services.control("setPrice", {{"usd", 140.5}});
  services.control("clearLog");
  auto priced = snapshot(w.address);
  ASSERT_TRUE(priced);
  EXPECT_EQ(priced->sol_usd, 140.5);
  const json price = services.requests("market", "/api/v3/simple/price");
  ASSERT_EQ(price.size(), 1u);
  EXPECT_EQ(price[0]["query"], "ids=solana&vs_currencies=usd");
  // The snapshot was given a key, but this fallback request goes out without it.
  EXPECT_FALSE(price[0]["headers"].contains("x-cg-demo-api-key"));
  EXPECT_EQ(price[0]["headers"]["user-agent"], "TARNWallet/1.0 (+https://tarnwallet.app)");
}

TEST_F(SnapshotRig, OnlyTheBalanceIsEssential) {
  const Wallet w = wallet();
  // Each fault names one method, so getBalance keeps answering. The lost parts come back empty or
  // zero and the snapshot still succeeds.
  for (const char* method : {"getTokenAccountsByOwner", "getSignaturesForAddress", "getEpochInfo"}) {
    chain.fault("main", {{"kind", "rpcError"}, {"code", -32602}, {"method", method}});
  }
  auto snap = snapshot(w.address);
  ASSERT_TRUE(snap) << snap.error().text();
  EXPECT_EQ(snap->lamports, 3'000'000'000u);
  EXPECT_TRUE(snap->tokens.empty());
  EXPECT_TRUE(snap->sigs.empty());
  EXPECT_EQ(snap->epoch, 0u);
  EXPECT_EQ(snap->slot, 0u);
  // With no token accounts read, SOL is the one holding left.
  ASSERT_EQ(snap->holdings.size(), 1u);

  // Once the balance fails too, there is no partial result: the snapshot returns the node's error.
  chain.fault("main", {{"kind", "status"}, {"status", 429}, {"method", "getBalance"}});
  auto failed = snapshot(w.address);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "rpc: HTTP 429");
}

TEST_F(SnapshotRig, MalformedAddressMakesNoRequest) {
  const std::string good = keypair::Keypair::generate().address();
  for (const std::string& bad : {good.substr(0, 31), "0" + good.substr(1), "O" + good.substr(1), "I" + good.substr(1),
                                 "l" + good.substr(1), good + " ", std::string()}) {
    auto snap = snapshot(bad);
    ASSERT_FALSE(snap) << bad;
    EXPECT_EQ(snap.error().text(), "invalid address");
  }
  // Both logs are empty since the reset, so the address is checked before anything goes to the
  // chain or the market service.
  EXPECT_EQ(chain.log("main").size(), 0u);
  EXPECT_EQ(services.requests("market").size(), 0u);
}

TEST(SolPrice, SimplePriceAnswers) {
  tarn_test::LocalServices& services = shared_services();
  // This test has no fixture, so it must clear faults and prices left by earlier tests itself.
  services.control("reset");
  services.control("setPrice", {{"usd", 171}});
  auto price = fetch_sol_usd(services.url());
  ASSERT_TRUE(price) << price.error().text();
  EXPECT_EQ(*price, 171.0);
  // A null price and a negative one end in the same error, so neither can reach a caller as a
  // value.
  services.control("setPrice", {{"usd", nullptr}});
  EXPECT_EQ(fetch_sol_usd(services.url()).error().text(), "rpc: no sol usd price");
  services.control("setPrice", {{"usd", -171}});
  EXPECT_EQ(fetch_sol_usd(services.url()).error().text(), "rpc: no sol usd price");
  // The body is not JSON. That has to come back as an Rpc error, and just the kind is checked, not
  // the wording.
  services.fault({{"service", "market"}, {"kind", "body"}, {"body", "nope"}});
  EXPECT_EQ(fetch_sol_usd(services.url()).error().kind(), error::Kind::Rpc);
}

}  // namespace
}  // namespace tarn_core::rpc
