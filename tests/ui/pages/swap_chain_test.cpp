// The swap run against the swap-service stand-in tied to the local chain: a
// fresh order for exactly the reviewed tokens and amount, signed here and
// landed by the execute request; and every answer that is not a landed swap.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/keys/keypair.hpp"
#include "core/net/rpc.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"
#include "ui/pages/swap_model.hpp"

namespace tarn_vault::pages::swap {
namespace {

using nlohmann::json;
using tarn_core::keypair::Keypair;

class SwapRun : public ::testing::Test {
 protected:
  void SetUp() override {
    chain.control("reset");
    services.control("reset");
    chain.control("fund", {{"address", taker.address()}, {"lamports", 2'000'000'000}});
    client.base_url = services.url() + "/swap/v2";
    client.referral_account.clear();
  }

  // Runs one whole swap from wrapped SOL to USDC with the fixture's taker. run_swap gets the
  // public key and a callback, so the private key stays in the fixture and each signature is made
  // here on demand.
  tarn_core::Result<std::string> swap(std::uint64_t amount) {
    const SwapOrder order{QuoteKey{std::string(kWrappedSolMint), std::string(kUsdcMint), amount},
                          taker.address(), std::uint16_t{50}};
    return run_swap(client, order, taker.pubkey(),
                    [this](std::span<const std::uint8_t> m) -> tarn_core::Result<tarn_core::keypair::Signature> {
                      return taker.sign(m);
                    });
  }

  // The logged execute requests. An empty list shows that a refused order was never submitted.
  json executes() { return services.requests("swap", "/swap/v2/execute"); }

  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  tarn_test::LocalServices& services = tarn_test::shared_services();
  tarn_core::rpc::Rpc rpc = tarn_core::rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  tarn_core::jupiter::Client client = tarn_core::jupiter::Client::make(std::nullopt);
  Keypair taker = Keypair::generate();
};

TEST_F(SwapRun, TheOrderIsForTheReviewedAmountAndItsExecutionLands) {
  auto signature = swap(100'000'000);
  ASSERT_TRUE(signature.ok()) << signature.error().text();
  const json orders = services.requests("swap", "/swap/v2/order");
  ASSERT_EQ(orders.size(), 1u);
  // The amount travels as a decimal string, so it is compared with text and not with a number.
  EXPECT_EQ(orders[0]["params"]["amount"], "100000000");
  EXPECT_EQ(orders[0]["params"]["inputMint"], std::string(kWrappedSolMint));
  EXPECT_EQ(orders[0]["params"]["outputMint"], std::string(kUsdcMint));
  EXPECT_EQ(orders[0]["params"]["taker"], taker.address());
  ASSERT_EQ(executes().size(), 1u);
  auto landed = rpc.get_transaction(*signature);
  ASSERT_TRUE(landed.ok());
  EXPECT_FALSE(landed->is_null());
  // The sum is 1,899,995,000: the 2 SOL funded, less the 0.1 SOL swapped and the 5,000 lamport fee
  // for one signature. A swap that landed twice, or for another amount, would miss it.
  EXPECT_EQ(*rpc.get_balance(taker.address()), 2'000'000'000u - 100'000'000u - 5'000u);
}

TEST_F(SwapRun, AnythingButALandedSwapIsAFailure) {
  // As long as the base58 text of a 64-byte signature can get. The pending case carries it, so
  // that case has to be refused for its status and not for lack of a signature.
  const std::string sig(88, '3');
  struct Case {
    json execute;
    const char* text_start;
  } cases[] = {
      {{{"status", "Success"}, {"code", 0}}, "The swap service reported success without a transaction signature"},
      {{{"status", "Pending"}, {"code", 0}, {"signature", sig}}, "The swap service did not confirm this swap"},
      {{{"status", "Failed"}, {"code", -1}, {"error", "slippage"}}, "swap failed (code -1): slippage"},
  };
  for (const auto& c : cases) {
    services.control("setExecute", {{"body", c.execute}});
    auto outcome = swap(1'000'000);
    ASSERT_FALSE(outcome.ok()) << c.execute.dump();
    // rfind from position 0 tests for a prefix, so the error may go on after the expected words.
    EXPECT_EQ(outcome.error().text().rfind(c.text_start, 0), 0u) << outcome.error().text();
  }
}

TEST_F(SwapRun, AnOrderForAnotherAmountOrOtherTokensIsNotSigned) {
  // Each merge changes one field of an otherwise normal answer: an input amount of 5 where
  // 1,000,000 was asked, then USDT as output where the order names USDC.
  const json merges[] = {{{"inAmount", "5"}}, {{"outputMint", std::string(kUsdtMint)}}};
  for (const auto& merge : merges) {
    services.control("setOrder", {{"merge", merge}});
    auto outcome = swap(1'000'000);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().text(),
              "The swap service answered with an order for other tokens or another amount. Nothing was signed.");
  }
  EXPECT_EQ(executes().size(), 0u);
  // The balance is still the full 2 SOL, so not even a fee was paid.
  EXPECT_EQ(*rpc.get_balance(taker.address()), 2'000'000'000u);
}

TEST_F(SwapRun, AnOrderWithoutATransactionSaysWhy) {
  // The service's own reason is passed on when it gives one. The second answer below has neither
  // transaction nor reason, and the run then supplies its own sentence.
  services.control("setOrder", {{"merge", {{"transaction", nullptr}, {"errorMessage", "Insufficient funds"}}}});
  auto outcome = swap(1'000'000);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().text(), "Insufficient funds");
  services.control("setOrder", {{"merge", {{"transaction", ""}, {"errorMessage", ""}}}});
  outcome = swap(1'000'000);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().text(), "Jupiter could not build a swap transaction");
  EXPECT_EQ(executes().size(), 0u);
}

}  // namespace
}  // namespace tarn_vault::pages::swap
