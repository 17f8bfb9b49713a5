// The shared swap run on orders of the swap service stand-in tied to the
// local chain: what it notes before it hands a signed order to the service,
// that a note that fails keeps the order from being sent, and that a swap has
// landed only when the chain says so, whatever the service answers.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "core/outbound/swap_run.hpp"
#include "core/keys/keypair.hpp"
#include "core/model/format.hpp"
#include "core/model/tokens.hpp"
#include "core/net/jupiter.hpp"
#include "core/tx/accounts.hpp"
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

  // An order and what the person was shown of it, as both windows read it.
  std::optional<std::pair<jupiter::Order, swap_order::Shown>> ordered() {
    auto order = client.order(tokens::kWrappedSolMint, kUsdc, kIn, taker.address(), std::uint16_t{50});
    if (!order.ok() || !order->wire) return std::nullopt;
    auto shown = swap_order::shown_for(
        *order, tx::PublicKey(taker.pubkey()),
        {*tx::PublicKey::parse(tokens::kWrappedSolMint), kIn, *tx::PublicKey::parse(kUsdc), 6, std::nullopt});
    if (!shown) return std::nullopt;
    return std::make_pair(std::move(*order), *shown);
  }

  Outcome run_it(const jupiter::Order& order, const swap_order::Shown& shown, const BeforeSend& before_send,
                 const Wait& wait = {}) {
    return run(client, order, shown, rpc,
               [this](std::span<const std::uint8_t> m) -> Result<keypair::Signature> { return taker.sign(m); },
               before_send, wait);
  }

  // Each time a look-up would wait, the chain moves past any lifetime noted.
  outbound::Sleep warp() {
    return [this](std::chrono::milliseconds) { chain.control("warp", {{"slots", 200}}); };
  }

  // The wallet's SOL with its token accounts of the swap.
  std::uint64_t held() {
    std::uint64_t total = *rpc.get_balance(taker.address());
    for (std::string_view mint : {tokens::kWrappedSolMint, std::string_view(kUsdc)}) {
      total += *rpc.get_balance(*tx::associated_token_address(taker.address(), mint, tx::kTokenProgram));
    }
    return total;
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
    std::optional<outbound::SentTransaction> noted;
    auto done = run_it(order->first, order->second, [&](const outbound::SentTransaction& sent) -> Status {
      noted = sent;
      if (c.note_fails) return Error::message("disk full");
      return {};
    });
    ASSERT_TRUE(noted);
    if (c.note_fails) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.failure().step, Step::Note);
      EXPECT_EQ(done.failure().error.text(), "The swap could not be noted before sending, so it was not sent: disk full");
      EXPECT_FALSE(done.failure().noted);
      EXPECT_EQ(executes(), 0u);
      continue;
    }
    ASSERT_TRUE(done) << done.failure().error.text();
    EXPECT_EQ(executes(), 1u);
    // What was noted is what landed: its id, a lifetime to wait out, and a
    // slot no newer than the one it landed in.
    EXPECT_EQ(noted->signature, done->signature);
    EXPECT_GT(noted->last_valid_height, 0u);
    EXPECT_FALSE(noted->blockhash.empty());
    auto landed = rpc.get_transaction(done->signature);
    ASSERT_TRUE(landed.ok() && landed->is_object());
    EXPECT_LE(noted->noted_slot, (*landed)["slot"].get<std::uint64_t>());
  }
}

TEST_F(SwapRunOnChain, AnOrderThatFailsItsCheckIsNeitherSignedNorNoted) {
  auto order = ordered();
  ASSERT_TRUE(order);
  order->second.in_amount = kIn / 2;  // shown: half of what the order pays
  bool noted = false;
  auto done = run_it(order->first, order->second, [&](const outbound::SentTransaction&) -> Status {
    noted = true;
    return {};
  });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.failure().step, Step::Check);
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
      ASSERT_TRUE(done) << done.failure().error.text();
      EXPECT_EQ(signed_messages, 1u);
      EXPECT_EQ(executes(), 1u);
      auto landed = rpc.get_transaction(done->signature);
      ASSERT_TRUE(landed.ok());
      EXPECT_FALSE(landed->is_null());
      continue;
    }
    ASSERT_FALSE(done);
    EXPECT_EQ(done.failure().error.text(), c.refusal);
    EXPECT_EQ(signed_messages, 0u);
    EXPECT_EQ(executes(), 0u);
  }
}

// Orders another key signs after the wallet, at execute: an RFQ maker's, and
// a gasless order's fee payer, whose fee the wallet does not pay. Another
// payer without the gasless mark is refused before anything is shown.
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    services.control("setOrder", c.order);
    const std::uint64_t before = held();
    auto order = client.order(tokens::kWrappedSolMint, kUsdc, kIn, taker.address(), std::uint16_t{50});
    ASSERT_TRUE(order.ok() && order->wire);
    auto shown = swap_order::shown_for(
        *order, tx::PublicKey(taker.pubkey()),
        {*tx::PublicKey::parse(tokens::kWrappedSolMint), kIn, *tx::PublicKey::parse(kUsdc), 6, std::nullopt});
    if (!c.refusal.empty()) {
      ASSERT_FALSE(shown);
      EXPECT_EQ(shown.error().text(), c.refusal);
      continue;
    }
    ASSERT_TRUE(shown) << shown.error().text();
    EXPECT_EQ(shown->fee_lamports, c.wallet_fees);
    EXPECT_EQ(shown->gasless, std::string(c.order.value("feePayer", "")) == "service");
    auto done = run_it(*order, *shown, {});
    ASSERT_TRUE(done) << done.failure().error.text();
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
    std::optional<outbound::SentTransaction> noted;
    auto done = run_it(order->first, order->second, [&](const outbound::SentTransaction& sent) -> Status {
      noted = sent;
      return {};
    });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.failure().step, Step::Execute);
    EXPECT_EQ(done.failure().error.text(), jupiter::kNotConfirmed);
    EXPECT_EQ(done.failure().noted, noted);
    EXPECT_EQ(executes(), 1u);
    ASSERT_TRUE(noted);
    // The wallet's own first signature is looked up later; when the service
    // fills the first slot at execute, the wallet's own signature in its slot.
    const bool gasless = std::string(payer) == "service";
    EXPECT_EQ(noted->signature.empty(), gasless);
    EXPECT_EQ(noted->wallet_signature.empty(), !gasless);
    EXPECT_EQ(noted->wallet, gasless ? taker.address() : std::string());
  }
}

// What the service answers is never the last word: the run and the look-up
// after a failed or lost answer ask the chain, the swap counts as landed only
// when it is on chain (found by the wallet's own signature however many
// transactions name the wallet after it), the wallet pays for it at most
// once, and the run words the chain's answer as every window does.
TEST_F(SwapRunOnChain, TheChainSaysWhetherTheSwapLanded) {
  const nlohmann::json failed_execute{{"body", {{"status", "Failed"}, {"error", "route failed"}, {"code", -1000}}}};
  // The service holds the swap, the wallet spends its SOL meanwhile, and the
  // swap is broadcast late: it lands, and fails.
  const nlohmann::json held_execute{{"hold", true}};
  enum class Then { RunLands, RunSettlesUnlanded, RunFailsOnChain, LookUpLands, LookUpExpires };
  struct Case {
    const char* name;
    const char* payer;
    nlohmann::json execute;
    Then then;
  } cases[] = {
      {"an honest answer", "taker", nlohmann::json::object(), Then::RunLands},
      {"success claimed, nothing sent", "taker", {{"claimWithoutSending", true}}, Then::RunSettlesUnlanded},
      {"gasless success claimed, nothing sent", "service", {{"claimWithoutSending", true}}, Then::RunSettlesUnlanded},
      {"landed, then HTTP 502", "taker", {{"lostAfterLanding", 502}}, Then::LookUpLands},
      {"landed, then the connection reset", "taker", {{"lostAfterLanding", "reset"}}, Then::LookUpLands},
      {"gasless landed, then HTTP 502", "service", {{"lostAfterLanding", 502}}, Then::LookUpLands},
      {"landed, then an error answer", "taker", {{"errorAfterLanding", true}}, Then::LookUpLands},
      {"gasless landed, then an error answer", "service", {{"errorAfterLanding", true}}, Then::LookUpLands},
      {"gasless execute failed", "service", failed_execute, Then::LookUpExpires},
      {"held, then failed on chain", "taker", held_execute, Then::RunFailsOnChain},
      {"gasless, held, then failed on chain", "service", held_execute, Then::RunFailsOnChain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A wallet of its own, so that no row's transaction can be an earlier row's.
    taker = keypair::Keypair::generate();
    SetUp();
    services.control("setOrder", {{"shape", "swap"}, {"feePayer", c.payer}});
    services.control("setExecute", c.execute);
    const std::uint64_t before = held();
    auto order = ordered();
    ASSERT_TRUE(order);
    const std::uint64_t paid = kIn + order->second.fee_lamports;
    outbound::Sleep sleep = warp();
    if (c.then == Then::RunFailsOnChain) {
      // Left with too little for the swap, not for its fee.
      static constexpr std::uint64_t kLeft = 1'000'000;
      sleep = [this, released = false](std::chrono::milliseconds) mutable {
        if (released) {
          chain.control("warp", {{"slots", 200}});
          return;
        }
        released = true;
        chain.control("fund", {{"address", taker.address()}, {"lamports", kLeft}});
        const nlohmann::json sent = services.control("releaseHeld");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_FALSE(sent[0].contains("error")) << sent.dump();
      };
    }
    auto done = run_it(order->first, order->second, {}, Wait{std::chrono::milliseconds(1), sleep});
    if (c.then == Then::RunLands) {
      ASSERT_TRUE(done) << done.failure().error.text();
      EXPECT_FALSE(rpc.get_transaction(done->signature)->is_null());
      EXPECT_EQ(held(), before - paid);
      continue;
    }
    ASSERT_FALSE(done);
    const Failure& failure = done.failure();
    if (c.then == Then::RunSettlesUnlanded) {
      EXPECT_EQ(failure.step, Step::Landing);
      EXPECT_EQ(failure.error.text(), "The transaction did not land and can no longer land; nothing moved.");
      EXPECT_FALSE(failure.noted);  // settled: nothing to look up
      EXPECT_EQ(held(), before);
      continue;
    }
    if (c.then == Then::RunFailsOnChain) {
      const std::string text = failure.error.text();
      EXPECT_EQ(failure.step, Step::Landing);
      EXPECT_EQ(text.rfind("The transaction reached the chain but failed ({\"InstructionError\":", 0), 0u) << text;
      const bool gasless = std::string(c.payer) == "service";
      EXPECT_TRUE(text.ends_with(gasless ? "); nothing moved, and its fee was paid by another party."
                                         : "); nothing moved but its network fee."))
          << text;
      EXPECT_FALSE(failure.noted);
      EXPECT_EQ(failure_text(failure), text);
      continue;
    }
    EXPECT_EQ(failure.step, Step::Execute);
    ASSERT_TRUE(failure.noted);
    EXPECT_NE(failure_text(failure).find(kMayHaveGone), std::string::npos);
    // Strangers' dust for the wallet: more transactions after the swap than a
    // search of only the wallet's newest would pass.
    for (int i = 0; i < 60; ++i) chain.control("airdrop", {{"address", taker.address()}, {"lamports", 1'000}});
    const std::uint64_t dust = 60 * 1'000;
    outbound::SentTransaction noted = *failure.noted;
    auto landing = outbound::await_landing(rpc, noted, outbound::Wait{std::chrono::milliseconds(1), warp()});
    ASSERT_TRUE(landing.ok()) << landing.error().text();
    if (c.then == Then::LookUpExpires) {
      EXPECT_EQ(landing->state, outbound::Landing::Expired);
      EXPECT_EQ(held(), before + dust);
      continue;
    }
    EXPECT_EQ(landing->state, outbound::Landing::Landed);
    // Found by its id, or by the wallet's own signature when the service signed the first slot.
    auto landed = rpc.get_landed_signatures(landing->signature);
    ASSERT_TRUE(landed.ok() && *landed);
    EXPECT_EQ((*landed)->signatures.front(), landing->signature);
    EXPECT_EQ(held(), before + dust - (std::string(c.payer) == "service" ? kIn : paid));
  }
}

TEST_F(SwapRunOnChain, AnOrderWithoutTransactionIsRefused) {
  jupiter::Order empty;
  swap_order::Shown shown{tx::PublicKey(taker.pubkey()), *tx::PublicKey::parse(tokens::kWrappedSolMint), kIn, 0,
                          {}, std::nullopt};
  auto done = run_it(empty, shown, {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.failure().error.text(), kNoTransaction);
  EXPECT_EQ(executes(), 0u);
}

}  // namespace
}  // namespace tarn_core::swap_run
