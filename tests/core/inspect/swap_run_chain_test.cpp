// The shared swap run on orders of the swap service stand-in tied to the
// local chain: what it notes before it hands a signed order to the service,
// and that a note that fails keeps the order from being sent.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "core/inspect/swap_run.hpp"
#include "core/keys/keypair.hpp"
#include "core/model/format.hpp"
#include "core/model/tokens.hpp"
#include "core/net/jupiter.hpp"
#include "core/net/rpc.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"

namespace tarn_core::swap_run {
namespace {

constexpr const char* kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
constexpr std::uint64_t kIn = 100'000'000;

class SwapRunOnChain : public ::testing::Test {
 protected:
  void SetUp() override {
    chain.control("reset");
    services.control("reset");
    services.control("setOrder", {{"shape", "swap"}});
    chain.control("fund", {{"address", taker.address()}, {"lamports", 2'000'000'000}});
    client.base_url = services.url() + "/swap/v2";
    client.referral_account.clear();
  }

  // An order and what the person was shown of it: its own fees and least output.
  std::optional<std::pair<jupiter::Order, swap_order::Shown>> ordered() {
    auto order = client.order(tokens::kWrappedSolMint, kUsdc, kIn, taker.address(), std::uint16_t{50});
    if (!order.ok() || !order->transaction) return std::nullopt;
    const auto fees = swap_order::fee_allowance(*order->transaction);
    if (!fees) return std::nullopt;
    swap_order::Shown shown{tx::PublicKey(taker.pubkey()), *tx::PublicKey::parse(tokens::kWrappedSolMint), kIn,
                            *fees, swap_order::ShownOutput{*tx::PublicKey::parse(kUsdc),
                                                           format::parse_raw_u64(order->other_amount_threshold), 6},
                            std::nullopt};
    return std::make_pair(std::move(*order), shown);
  }

  Result<jupiter::Execution> run_it(const jupiter::Order& order, const swap_order::Shown& shown,
                                    const BeforeSend& before_send) {
    return run(client, order, shown, rpc,
               [this](std::span<const std::uint8_t> m) -> Result<keypair::Signature> { return taker.sign(m); },
               before_send);
  }

  std::size_t executes() { return services.requests("swap", "/swap/v2/execute").size(); }

  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  tarn_test::LocalServices& services = tarn_test::shared_services();
  rpc::Rpc rpc = rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  jupiter::Client client = jupiter::Client::make(std::nullopt);
  keypair::Keypair taker = keypair::Keypair::generate();
};

TEST_F(SwapRunOnChain, TheNoteDecidesWhetherTheSignedOrderIsSent) {
  struct Case {
    const char* name;
    bool note_fails;
  };
  for (const Case& c : {Case{"noted", false}, Case{"note refused", true}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto order = ordered();
    ASSERT_TRUE(order);
    std::optional<rpc::SentTransaction> noted;
    auto done = run_it(order->first, order->second, [&](const rpc::SentTransaction& sent) -> Status {
      noted = sent;
      if (c.note_fails) return Error::message("disk full");
      return {};
    });
    ASSERT_TRUE(noted);
    if (c.note_fails) {
      ASSERT_FALSE(done.ok());
      EXPECT_EQ(done.error().text(), "The swap could not be noted before sending, so it was not sent: disk full");
      EXPECT_EQ(executes(), 0u);
      continue;
    }
    ASSERT_TRUE(done.ok()) << done.error().text();
    EXPECT_EQ(executes(), 1u);
    // What was noted is what landed: its id and a lifetime to wait out.
    EXPECT_EQ(noted->signature, done->signature);
    EXPECT_GT(noted->last_valid_height, 0u);
    EXPECT_FALSE(noted->blockhash.empty());
  }
}

TEST_F(SwapRunOnChain, AnOrderThatFailsItsCheckIsNeitherSignedNorNoted) {
  auto order = ordered();
  ASSERT_TRUE(order);
  order->second.in_amount = kIn / 2;  // shown: half of what the order pays
  bool noted = false;
  auto done = run_it(order->first, order->second, [&](const rpc::SentTransaction&) -> Status {
    noted = true;
    return {};
  });
  EXPECT_FALSE(done.ok());
  EXPECT_FALSE(noted);
  EXPECT_EQ(executes(), 0u);
}

// The route instruction of the service's router is signed and lands; one of
// a program the wallet does not know is refused before the wallet's key is
// asked for anything, and nothing is sent. (Both route programs run code the
// local chain already holds: no program can be built for it here.)
TEST_F(SwapRunOnChain, TheWalletSignsARouteOnlyForARouterItKnows) {
  const std::string program = services.control("info")["foreignProgram"];
  struct Case {
    const char* shape;
    std::string refusal;
  } cases[] = {
      {"router", ""},
      {"foreign-route", "The swap service's transaction asks your wallet to sign for the program " + program +
                            ", which the wallet does not know; only the swap service's own routers may have your "
                            "signature. Nothing was signed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    SetUp();
    services.control("setOrder", {{"shape", c.shape}});
    auto order = ordered();
    ASSERT_TRUE(order);
    std::size_t signed_messages = 0;
    auto done = run(client, order->first, order->second, rpc,
                    [&](std::span<const std::uint8_t> m) -> Result<keypair::Signature> {
                      ++signed_messages;
                      return taker.sign(m);
                    });
    if (c.refusal.empty()) {
      ASSERT_TRUE(done.ok()) << done.error().text();
      EXPECT_EQ(signed_messages, 1u);
      // The stand-in's execute lands the signed bytes on the chain, or fails.
      EXPECT_EQ(done->status, "Success");
      EXPECT_EQ(executes(), 1u);
      continue;
    }
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().text(), c.refusal);
    EXPECT_EQ(signed_messages, 0u);
    EXPECT_EQ(executes(), 0u);
  }
}

TEST_F(SwapRunOnChain, AnOrderWithoutTransactionIsRefused) {
  jupiter::Order empty;
  swap_order::Shown shown{tx::PublicKey(taker.pubkey()), *tx::PublicKey::parse(tokens::kWrappedSolMint), kIn, 0,
                          std::nullopt, std::nullopt};
  auto done = run_it(empty, shown, {});
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().text(), kNoTransaction);
  EXPECT_EQ(executes(), 0u);
}

}  // namespace
}  // namespace tarn_core::swap_run
