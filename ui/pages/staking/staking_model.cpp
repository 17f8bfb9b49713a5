/*
 * Turns what the user typed and what the node reports into refusals, review texts, list rows and,
 * in the end, signed transactions. An action goes through stages: an input check without the
 * network, a read of the chain, a check of what was read, the review, then the run wrapped in
 * after_clearing. The checks take the results of the reads as plain structs, so they do no network
 * work themselves. The runs build their instructions and hand them to send_run inside note.run,
 * which supplies the hook called before sending. A failure travels as one text, its sentence
 * before the first newline and its details after, and failure_text splits it again.
 */
#include "ui/pages/staking/staking_model.hpp"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include "core/outbound/send_run.hpp"
#include "core/keys/keypair.hpp"
#include "core/model/format.hpp"
#include "core/model/i18n.hpp"
#include "core/model/text.hpp"
#include "core/tx/accounts.hpp"
#include "core/tx/fees.hpp"
#include "core/tx/stake.hpp"
#include "core/tx/tx.hpp"

namespace tarn_vault::pages::staking {

namespace format = tarn_core::format;
namespace tx = tarn_core::tx;
namespace send_run = tarn_core::send_run;
using tarn_core::Error;
using tarn_core::Result;
using tarn_core::Status;
using tarn_core::i18n::said;
using tarn_core::i18n::tr;

namespace {

// A delegation's epoch that has not come: not deactivated, or active from
// the cluster's start.
constexpr std::uint64_t kNoEpoch = std::numeric_limits<std::uint64_t>::max();

// A deactivated delegation's SOL is free once the epoch it was deactivated
// in has ended; deactivated in the epoch it was delegated, it never took
// effect.
bool inactive(std::uint64_t activated, std::uint64_t deactivated, std::uint64_t current_epoch) {
  // Delegated in epoch 500 and deactivated in 510, stake is not free at 510 but is at 511;
  // deactivated in 500 as well, it is free at once. The deactivation epoch must not be kNoEpoch:
  // stake active from the cluster's start has kNoEpoch as its activation too, and the equality
  // would call it inactive.
  return deactivated == activated || current_epoch > deactivated;
}

// Stops at the largest value instead of wrapping. A wrapped sum would be small, and check_funding
// would then take a huge amount for one the wallet can pay.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // The subtraction cannot wrap, so the overflow is found before the addition is made.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The run's failure as the page shows it.
Result<std::string> shown(const send_run::Outcome& sent) {
  // Success is reduced to the signature. A failure is worded by send_run from the phrases below;
  // the one for a lost connection asks the user to look first, because the transaction may have
  // landed and a plain retry could repeat it.
  if (sent) return sent->signature;
  return send_run::failure_told(sent.failure(),
                                {"this transaction",
                                 "The network could not be reached while sending. Load your stake accounts before "
                                 "trying again: it may have gone through.",
                                 {}});
}

// The result refers to `wallet` and `fresh` without owning them, so both must live until the run
// is over. `fresh` is the second signer, needed only when a new account has to sign for its own
// creation.
send_run::Signers signers_of(const tx::PublicKey& me, const ctx::Unlocked& wallet,
                             const tarn_core::keypair::Keypair* fresh = nullptr) {
  return {me, [&wallet](std::span<const std::uint8_t> message) { return wallet.sign_message(message); }, fresh};
}

Result<std::string> sign_and_send(const tarn_core::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                  const tx::PublicKey& me, tx::Instruction instruction, const PageNote& note) {
  // The callback moves the instruction out of this frame, so it can be called only once; a second
  // call would send a moved-from instruction.
  return shown(note.run(
      [&](const send_run::BeforeSend& before) {
        return send_run::run(rpc, {{std::move(instruction)}, std::nullopt}, signers_of(me, wallet), before);
      },
      rpc));
}

}  // namespace

std::optional<std::string> action_hint(std::string_view action) {
  const std::string a = tarn_core::text::ascii_lower(tarn_core::text::trim(action));
  if (a == "stake" || a == "delegate") return std::string(tr("Review the delegate amount and validator, then confirm"));
  if (a == "unstake" || a == "deactivate") {
    return std::string(tr("Review deactivate below \u2014 SOL returns after the epoch cooldown"));
  }
  if (a == "withdraw") return std::string(tr("Review withdraw below \u2014 cooled-down SOL returns to this wallet"));
  return std::nullopt;
}

// The order of the checks decides which field is named when several are wrong: the vote account,
// then the amount, then the missing wallet. Only the form of the address is tested here, not
// whether a vote account exists there.
DelegateCheck check_delegate_input(std::string_view vote, std::string_view amount_text, bool have_wallet) {
  const auto refused = [](Field field, std::string text) { return DelegateCheck{0, Refusal{field, std::move(text)}}; };
  if (!format::looks_like_pubkey(vote)) {
    return refused(Field::Vote, tr("Enter a vote account address (click a validator row to copy)"));
  }
  auto lamports = format::parse_sol(amount_text);
  if (!lamports) {
    // "enter an amount" says the same as the page's own text.
    const std::string why = lamports.error().text();
    if (tarn_core::text::trim(amount_text).empty()) return refused(Field::Amount, tr("Enter a SOL amount to stake"));
    return refused(Field::Amount, said("Enter a SOL amount to stake: {why}", {{"{why}", why}}));
  }
  // Zero parses without an error, so it needs its own refusal; it gets the same text as an empty
  // field.
  if (*lamports == 0) return refused(Field::Amount, tr("Enter a SOL amount to stake"));
  if (!have_wallet) return refused(Field::None, tr("Unlock a wallet first"));
  return DelegateCheck{*lamports, std::nullopt};
}

// `refusal` is the untranslated text for a malformed address, which lets deactivate and withdraw
// share this check with their own wording. Whether the address is a stake account is left to
// check_stake_target, which needs the network's answer.
std::optional<Refusal> check_account_input(std::string_view account, bool have_wallet, std::string_view refusal) {
  if (!format::looks_like_pubkey(account)) return Refusal{Field::Account, std::string(tr(refusal))};
  if (!have_wallet) return Refusal{Field::None, tr("Unlock a wallet first")};
  return std::nullopt;
}

Status check_funding(std::uint64_t lamports, const Funding& funding) {
  if (lamports < funding.minimum) {
    return Error::message(said("Solana requires at least {minimum} SOL to stake",
                               {{"{minimum}", format::format_sol(funding.minimum)}}));
  }
  // The fee uses the same signature count and rate as the fee row of delegate_review, so the
  // review and this check agree.
  const std::uint64_t fee = kDelegateSignatures * tarn_core::fees::kLamportsPerSignature;
  // The wallet must cover the stake, the rent and the fee together. To stake 1,000,000,000
  // lamports with a rent of 2,282,880 and a fee of 10,000, it needs 1,002,292,880; a balance of
  // exactly that passes, one lamport less is refused.
  const std::uint64_t needed = saturating_add(saturating_add(lamports, funding.rent), fee);
  if (funding.balance < needed) {
    return Error::message(said("Not enough SOL to stake {amount}: the new stake account needs {rent} SOL of rent and "
                               "the fee is {fee} SOL, {needed} SOL in all; this wallet has {balance} SOL.",
                               {{"{amount}", format::format_sol(lamports)},
                                {"{rent}", format::format_sol(funding.rent)},
                                {"{fee}", format::format_sol(fee)},
                                {"{needed}", format::format_sol(needed)},
                                {"{balance}", format::format_sol(funding.balance)}}));
  }
  return {};
}

Result<Funding> read_funding(const tarn_core::rpc::Rpc& rpc, const std::string& address) {
  Funding f;
  f.minimum = send_run::minimum_delegation(rpc);
  // Rent depends on the size of the account, so this must ask for the same space as run_delegate
  // does. Unlike the minimum, the rent and the balance have no fallback: the first that cannot be
  // read ends the whole read.
  auto rent = rpc.get_min_rent(tx::kStakeAccountSpace);
  if (!rent) return send_run::read_told(rent.error());
  f.rent = *rent;
  auto balance = rpc.get_balance(address);
  if (!balance) return send_run::read_told(balance.error());
  f.balance = *balance;
  return f;
}

Result<StakeTarget> read_stake_target(const tarn_core::rpc::Rpc& rpc, const std::string& account, Action action) {
  StakeTarget target;
  auto read = rpc.get_account(account);
  if (!read) return send_run::read_told(read.error());
  target.account = std::move(read).value();
  // The epoch is fetched only where check_stake_target looks at it. For a deactivation or a
  // missing account it stays 0, which means "not read" and not epoch 0.
  if (action == Action::Withdraw && target.account) {
    auto info = rpc.get_epoch_info();
    if (!info) return send_run::read_told(info.error());
    target.epoch = info->epoch;
  }
  return target;
}

// Goes from the general to the particular, so the user hears the first reason that applies: no
// account, not a stake account, no readable stake, wrong authority, wrong state. Any action but
// Deactivate is judged as a withdrawal.
StakeCheck check_stake_target(const StakeTarget& target, std::string_view wallet, Action action) {
  const auto refused = [](const char* why) { return StakeCheck{0, Refusal{Field::Account, tr(why)}}; };
  if (!target.account) return refused("There is no account at this address on this network.");
  const tarn_core::rpc::Account& account = *target.account;
  // The owner is tested before the data is decoded, since the bytes have the layout of a stake
  // account only when the Stake program owns them.
  if (account.owner != tx::kStakeProgram) {
    return refused(
        "This address is not a stake account (Load validators & my stakes, then click one of yours below).");
  }
  const std::optional<tx::StakeAccount> stake = tx::read_stake(account.owner, account.data);
  if (!stake) return refused("This stake account holds no stake that can be deactivated or withdrawn.");
  const std::optional<tx::StakeDelegation>& delegation = stake->delegation;
  if (action == Action::Deactivate) {
    // The stake authority and the withdraw authority are separate keys, so a wallet may be allowed
    // to deactivate an account and yet not to withdraw from it, or the reverse.
    if (stake->meta.staker.text() != wallet) {
      return refused("This wallet is not the stake authority of this account, so it cannot deactivate it.");
    }
    if (!delegation) return refused("This stake account is not delegated: there is nothing to deactivate.");
    if (delegation->deactivation_epoch != kNoEpoch) return refused("This stake account is already deactivated.");
    return StakeCheck{account.lamports, std::nullopt};
  }
  if (stake->meta.withdrawer.text() != wallet) {
    return refused("This wallet is not the withdraw authority of this account, so it cannot withdraw from it.");
  }
  // An account that was initialized but never delegated has nothing to cool down and skips these
  // checks.
  if (delegation) {
    // Testing for kNoEpoch first gives running stake its own message and also keeps that value
    // away from inactive(), which could take it for finished stake.
    if (delegation->deactivation_epoch == kNoEpoch) {
      return refused("This stake is still delegated: deactivate it, then withdraw after the cooldown.");
    }
    if (!inactive(delegation->activation_epoch, delegation->deactivation_epoch, target.epoch)) {
      return refused("This stake is still cooling down: withdraw it after the epoch ends.");
    }
  }
  return StakeCheck{account.lamports, std::nullopt};
}

FailureText failure_text(std::string_view error_text) {
  // The sentence is the run's, in English; the node's own words stay as said.
  const std::size_t end = error_text.find('\n');
  // Only the first newline splits: "A\nB\nC" gives the headline "A" and the details "B\nC".
  // Without one, the whole text is the headline and the details are empty.
  if (end == std::string_view::npos) return FailureText{send_run::in_language(error_text), ""};
  return FailureText{send_run::in_language(error_text.substr(0, end)), std::string(error_text.substr(end + 1))};
}

FailureText load_failure(std::string_view list, const Error& error) {
  // Any name other than "stakes" is worded as the validators' list.
  const bool stakes = list == "stakes";
  const char* headline = nullptr;
  // Only an Rpc error is put down to the network; other kinds get a headline that names no cause.
  // In both cases the error's own text goes into the details.
  if (error.kind() == tarn_core::error::Kind::Rpc) {
    headline = stakes ? "Your stake accounts could not be loaded: the network could not be reached."
                      : "The validators could not be loaded: the network could not be reached.";
  } else {
    headline = stakes ? "Your stake accounts could not be loaded." : "The validators could not be loaded.";
  }
  return FailureText{tr(headline), error.text()};
}

std::string progress_text(Action action) {
  switch (action) {
    case Action::Delegate: return tr("Delegating\u2026");
    case Action::Deactivate: return tr("Deactivating\u2026");
    case Action::Withdraw: return tr("Withdrawing\u2026");
  }
  // Reached only by a value outside the enum. With no default case, a compiler that checks
  // switches can warn when a new action is not handled here.
  return {};
}

std::string done_text(Action action, std::uint64_t lamports, std::string_view vote) {
  switch (action) {
    case Action::Delegate:
      // Only a delegation uses `vote`, and the deactivation text names no amount, so callers may
      // pass anything for what their action leaves out.
      return said("Delegated {amount} SOL to {vote}.",
                  {{"{amount}", format::format_sol(lamports)}, {"{vote}", format::shorten_address(vote)}});
    case Action::Deactivate:
      return tr("Deactivation sent. The SOL can be withdrawn after the cooldown of ~1\u20132 epochs.");
    case Action::Withdraw: return said("Withdrew {amount} SOL to this wallet.", {{"{amount}", format::format_sol(lamports)}});
  }
  return {};
}

namespace {

// The fee row of a review, as the send review has it.
dialogs::ReviewRow fee_row(std::uint64_t signatures) {
  return {tr("Network fee"), format::format_sol(signatures * tarn_core::fees::kLamportsPerSignature) + " SOL", false};
}

}  // namespace

StakeReview delegate_review(std::uint64_t lamports, std::string_view vote, std::string_view address,
                            std::string_view cluster) {
  return {{{tr("Delegate"), format::format_sol(lamports) + " SOL", false},
           {tr("To"), std::string(vote), true},
           {tr("From"), std::string(address), true},
           fee_row(kDelegateSignatures),
           {tr("Cluster"), std::string(cluster), false}},
          tr("Creates a new stake account, initializes it, and delegates. Simulated first. Staked SOL remains yours "
             "and still shows in TARN Wallet.")};
}

StakeReview deactivate_review(std::string_view account, std::string_view address, std::string_view cluster) {
  return {{{tr("Deactivate"), std::string(account), true},
           {tr("Authority"), std::string(address), true},
           fee_row(1),
           {tr("Cluster"), std::string(cluster), false}},
          tr("SOL stays in the stake account for ~1\u20132 epochs, then you can withdraw it back to this wallet.")};
}

StakeReview withdraw_review(std::string_view account, std::uint64_t lamports, std::string_view address,
                            std::string_view cluster) {
  // `lamports` should be the amount check_stake_target returned, the account's entire balance,
  // because the row promises to withdraw all of it and run_withdraw sends the same figure.
  return {{{tr("Withdraw all"), format::format_sol(lamports) + " SOL", false},
           {tr("From"), std::string(account), true},
           {tr("To"), std::string(address), true},
           fee_row(1),
           {tr("Cluster"), std::string(cluster), false}},
          tr("Works after deactivation cooldown. SOL returns to this vault and shows as spendable in TARN Wallet.")};
}

std::string stakes_heading(std::size_t count) {
  return said("Your stake accounts ({count})", {{"{count}", std::to_string(count)}});
}

// With the current epoch at 600, stake delegated in 600 is activating and stake delegated in 599
// is active. Once delegated in 590 and deactivated in 600, it is deactivating at 600 and inactive
// from 601.
std::optional<StakeStatus> stake_status(const tarn_core::rpc::StakeAccount& account, std::uint64_t current_epoch) {
  if (account.state == "initialized") return StakeStatus::Inactive;
  // An unknown state or a missing epoch gives no status rather than a guess, and stake_row then
  // shows the node's word.
  if (account.state != "delegated" || !account.activation_epoch || !account.deactivation_epoch) return std::nullopt;
  const std::uint64_t activated = *account.activation_epoch;
  const std::uint64_t deactivated = *account.deactivation_epoch;
  // The deactivation is looked at first because a deactivated delegation still carries its
  // activation epoch and would otherwise pass for active.
  if (deactivated != kNoEpoch) {
    return inactive(activated, deactivated, current_epoch) ? StakeStatus::Inactive : StakeStatus::Deactivating;
  }
  // u64::MAX as the activation marks stake active from the cluster's start.
  if (activated == kNoEpoch || current_epoch > activated) return StakeStatus::Active;
  return StakeStatus::Activating;
}

std::string_view status_word(StakeStatus status) {
  switch (status) {
    case StakeStatus::Activating: return tr("activating");
    case StakeStatus::Active: return tr("active");
    case StakeStatus::Deactivating: return tr("deactivating");
    case StakeStatus::Inactive: return tr("inactive");
  }
  return {};
}

std::string stake_row(const tarn_core::rpc::StakeAccount& account, std::optional<std::uint64_t> current_epoch) {
  const std::optional<StakeStatus> status =
      current_epoch ? stake_status(account, *current_epoch) : std::optional<StakeStatus>();
  // The status is empty both when the epoch is unknown and when stake_status cannot tell. An empty
  // one also never equals Inactive below, so such a row shows a plain amount and does not promise
  // that it can be withdrawn.
  const std::string state = status ? std::string(status_word(*status)) : account.state;
  // The Withdraw button takes all of an account, which only an inactive one gives.
  const std::string amount =
      status == StakeStatus::Inactive
          ? said("{amount} SOL withdrawable", {{"{amount}", format::format_sol(account.lamports)}})
          : format::format_sol(account.lamports) + " SOL";
  // An account without a voter shows a dash, so each row keeps its four parts.
  return format::shorten_address(account.address) + " \u00b7 " + state + " \u00b7 " + amount + " \u00b7 " +
         (account.voter ? format::shorten_address(*account.voter) : std::string("\u2014"));
}

std::string validator_row(const tarn_core::rpc::Validator& validator) {
  const std::string row =
      said("{commission}% comm", {{"{commission}", std::to_string(validator.commission)}}) + " \u00b7 " +
      format::format_sol(validator.activated_stake) + " SOL \u00b7 " + format::shorten_address(validator.vote_pubkey);
  if (!validator.delinquent) return row;
  return std::string(tr("\u26a0 Delinquent: not voting, earns no rewards")) + " \u00b7 " + row;
}

std::vector<tarn_core::rpc::Validator> shown_validators(std::vector<tarn_core::rpc::Validator> validators) {
  // The partition has to be stable to keep the node's order within both groups, and it has to come
  // before the cut. With 10 voting and 5 delinquent validators, all 10 and the first 2 delinquent
  // ones are listed; with 12 or more voting, no delinquent one is.
  std::stable_partition(validators.begin(), validators.end(),
                        [](const tarn_core::rpc::Validator& v) { return !v.delinquent; });
  if (validators.size() > kMaxValidatorRows) validators.resize(kMaxValidatorRows);
  return validators;
}

// The amount is part of a delegation's key, so staking 1 SOL and then 2 SOL with the same
// validator counts as two requests. Deactivate and withdraw ignore `lamports`: for them the stake
// account alone identifies the request, whatever amount is passed.
std::string request_key(Action action, std::string_view address, std::uint64_t lamports) {
  switch (action) {
    case Action::Delegate: return "delegate " + std::to_string(lamports) + " " + std::string(address);
    case Action::Deactivate: return "deactivate " + std::string(address);
    case Action::Withdraw: return "withdraw " + std::string(address);
  }
  return {};
}

// For deactivate and withdraw the wallet pays only the fee; the amount in the withdraw text is
// what comes back to it. Addresses are given in full here, while done_text shortens them.
std::string paid_text(Action action, std::string_view address, std::uint64_t lamports) {
  switch (action) {
    case Action::Delegate:
      return said("{amount} SOL staked with {vote}",
                  {{"{amount}", format::format_sol(lamports)}, {"{vote}", std::string(address)}});
    case Action::Deactivate: return said("the fee to deactivate {account}", {{"{account}", std::string(address)}});
    case Action::Withdraw:
      return said("the fee to withdraw {amount} SOL from {account}",
                  {{"{amount}", format::format_sol(lamports)}, {"{account}", std::string(address)}});
  }
  return {};
}

Result<std::string> after_clearing(const tarn_core::rpc::Rpc& rpc, const PageNote& note,
                                   const std::function<Result<std::string>()>& run, Clearance* held,
                                   const tarn_core::outbound::Wait& wait) {
  Clearance clearance = note.clear(rpc, wait);
  // `held` is left untouched when the run goes ahead, so its content has a meaning only after a
  // failure that came from the clearing.
  if (clearance.state == Clearance::Clear) return run();
  // The text is copied before the clearance is moved into `held`; in the other order the error
  // could end up empty.
  std::string text = clearance.text;
  if (held != nullptr) *held = std::move(clearance);
  return Error::message(std::move(text));
}

Result<std::string> run_delegate(const tarn_core::rpc::Rpc& rpc, const std::string& vote, std::uint64_t lamports,
                                 const ctx::Unlocked& wallet, const PageNote& note) {
  // The minimum and the rent are read again here and not taken from the review, since both come
  // from the network and time has passed while the dialog was open.
  const std::uint64_t minimum = send_run::minimum_delegation(rpc);
  if (lamports < minimum) {
    return Error::message(said("Solana requires at least {minimum} SOL to stake", {{"{minimum}", format::format_sol(minimum)}}));
  }
  auto rent = rpc.get_min_rent(tx::kStakeAccountSpace);
  if (!rent) return send_run::read_told(rent.error());
  // Lives only on this worker; wiped when it goes.
  const tarn_core::keypair::Keypair stake = tarn_core::keypair::Keypair::generate();
  auto me = wallet.public_key();
  if (!me) return std::move(me).error();
  auto vote_key = tx::PublicKey::parse(vote);
  if (!vote_key) return std::move(vote_key).error();
  // The rent is passed apart from the amount, matching check_funding, which counts it on top of
  // the stake.
  auto ixs = tx::delegate_new_stake(*me, tx::PublicKey(stake.pubkey()), *vote_key, lamports, *rent);
  if (!ixs) return std::move(ixs).error();
  // The signers point at `stake` and the callback moves the instructions out, so the callback must
  // run at most once and before this function returns.
  return shown(note.run(
      [&](const send_run::BeforeSend& before) {
        return send_run::run(rpc, {std::move(*ixs), std::nullopt}, signers_of(*me, wallet, &stake), before);
      },
      rpc));
}

Result<std::string> run_deactivate(const tarn_core::rpc::Rpc& rpc, const std::string& account,
                                   const ctx::Unlocked& wallet, const PageNote& note) {
  auto me = wallet.public_key();
  if (!me) return std::move(me).error();
  auto stake = tx::PublicKey::parse(account);
  if (!stake) return std::move(stake).error();
  // The account is not read again: that this wallet is its stake authority was settled by
  // check_stake_target before the review.
  return sign_and_send(rpc, wallet, *me, tx::stake_deactivate(*stake, *me), note);
}

Result<std::string> run_withdraw(const tarn_core::rpc::Rpc& rpc, const std::string& account, std::uint64_t lamports,
                                 const ctx::Unlocked& wallet, const PageNote& note) {
  // Refused before anything is signed, since withdrawing nothing would still cost the fee.
  if (lamports == 0) return Error::message(tr("stake account is empty"));
  auto me = wallet.public_key();
  if (!me) return std::move(me).error();
  auto stake = tx::PublicKey::parse(account);
  if (!stake) return std::move(stake).error();
  // The wallet is passed twice because it is both the receiver and the withdraw authority. The
  // amount stays the one the user confirmed, even if the account's balance has changed since.
  return sign_and_send(rpc, wallet, *me, tx::stake_withdraw(*stake, *me, *me, lamports), note);
}

}  // namespace tarn_vault::pages::staking
