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
    if (!order.ok() || !order->wire) return std::nullopt;
    const auto fees = swap_order::fee_allowance(*order, tx::PublicKey(taker.pubkey()));
    if (!fees) return std::nullopt;
    swap_order::Shown shown{tx::PublicKey(taker.pubkey()), *tx::PublicKey::parse(tokens::kWrappedSolMint), kIn,
                            *fees, swap_order::ShownOutput{*tx::PublicKey::parse(kUsdc),
                                                           format::parse_raw_u64(order->other_amount_threshold), 6},
                            std::nullopt, order->gasless};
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

// The route instruction of each of the service's routers is signed and
// lands; one of a program the wallet does not know is refused before the
// wallet's key is asked for anything, and nothing is sent. (Every route
// program runs code the local chain already holds: no program can be built
// for it here.)
TEST_F(SwapRunOnChain, TheWalletSignsARouteOnlyForARouterItKnows) {
  const std::string program = services.control("info")["foreignProgram"];
  struct Case {
    const char* shape;
    const char* router;
    std::string refusal;
  } cases[] = {
      {"router", "metis", ""},
      {"router", "jupiterz", ""},
      {"router", "dflow", ""},
      {"router", "okx", ""},
      {"foreign-route", "metis",
       "The swap service's transaction asks your wallet to sign for the program " + program +
           ", which the wallet does not know; only the swap service's own routers may have your signature. Nothing "
           "was signed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shape) + " " + c.router);
    SetUp();
    services.control("setOrder", {{"shape", c.shape}, {"router", c.router}});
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
      EXPECT_EQ(executes(), 1u);
      auto landed = rpc.get_transaction(done->signature);
      ASSERT_TRUE(landed.ok());
      EXPECT_FALSE(landed->is_null());
      continue;
    }
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().text(), c.refusal);
    EXPECT_EQ(signed_messages, 0u);
    EXPECT_EQ(executes(), 0u);
  }
}

// Orders another key signs after the wallet, at execute: an RFQ maker's, and
// a gasless order's fee payer, whose fee the wallet does not pay. Another
// payer without the gasless mark is refused before anything is signed.
TEST_F(SwapRunOnChain, OrdersOtherKeysSignAtExecuteLand) {
  const std::string fee_payer = services.control("info")["feePayer"];
  struct Case {
    const char* name;
    nlohmann::json order;
    std::uint64_t wallet_fees;  // besides the input
    std::string refusal;
  } cases[] = {
      {"RFQ", {{"shape", "rfq"}}, 2 * 5'000 + 200, ""},
      {"gasless", {{"shape", "swap"}, {"feePayer", "service"}}, 0, ""},
      {"gasless RFQ", {{"shape", "rfq"}, {"feePayer", "service"}}, 0, ""},
      {"paid by the service, not marked gasless",
       {{"shape", "swap"}, {"feePayer", "service"}, {"merge", {{"gasless", false}}}}, 0,
       "The swap service's transaction is paid by another key (" + fee_payer +
           "), not by your wallet. Nothing was signed."},
  };
  // The wallet's SOL with its token accounts, whose rent an earlier case may have paid.
  const auto held = [&] {
    std::uint64_t total = *rpc.get_balance(taker.address());
    for (std::string_view mint : {tokens::kWrappedSolMint, std::string_view(kUsdc)}) {
      total += *rpc.get_balance(*tx::associated_token_address(taker.address(), mint, tx::kTokenProgram));
    }
    return total;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    services.control("setOrder", c.order);
    const std::uint64_t before = held();
    auto order = ordered();
    ASSERT_TRUE(order);
    EXPECT_EQ(order->second.fee_lamports, c.wallet_fees);
    auto done = run_it(order->first, order->second, {});
    if (!c.refusal.empty()) {
      ASSERT_FALSE(done.ok());
      EXPECT_EQ(done.error().text(), c.refusal);
      EXPECT_EQ(executes(), 0u);
      EXPECT_EQ(held(), before);
      continue;
    }
    ASSERT_TRUE(done.ok()) << done.error().text();
    auto landed = rpc.get_transaction(done->signature);
    ASSERT_TRUE(landed.ok());
    EXPECT_FALSE(landed->is_null());
    EXPECT_EQ(held(), before - kIn - c.wallet_fees);
  }
}

// The service's answer counts only when it names the transaction's own
// signature: a made-up one is not a landing, whoever pays the fee, and the
// note made before the order left is all that is kept of it.
TEST_F(SwapRunOnChain, AnAnswerNamingAnotherSignatureIsNotALanding) {
  for (const char* payer : {"taker", "service"}) {
    SCOPED_TRACE(payer);
    SetUp();
    services.control("setOrder", {{"shape", "swap"}, {"feePayer", payer}});
    services.control("setExecute", {{"madeUp", true}});
    auto order = ordered();
    ASSERT_TRUE(order);
    std::optional<rpc::SentTransaction> noted;
    auto done = run_it(order->first, order->second, [&](const rpc::SentTransaction& sent) -> Status {
      noted = sent;
      return {};
    });
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().text(), jupiter::kNotConfirmed);
    EXPECT_EQ(executes(), 1u);
    ASSERT_TRUE(noted);
    // The wallet's own first signature is looked up later; a slot the service fills at execute is not known.
    EXPECT_EQ(noted->signature.empty(), std::string(payer) == "service");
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
