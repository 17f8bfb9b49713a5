// The swap order check on orders of the swap service stand-in, with the
// local chain's trial run and its account states.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/inspect/swap_order.hpp"
#include "core/keys/keypair.hpp"
#include "core/model/tokens.hpp"
#include "core/net/jupiter.hpp"
#include "core/net/rpc.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"

namespace tarn_core::swap_order {
namespace {

using nlohmann::json;

constexpr const char* kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
constexpr std::uint64_t kIn = 100'000'000;

class SwapOrderOnChain : public ::testing::Test {
 protected:
  void SetUp() override {
    chain.control("reset");
    services.control("reset");
    client.base_url = services.url() + "/swap/v2";
    client.referral_account.clear();
  }

  // The order's transaction for a taker holding `lamports`, checked.
  Result<void> checked(const char* shape, std::uint64_t lamports) {
    services.control("setOrder", {{"shape", shape}});
    chain.control("fund", {{"address", taker.address()}, {"lamports", lamports}});
    auto order = client.order(tokens::kWrappedSolMint, kUsdc, kIn, taker.address(), std::uint16_t{50});
    EXPECT_TRUE(order.ok() && order->transaction);
    if (!order.ok() || !order->transaction) return Error::message("no order");
    const Shown shown{tx::PublicKey(taker.pubkey()), tx::PublicKey::known(tokens::kWrappedSolMint), kIn,
                      kLeastFeeAllowance};
    return check(*order->transaction, shown, rpc);
  }

  std::size_t trial_runs() { return chain.control("log", {{"method", "simulateTransaction"}}).size(); }

  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  tarn_test::LocalServices& services = tarn_test::shared_services();
  rpc::Rpc rpc = rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  jupiter::Client client = jupiter::Client::make(std::nullopt);
  keypair::Keypair taker = keypair::Keypair::generate();
};

TEST_F(SwapOrderOnChain, AnHonestOrderPassesTheTrialRunWithItsAccountStates) {
  auto ok = checked("swap", 2'000'000'000);
  EXPECT_TRUE(ok.ok()) << ok.error().text();
  const json runs = chain.control("log", {{"method", "simulateTransaction"}});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["params"][1]["accounts"]["addresses"][0], taker.address());
}

TEST_F(SwapOrderOnChain, AHostileOrderIsRefusedBeforeAnyTrialRun) {
  auto refused = checked("stranger", 8'000'000'000);
  ASSERT_FALSE(refused.ok());
  const std::string stranger = services.control("info")["stranger"];
  EXPECT_EQ(refused.error().text(), "The swap service's transaction sends 5 SOL from your wallet to " + stranger +
                                        ", outside the swap. Nothing was signed.");
  EXPECT_EQ(trial_runs(), 0u);
}

TEST_F(SwapOrderOnChain, AFailingTrialRunIsARefusal) {
  // Too little to wrap the input: the run fails on the node.
  auto refused = checked("swap", 50'000'000);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text().rfind("The node's trial run of this swap failed (", 0), 0u) << refused.error().text();
  EXPECT_EQ(trial_runs(), 1u);
}

}  // namespace
}  // namespace tarn_core::swap_order
