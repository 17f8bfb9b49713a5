// The USD value of an amount at the local market service's prices: SOL by
// any of its names, well-known and looked-up tokens, and every way of not
// finding a value.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/keys/keypair.hpp"
#include "core/net/usd_value.hpp"
#include "tests/support/services.hpp"
#include "tests/support/support.hpp"

namespace tarn_core::coingecko {
namespace {

using nlohmann::json;
using tarn_test::shared_services;

// In the code's table of known tokens, going by the tests: it is priced with no contract set up,
// while kOdd needs one.
constexpr const char* kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
constexpr const char* kOdd = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";  // not in the well-known table

// SetUp resets the shared service before each test, so contracts and faults set by one test do not
// reach the next. home is declared before home_env because home_env's initialiser reads its path.
class UsdValue : public ::testing::Test {
 protected:
  void SetUp() override {
    services.control("reset");
    // dead-coin is listed with a price of 0, which must count as no price and not as a value of
    // $0.
    services.control("setMarkets", {{"coins", json::array({
        {{"id", "solana"}, {"symbol", "sol"}, {"current_price", 150}},
        {{"id", "usd-coin"}, {"symbol", "usdc"}, {"current_price", 1}},
        {{"id", "odd-coin"}, {"symbol", "odd"}, {"current_price", 0.5}},
        {{"id", "dead-coin"}, {"symbol", "dead"}, {"current_price", 0}},
    })}});
  }

  // The base address is replaced after make, so requests go to the local service.
  Client client() const {
    Client c = Client::make("");
    c.base_url = services.url() + "/api/v3";
    return c;
  }

  tarn_test::TempDir home;
  tarn_test::ScopedEnv home_env{"HOME", home.path().string()};
  tarn_test::LocalServices& services = shared_services();
};

// The value is raw / 10^decimals * price: 2'000'000'000 at 9 decimals is 2 SOL, and 2 * 150 = 300.
// For kOdd, 1000 at 2 decimals is 10 coins, and 10 * 0.5 = 5.
TEST_F(UsdValue, PricesSolAndTokensAtTheMarket) {
  struct Case {
    const char* mint;
    std::uint64_t raw;
    std::uint8_t decimals;
    double usd;
  } cases[] = {
      {"", 2'000'000'000, 9, 300},
      {"native", 500'000'000, 9, 75},
      {"SOL", 1, 9, 150e-9},
      {"So11111111111111111111111111111111111111112", 1'000'000'000, 9, 150},
      {kUsdc, 2'500'000, 6, 2.5},
      {kOdd, 1000, 2, 5},
  };
  services.control("setContract", {{"mint", kOdd}, {"body", {{"id", "odd-coin"}, {"symbol", "odd"}}}});
  for (const auto& c : cases) {
    auto value = usd_value(client(), c.mint, c.raw, c.decimals);
    ASSERT_TRUE(value) << c.mint << ": " << value.error().text();
    // Compares within a few units in the last place, since a value such as 150e-9 has no exact
    // binary form.
    EXPECT_DOUBLE_EQ(*value, c.usd) << c.mint;
  }
}

TEST_F(UsdValue, NoCoinNoAnswerOrNoPriceIsNoValue) {
  // The service does not know the mint.
  auto unknown = usd_value(client(), kOdd, 1, 0);
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().text().find("knows no coin"), std::string::npos) << unknown.error().text();

  // A freshly generated address cannot clash with a known token or an earlier contract.
  const std::string dead = keypair::Keypair::generate().address();
  services.control("setContract", {{"mint", dead}, {"body", {{"id", "dead-coin"}}}});
  auto unpriced = usd_value(client(), dead, 1, 0);
  ASSERT_FALSE(unpriced);
  EXPECT_NE(unpriced.error().text().find("no price"), std::string::npos) << unpriced.error().text();

  // Here the mint resolves to a coin id, but setMarkets lists no gone-coin, so the price step has
  // nothing to use.
  const std::string gone = keypair::Keypair::generate().address();
  services.control("setContract", {{"mint", gone}, {"body", {{"id", "gone-coin"}}}});
  EXPECT_FALSE(usd_value(client(), gone, 1, 0)) << "a coin the markets do not list";

  services.fault({{"service", "market"}, {"kind", "status"}, {"status", 500}});
  // SOL needs no contract look-up, so this failure comes from the market request itself.
  auto down = usd_value(client(), "", 1, 9);
  ASSERT_FALSE(down);
  EXPECT_NE(down.error().text().find("did not answer"), std::string::npos) << down.error().text();
}

}  // namespace
}  // namespace tarn_core::coingecko
