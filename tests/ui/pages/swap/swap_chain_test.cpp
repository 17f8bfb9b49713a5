// The swap run against the swap-service stand-in tied to the local chain: a
// fresh order for exactly the reviewed tokens and amount, checked against
// what was shown, signed here and landed by the execute request; and every
// answer that is not a landed swap.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <optional>

#include "core/inspect/swap_order.hpp"
#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/outbound/settle.hpp"
#include "core/outbound/words.hpp"
#include "core/store/paths.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/tx.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"
#include "tests/ui/support/home.hpp"
#include "ui/pages/swap/swap_model.hpp"

namespace tarn_vault::pages::swap {
namespace {

using nlohmann::json;
using tarn_core::keypair::Keypair;

constexpr std::uint64_t kRent = 2'039'280;  // a token account's
// The stand-in's swap: two signatures and 200,000 units at 1,000 micro-lamports.
constexpr std::uint64_t kSwapFees = 10'200;

tarn_core::tx::MessageSigner signer_of(const Keypair& key) {
  return [&key](std::span<const std::uint8_t> m) -> tarn_core::Result<tarn_core::keypair::Signature> {
    return key.sign(m);
  };
}

// The landed swap's signature; an order to confirm again, or a swap that
// may have gone, is a failure here.
tarn_core::Result<std::string> landed(tarn_core::Result<SwapOutcome> outcome) {
  if (!outcome) return std::move(outcome).error();
  if (auto* done = std::get_if<SwapLanded>(&*outcome)) return done->signature;
  if (auto* gone = std::get_if<MayHaveGone>(&*outcome)) return tarn_core::Error::message(gone->text);
  return tarn_core::Error::message("asked again with fees of " +
                                   std::to_string(std::get<Repriced>(*outcome).shown.fee_lamports));
}

class SwapRun : public ::testing::Test {
 protected:
  void SetUp() override {
    chain.control("reset");
    services.control("reset");
    chain.control("fund", {{"address", taker.address()}, {"lamports", 2'000'000'000}});
    services.control("setOrder", {{"shape", "swap"}});
    client.base_url = services.url() + "/swap/v2";
    client.referral_account.clear();
  }

  // The quote shown gives out = 2 × in, at least 0.5% less.
  tarn_core::Result<std::string> swap(std::uint64_t amount, std::uint64_t least_out = 0) {
    if (least_out == 0) least_out = 2 * amount - 2 * amount / 200;
    const SwapOrder order = order_for(amount, kSwapFees, least_out);
    return landed(run_swap(client, order, rpc, taker.pubkey(), signer_of(taker), noter_for(order)));
  }

  SwapOrder order_for(std::uint64_t amount, std::uint64_t fees, std::uint64_t least_out, bool gasless = false) {
    using namespace tarn_core::swap_order;
    const auto mint = [](std::string_view m) { return *tarn_core::tx::PublicKey::parse(m); };
    const Shown shown{tarn_core::tx::PublicKey(taker.pubkey()), mint(kWrappedSolMint), amount, fees,
                      ShownOutput{mint(kUsdcMint), least_out, 6}, std::nullopt, gasless};
    return SwapOrder{QuoteKey{std::string(kWrappedSolMint), std::string(kUsdcMint), amount}, taker.address(),
                     std::uint16_t{50}, shown, 6, std::nullopt};
  }

  // The page's note of the swap, as the page makes it.
  tarn_core::outbound::Noter noter_for(const SwapOrder& order) {
    return tarn_core::outbound::Noter(swap_note(order.key, taker.address(), rpc.url(),
                                                tarn_core::cluster::Cluster::mainnet(), "pay", "receive"));
  }

  json executes() { return services.requests("swap", "/swap/v2/execute"); }

  // What holds the taker's wallet now, on any network.
  std::vector<tarn_core::outbound::Note> holding() {
    return tarn_core::outbound::holding(*tarn_core::outbound::load_notes(), {}, taker.address());
  }

  // A mint as the cluster holds it, with its own decimals and no authorities.
  void put_mint(const std::string& mint, std::uint8_t decimals) {
    tarn_core::bytes::Bytes data(82, 0);
    data[44] = decimals;
    data[45] = 1;  // initialised
    chain.control("setAccount", {{"address", mint},
                                 {"lamports", 10'000'000},
                                 {"owner", std::string(tarn_core::tx::kTokenProgram)},
                                 {"data", tarn_core::codec::base64_encode(data)}});
  }

  // outbound.json and swap-events.jsonl of this test alone.
  tarn_test::ui::TestHome home;
  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  tarn_test::LocalServices& services = tarn_test::shared_services();
  tarn_core::rpc::Rpc rpc = tarn_core::rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  tarn_core::jupiter::Client client = tarn_core::jupiter::Client::make(std::nullopt);
  Keypair taker = Keypair::generate();
};

// A token the wallet does not hold reads in its mint's own decimals, read
// beside the order; the stand-in gives out = 2 × in raw units and a least
// received 0.5% under it.
TEST_F(SwapRun, AQuoteOfATokenNotHeldReadsInItsMintsDecimals) {
  constexpr const char* kJup = "JUPyiwrYJFskUPiHa7hkeR8VUtAeFoSYbKedZNsDvCN";
  constexpr const char* kRender = "rndrizKT3MK1iimdxRdWabcF7Zg7AR5T4nud4EkHBof";
  put_mint(kJup, 6);
  put_mint(kRender, 8);
  struct Case {
    const char* mint;
    const char* symbol;
    std::uint8_t decimals;
    const char* receive;
    const char* least;
  } cases[] = {
      {kJup, "JUP", 6, "You receive 500 JUP", "Min received: 497.5 JUP"},
      {kRender, "RENDER", 8, "You receive 5 RENDER", "Min received: 4.975 RENDER"},
  };
  for (const auto& c : cases) {
    chain.control("clearLog");
    auto quoted = ask_quote(client, rpc, QuoteKey{std::string(kWrappedSolMint), c.mint, 250'000'000},
                            taker.address(), std::uint16_t{50}, std::nullopt);
    ASSERT_TRUE(quoted.ok()) << quoted.error().text();
    EXPECT_EQ(quoted->out_decimals, c.decimals) << c.symbol;
    const QuoteView view = quote_view(*quoted, c.symbol);
    EXPECT_EQ(view.receive, c.receive);
    EXPECT_NE(view.details.find(c.least), std::string::npos) << view.details;
    EXPECT_EQ(chain.count("main", "getMultipleAccounts"), 1u) << c.symbol;
  }

  // Decimals the wallet knows (a held token, SOL) are not read again.
  chain.control("clearLog");
  auto held = ask_quote(client, rpc, QuoteKey{std::string(kWrappedSolMint), kJup, 250'000'000}, taker.address(),
                        std::uint16_t{50}, std::uint8_t{6});
  ASSERT_TRUE(held.ok()) << held.error().text();
  EXPECT_EQ(held->out_decimals, 6);
  EXPECT_EQ(chain.count("main", "getMultipleAccounts"), 0u);

  // The quote's decimals are those the swap is checked in: it lands, and
  // 500 JUP are the wallet's.
  ASSERT_TRUE(held->shown) << held->shown.error().text();
  const SwapOrder order{QuoteKey{std::string(kWrappedSolMint), kJup, 250'000'000}, taker.address(),
                        std::uint16_t{50}, *held->shown, held->out_decimals, std::nullopt};
  auto signature = landed(run_swap(client, order, rpc, taker.pubkey(), signer_of(taker), noter_for(order)));
  ASSERT_TRUE(signature.ok()) << signature.error().text();
  auto tokens = rpc.get_tokens(taker.address());
  ASSERT_TRUE(tokens.ok());
  ASSERT_EQ(tokens->size(), 1u);
  EXPECT_EQ((*tokens)[0].ui_amount, "500");
}

// Without the decimals no quote is shown: a mint the chain does not have,
// and a network that cannot be reached.
TEST_F(SwapRun, NoQuoteWithoutTheMintsDecimals) {
  const std::string missing = Keypair::generate().address();
  auto quoted = ask_quote(client, rpc, QuoteKey{std::string(kWrappedSolMint), missing, 1'000'000}, taker.address(),
                          std::uint16_t{50}, std::nullopt);
  ASSERT_FALSE(quoted.ok());
  EXPECT_EQ(quoted.error().text(),
            "No quote is shown: the decimals of the token you receive could not be read from the network (No token "
            "mint at " + missing + " on this network).");
  const auto dead = tarn_core::rpc::Rpc::with_endpoints("http://127.0.0.1:9", {}, std::nullopt);
  quoted = ask_quote(client, dead, QuoteKey{std::string(kWrappedSolMint), std::string(kUsdcMint), 1'000'000},
                     taker.address(), std::uint16_t{50}, std::nullopt);
  ASSERT_FALSE(quoted.ok());
  EXPECT_EQ(quoted.error().text().rfind("No quote is shown: ", 0), 0u) << quoted.error().text();
}

TEST_F(SwapRun, TheOrderIsForTheReviewedAmountAndItsExecutionLands) {
  auto signature = swap(100'000'000);
  ASSERT_TRUE(signature.ok()) << signature.error().text();
  const json orders = services.requests("swap", "/swap/v2/order");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]["params"]["amount"], "100000000");
  EXPECT_EQ(orders[0]["params"]["inputMint"], std::string(kWrappedSolMint));
  EXPECT_EQ(orders[0]["params"]["outputMint"], std::string(kUsdcMint));
  EXPECT_EQ(orders[0]["params"]["taker"], taker.address());
  ASSERT_EQ(executes().size(), 1u);
  auto landed = rpc.get_transaction(*signature);
  ASSERT_TRUE(landed.ok());
  EXPECT_FALSE(landed->is_null());
  // The input went to the pool through the taker's own wrapped-SOL account;
  // the taker paid two token accounts' rent (kept in its own accounts), two
  // signatures and the priority fee, and got 200 USDC.
  const std::string wrapped = *tarn_core::tx::associated_token_address(
      taker.address(), kWrappedSolMint, tarn_core::tx::kTokenProgram);
  const std::string bought = *tarn_core::tx::associated_token_address(taker.address(), kUsdcMint,
                                                                      tarn_core::tx::kTokenProgram);
  EXPECT_EQ(*rpc.get_balance(taker.address()), 2'000'000'000u - 100'000'000u - 2 * kRent - 10'000u - 200u);
  EXPECT_EQ(*rpc.get_balance(wrapped), kRent);
  auto out = rpc.get_account(bought);
  ASSERT_TRUE(out && *out);
  EXPECT_EQ(tarn_core::bytes::load_le<std::uint64_t>((*out)->data.data() + 64), 200'000'000u);
}

// A quote that showed more than the order now gives: the trial run shows it
// and nothing is signed.
TEST_F(SwapRun, AnOrderGivingLessThanTheQuoteShowedIsNotSigned) {
  auto outcome = swap(100'000'000, 250'000'000);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().text(), "The node's trial run shows this swap giving you 200 of the token you buy, less "
                                    "than the least 250 you were shown. Nothing was signed.");
  EXPECT_EQ(executes().size(), 0u);
  EXPECT_EQ(*rpc.get_balance(taker.address()), 2'000'000'000u);
}

// What a hostile or careless service answers; nothing reaches the execute
// request and the wallet keeps its SOL.
TEST_F(SwapRun, AnOrderThatPaysOrEmpowersAnotherKeyIsNotSigned) {
  chain.control("fund", {{"address", taker.address()}, {"lamports", 8'000'000'000}});
  const std::string stranger = services.control("info")["stranger"];
  const std::string fee_payer = services.control("info")["feePayer"];
  struct Case {
    json order;
    std::string refusal;
  } cases[] = {
      {{{"shape", "stranger"}},
       "The swap service's transaction sends 5 SOL from your wallet to " + stranger +
           ", outside the swap. Nothing was signed."},
      // The service's usual shape: the ordered SOL straight to its pool.
      {{{"shape", "transfer"}},
       "The swap service's transaction sends 0.1 SOL from your wallet to " +
           std::string(services.control("info")["pool"]) + ", outside the swap. Nothing was signed."},
      // Another key may pay only an order marked gasless.
      {{{"shape", "swap"}, {"feePayer", "service"}, {"merge", {{"gasless", false}}}},
       "The swap service's transaction is paid by another key (" + fee_payer +
           "), not by your wallet. Nothing was signed."},
      {{{"shape", "swap"}, {"feePayer", "taker"}, {"merge", {{"transaction", "AAAA"}, {"gasless", false}}}},
       "The swap service's transaction could not be read. Nothing was signed."},
  };
  for (const auto& c : cases) {
    services.control("setOrder", c.order);
    auto outcome = swap(100'000'000);
    ASSERT_FALSE(outcome.ok()) << c.order.dump();
    EXPECT_EQ(outcome.error().text(), c.refusal) << c.order.dump();
  }
  EXPECT_EQ(executes().size(), 0u);
  EXPECT_EQ(*rpc.get_balance(taker.address()), 8'000'000'000u);
  EXPECT_EQ(*rpc.get_balance(stranger), 0u);
}

// A fresh order whose fees differ from those shown, one lamport more or
// less: not signed, but handed back with its own fees; confirmed with them,
// that very order is signed and lands.
TEST_F(SwapRun, AnOrderWhoseFeesDifferFromThoseShownIsAskedAgainThenSigned) {
  struct Case {
    std::uint64_t shown;
    std::uint64_t unit_price;  // micro-lamports over 200,000 units
    std::uint64_t fresh;
  } cases[] = {
      {kSwapFees, 1'001, kSwapFees + 1},
      {kSwapFees, 995, kSwapFees - 1},
      {5'000, 1'000, kSwapFees},
  };
  std::uint64_t spent = 0;
  for (const auto& c : cases) {
    services.control("setOrder", {{"unitPrice", c.unit_price}});
    SwapOrder order = order_for(1'000'000, c.shown, 0);
    auto outcome = run_swap(client, order, rpc, taker.pubkey(), signer_of(taker), noter_for(order));
    ASSERT_TRUE(outcome.ok()) << outcome.error().text();
    ASSERT_TRUE(std::holds_alternative<Repriced>(*outcome)) << c.fresh;
    const Repriced& again = std::get<Repriced>(*outcome);
    EXPECT_EQ(again.shown.fee_lamports, c.fresh);
    EXPECT_EQ(executes().size(), 0u);
    EXPECT_EQ(*rpc.get_balance(taker.address()), 2'000'000'000u - spent);

    // Confirmed again: no order is asked, the one shown lands with its fees.
    services.control("clearLog");
    order.shown = again.shown;
    order.confirmed = again.order;
    auto signature = landed(run_swap(client, order, rpc, taker.pubkey(), signer_of(taker), noter_for(order)));
    ASSERT_TRUE(signature.ok()) << signature.error().text();
    EXPECT_EQ(services.requests("swap", "/swap/v2/order").size(), 0u);
    ASSERT_EQ(executes().size(), 1u);
    // The token accounts' rent only the first time.
    spent += 1'000'000 + c.fresh + (spent == 0 ? 2 * kRent : 0);
    EXPECT_EQ(*rpc.get_balance(taker.address()), 2'000'000'000u - spent) << c.fresh;
    services.control("clearLog");
  }
}

// An order refused for anything else is refused at once, whatever its fees.
TEST_F(SwapRun, AnOrderWithOtherFeesAndAStrangerIsRefusedNotAskedAgain) {
  chain.control("fund", {{"address", taker.address()}, {"lamports", 8'000'000'000}});
  const std::string stranger = services.control("info")["stranger"];
  services.control("setOrder", {{"shape", "stranger"}, {"unitPrice", 1'001}});
  const SwapOrder order = order_for(100'000'000, kSwapFees, 0);
  auto outcome = run_swap(client, order, rpc, taker.pubkey(), signer_of(taker), noter_for(order));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().text(), "The swap service's transaction sends 5 SOL from your wallet to " + stranger +
                                        ", outside the swap. Nothing was signed.");
  EXPECT_EQ(executes().size(), 0u);
}

// Landed means the service named the transaction's own signature; every
// other answer says so in one sentence, and a refusal keeps its reason.
TEST_F(SwapRun, AnythingButALandedSwapIsAFailure) {
  const std::string sig(88, '3');
  // Each answer came after the swap was noted and handed over: it may have gone.
  const std::string may_have_gone = "\n" + std::string(tarn_core::swap_run::kMayHaveGone);
  const std::string not_confirmed = std::string(tarn_core::jupiter::kNotConfirmed) + may_have_gone;
  struct Case {
    json execute;
    std::string text;
  } cases[] = {
      {{{"body", {{"status", "Success"}, {"code", 0}}}}, not_confirmed},
      {{{"body", {{"status", "Pending"}, {"code", 0}, {"signature", sig}}}}, not_confirmed},
      {{{"body", {{"status", "Success"}, {"code", 0}, {"signature", sig}}}}, not_confirmed},
      {{{"madeUp", true}}, not_confirmed},
      {{{"body", {{"status", "Failed"}, {"code", -1}, {"error", "slippage"}}}},
       "swap failed (code -1): slippage" + may_have_gone},
  };
  for (const auto& c : cases) {
    services.control("setExecute", {{"madeUp", false}});
    services.control("setExecute", c.execute);
    auto outcome = swap(1'000'000);
    ASSERT_FALSE(outcome.ok()) << c.execute.dump();
    EXPECT_EQ(outcome.error().text(), c.text) << c.execute.dump();
  }
}

// Through each router the Swap page names, and the orders another key signs
// at execute (an RFQ maker, a gasless order's fee payer): the reviewed swap
// lands, and the wallet pays what the review showed, no fee of a gasless one.
TEST_F(SwapRun, EachRouterAndEachLaterSignerLands) {
  struct Case {
    json order;
    std::uint64_t fees;  // the review's, the wallet's own
    bool gasless;
  } cases[] = {
      {{{"shape", "router"}, {"router", "metis"}}, kSwapFees, false},
      {{{"shape", "router"}, {"router", "jupiterz"}}, kSwapFees, false},
      {{{"shape", "router"}, {"router", "dflow"}}, kSwapFees, false},
      {{{"shape", "router"}, {"router", "okx"}}, kSwapFees, false},
      {{{"shape", "rfq"}}, kSwapFees, false},
      {{{"shape", "swap"}, {"feePayer", "service"}}, 0, true},
  };
  std::uint64_t spent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order.dump());
    services.control("setOrder", c.order);
    const SwapOrder order = order_for(1'000'000, c.fees, 0, c.gasless);
    auto signature = landed(run_swap(client, order, rpc, taker.pubkey(), signer_of(taker), noter_for(order)));
    ASSERT_TRUE(signature.ok()) << signature.error().text();
    auto tx = rpc.get_transaction(*signature);
    ASSERT_TRUE(tx.ok());
    EXPECT_FALSE(tx->is_null());
    // The token accounts' rent only the first time.
    spent += 1'000'000 + c.fees + (spent == 0 ? 2 * kRent : 0);
    EXPECT_EQ(*rpc.get_balance(taker.address()), 2'000'000'000u - spent);
    services.control("setOrder", {{"feePayer", "taker"}});
  }
}

TEST_F(SwapRun, AnOrderForAnotherAmountOrOtherTokensIsNotSigned) {
  const json merges[] = {{{"inAmount", "5"}}, {{"outputMint", std::string(kUsdtMint)}}};
  for (const auto& merge : merges) {
    services.control("setOrder", {{"merge", merge}});
    auto outcome = swap(1'000'000);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().text(),
              "The swap service answered with an order for other tokens or another amount. Nothing was signed.");
  }
  EXPECT_EQ(executes().size(), 0u);
  EXPECT_EQ(*rpc.get_balance(taker.address()), 2'000'000'000u);
}

TEST_F(SwapRun, AnOrderWithoutATransactionSaysWhy) {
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

// The page's swap as the page runs it (sign_swap, then settle_swap for a
// swap that may have gone), against answers that are not the last word: the
// chain's word decides. Each row's wallet pays for its swap at most once,
// swap-events.jsonl holds each landed swap exactly once, and its end is told
// once, by the one page that marks it told.
TEST_F(SwapRun, ThePagesSwapHasLandedWhenTheChainSaysSo) {
  enum class Then { Lands, NotLanded, LookUpLands, LookUpExpires, ClosedThenSignedAgain, NotKnown };
  const json failed_execute{{"body", {{"status", "Failed"}, {"error", "route failed"}, {"code", -1000}}}};
  struct Row {
    const char* name;
    const char* payer;
    json execute;
    Then then;
    int dust = 0;  // transactions naming the wallet after the swap, before its look-up
    bool processed = false;  // the node reports every transaction only "processed", until it is told otherwise
  } rows[] = {
      {"an honest answer", "taker", json::object(), Then::Lands},
      {"success claimed, nothing sent", "taker", {{"claimWithoutSending", true}}, Then::NotLanded},
      {"landed, then HTTP 502", "taker", {{"lostAfterLanding", 502}}, Then::LookUpLands},
      {"landed, then the connection reset", "taker", {{"lostAfterLanding", "reset"}}, Then::LookUpLands},
      {"gasless landed, then an error answer", "service", {{"errorAfterLanding", true}}, Then::LookUpLands},
      {"gasless landed, answer lost, then 41 transactions naming the wallet", "service",
       {{"lostAfterLanding", "reset"}}, Then::LookUpLands, 41},
      {"gasless landed, answer lost, the page closed during the look-up and Sign pressed again", "service",
       {{"lostAfterLanding", "reset"}}, Then::ClosedThenSignedAgain},
      {"gasless execute failed", "service", failed_execute, Then::LookUpExpires},
      {"an honest answer, the node saying only processed", "taker", json::object(), Then::NotKnown, 0, true},
      {"gasless landed, answer lost, the node saying only processed", "service", {{"lostAfterLanding", "reset"}},
       Then::NotKnown, 0, true},
  };
  const auto warp = [this](std::chrono::milliseconds) { chain.control("warp", {{"slots", 200}}); };
  const tarn_core::outbound::Wait wait{std::chrono::milliseconds(1), warp};
  const auto held = [this] {
    std::uint64_t total = *rpc.get_balance(taker.address());
    for (std::string_view mint : {kWrappedSolMint, kUsdcMint}) {
      total += *rpc.get_balance(*tarn_core::tx::associated_token_address(taker.address(), mint, tarn_core::tx::kTokenProgram));
    }
    return total;
  };
  const auto event_lines = [] {
    std::size_t lines = 0;
    std::ifstream in(tarn_core::store::config_dir() / "swap-events.jsonl");
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A wallet of its own: the local chain's blockhash stays, so the same
    // order of the same wallet would be the very transaction an earlier row landed.
    taker = tarn_core::keypair::Keypair::generate();
    SetUp();
    services.control("setOrder", {{"shape", "swap"}, {"feePayer", row.payer}});
    services.control("setExecute", row.execute);
    if (row.processed) chain.control("setStatus", {{"all", true}, {"status", "processed"}, {"forever", true}});
    const bool gasless = std::string(row.payer) == "service";
    const SwapOrder order = order_for(1'000'000, gasless ? 0 : kSwapFees, 0, gasless);
    const std::size_t events_before = event_lines();
    const std::uint64_t before = held();
    const std::uint64_t paid = 1'000'000 + order.shown.fee_lamports;
    const auto sign = [&](const tarn_core::outbound::Noter& noter) {
      return sign_swap(client, order, rpc, taker.pubkey(), signer_of(taker), noter, wait);
    };
    const tarn_core::outbound::Noter noter = noter_for(order);
    Signed first = sign(noter);
    ASSERT_EQ(first.before.state, Clearance::Clear) << first.before.text;
    ASSERT_TRUE(first.run);
    const auto& outcome = *first.run;
    const auto ends = [&](bool swapped) {
      EXPECT_EQ(held(), swapped ? before - paid : before);
      EXPECT_EQ(event_lines(), events_before + (swapped ? 1 : 0));
      EXPECT_EQ(services.requests("swap", "/swap/v2/execute").size(), 1u);
      // Settled: nothing of the wallet is left to hold its next swap.
      EXPECT_TRUE(holding().empty());
    };
    // The one that marks the end told tells it; nobody after.
    const auto told_once = [](const tarn_core::outbound::Note& note) {
      EXPECT_EQ(note.end, tarn_core::outbound::End::Landed);
      EXPECT_TRUE(*tarn_core::outbound::mark_told(note.id));
      EXPECT_FALSE(*tarn_core::outbound::mark_told(note.id));
    };
    if (row.then == Then::NotLanded) {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error().text(), "The transaction did not land and can no longer land; nothing moved.");
      ends(false);
      continue;
    }
    ASSERT_TRUE(outcome.ok()) << outcome.error().text();
    if (row.then == Then::NotKnown) {
      // Only "processed" is no landing: the wait is bounded, the outcome not
      // known, and nothing new is signed until the node says more.
      std::string said;
      if (const auto* gone = std::get_if<MayHaveGone>(&*outcome); gone && gone->look_up) {
        const LookedUp found = settle_swap(rpc, noter, !gasless, wait);
        EXPECT_FALSE(found.settled);
        said = found.text;
      } else {
        ASSERT_TRUE(std::holds_alternative<MayHaveGone>(*outcome));
        said = std::get<MayHaveGone>(*outcome).text;
      }
      EXPECT_NE(said.find("only as processed"), std::string::npos) << said;
      EXPECT_EQ(said.rfind(tarn_core::outbound::words::not_known({}) + "\n", 0), 0u) << said;
      EXPECT_EQ(event_lines(), events_before);
      Signed held_back = sign(noter_for(order));
      ASSERT_EQ(held_back.before.state, Clearance::Unknown) << held_back.before.text;
      EXPECT_EQ(held_back.before.undecided.size(), 1u);
      EXPECT_FALSE(held_back.run);
      EXPECT_EQ(event_lines(), events_before);
      // Review looks again once the node says more: this very swap landed.
      chain.control("setStatus", {{"all", true}, {"status", "finalized"}});
      Signed again = sign(noter_for(order));
      ASSERT_EQ(again.before.state, Clearance::OwnLanded) << again.before.text;
      EXPECT_FALSE(again.run);
      ends(true);
      told_once(*again.before.landed);
      continue;
    }
    if (row.then == Then::Lands) {
      ASSERT_TRUE(std::holds_alternative<SwapLanded>(*outcome));
      ends(true);
      told_once(std::get<SwapLanded>(*outcome).note);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<MayHaveGone>(*outcome));
    const MayHaveGone& gone = std::get<MayHaveGone>(*outcome);
    EXPECT_NE(gone.text.find(tarn_core::swap_run::kMayHaveGone), std::string::npos) << gone.text;
    EXPECT_TRUE(gone.look_up);
    // Until it is settled the note holds the wallet.
    EXPECT_EQ(holding().size(), 1u);
    for (int i = 0; i < row.dust; ++i) {
      chain.control("airdrop", {{"address", taker.address()}, {"lamports", 1}});
    }
    const std::uint64_t dust = static_cast<std::uint64_t>(row.dust);
    if (row.then == Then::ClosedThenSignedAgain) {
      // The page's look-up ends with the page gone: the landing is recorded,
      // and nobody has told it.
      const LookedUp orphan = settle_swap(rpc, noter, !gasless, wait);
      EXPECT_TRUE(orphan.settled);
      EXPECT_EQ(event_lines(), events_before + 1);
      // The page opened again: Sign looks up first, and finds this very swap
      // landed and not told yet.
      Signed again = sign(noter_for(order));
      ASSERT_EQ(again.before.state, Clearance::OwnLanded) << again.before.text;
      EXPECT_FALSE(again.run);
      EXPECT_EQ(again.before.text, tarn_core::outbound::words::already_landed(orphan.note));
      ASSERT_EQ(again.before.untold.size(), 1u);
      ends(true);
      told_once(*again.before.landed);
      continue;
    }
    const LookedUp found = settle_swap(rpc, noter, !gasless, wait);
    EXPECT_TRUE(found.settled);
    if (row.then == Then::LookUpExpires) {
      EXPECT_FALSE(found.landed);
      EXPECT_EQ(found.text, "The transaction did not land and can no longer land; nothing moved.");
      ends(false);
      continue;
    }
    ASSERT_TRUE(found.landed);
    EXPECT_FALSE(rpc.get_transaction(*found.landed)->is_null());
    EXPECT_EQ(held() - dust, before - paid);
    EXPECT_EQ(event_lines(), events_before + 1);
    EXPECT_TRUE(holding().empty());
    told_once(found.note);
  }
}

// An order that holds its output to nothing, or to less than its output
// less the slippage the wallet asked for, is refused at the quote with the
// signer's sentence: there is no Review. Without a slippage asked the
// service's threshold stands.
TEST_F(SwapRun, AQuoteWithoutALeastOutputOrBelowTheSlippageAskedCannotBeReviewed) {
  struct Case {
    const char* name;
    json order;
    std::optional<std::uint16_t> slippage_bps;
    std::optional<std::string> refusal;
  } cases[] = {
      {"no least output", {{"shape", "zero-least"}}, 50, std::string(tarn_core::swap_order::kNoLeastOutput)},
      {"1 raw unit at 0.5%", {{"shape", "swap"}, {"merge", {{"otherAmountThreshold", "1"}}}}, 50,
       "The swap service's order holds you to at least 0.000001 of the token you buy, less than its 200 less the "
       "0.5% slippage you asked for. Nothing was signed."},
      {"one unit under 0.5%", {{"shape", "swap"}, {"merge", {{"otherAmountThreshold", "198999999"}}}}, 50,
       "The swap service's order holds you to at least 198.999999 of the token you buy, less than its 200 less the "
       "0.5% slippage you asked for. Nothing was signed."},
      {"exactly 0.5% under", {{"shape", "swap"}, {"merge", {{"otherAmountThreshold", "199000000"}}}}, 50,
       std::nullopt},
      {"1 raw unit, the service's slippage", {{"shape", "swap"}, {"merge", {{"otherAmountThreshold", "1"}}}},
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.control("setOrder", c.order);
    auto quoted = ask_quote(client, rpc, QuoteKey{std::string(kWrappedSolMint), std::string(kUsdcMint), 100'000'000},
                            taker.address(), c.slippage_bps, std::uint8_t{6});
    ASSERT_TRUE(quoted.ok()) << quoted.error().text();
    const QuoteView view = quote_view(*quoted, "USDC");
    EXPECT_EQ(view.reviewable, !c.refusal);
    EXPECT_EQ(view.toast, c.refusal);
  }
  EXPECT_EQ(services.requests("swap", "/swap/v2/execute").size(), 0u);
}

}  // namespace
}  // namespace tarn_vault::pages::swap
