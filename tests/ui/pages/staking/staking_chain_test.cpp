// The Staking page's runs against the local chain: a delegation through a new
// stake account, its deactivation and, an epoch later, the withdrawal; and
// what is refused before anything is sent.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/keys/keypair.hpp"
#include "core/net/rpc.hpp"
#include "core/outbound/settle.hpp"
#include "tests/support/chain.hpp"
#include "tests/ui/support/home.hpp"
#include "tests/ui/support/key_wallet.hpp"
#include "ui/pages/staking/staking_model.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::staking {
namespace {

using tarn_core::keypair::Keypair;

constexpr std::uint64_t kSol = 1'000'000'000;

class StakingRun : public ::testing::Test {
 protected:
  void SetUp() override {
    chain.control("reset");
    chain.control("fund", {{"address", wallet.address}, {"lamports", 5 * kSol}});
    vote = chain.control("addValidator", {{"commission", 7}})["votePubkey"];
    chain.control("clearLog");
  }

  std::uint64_t balance(const std::string& address) { return *rpc.get_balance(address); }
  // Each run's own note, as the page makes one per run.
  PageNote note() { return PageNote(tarn_vault::pages::kStakingPage, "", rpc, cluster(), wallet.address); }
  tarn_core::cluster::Cluster cluster() { return tarn_core::cluster::Cluster::custom(chain.url()); }

  // Where the wallet's one stake account is now, as the page's list reads it.
  std::optional<StakeStatus> status_now() {
    auto stakes = rpc.get_stake_accounts(wallet.address);
    auto epoch = rpc.get_epoch_info();
    if (!stakes.ok() || stakes->size() != 1 || !epoch.ok()) {
      ADD_FAILURE() << "no stake account or epoch";
      return std::nullopt;
    }
    return stake_status((*stakes)[0], epoch->epoch);
  }

  // The record of what was sent lives in the data folder.
  tarn_test::ui::TestHome home;
  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  tarn_core::rpc::Rpc rpc = tarn_core::rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  ctx::Unlocked wallet = tarn_test::ui::key_wallet();
  std::string vote;
};

TEST_F(StakingRun, DelegateDeactivateWarpAndWithdrawBringTheSolBackLessFees) {
  auto funding = read_funding(rpc, wallet.address);
  ASSERT_TRUE(funding.ok()) << funding.error().text();
  EXPECT_EQ(funding->minimum, kSol);
  EXPECT_EQ(funding->balance, 5 * kSol);
  ASSERT_TRUE(check_funding(2 * kSol, *funding).ok());

  auto delegated = run_delegate(rpc, vote, 2 * kSol, wallet, note());
  ASSERT_TRUE(delegated.ok()) << delegated.error().text();
  auto stakes = rpc.get_stake_accounts(wallet.address);
  ASSERT_TRUE(stakes.ok()) << stakes.error().text();
  ASSERT_EQ(stakes->size(), 1u);
  const auto stake = (*stakes)[0];
  EXPECT_EQ(stake.state, "delegated");
  EXPECT_EQ(stake.voter, vote);
  // The amount is delegated; the rent comes on top.
  EXPECT_EQ(stake.lamports, 2 * kSol + funding->rent);
  EXPECT_EQ(balance(wallet.address), 3 * kSol - funding->rent - 10'000);
  EXPECT_EQ(status_now(), StakeStatus::Activating);

  chain.control("warp", {{"epochs", 1}});
  EXPECT_EQ(status_now(), StakeStatus::Active);
  auto deactivated = run_deactivate(rpc, stake.address, wallet, note());
  ASSERT_TRUE(deactivated.ok()) << deactivated.error().text();
  EXPECT_NE(*deactivated, *delegated);
  EXPECT_EQ(status_now(), StakeStatus::Deactivating);

  // Still cooling down: the page refuses before a review, and the
  // simulation would refuse too; nothing is sent.
  const auto sends = chain.count("main", "sendTransaction");
  const auto checked = [&] {
    auto target = read_stake_target(rpc, stake.address, Action::Withdraw);
    EXPECT_TRUE(target.ok()) << target.error().text();
    return target.ok() ? check_stake_target(*target, wallet.address, Action::Withdraw) : StakeCheck{};
  };
  EXPECT_EQ(checked().refused,
            (Refusal{Field::Account, "This stake is still cooling down: withdraw it after the epoch ends."}));
  auto early = run_withdraw(rpc, stake.address, stake.lamports, wallet, note());
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(chain.count("main", "sendTransaction"), sends);

  chain.control("warp", {{"epochs", 1}});
  EXPECT_EQ(status_now(), StakeStatus::Inactive);
  const StakeCheck all = checked();
  EXPECT_EQ(all.refused, std::nullopt);
  EXPECT_EQ(all.lamports, stake.lamports);
  auto withdrawn = run_withdraw(rpc, stake.address, all.lamports, wallet, note());
  ASSERT_TRUE(withdrawn.ok()) << withdrawn.error().text();
  EXPECT_EQ(balance(stake.address), 0u);
  EXPECT_EQ(balance(wallet.address), 5 * kSol - 10'000 - 5'000 - 5'000);
}

TEST_F(StakingRun, BelowTheMinimumNothingIsSigned) {
  auto funding = read_funding(rpc, wallet.address);
  ASSERT_TRUE(funding.ok());
  auto refused = check_funding(kSol / 2, *funding);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "Solana requires at least 1 SOL to stake");
  // The worker holds the same line, should the network's minimum have moved.
  auto run = run_delegate(rpc, vote, kSol / 2, wallet, note());
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().text(), "Solana requires at least 1 SOL to stake");
  EXPECT_EQ(chain.count("main", "getLatestBlockhash"), 0u);
  EXPECT_EQ(chain.count("main", "sendTransaction"), 0u);
}

TEST_F(StakingRun, AllOfTheBalanceLeavesNoRoomForRentAndFee) {
  auto funding = read_funding(rpc, wallet.address);
  ASSERT_TRUE(funding.ok());
  auto refused = check_funding(5 * kSol, *funding);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().text().find("Not enough SOL to stake 5"), std::string::npos) << refused.error().text();
}

// The stake account field read on the chain: an address with nothing, a
// plain wallet, and a stake account whose authority is another wallet are
// refused before a blockhash is asked for; the wallet's own is reviewed.
TEST_F(StakingRun, OnlyThisWalletsStakeAccountReachesAReview) {
  ASSERT_TRUE(run_delegate(rpc, vote, 2 * kSol, wallet, note()).ok());
  const auto stake = (*rpc.get_stake_accounts(wallet.address))[0];
  const ctx::Unlocked stranger = tarn_test::ui::key_wallet();
  chain.control("clearLog");
  struct Case {
    std::string account;
    const ctx::Unlocked& by;
    Action action;
    const char* refused;  // nullptr: reviewed
  } cases[] = {
      {Keypair::generate().address(), wallet, Action::Withdraw, "There is no account at this address on this network."},
      {wallet.address, wallet, Action::Deactivate,
       "This address is not a stake account (Load validators & my stakes, then click one of yours below)."},
      {stake.address, stranger, Action::Deactivate,
       "This wallet is not the stake authority of this account, so it cannot deactivate it."},
      {stake.address, stranger, Action::Withdraw,
       "This wallet is not the withdraw authority of this account, so it cannot withdraw from it."},
      {stake.address, wallet, Action::Deactivate, nullptr},
  };
  for (const auto& c : cases) {
    auto target = read_stake_target(rpc, c.account, c.action);
    ASSERT_TRUE(target.ok()) << target.error().text();
    const StakeCheck checked = check_stake_target(*target, c.by.address, c.action);
    if (c.refused) {
      EXPECT_EQ(checked.refused, (Refusal{Field::Account, c.refused})) << c.account;
    } else {
      EXPECT_EQ(checked.refused, std::nullopt);
      EXPECT_EQ(checked.lamports, stake.lamports);
    }
  }
  EXPECT_EQ(chain.count("main", "getLatestBlockhash"), 0u);
}

// What the page shows of each failure: a sentence first, the network's own
// words after it for "Details".
TEST_F(StakingRun, FailuresReadAsASentenceWithTheNetworksWordsAsDetails) {
  const auto dead = tarn_core::rpc::Rpc::with_endpoints("http://127.0.0.1:9", {}, std::nullopt);
  auto funding = read_funding(dead, wallet.address);
  ASSERT_FALSE(funding.ok());
  FailureText text = failure_text(funding.error().text());
  EXPECT_EQ(text.headline, "Could not reach the network. Nothing was sent.");
  EXPECT_EQ(text.details.rfind("rpc: ", 0), 0u) << text.details;
  auto delegated = run_delegate(dead, vote, kSol, wallet, note());
  ASSERT_FALSE(delegated.ok());
  EXPECT_EQ(failure_text(delegated.error().text()).headline, "Could not reach the network. Nothing was sent.");
  const FailureText list = load_failure("stakes", dead.get_stake_accounts(wallet.address).error());
  EXPECT_EQ(list.headline, "Your stake accounts could not be loaded: the network could not be reached.");
  EXPECT_EQ(list.details.rfind("rpc: ", 0), 0u) << list.details;

  // A withdrawal the stake program refuses (the stake is still delegated):
  // the program's sentence, its logs as details, nothing sent.
  ASSERT_TRUE(run_delegate(rpc, vote, 2 * kSol, wallet, note()).ok());
  const auto stake = (*rpc.get_stake_accounts(wallet.address))[0];
  const auto sends = chain.count("main", "sendTransaction");
  auto refused = run_withdraw(rpc, stake.address, stake.lamports, wallet, note());
  ASSERT_FALSE(refused.ok());
  text = failure_text(refused.error().text());
  EXPECT_EQ(text.headline.find("rpc:"), std::string::npos) << text.headline;
  EXPECT_NE(text.headline.find("Nothing was sent."), std::string::npos) << text.headline;
  EXPECT_FALSE(text.details.empty());
  EXPECT_EQ(chain.count("main", "sendTransaction"), sends);

  // A program that names only an instruction and its error gives the page
  // a sentence of its own; those words are the details.
  auto not_stake = run_deactivate(rpc, wallet.address, wallet, note());
  ASSERT_FALSE(not_stake.ok());
  text = failure_text(not_stake.error().text());
  EXPECT_EQ(text.headline, "The network refused this transaction in its trial run. Nothing was sent.");
  EXPECT_EQ(text.details.rfind("Instruction 0 failed (", 0), 0u) << text.details;
  EXPECT_EQ(chain.count("main", "sendTransaction"), sends);
}

// A node that answers with a signature other than the transaction's own has
// not said that it took it: no delegation is reported, and none happened.
TEST_F(StakingRun, ANodeThatNamesAnotherSignatureIsNoDelegation) {
  const std::string other(64, '1');
  chain.fault("main", {{"kind", "body"},
                       {"method", "sendTransaction"},
                       {"body", nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", other}}.dump()}});
  auto delegated = run_delegate(rpc, vote, 2 * kSol, wallet, note());
  ASSERT_FALSE(delegated.ok());
  const FailureText text = failure_text(delegated.error().text());
  EXPECT_EQ(text.headline, tarn_core::rpc::kNotConfirmed);
  EXPECT_EQ(text.details, "It answered with the signature " + other);
  EXPECT_TRUE(rpc.get_stake_accounts(wallet.address)->empty());
  EXPECT_EQ(balance(wallet.address), 5 * kSol);
}

TEST_F(StakingRun, AWatchOnlyWalletCannotSignAndSendsNothing) {
  ctx::Unlocked watch;
  watch.address = wallet.address;
  watch.key_type = "watch";
  auto run = run_delegate(rpc, vote, kSol, watch, note());
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(chain.count("main", "simulateTransaction"), 0u);
  EXPECT_EQ(chain.count("main", "sendTransaction"), 0u);
  EXPECT_EQ(balance(wallet.address), 5 * kSol);
}

}  // namespace
}  // namespace tarn_vault::pages::staking
