// The swap order check on orders of the swap service stand-in, with the
// local chain's trial run and its account states.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "core/inspect/swap_order.hpp"
#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/model/format.hpp"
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

  // The order's transaction for a taker holding `lamports`, checked against
  // what its answer says: the input, the least output and a declared fee.
  Result<void> checked(const char* shape, std::uint64_t lamports) {
    return checked_order(shape, lamports, std::string(tokens::kWrappedSolMint), kUsdc, kIn);
  }
  Result<void> checked_order(const char* shape, std::uint64_t lamports, const std::string& in_mint,
                             const std::string& out_mint, std::uint64_t amount,
                             const std::function<void(Shown&)>& change = {}) {
    services.control("setOrder", {{"shape", shape}});
    chain.control("fund", {{"address", taker.address()}, {"lamports", lamports}});
    auto order = client.order(in_mint, out_mint, amount, taker.address(), std::uint16_t{50});
    EXPECT_TRUE(order.ok() && order->wire);
    if (!order.ok() || !order->wire) return Error::message("no order");
    // What was shown as both windows read it: the order's own fees, its least output.
    const bool buys_sol = out_mint == tokens::kWrappedSolMint;
    SeenQuote seen{*tx::PublicKey::parse(in_mint), amount, *tx::PublicKey::parse(out_mint),
                   static_cast<std::uint8_t>(buys_sol ? 9 : 6), std::nullopt};
    if (!order->platform_fee_amount.empty()) {
      seen.service_fee = DeclaredFee{*tx::PublicKey::parse(order->fee_mint),
                                     format::parse_raw_u64(order->platform_fee_amount)};
    }
    auto shown = shown_for(*order, tx::PublicKey(taker.pubkey()), seen);
    if (!shown) return std::move(shown).error();
    if (change) change(*shown);
    return check(*order->wire, *shown, rpc);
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

// A token sold for SOL, with and without the fee the order declares, and an
// output smaller than the one shown: the trial run's changes decide.
TEST_F(SwapOrderOnChain, ATokenSwapIsHeldToItsOutputAndToTheFeeItsOrderDeclares) {
  const std::string mint = chain.control("createMint", {{"decimals", 6}})["mint"];
  chain.control("mintTo", {{"mint", mint}, {"owner", taker.address()}, {"amount", 5'000'000}});
  const std::string nothing = " Nothing was signed.";
  struct Case {
    const char* name;
    const char* shape;
    std::function<void(Shown&)> change;
    std::string refusal;
  } cases[] = {
      {"a token for SOL", "swap", {}, ""},
      {"with its declared fee", "fee", {}, ""},
      {"with a fee nobody was shown", "fee", [](Shown& s) { s.service_fee.reset(); },
       ""},  // filled below: the fee's transfer is over the input
      {"less SOL than shown", "swap", [](Shown& s) { s.output.least = 3'000'000; },
       "The node's trial run shows this swap giving you less SOL than the least 0.003 SOL you were shown." + nothing},
  };
  const tx::PublicKey own = *tx::associated_token_key(tx::PublicKey(taker.pubkey()), *tx::PublicKey::parse(mint),
                                                      tx::ids::kTokenProgram);
  cases[2].refusal = "The swap service's transaction pays 5000 raw units from your token account " + own.text() +
                     ", more than the swap you were shown takes from it." + nothing;
  for (const auto& c : cases) {
    auto ok = checked_order(c.shape, 1'000'000'000, mint, std::string(tokens::kWrappedSolMint), 1'000'000, c.change);
    EXPECT_EQ(ok ? std::string() : ok.error().text(), c.refusal) << c.name;
  }
}

TEST_F(SwapOrderOnChain, AHostileOrderIsRefusedBeforeAnyTrialRun) {
  auto refused = checked("stranger", 8'000'000'000);
  ASSERT_FALSE(refused.ok());
  const std::string stranger = services.control("info")["stranger"];
  EXPECT_EQ(refused.error().text(), "The swap service's transaction sends 5 SOL from your wallet to " + stranger +
                                        ", outside the swap. Nothing was signed.");
  EXPECT_EQ(trial_runs(), 0u);
}

// A stake account on the chain whose staker and withdrawer is `owner`, as
// the stake program writes an initialised one.
std::string stake_for(tarn_test::LocalChain& chain, const std::string& owner, std::uint64_t lamports) {
  bytes::Bytes data(200, 0);
  data[0] = 1;
  bytes::Bytes reserve;
  bytes::append_le(reserve, 2'282'880, 8);  // the rent-exempt reserve
  std::copy(reserve.begin(), reserve.end(), data.begin() + 4);
  const auto key = tx::PublicKey::parse(owner);
  std::copy(key->bytes().begin(), key->bytes().end(), data.begin() + 12);
  std::copy(key->bytes().begin(), key->bytes().end(), data.begin() + 44);
  const std::string address = chain.control("keypair")["address"];
  chain.control("setAccount", {{"address", address},
                               {"lamports", lamports},
                               {"owner", std::string(tx::kStakeProgram)},
                               {"data", codec::base64_encode(data)}});
  return address;
}

// The stand-in's hostile shapes: each is refused, by what it would do.
TEST_F(SwapOrderOnChain, EveryHostileOrderIsRefusedByName) {
  const std::string mint = chain.control("createMint", {{"decimals", 6}})["mint"];
  chain.control("mintTo", {{"mint", mint}, {"owner", taker.address()}, {"amount", 5'000'000}});
  const std::string stake = stake_for(chain, taker.address(), 3'002'300'000);
  services.control("setOrder", {{"stake", stake}});
  const std::string nothing = " Nothing was signed.";
  const auto starts = [](const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; };
  const std::string fee_payer = services.control("info")["feePayer"];
  struct Case {
    const char* shape;
    bool buys_sol;
    std::string refusal;
    nlohmann::json order = {{"feePayer", "taker"}, {"merge", nlohmann::json::object()}};
  } cases[] = {
      {"stake-withdraw", false,
       "The swap service's transaction withdraws SOL from your stake account " + stake + ", which a swap never does." +
           nothing},
      {"stake-authorize", false,
       "The swap service's transaction hands the authority over your stake account " + stake +
           " to another key, which a swap never does." + nothing},
      {"nonce", false, "The swap service's transaction advances the durable nonce account "},
      // Paid by the service as a gasless order is, without saying it is gasless.
      {"swap", false,
       "The swap service's transaction is paid by another key (" + fee_payer + "), not by your wallet." + nothing,
       {{"feePayer", "service"}, {"merge", {{"gasless", false}}}}},
      // 80,000 lamports short of the least SOL shown.
      {"take", true, "The node's trial run shows this swap giving you less SOL than the least 0.00199 SOL you were shown." + nothing},
      // No least output at all, with a route that pays nothing.
      {"zero-least", false, std::string(kNoLeastOutput)},
      // Gasless, so that the network fee says "0 SOL", with rent for four mints the service picked.
      {"extra-accounts", false,
       "The swap service's transaction makes your wallet pay the rent of a token account for another token (mint ",
       {{"feePayer", "service"}, {"merge", nlohmann::json::object()}}},
  };
  for (const auto& c : cases) {
    services.control("setOrder", c.order);
    auto refused = c.buys_sol ? checked_order(c.shape, 1'000'000'000, mint, std::string(tokens::kWrappedSolMint), 1'000'000)
                              : checked(c.shape, 2'000'000'000);
    ASSERT_FALSE(refused.ok()) << c.shape;
    EXPECT_TRUE(starts(refused.error().text(), c.refusal)) << c.shape << ": " << refused.error().text();
  }
}

// The route instruction holds the wallet's signature: through the service's
// router it is tried and passes; through a program the wallet does not know
// it is refused by the bytes alone, before any trial run, which could not
// tell a program that drains the wallet only once the signed bytes land.
// The stand-in's route programs run code the local chain already holds, as
// no program can be built for it here: both trial runs would be clean.
TEST_F(SwapOrderOnChain, OnlyARouterTheWalletKnowsGetsItsSignature) {
  auto routed = checked("router", 2'000'000'000);
  EXPECT_TRUE(routed.ok()) << routed.error().text();
  EXPECT_EQ(trial_runs(), 1u);
  chain.control("clearLog");
  auto refused = checked("foreign-route", 2'000'000'000);
  ASSERT_FALSE(refused.ok());
  const std::string program = services.control("info")["foreignProgram"];
  EXPECT_EQ(refused.error().text(), "The swap service's transaction asks your wallet to sign for the program " +
                                        program + ", which the wallet does not know; only the swap service's own "
                                        "routers may have your signature. Nothing was signed.");
  EXPECT_EQ(trial_runs(), 0u);
}

// A node that runs the order but shows no account states cannot show what
// the route does to the wallet: no states, no signature.
TEST_F(SwapOrderOnChain, ATrialRunWithoutAccountStatesIsARefusal) {
  chain.fault("main", {{"kind", "body"},
                       {"method", "simulateTransaction"},
                       {"body", R"({"jsonrpc":"2.0","id":1,"result":{"context":{"slot":1},)"
                                R"("value":{"err":null,"logs":[],"accounts":null,"unitsConsumed":1000}}})"}});
  auto refused = checked("router", 2'000'000'000);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "The node could not show what this swap changes in your accounts, so it cannot be checked. Nothing was "
            "signed.");
  EXPECT_EQ(trial_runs(), 1u);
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
