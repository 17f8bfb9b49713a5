// The worker bodies of the signer's runs on the local chain and the swap
// service stand-in: what lands, in which order, and what is refused before
// anything is signed.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <filesystem>

#include "core/agents/claims.hpp"
#include "core/model/codec.hpp"
#include "core/outbound/landing.hpp"
#include "core/model/signer_vars.hpp"
#include "core/store/side.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"
#include "tests/ui/pages/signer/runs/run_chain.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/pages/signer/runs/nonce.hpp"
#include "ui/pages/signer/runs/runs.hpp"
#include "ui/pages/signer/runs/send.hpp"
#include "ui/pages/signer/runs/stake.hpp"
#include "ui/pages/signer/runs/swap.hpp"
#include "core/net/token_facts.hpp"
#include "tests/support/keys.hpp"

namespace sv = tarn_core::signer_vars;
namespace sg = tarn_vault::pages::signer;
namespace tc = tarn_core;
using nlohmann::json;

namespace {

// The swap run's outcome as a result: the landed signature, or the failure's words.
tarn_core::Result<std::string> signature_of(const tarn_core::swap_run::Outcome& done) {
  // Both branches convert into the same Result type, so the swap tests can use the `sig` /
  // `sig.error().text()` checks that the send and stake tests use. Anything else a failure carries
  // is dropped here.
  if (done) return done->signature;
  return done.failure().error;
}

using signer_test::kAta;
using signer_test::kBudget;
using signer_test::kSystem;
using signer_test::kToken;
using signer_test::key;
using signer_test::request_of;

// Adds the swap service to the chain fixture. Both servers are shared and outlive a single test,
// so the helpers build clients and plans afresh, and tests compare request counts before and after
// an action instead of assuming a starting number.
class Runs : public signer_test::RunChain {
 protected:
  void SetUp() override {
    RunChain::SetUp();
    // The service keeps its order settings and request log between calls. Tests that expect an
    // empty execute log, or that set just one field of the order, rely on this reset.
    services.control("reset");
  }

  // Returns a new client on each call. A test can therefore set `priority_fee_lamports` on the
  // client it signs with while the plan was made by a client without that setting.
  tc::jupiter::Client swap_client() const {
    auto client = tc::jupiter::Client::make(std::nullopt);
    // Pointing the base URL at the local service is what makes the requests show up in its log
    // under /swap/v2/order and /swap/v2/execute, the paths the tests count.
    client.base_url = services.url() + "/swap/v2";
    client.referral_account.clear();
    return client;
  }

  sg::MintLookup lookup() const {
    // The rpc client is captured by value, so the returned function stays usable after this call
    // has ended.
    return [rpc = rpc()](const std::string& mint) { return tc::rpc::mint_facts(rpc, mint); };
  }
  // The 50 agrees with the 0.5% slippage quoted in the refusals below: 50 tokens less 0.5% leaves
  // the 49.75 that the plan promises at least.
  sg::SwapService service() const { return sg::SwapService{swap_client(), std::uint16_t{50}}; }
  // The plan the sheet shows for a swap of `amount` by `wallet`: its order asked for.
  tc::Result<sg::SwapPlan> plan_for(const tarn_vault::ctx::Unlocked& wallet, const std::string& in,
                                    const std::string& out, const std::string& amount) const {
    // Goes through the same variable names a request uses, so the amount is text in whole units:
    // "0.025" of SOL becomes 25,000,000 lamports.
    const sg::SwapAsk ask = sg::parse_swap_values({{sv::kSwapIn, in}, {sv::kSwapOut, out}, {sv::kSwapAmount, amount}});
    return sg::plan_swap(ask, lookup(), service(), wallet.address);
  }
  tarn_test::LocalServices& services = tarn_test::shared_services();
};

// These are strings because `programs_of` returns strings: the braced vectors in the checks take
// their element type from the constants.
const std::string kMemo(tc::tx::kMemoProgram);
const std::string kStake = "Stake11111111111111111111111111111111111111";

}  // namespace

TEST_F(Runs, SolSendMovesExactlyTheLamportsBehindItsBudgetAndBeforeItsMemo) {
  const auto wallet = funded_wallet(2'000'000'000);
  const std::string dest = tc::keypair::Keypair::generate().address();
  // With no mint and no token program this is a SOL send. The raw amount comes with its decimals:
  // 1,234,567 at 9 decimals is 0.001234567 SOL. The memo is not part of these inputs and comes in
  // through the request.
  sg::SendInputs in{std::nullopt, *tarn_core::tx::PublicKey::parse(dest), std::nullopt, 1'234'567, 9};
  auto sig = sg::run_send(in, rpc(), wallet, request_of({{sv::kSendMemo, "rent for May"}}));
  ASSERT_TRUE(sig) << sig.error().text();
  EXPECT_EQ(balance(dest), 1'234'567u);
  // The vectors are compared whole, so an extra, missing or moved instruction fails the test as
  // surely as a wrong one.
  EXPECT_EQ(programs_of(*sig), (std::vector{kBudget, kBudget, kSystem, kMemo}));
}

TEST_F(Runs, OverdraftIsCaughtBySimulationAndNeverSent) {
  const auto wallet = funded_wallet(10'000'000);
  const std::size_t before = sends();
  // Asks for 50,000,000 lamports from a wallet holding 10,000,000, so the transfer itself cannot
  // succeed whatever the fee.
  sg::SendInputs in{std::nullopt, *tarn_core::tx::PublicKey::parse(tc::keypair::Keypair::generate().address()), std::nullopt, 50'000'000, 9};
  auto sig = sg::run_send(in, rpc(), wallet, request_of({}));
  ASSERT_FALSE(sig);
  // Code 0x1 is the system program's answer to a transfer larger than the balance. It reaches the
  // caller through the simulation, before any send.
  EXPECT_NE(sig.error().text().find("custom program error: 0x1"), std::string::npos) << sig.error().text();
  EXPECT_EQ(sends(), before);
  // A transaction that lands and fails still costs its fee, so an untouched balance is a second
  // proof that nothing went out.
  EXPECT_EQ(balance(wallet.address), 10'000'000u);
}

TEST_F(Runs, TokenSendCreatesTheRecipientsAccount) {
  const auto wallet = funded_wallet(1'000'000'000);
  const json mint = chain.control("createMint", {{"decimals", 6}});
  // 5,000,000 raw units at 6 decimals are 5 tokens, of which the send below moves 1.5.
  chain.control("mintTo", {{"mint", mint["mint"]}, {"owner", wallet.address}, {"amount", 5'000'000}});
  // A newly generated key has no token account yet, which is what forces the run to create one.
  const std::string dest = tc::keypair::Keypair::generate().address();
  sg::SendInputs in{*tarn_core::tx::PublicKey::parse(mint["mint"].get<std::string>()), *tarn_core::tx::PublicKey::parse(dest),
                    *tarn_core::tx::PublicKey::parse(mint["program"].get<std::string>()), 1'500'000, 6};
  auto sig = sg::run_send(in, rpc(), wallet, request_of({}));
  ASSERT_TRUE(sig) << sig.error().text();
  // The associated-token instruction has to come before the transfer, because the transfer needs
  // an existing account to pay into.
  EXPECT_EQ(programs_of(*sig), (std::vector{kBudget, kBudget, kAta, kToken}));
  auto held = rpc().token_accounts(dest, kToken);
  ASSERT_TRUE(held) << held.error().text();
  ASSERT_EQ(held->size(), 1u);
  EXPECT_EQ((*held)[0].amount_raw, "1500000");
}

TEST_F(Runs, DurableNonceSendAdvancesFirstAndSignsTheStoredNonce) {
  const auto wallet = funded_wallet(1'000'000'000);
  const json created = chain.control("createNonce", {{"authority", wallet.address}});
  // The local chain's blockhash never moves on, and a nonce advances only
  // past its own: store an older one, as a nonce made earlier would hold.
  auto account = rpc().get_account(created["address"]);
  // There are two layers to check: the call can fail, and a call that works can still report that
  // no account exists.
  ASSERT_TRUE(account && *account);
  tc::bytes::Bytes data = (*account)->data;
  const auto older = tc::keypair::Keypair::generate().pubkey();
  // In a nonce account the stored value starts at byte 40, after a 4-byte version, a 4-byte state
  // and the 32-byte authority. Writing there leaves the authority as it was, so the wallet may
  // still advance the nonce.
  std::copy(older.begin(), older.end(), data.begin() + 40);
  chain.control("setAccount", {{"address", created["address"]},
                               {"lamports", (*account)->lamports},
                               {"owner", kSystem},
                               {"data", tc::codec::base64_encode(data)}});
  // Keeps the replaced value rather than the one from `created`, since the later checks compare
  // against what the account holds now.
  const json nonce = {{"address", created["address"]}, {"blockhash", tc::codec::base58_encode(older)}};
  const std::string dest = tc::keypair::Keypair::generate().address();
  sg::SendInputs in{std::nullopt, *tarn_core::tx::PublicKey::parse(dest), std::nullopt, 1'000'000, 9};
  auto sig = sg::run_send(in, rpc(), wallet, request_of({{sv::kSendNonce, nonce["address"]}}));
  ASSERT_TRUE(sig) << sig.error().text();
  // A durable transaction must advance its nonce in its first instruction. That is a system
  // instruction, as the transfer is, so the list begins and ends with the same program and the
  // budget pair moves to second place.
  EXPECT_EQ(programs_of(*sig), (std::vector{kSystem, kBudget, kBudget, kSystem}));
  auto tx = rpc().call("getTransaction", json::array({*sig, {{"encoding", "json"}}}));
  ASSERT_TRUE(tx);
  // The stored nonce takes the place of a recent blockhash in the message, and that is what keeps
  // the transaction from expiring.
  EXPECT_EQ((*tx)["transaction"]["message"]["recentBlockhash"], nonce["blockhash"]);
  auto advanced = rpc().get_nonce(nonce["address"]);
  ASSERT_TRUE(advanced);
  // Landing must replace the stored value. If it stayed the same, the signed transaction could be
  // carried out a second time.
  EXPECT_NE(advanced->blockhash.text(), nonce["blockhash"].get<std::string>());

  // An account that is not a nonce fails the run; nothing falls back to a recent blockhash.
  const std::size_t before = sends();
  // `dest` received lamports from the send above, so it exists as an ordinary account but holds no
  // nonce data.
  auto refused = sg::run_send(in, rpc(), wallet, request_of({{sv::kSendNonce, dest}}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(sends(), before);
}

TEST_F(Runs, StakeCreateDeactivateThenWithdrawAfterAnEpoch) {
  const auto wallet = funded_wallet(5'000'000'000);
  const json validator = chain.control("addValidator");
  // The stake account field is left empty because this action makes a new account; 1,500,000,000
  // lamports is 1.5 SOL, above the 1 SOL minimum tested further down.
  sg::StakeInputs create{sg::StakeAction::CreateAndDelegate, {}, 1'500'000'000, key(validator["votePubkey"]), {}};
  auto sig = sg::run_stake(create, rpc(), wallet, request_of({}));
  ASSERT_TRUE(sig) << sig.error().text();
  // The system instruction creates the account, and the two stake instructions then initialize and
  // delegate it, in that order.
  EXPECT_EQ(programs_of(*sig), (std::vector{kBudget, kBudget, kSystem, kStake, kStake}));
  auto stakes = rpc().get_stake_accounts(wallet.address);
  ASSERT_TRUE(stakes) << stakes.error().text();
  ASSERT_EQ(stakes->size(), 1u);
  const std::string stake_account = (*stakes)[0].address;
  const std::uint64_t staked = (*stakes)[0].lamports;
  // The rent for the account's 200 bytes is paid on top of the amount entered, so the full 1.5 SOL
  // is there to be staked. The withdrawal later has to name this larger sum.
  EXPECT_EQ(staked, 1'500'000'000u + *rpc().get_min_rent(200));

  auto off = sg::run_stake({sg::StakeAction::Deactivate, key(stake_account), 0, {}, {}}, rpc(), wallet, request_of({}));
  ASSERT_TRUE(off) << off.error().text();
  // Deactivated stake is released at an epoch boundary. Two lots of 432,000 slots, 864,000 in all,
  // cross one wherever in the epoch the deactivation fell.
  chain.control("warp", {{"slots", 432'000 * 2}});
  // Read after the deactivation has paid its fee, so the final comparison has just the
  // withdrawal's fee to allow for.
  const std::uint64_t before = balance(wallet.address);
  // An agent task's withdrawal is noted before it leaves, as every other stake action is.
  std::vector<std::string> noted;
  // The sheet shows the account's lamports from the chain; a withdrawal signs exactly those.
  sg::StakeInputs withdraw{sg::StakeAction::Withdraw, key(stake_account), 0, {}, {}};
  auto shown = sg::stake_account_lamports(rpc(), stake_account);
  ASSERT_TRUE(shown) << shown.error().text();
  EXPECT_EQ(*shown, staked);
  // The wallet's address has a balance but is no stake account. The lookup must fail here rather
  // than hand back a figure that could be signed.
  EXPECT_FALSE(sg::stake_account_lamports(rpc(), wallet.address));
  // Covers a withdrawal with no shown amount and one whose amount is a single lamport short. Both
  // must be refused without a send, so a balance that changed after it was shown is not signed
  // for.
  for (const std::optional<std::uint64_t> stale : {std::optional<std::uint64_t>(), std::optional(staked - 1)}) {
    withdraw.shown_lamports = stale;
    const std::size_t sent = sends();
    EXPECT_FALSE(sg::run_stake(withdraw, rpc(), wallet, request_of({})));
    EXPECT_EQ(sends(), sent);
  }
  withdraw.shown_lamports = *shown;
  // The callback receives the signed transaction before it is sent. An empty status lets the send
  // go on, and the signature noted must be the one the run returns, exactly once.
  auto out = sg::run_stake(withdraw, rpc(), wallet, request_of({}),
                           [&](const tc::outbound::SentTransaction& sent) -> tc::Status {
                             noted.push_back(sent.signature);
                             return {};
                           });
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(noted, std::vector<std::string>{*out});
  // The whole balance leaves, rent included, so nothing remains in the account.
  EXPECT_EQ(balance(stake_account), 0u);
  // Allows up to 1,000,000 lamports, or 0.001 SOL, for the withdrawal's fees instead of fixing
  // their exact amount.
  EXPECT_GT(balance(wallet.address), before + staked - 1'000'000);
}

TEST_F(Runs, StakeBelowTheNetworkMinimumIsRefused) {
  const auto wallet = funded_wallet(5'000'000'000);
  // The wallet's own address fills the place of the vote account. The expected message speaks of
  // the amount, so 500,000,000 lamports must be refused before that address matters.
  auto sig = sg::run_stake({sg::StakeAction::CreateAndDelegate, {}, 500'000'000, key(wallet.address), {}}, rpc(), wallet,
                           request_of({}));
  ASSERT_FALSE(sig);
  EXPECT_EQ(sig.error().text(), "Solana requires at least 1 SOL to stake (you entered 0.5 SOL)");
}

// The service's order, held as the plan the sheet shows, is checked before
// anything is signed: an honest swap goes through execute into the chain and
// moves exactly what the plan says; an order that pays another key signs
// nothing, says why, and nothing moves.
TEST_F(Runs, SwapSignsTheHeldOrderOnlyWhenItPassesTheCheck) {
  const std::string stranger = services.control("info")["stranger"];
  const std::string pool = services.control("info")["pool"];
  const std::string foreign = services.control("info")["foreignProgram"];
  const std::string out = chain.control("createMint", {{"decimals", 6}})["mint"];
  const struct Case {
    const char* shape;
    std::string refusal;
  } cases[] = {
      {"swap", ""},
      // A route instruction holds the wallet's signature: the service's
      // router's is signed, one of a program the wallet does not know is not,
      // however clean its trial run (both run code the local chain holds).
      {"router", ""},
      {"foreign-route", "The swap service's transaction asks your wallet to sign for the program " + foreign +
                            ", which the wallet does not know; only the swap service's own routers may have your "
                            "signature. Nothing was signed."},
      {"stranger", "The swap service's transaction sends 5 SOL from your wallet to " + stranger +
                       ", outside the swap. Nothing was signed."},
      {"transfer", "The swap service's transaction sends 0.025 SOL from your wallet to " + pool +
                       ", outside the swap. Nothing was signed."},
  };
  for (const Case& c : cases) {
    services.control("setOrder", {{"shape", c.shape}});
    // A new wallet for each case gives every balance check the same exact start of 8 SOL, whatever
    // the earlier cases spent.
    const auto wallet = funded_wallet(8'000'000'000);
    const std::size_t executed = services.requests("swap", "/swap/v2/execute").size();
    const std::size_t asked = services.requests("swap", "/swap/v2/order").size();
    // Planning succeeds for the refused shapes too and shows the same figures. The transaction is
    // judged in `run_swap`, so the refusal is expected there.
    auto plan = plan_for(wallet, "sol", out, "0.025");
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_EQ(sg::bought_text(*plan), "50");
    EXPECT_EQ(sg::least_text(*plan), "49.75");
    auto sig = signature_of(sg::run_swap(*plan, swap_client(), wallet, rpc()));
    // Derived from wallet, mint and token program, so the tokens are looked for in the wallet's
    // own account and not merely somewhere on the chain.
    const std::string own_out = *tc::tx::associated_token_address(wallet.address, out, tc::tx::kTokenProgram);
    if (c.refusal.empty()) {
      ASSERT_TRUE(sig) << sig.error().text();
      // The input, two token accounts' rent (kept in the wallet's own
      // accounts), two signatures and the priority fee; 50 tokens in.
      EXPECT_EQ(balance(wallet.address), 8'000'000'000u - 25'000'000u - 2 * 2'039'280u - 10'000u - 200u);
      EXPECT_EQ(token_amount(own_out), 50'000'000u);
      EXPECT_EQ(services.requests("swap", "/swap/v2/execute").size(), executed + 1);
      // The held order was signed: the service was asked once.
      EXPECT_EQ(services.requests("swap", "/swap/v2/order").size(), asked + 1);
    } else {
      ASSERT_FALSE(sig) << c.shape;
      // The full text is compared, including amount and address. The "transfer" shape sends
      // exactly the 0.025 SOL being swapped, yet is refused because a bare transfer to the pool is
      // not the swap.
      EXPECT_EQ(sig.error().text(), c.refusal);
      EXPECT_EQ(balance(stranger), 0u);
      // Exactly 8 SOL remains, so not even a fee was charged.
      EXPECT_EQ(balance(wallet.address), 8'000'000'000u);
      EXPECT_EQ(services.requests("swap", "/swap/v2/execute").size(), executed);
    }
  }
}

// An order that outlived its time is asked for again: the same order is
// signed; one that now says something else is refused and nothing moves.
TEST_F(Runs, AnExpiredOrderIsSignedOnlyWhenItComesBackAsShown) {
  const std::string out = chain.control("createMint", {{"decimals", 6}})["mint"];
  services.control("setOrder", {{"shape", "swap"}});
  // Each `merge` holds the order fields that change between the plan and the second request. An
  // output of 40,000,000 raw units at 6 decimals reads as 40 in the refusal, and 300 basis points
  // as 3%.
  const struct Case {
    const char* name;
    json merge;
    std::string refusal;
  } cases[] = {
      {"the same again", json::object(), ""},
      {"a smaller output", {{"outAmount", "40000000"}, {"otherAmountThreshold", "39800000"}},
       "The order you saw has expired, and the swap service's new one gives about 40 (at least 39.8), not the 50 "
       "(at least 49.75) you were shown. Nothing was signed; open the swap again to see the new order."},
      {"another slippage", {{"slippageBps", 300}},
       "The order you saw has expired, and the swap service's new one allows 3% slippage, not the 0.5% you "
       "were shown. Nothing was signed; open the swap again to see the new order."},
  };
  for (const auto& c : cases) {
    // Clears the previous case's fields before planning. Otherwise the plan would already show the
    // changed order, and the second request would bring nothing different.
    services.control("setOrder", {{"merge", json::object()}});
    const auto wallet = funded_wallet(8'000'000'000);
    auto plan = plan_for(wallet, "sol", out, "0.025");
    ASSERT_TRUE(plan) << plan.error().text();
    // Set after the plan is made, so the change appears just in the order that is asked for again.
    services.control("setOrder", {{"merge", c.merge}});
    const std::size_t asked = services.requests("swap", "/swap/v2/order").size();
    const std::size_t executed = services.requests("swap", "/swap/v2/execute").size();
    // Passes a moment one second past the order's lifetime as the current time, which expires the
    // order without waiting.
    auto sig = signature_of(sg::run_swap(*plan, swap_client(), wallet, rpc(), {},
                            plan->ordered_at + sg::kOrderLifetime + std::chrono::seconds(1)));
    // The run asks again exactly once, also when the answer is then refused: it does not keep
    // asking until an order fits.
    EXPECT_EQ(services.requests("swap", "/swap/v2/order").size(), asked + 1) << c.name;
    if (c.refusal.empty()) {
      ASSERT_TRUE(sig) << c.name << ": " << sig.error().text();
      EXPECT_EQ(services.requests("swap", "/swap/v2/execute").size(), executed + 1);
      continue;
    }
    ASSERT_FALSE(sig) << c.name;
    EXPECT_EQ(sig.error().text(), c.refusal) << c.name;
    EXPECT_EQ(balance(wallet.address), 8'000'000'000u) << c.name;
    EXPECT_EQ(services.requests("swap", "/swap/v2/execute").size(), executed) << c.name;
  }
}

// The sheet shows the order's own fees (two signatures and 200 lamports of
// priority fee here) and a priority fee picked there: an order asked again at
// Sign may take no more than that, however little more.
TEST_F(Runs, AnOrderAskedAgainTakesNoMoreFeesThanTheSheetShowed) {
  const std::string out = chain.control("createMint", {{"decimals", 6}})["mint"];
  // The order asked again has one signature, 5,000 lamports, plus price times 200,000 CU over a
  // million. At 250,000 that is 50,000 more, 55,000 in all against 10,200 shown. At 27,200 it is
  // 5,440 more, 10,440 against 10,000 for two signatures plus the picked 400.
  const struct Case {
    const char* name;
    std::optional<std::uint64_t> picked;
    std::uint64_t price;  // µ-lamports per CU of the order asked again, over 200,000 CU
    std::string refusal;
  } cases[] = {
      {"the service's own fee, raised", std::nullopt, 250'000,
       "The swap service's transaction takes up to 0.000055 SOL in fees, more than the 0.0000102 SOL you were "
       "shown. Nothing was signed."},
      // Within the guard's slack over the picked fee, above the sheet's figures.
      {"a picked fee, exceeded", 400, 27'200,
       "The swap service's transaction takes up to 0.00001044 SOL in fees, more than the 0.0000104 SOL you were "
       "shown. Nothing was signed."},
  };
  for (const auto& c : cases) {
    // Empties `merge` as well, since the previous case left its own transaction there and this
    // plan would pick it up.
    services.control("setOrder", {{"shape", "swap"}, {"merge", json::object()}});
    const auto wallet = funded_wallet(1'000'000'000);
    auto plan = plan_for(wallet, "sol", out, "0.025");
    ASSERT_TRUE(plan) << plan.error().text();
    // Two signatures at 5,000 lamports and 200 of priority fee. The refusal of the first case
    // quotes this figure, so it is pinned down before the order changes.
    ASSERT_EQ(plan->fee_lamports, 10'200u);
    auto blockhash = rpc().get_latest_blockhash();
    ASSERT_TRUE(blockhash);
    // The wallet pays one lamport to itself, so the transaction sends nothing to anyone else and
    // its fee is what remains to object to.
    auto wire = tc::tx::unsigned_legacy(tarn_test::key(wallet.address), tarn_test::key(*blockhash),
                                        {tc::tx::set_compute_unit_limit(200'000), tc::tx::set_compute_unit_price(c.price),
                                         tc::tx::system_transfer(tarn_test::key(wallet.address),
                                                                 tarn_test::key(wallet.address), 1)});
    ASSERT_TRUE(wire);
    services.control("setOrder", {{"merge", {{"transaction", tc::codec::base64_encode(*wire)}}}});
    auto client = swap_client();
    // Set on the signing client alone. The plan keeps its 10,200, while with 400 picked the limit
    // in the message becomes 10,400.
    client.priority_fee_lamports = c.picked;
    auto sig = signature_of(sg::run_swap(*plan, client, wallet, rpc(), {}, plan->ordered_at + sg::kOrderLifetime + std::chrono::seconds(1)));
    ASSERT_FALSE(sig) << c.name;
    EXPECT_EQ(sig.error().text(), c.refusal) << c.name;
    EXPECT_EQ(balance(wallet.address), 1'000'000'000u) << c.name;
    // Counts from the reset in `SetUp`, so it covers the earlier cases of this loop as well.
    EXPECT_TRUE(services.requests("swap", "/swap/v2/execute").empty()) << c.name;
  }
}

TEST_F(Runs, SwapWhosePriorityFeeBreaksTheGuardSignsNothing) {
  const auto wallet = funded_wallet(1'000'000'000);
  // An order that asks for far more priority fee than the one picked.
  auto blockhash = rpc().get_latest_blockhash();
  ASSERT_TRUE(blockhash);
  // 400,000 CU at 50,000,000 µ-lamports each come to 20,000,000 lamports, or 0.02 SOL, which is
  // 2,000 times the 10,000 picked below.
  auto wire = tc::tx::unsigned_legacy(tarn_test::key(wallet.address), tarn_test::key(*blockhash),
                                      {tc::tx::set_compute_unit_limit(400'000),
                                       tc::tx::set_compute_unit_price(50'000'000),
                                       tc::tx::system_transfer(tarn_test::key(wallet.address), tarn_test::key(wallet.address), 1)});
  ASSERT_TRUE(wire);
  // Set before planning, unlike in the test above: here the held order itself carries the fee, and
  // no expiry is involved.
  services.control("setOrder", {{"merge", {{"transaction", tc::codec::base64_encode(*wire)}}}});
  const std::string out = chain.control("createMint", {{"decimals", 6}})["mint"];
  auto plan = plan_for(wallet, "sol", out, "0.001");
  ASSERT_TRUE(plan) << plan.error().text();
  auto client = swap_client();
  client.priority_fee_lamports = 10'000;
  auto sig = signature_of(sg::run_swap(*plan, client, wallet, rpc()));
  ASSERT_FALSE(sig);
  // `rfind` with position 0 can match only at the start, so this checks the beginning of the
  // message and leaves the fee figures after it open.
  EXPECT_EQ(sig.error().text().rfind("Blocked by the vault [R14b]: the swap carries a", 0), 0u) << sig.error().text();
  EXPECT_TRUE(services.requests("swap", "/swap/v2/execute").empty());
}

TEST_F(Runs, SwapAmountOfATokenIsInTheMintsOwnDecimals) {
  const json mint = chain.control("createMint", {{"decimals", 6}});
  const std::string out = chain.control("createMint", {{"decimals", 9}})["mint"];
  const std::string stranger = tc::keypair::Keypair::generate().address();
  // "2.5" becomes 2,500,000 raw units at the input mint's 6 decimals and 2,500,000,000 at SOL's 9.
  // Decimals named in the request never replace the chain's: they must agree, or the plan fails.
  // Rows with an error leave `raw` at 0, which is not read.
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    std::string error;
    std::uint64_t raw = 0;
  } cases[] = {
      {"decimals from the chain", {{sv::kSwapIn, mint["mint"]}, {sv::kSwapAmount, "2.5"}}, "", 2'500'000},
      {"the chain's decimals named", {{sv::kSwapIn, mint["mint"]}, {sv::kSwapAmount, "2.5"}, {sv::kSwapInDecimals, "6"}},
       "", 2'500'000},
      {"other decimals named", {{sv::kSwapIn, mint["mint"]}, {sv::kSwapAmount, "2.5"}, {sv::kSwapInDecimals, "2"}},
       "The request gives 2 decimals, but the token's mint on chain has 6. Nothing was signed."},
      {"decimals that are no number",
       {{sv::kSwapIn, mint["mint"]}, {sv::kSwapAmount, "2.5"}, {sv::kSwapInDecimals, "abc"}},
       "The request gives abc decimals, but the token's mint on chain has 6. Nothing was signed."},
      {"SOL named with other decimals", {{sv::kSwapIn, "SOL"}, {sv::kSwapAmount, "2.5"}, {sv::kSwapInDecimals, "6"}},
       "The request gives 6 decimals, but SOL has 9. Nothing was signed."},
      {"native input", {{sv::kSwapIn, "SOL"}, {sv::kSwapAmount, "2.5"}}, "", 2'500'000'000},
      {"not a mint", {{sv::kSwapIn, stranger}, {sv::kSwapAmount, "2.5"}},
       "Can't read the token " + stranger + ": No token mint at " + stranger + " on this network"},
      {"zero", {{sv::kSwapIn, "SOL"}, {sv::kSwapAmount, "0"}}, "Invalid swap amount"},
      {"the output's decimals named otherwise",
       {{sv::kSwapIn, "SOL"}, {sv::kSwapAmount, "2.5"}, {sv::kSwapOutDecimals, "6"}},
       "The request gives 6 decimals, but the token's mint on chain has 9. Nothing was signed."},
  };
  const auto wallet = funded_wallet(8'000'000'000);
  for (const auto& c : cases) {
    auto env = c.env;
    env[sv::kSwapOut] = out;
    // Starts from request variables, so decimals stay text until they are compared, and a value
    // such as "abc" can be quoted back in the refusal.
    auto plan = sg::plan_swap(request_of(env).swap, lookup(), service(), wallet.address);
    if (!c.error.empty()) {
      ASSERT_FALSE(plan) << c.name;
      EXPECT_EQ(plan.error().text(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(plan) << c.name << ": " << plan.error().text();
    EXPECT_EQ(plan->sell.amount.raw, c.raw) << c.name;
    // The newest logged order is the one this plan asked for. It shows that the raw amount also
    // reached the service, as a string of digits.
    EXPECT_EQ(services.requests("swap", "/swap/v2/order").back()["params"]["amount"], std::to_string(c.raw)) << c.name;
  }
}

namespace {

// A task file with one open task, and the homes the claims and tasks live in.
struct AgentHome {
  // Has to be declared first: members are built in order and both variables below read its path.
  // They are also taken down in reverse, so the directory outlasts them.
  tarn_test::TempDir home;
  tarn_test::ScopedEnv home_env{"HOME", home.path().string()};
  tarn_test::ScopedEnv xdg{"XDG_CONFIG_HOME", (home.path() / ".config").string()};

  explicit AgentHome(const std::string& task_id) {
    // Runs after the variables are set, so the claims and tasks paths resolve inside the temporary
    // home. The folders must exist before the task file is written.
    std::filesystem::create_directories(tc::agents::run_claims_path().parent_path());
    std::filesystem::create_directories(tc::agents::tasks_path().parent_path());
    tc::agents::Task task;
    task.id = task_id;
    task.tool = "wallet_send_sol";
    task.status = tc::agents::TaskStatus::Opened;
    task.created = task.updated = tc::agents::now();
    tarn_test::write_text(tc::agents::tasks_path(), tc::agents::tasks_text(tc::agents::TaskBook{{task}}));
  }
};

}  // namespace

TEST_F(Runs, ASendWhoseAnswerIsLostKeepsItsClaimAndIsFoundLanded) {
  AgentHome agent("tk_lost");
  const auto wallet = funded_wallet(1'000'000'000);
  const std::string dest = tc::keypair::Keypair::generate().address();
  // The first claim of a task finds no earlier run, which is the empty value expected here. The
  // second claim below gets the record this one leads to.
  ASSERT_FALSE(*tc::agents::claim_run("tk_lost"));
  tc::outbound::Note base;
  base.holder = tc::outbound::agent_holder("tk_lost");
  base.node = chain.url();
  base.wallet = wallet.address;
  // This callback writes the signed transaction into the task's claim before the send, so the
  // record does not depend on an answer from the node.
  const sg::BeforeSend note = tc::outbound::Noter(base).before_send();

  // The node carries the send out, and the answer never comes back.
  chain.fault("main", {{"kind", "drop"}, {"method", "sendTransaction"}, {"process", true}, {"times", 1}});
  const std::size_t landed_before = chain.control("transactionCount").get<std::size_t>();
  sg::SendInputs in{std::nullopt, *tarn_core::tx::PublicKey::parse(dest), std::nullopt, 250'000'000, 9};
  // The run reports failure although the transfer went through. From here on, just the claim can
  // tell the two apart.
  ASSERT_FALSE(sg::run_send(in, rpc(), wallet, request_of({}), note));

  // The task's note kept the transaction: a second Sign finds it instead of signing anew.
  auto again = tc::agents::claim_run("tk_lost");
  ASSERT_TRUE(again && *again && (*again)->sent);
  tc::outbound::SentTransaction sent = *(*again)->sent;
  // A wait of zero is enough, because the node has already processed the transaction by the time
  // its answer is dropped.
  auto landing = tc::outbound::await_landing(rpc(), sent, tc::outbound::Wait{std::chrono::milliseconds(0), {}});
  ASSERT_TRUE(landing) << landing.error().text();
  EXPECT_EQ(landing->state, tc::outbound::Landing::Landed);
  EXPECT_EQ(balance(dest), 250'000'000u);
  // Exactly one more transaction than before: the lost answer led neither to a second send nor to
  // a new signature for the same payment.
  EXPECT_EQ(chain.control("transactionCount").get<std::size_t>(), landed_before + 1);
  EXPECT_EQ(programs_of(sent.signature).back(), "11111111111111111111111111111111");
}

TEST_F(Runs, ARunThatCannotNoteItsTransactionSendsNothing) {
  const auto wallet = funded_wallet(1'000'000'000);
  const std::size_t before = sends();
  sg::SendInputs in{std::nullopt, *tarn_core::tx::PublicKey::parse(tc::keypair::Keypair::generate().address()), std::nullopt, 1'000'000, 9};
  // A callback that returns an error stops the run between signing and sending, so no transaction
  // can leave without a record of it.
  auto refused = sg::run_send(in, rpc(), wallet, request_of({}), [](const tc::outbound::SentTransaction&) -> tc::Status {
    return tc::Error::message("disk full");
  });
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("not sent: disk full"), std::string::npos) << refused.error().text();
  EXPECT_EQ(sends(), before);
}

// A node that answers with a signature other than the transaction's own:
// every kind's run fails with the refusal, so the sheet records a failure
// (no activity entry, no signature in an agent task), the nonce book gains
// nothing, and nothing moved.
TEST_F(Runs, ANodeThatNamesAnotherSignatureIsNoSendOfAnyKind) {
  const auto wallet = funded_wallet(5'000'000'000);
  const std::string vote = chain.control("addValidator")["votePubkey"];
  const std::string dest = tc::keypair::Keypair::generate().address();
  const std::string other(64, '1');
  // The other tests of this program share the node.
  struct ClearFaults {
    const tarn_test::LocalChain& chain;
    // Clearing in a destructor also covers the early return of a failed ASSERT, which would skip a
    // plain call at the end of the test.
    ~ClearFaults() { chain.control("clearFaults"); }
  } clear{chain};
  chain.fault("main", {{"kind", "body"},
                       {"method", "sendTransaction"},
                       {"body", json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", other}}.dump()}});
  // 2 SOL and a real validator's vote account get past the run's own checks, so the failure seen
  // is the one about the node's answer.
  sg::StakeInputs stake;
  stake.lamports = 2'000'000'000;
  stake.vote_account = key(vote);
  struct Case {
    const char* kind;
    std::function<tc::Result<std::string>()> run;
  } cases[] = {
      {"send", [&] { return sg::run_send({std::nullopt, key(dest), std::nullopt, 1'000'000, 9}, rpc(), wallet, request_of({})); }},
      {"stake, with a new account's signature", [&] { return sg::run_stake(stake, rpc(), wallet, request_of({})); }},
      {"nonce account", [&] { return sg::run_nonce({}, rpc(), wallet, request_of({})); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::size_t before = sends();
    auto sent = c.run();
    ASSERT_FALSE(sent) << *sent;
    // The error has to be of the unconfirmed kind: the transaction did leave, so the caller must
    // not read this as a send that never happened.
    EXPECT_TRUE(tc::rpc::is_unconfirmed(sent.error())) << sent.error().text();
    EXPECT_EQ(sent.error().text(), std::string(tc::rpc::kNotConfirmed) + "\nIt answered with the signature " + other);
    // One send for each run, so an answer with the wrong signature is not met with a retry.
    EXPECT_EQ(sends(), before + 1);
  }
  EXPECT_EQ(balance(wallet.address), 5'000'000'000u);
  EXPECT_EQ(balance(dest), 0u);
  // The nonce run must not store an account whose creation was not confirmed, or a later send
  // could be pointed at a nonce that does not exist.
  EXPECT_TRUE(tc::store::load_nonces().nonces.empty());
}
