// The Staking page's decisions without a window: the action presets, the
// checks before each dialog and the list rows.
#include <gtest/gtest.h>

#include "core/tx/public_key.hpp"
#include "core/tx/tx.hpp"
#include "tests/ui/pages/staking/stake_data.hpp"
#include "ui/pages/staking/staking_model.hpp"

namespace tarn_vault::pages::staking {
namespace {

// A valid 32-byte address, so it passes the vote check and can also be parsed into a key. The row
// and message tests expect it shortened to its first and last four characters, "9QU2…29mF".
constexpr const char* kVote = "9QU2QSxhb24FUX3Tu2FpczXjpK3VYrvRudywSZaM29mF";

// Both words for an action must lead to the same hint: "stake" and "DELEGATE" share one text, and
// so do " Unstake " and "deactivate". Surrounding blanks, a trailing newline and upper case are
// ignored. An empty or unknown word such as "redelegate" gives no hint at all, not a default one.
TEST(StakingPresets, BothSpellingsOfEachActionInAnyCase) {
  const std::string stake = "Review the delegate amount and validator, then confirm";
  const std::string unstake = "Review deactivate below \u2014 SOL returns after the epoch cooldown";
  const std::string withdraw = "Review withdraw below \u2014 cooled-down SOL returns to this wallet";
  struct Case {
    const char* action;
    std::optional<std::string> hint;
  } cases[] = {
      {"stake", stake},       {"DELEGATE", stake},        {" Unstake ", unstake}, {"deactivate", unstake},
      {"Deactivate", unstake}, {"withdraw\n", withdraw},   {"", std::nullopt},     {"redelegate", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(action_hint(c.action), c.hint) << c.action;
}

// Each refusal names the field it is said at; one about no wallet is the page's.
TEST(StakingChecks, DelegateInputIsRefusedAtItsFieldBeforeTheDialogAndNeverRounded) {
  // The rows fix the order of the checks: vote address, then amount, then wallet. With everything
  // wrong ("not a vote", no amount, no wallet) the vote field is named; with a good vote and no
  // wallet the empty amount still comes first; only "1.5" without a wallet reaches the page-level
  // refusal.
  struct Case {
    const char* vote;
    const char* amount;
    bool wallet;
    std::optional<Refusal> refusal;  // none: accepted
    std::uint64_t lamports;
  } cases[] = {
      {" 9QU2QSxhb24FUX3Tu2FpczXjpK3VYrvRudywSZaM29mF", "1", true,
       Refusal{Field::Vote, "Enter a vote account address (click a validator row to copy)"}, 0},
      {"not a vote", "", false, Refusal{Field::Vote, "Enter a vote account address (click a validator row to copy)"}, 0},
      {kVote, "", true, Refusal{Field::Amount, "Enter a SOL amount to stake"}, 0},
      {kVote, "0", true, Refusal{Field::Amount, "Enter a SOL amount to stake"}, 0},
      {kVote, "1.0000000001", true, Refusal{Field::Amount, "Enter a SOL amount to stake: max 9 decimal places"}, 0},
      {kVote, "1,5x", true, Refusal{Field::Amount, "Enter a SOL amount to stake: amount must be a number"}, 0},
      {kVote, "", false, Refusal{Field::Amount, "Enter a SOL amount to stake"}, 0},
      {kVote, "1.5", false, Refusal{Field::None, "Unlock a wallet first"}, 0},
      {kVote, " 1.000000001 ", true, std::nullopt, 1'000'000'001},
  };
  for (const auto& c : cases) {
    // Blanks are treated differently in the two fields: " 1.000000001 " is accepted as
    // 1'000'000'001 lamports, while a vote address with one leading space is refused. A tenth
    // decimal place is an error, since a lamport is the ninth and rounding would change the amount
    // staked.
    const DelegateCheck checked = check_delegate_input(c.vote, c.amount, c.wallet);
    EXPECT_EQ(checked.refused, c.refusal) << c.vote << " / " << c.amount;
    // The lamports are compared only for accepted input, so the 0 in the refused rows is a filler
    // and promises nothing about the field after a refusal.
    if (!c.refusal) {
      EXPECT_EQ(checked.lamports, c.lamports);
    }
  }
  // The caller passes in the sentence for a bad address, so unstake and withdraw can word it
  // differently over one check. As with delegating, the address is judged before the wallet: an
  // empty account without a wallet is refused at the account field.
  struct AccountCase {
    const char* account;
    bool wallet;
    std::string_view refusal;
    std::optional<Refusal> expected;
  } accounts[] = {
      {"short", true, kWithdrawRefusal, Refusal{Field::Account, std::string(kWithdrawRefusal)}},
      {"", false, kDeactivateRefusal, Refusal{Field::Account, std::string(kDeactivateRefusal)}},
      {kVote, false, kDeactivateRefusal, Refusal{Field::None, "Unlock a wallet first"}},
      {kVote, true, kDeactivateRefusal, std::nullopt},
  };
  for (const auto& c : accounts) EXPECT_EQ(check_account_input(c.account, c.wallet, c.refusal), c.expected) << c.account;
}

// The unstake and withdraw reviews are reached only for an account of the
// Stake program this wallet may act on; anything else is refused at the
// account field, in a sentence that says why.
TEST(StakingChecks, OnlyAStakeAccountThisWalletMayActOnIsReviewed) {
  using tarn_core::rpc::Account;
  const auto me = *tarn_core::tx::PublicKey::parse("4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T");
  // This key has two parts in the test: it is the authority that is not this wallet, and the
  // validator written into each stake account's data.
  const auto other = *tarn_core::tx::PublicKey::parse(kVote);
  const std::string stake_program(tarn_core::tx::kStakeProgram);
  // The staker, who may deactivate, comes before the withdrawer, who may withdraw; swapping them
  // would turn the authority cases around. In the cases below state 1 is set up but not delegated
  // and state 2 is delegated. A deactivation epoch of UINT64_MAX means that no deactivation was
  // asked for.
  const auto stake_data = [&](std::uint32_t state, const tarn_core::tx::PublicKey& staker,
                              const tarn_core::tx::PublicKey& withdrawer, std::uint64_t activation = 0,
                              std::uint64_t deactivation = UINT64_MAX) {
    return tarn_test::ui::stake_data(state, staker, withdrawer, other, activation, deactivation);
  };
  // The account is owned by the Stake program and holds 3 SOL, so what separates the cases built
  // with it is their data. The plain wallet cases below have another owner and empty data.
  const auto stake = [&](tarn_core::bytes::Bytes data) {
    return std::optional<Account>(Account{stake_program, 3'000'000'000, std::move(data), false});
  };
  // The table keeps only c_str() pointers into this string, so it must be declared before the
  // cases and outlive them.
  const std::string not_stake =
      "This address is not a stake account (Load validators & my stakes, then click one of yours below).";
  const Action deactivate = Action::Deactivate, withdraw = Action::Withdraw;
  struct Case {
    const char* what;
    Action action;
    std::optional<Account> account;
    std::uint64_t epoch;
    const char* refused;  // nullptr: reviewed, all of the account's SOL
  } cases[] = {
      {"nothing there", withdraw, std::nullopt, 9, "There is no account at this address on this network."},
      {"a plain wallet, unstake", deactivate, Account{"11111111111111111111111111111111", 2'250'000'000, {}, false}, 9,
       not_stake.c_str()},
      {"a plain wallet, withdraw", withdraw, Account{"11111111111111111111111111111111", 2'250'000'000, {}, false}, 9,
       not_stake.c_str()},
      {"a stake account not set up", withdraw, stake(tarn_core::bytes::Bytes(200, 0)), 9,
       "This stake account holds no stake that can be deactivated or withdrawn."},
      {"another's stake", deactivate, stake(stake_data(2, other, me, 3)), 9,
       "This wallet is not the stake authority of this account, so it cannot deactivate it."},
      {"not delegated", deactivate, stake(stake_data(1, me, me)), 9,
       "This stake account is not delegated: there is nothing to deactivate."},
      {"deactivated before", deactivate, stake(stake_data(2, me, me, 3, 8)), 9, "This stake account is already deactivated."},
      {"delegated, unstake", deactivate, stake(stake_data(2, me, other, 3)), 9, nullptr},
      {"another's to withdraw", withdraw, stake(stake_data(2, me, other, 3, 5)), 9,
       "This wallet is not the withdraw authority of this account, so it cannot withdraw from it."},
      {"still delegated", withdraw, stake(stake_data(2, other, me, 3)), 9,
       "This stake is still delegated: deactivate it, then withdraw after the cooldown."},
      {"cooling down", withdraw, stake(stake_data(2, other, me, 3, 9)), 9,
       "This stake is still cooling down: withdraw it after the epoch ends."},
      {"cooled down", withdraw, stake(stake_data(2, other, me, 3, 8)), 9, nullptr},
      {"deactivated as it was delegated", withdraw, stake(stake_data(2, other, me, 9, 9)), 9, nullptr},
      {"never delegated", withdraw, stake(stake_data(1, other, me)), 9, nullptr},
  };
  for (const auto& c : cases) {
    // At epoch 9 a deactivation epoch of 9 is still cooling down and 8 is done, so the SOL is free
    // from the epoch after the deactivation. Activation and deactivation both at 9 can be
    // withdrawn at once, because that stake never took effect. For "another's to withdraw" the
    // epoch 5 is long past, which leaves the authority as the only ground for refusal.
    const StakeCheck checked = check_stake_target(StakeTarget{c.account, c.epoch}, me.text(), c.action);
    if (c.refused) {
      // The extra parentheses keep the braced Refusal one macro argument; without them the
      // preprocessor would split it at its comma.
      EXPECT_EQ(checked.refused, (Refusal{Field::Account, c.refused})) << c.what;
    } else {
      EXPECT_EQ(checked.refused, std::nullopt) << c.what;
      // An accepted check reports the account's whole balance, 3 SOL here, for unstake as well as
      // for withdraw.
      EXPECT_EQ(checked.lamports, 3'000'000'000u) << c.what;
    }
  }
}

// The wallet must hold the stake, the rent and the fee together: 1'000'000'000 + 2'282'880 +
// 10'000 = 1'002'292'880 lamports. Exactly that passes and one lamport less fails. In the last
// case a wrapped sum would come to 2'292'879 and look affordable; held at UINT64_MAX it is one
// more than the balance given.
TEST(StakingChecks, FundingCoversTheMinimumTheRentAndTheFee) {
  const Funding f{1'000'000'000, 2'282'880, 0};
  const std::uint64_t fee = 10'000;
  auto with_balance = [&](std::uint64_t balance) {
    Funding g = f;
    g.balance = balance;
    return g;
  };
  // The balance of 10 SOL is ample, so one lamport under the minimum is the only thing that can
  // refuse this stake.
  auto below = check_funding(999'999'999, with_balance(10'000'000'000));
  ASSERT_FALSE(below.ok());
  EXPECT_EQ(below.error().text(), "Solana requires at least 1 SOL to stake");
  EXPECT_TRUE(check_funding(1'000'000'000, with_balance(1'000'000'000 + 2'282'880 + fee)).ok());
  auto short_by_one = check_funding(1'000'000'000, with_balance(1'000'000'000 + 2'282'880 + fee - 1));
  ASSERT_FALSE(short_by_one.ok());
  // The message must show all nine decimals of the balance, or a wallet one lamport short would
  // read as holding the very sum asked for.
  EXPECT_EQ(short_by_one.error().text(),
            "Not enough SOL to stake 1: the new stake account needs 0.00228288 SOL of rent and the fee is 0.00001 "
            "SOL, 1.00229288 SOL in all; this wallet has 1.002292879 SOL.");
  // The sum saturates instead of wrapping into a small number.
  EXPECT_FALSE(check_funding(UINT64_MAX, with_balance(UINT64_MAX - 1)).ok());
}

// Where a stake's SOL is, over its delegation's epochs and the current one.
TEST(StakingRows, StatusFromTheEpochs) {
  // The largest epoch number stands for "no such epoch", which differs from nullopt, where the
  // epoch is not known. As a deactivation it means still delegated; as an activation it means
  // active with no warm-up.
  constexpr std::uint64_t kNone = UINT64_MAX;
  struct Case {
    const char* state;
    std::optional<std::uint64_t> activation;
    std::optional<std::uint64_t> deactivation;
    std::uint64_t epoch;
    // nullopt means no status can be told: a delegated account with either epoch unknown, or one
    // that was not set up. An initialized account needs no epochs, since it has no stake at work.
    std::optional<StakeStatus> status;
  } cases[] = {
      {"delegated", 10, kNone, 10, StakeStatus::Activating},
      {"delegated", 10, kNone, 11, StakeStatus::Active},
      {"delegated", 10, kNone, 500, StakeStatus::Active},
      {"delegated", kNone, kNone, 0, StakeStatus::Active},  // active from the cluster's start
      {"delegated", 10, 12, 11, StakeStatus::Deactivating},
      {"delegated", 10, 12, 12, StakeStatus::Deactivating},
      {"delegated", 10, 12, 13, StakeStatus::Inactive},
      {"delegated", 10, 10, 10, StakeStatus::Inactive},  // deactivated before it took effect
      {"delegated", kNone, 12, 13, StakeStatus::Inactive},
      {"initialized", std::nullopt, std::nullopt, 7, StakeStatus::Inactive},
      {"delegated", std::nullopt, kNone, 7, std::nullopt},
      {"delegated", 10, std::nullopt, 7, std::nullopt},
      {"uninitialized", std::nullopt, std::nullopt, 7, std::nullopt},
  };
  // Both changes take effect one epoch after the one recorded. Activated in 10, a stake is
  // activating at 10 and active at 11; deactivated in 12, it is deactivating at 12 and inactive at
  // 13.
  for (const auto& c : cases) {
    tarn_core::rpc::StakeAccount a{"S", 1, std::nullopt, c.state, c.activation, c.deactivation};
    // value_or(0) serves the failure message only, where an unknown epoch prints as 0; the account
    // under test still carries nullopt.
    EXPECT_EQ(stake_status(a, c.epoch), c.status)
        << c.state << " " << c.activation.value_or(0) << " " << c.deactivation.value_or(0) << " at " << c.epoch;
  }
}

TEST(StakingRows, RowsAndHeadings) {
  tarn_core::rpc::StakeAccount a{"4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T", 1'002'282'880, std::nullopt, "initialized",
                                 std::nullopt, std::nullopt};
  // Without a voter the last part of the row is a dash, so the row keeps its four parts.
  // "withdrawable" follows the amount only when the status is inactive.
  EXPECT_EQ(stake_row(a, 3), "4Nd1\u2026DB4T \u00b7 inactive \u00b7 1.00228288 SOL withdrawable \u00b7 \u2014");
  a.voter = kVote;
  a.state = "delegated";
  a.activation_epoch = 3;
  a.deactivation_epoch = UINT64_MAX;
  struct Case {
    std::uint64_t deactivation;
    std::optional<std::uint64_t> epoch;
    const char* row;
  } rows[] = {
      {UINT64_MAX, 3, "4Nd1\u2026DB4T \u00b7 activating \u00b7 1.00228288 SOL \u00b7 9QU2\u202629mF"},
      {UINT64_MAX, 4, "4Nd1\u2026DB4T \u00b7 active \u00b7 1.00228288 SOL \u00b7 9QU2\u202629mF"},
      {5, 5, "4Nd1\u2026DB4T \u00b7 deactivating \u00b7 1.00228288 SOL \u00b7 9QU2\u202629mF"},
      {5, 6, "4Nd1\u2026DB4T \u00b7 inactive \u00b7 1.00228288 SOL withdrawable \u00b7 9QU2\u202629mF"},
      // Without the current epoch, the node's type of the account.
      {5, std::nullopt, "4Nd1\u2026DB4T \u00b7 delegated \u00b7 1.00228288 SOL \u00b7 9QU2\u202629mF"},
  };
  // The activation epoch stays at 3 while the deactivation and the current epoch vary, so epoch 3
  // reads activating and 4 active, then 5 deactivating and 6 inactive.
  for (const auto& r : rows) {
    a.deactivation_epoch = r.deactivation;
    EXPECT_EQ(stake_row(a, r.epoch), r.row);
  }
  tarn_core::rpc::Validator v{kVote, "node", 12'500'000'000'000, 7, false};
  // The stake is given in lamports: 12'500'000'000'000 / 1'000'000'000 = 12500 SOL, printed
  // without a decimal part.
  EXPECT_EQ(validator_row(v), "7% comm \u00b7 12500 SOL \u00b7 9QU2\u202629mF");
  // One that stopped voting says so before anything else.
  v.delinquent = true;
  EXPECT_EQ(validator_row(v),
            "\u26a0 Delinquent: not voting, earns no rewards \u00b7 7% comm \u00b7 12500 SOL \u00b7 9QU2\u202629mF");
  EXPECT_EQ(stakes_heading(20), "Your stake accounts (20)");
}

// The validators to pick from: those voting in the node's order, then the
// delinquent ones, however much stake they hold; never more than the list's rows.
TEST(StakingRows, DelinquentValidatorsAreListedLast) {
  std::vector<tarn_core::rpc::Validator> all;
  for (int i = 0; i < 14; ++i) {
    // Stake falls from 100 by one per validator, so v1 is delinquent although it holds the second
    // largest stake. That shows that voting counts before size.
    all.push_back({"v" + std::to_string(i), "n", static_cast<std::uint64_t>(100 - i), 5, i == 1 || i == 4});
  }
  std::vector<std::string> shown;
  for (const auto& v : shown_validators(all)) shown.push_back(v.vote_pubkey);
  // Twelve of the fourteen are voting and they fill the twelve rows, so v1 and v4 are dropped
  // entirely.
  EXPECT_EQ(shown, (std::vector<std::string>{"v0", "v2", "v3", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12",
                                             "v13"}));
  // With v0 to v4 left there is room: the three voting ones come first, then v1 and v4 in the
  // order they had.
  all.resize(5);
  shown.clear();
  for (const auto& v : shown_validators(all)) shown.push_back(v.vote_pubkey);
  EXPECT_EQ(shown, (std::vector<std::string>{"v0", "v2", "v3", "v1", "v4"}));
}

// The reviews' lines: each address on its own line, marked as one, and the
// amounts in SOL; the note says what happens next.
TEST(StakingTexts, ReviewsMarkTheirAddresses) {
  // The flag at the end of each row marks its value as an address. It is set by what the value is,
  // not by the label: "Deactivate" carries an address, "Withdraw all" an amount.
  struct Case {
    StakeReview shown;
    StakeReview expected;
  } cases[] = {
      {delegate_review(1'500'000'000, kVote, "From1", "Mainnet"),
       {{{"Delegate", "1.5 SOL", false},
         {"To", kVote, true},
         {"From", "From1", true},
         {"Network fee", "0.00001 SOL", false},
         {"Cluster", "Mainnet", false}},
        "Creates a new stake account, initializes it, and delegates. Simulated first. Staked SOL remains yours and "
        "still shows in TARN Wallet."}},
      {deactivate_review("Acct1", "Auth1", "Testnet"),
       {{{"Deactivate", "Acct1", true},
         {"Authority", "Auth1", true},
         {"Network fee", "0.000005 SOL", false},
         {"Cluster", "Testnet", false}},
        "SOL stays in the stake account for ~1\u20132 epochs, then you can withdraw it back to this wallet."}},
      {withdraw_review("Acct1", 2'002'282'880, "To1", "Devnet"),
       {{{"Withdraw all", "2.00228288 SOL", false},
         {"From", "Acct1", true},
         {"To", "To1", true},
         {"Network fee", "0.000005 SOL", false},
         {"Cluster", "Devnet", false}},
        "Works after deactivation cooldown. SOL returns to this vault and shows as spendable in TARN Wallet."}},
  };
  // The first row's label differs in the three reviews, so it tells which case failed.
  for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected) << c.expected.rows[0].label;
}

// While an action runs its button says so; after it the page says what was
// done, in SOL, and withdraw names the amount that came back.
TEST(StakingTexts, ProgressAndOutcome) {
  struct Case {
    Action action;
    const char* progress;
    std::string done;
  } cases[] = {
      {Action::Delegate, "Delegating\u2026", "Delegated 1.5 SOL to 9QU2\u202629mF."},
      {Action::Deactivate, "Deactivating\u2026",
       "Deactivation sent. The SOL can be withdrawn after the cooldown of ~1\u20132 epochs."},
      {Action::Withdraw, "Withdrawing\u2026", "Withdrew 1.5 SOL to this wallet."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progress_text(c.action), c.progress);
    // All three actions get the same amount and vote address, but the sentences use different
    // parts: delegate both, withdraw the amount, deactivate neither.
    EXPECT_EQ(done_text(c.action, 1'500'000'000, kVote), c.done);
  }
  EXPECT_EQ(failure_text("One sentence."), (FailureText{"One sentence.", ""}));
  // The split is at the first newline only. The headline keeps both of its sentences, and the
  // later lines stay together in the details with their own newline.
  const FailureText split = failure_text("Could not reach the network. Nothing was sent.\nrpc: refused\nmore");
  EXPECT_EQ(split.headline, "Could not reach the network. Nothing was sent.");
  EXPECT_EQ(split.details, "rpc: refused\nmore");
  EXPECT_EQ(load_failure("validators", tarn_core::Error::message("bad answer")).headline,
            "The validators could not be loaded.");
}

}  // namespace
}  // namespace tarn_vault::pages::staking
