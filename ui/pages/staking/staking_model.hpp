#pragma once
// What the Staking page decides without a widget: the presets, the checks
// before each dialog, the dialogs' texts, the list rows, and the delegate,
// deactivate and withdraw runs on a worker.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/stake.hpp"
#include "ui/dialogs/send_confirm.hpp"
#include "ui/pages/page_note.hpp"
#include "ui/session/unlocked.hpp"
#include "core/model/format.hpp"

namespace tarn_vault::pages::staking {

// A public vote account, the vote entry's default.
inline constexpr std::string_view kEverstakeVote = "9QU2QSxhb24FUX3Tu2FpczXjpK3VYrvRudywSZaM29mF";
inline constexpr std::size_t kMaxStakeRows = 15;
inline constexpr std::size_t kMaxValidatorRows = 12;
// The delegation carries two signatures: the wallet's and the new account's.
inline constexpr std::uint64_t kDelegateSignatures = 2;

// The hint toast of TARN_STAKE_ACTION: "stake"/"delegate", "unstake"/
// "deactivate" or "withdraw", trimmed, in any letter case.
std::optional<std::string> action_hint(std::string_view action);

// The field a refusal is said at; None for the page as a whole.
enum class Field { None, Vote, Amount, Account };
struct Refusal {
  Field field = Field::None;
  std::string text;
  bool operator==(const Refusal&) const = default;
};

// The checks of "Review delegate" that need no network: the lamports, or the
// refusal. An amount the parser refuses is refused, never rounded.
struct DelegateCheck {
  std::uint64_t lamports = 0;
  std::optional<Refusal> refused;
};
DelegateCheck check_delegate_input(std::string_view vote, std::string_view amount_text, bool have_wallet);
std::optional<Refusal> check_account_input(std::string_view account, bool have_wallet, std::string_view refusal);
// The list of the wallet's stake accounts is under the card, once loaded.
inline constexpr std::string_view kDeactivateRefusal =
    "Enter a stake account (Load validators & my stakes, then click one of yours below)";
inline constexpr std::string_view kWithdrawRefusal = "Enter a cooled-down stake account to withdraw";

// What the network says a delegation needs.
struct Funding {
  std::uint64_t minimum = 0;  // the smallest delegation
  std::uint64_t rent = 0;     // of a new stake account
  std::uint64_t balance = 0;  // of the wallet
};
// Refuses a delegation below the minimum, or one the wallet cannot pay
// together with the new account's rent and the fee.
tarn_core::Status check_funding(std::uint64_t lamports, const Funding& funding);
// Reads the minimum (the fallback when unreadable), the rent and the balance.
tarn_core::Result<Funding> read_funding(const tarn_core::rpc::Rpc& rpc, const std::string& address);

// The three actions that send, as the page shows them while they run and after.
enum class Action { Delegate, Deactivate, Withdraw };

// The account the stake account field names, as the node holds it, read
// before the unstake or withdraw review; with the current epoch for a
// withdraw, which only a cooled-down stake allows.
struct StakeTarget {
  std::optional<tarn_core::rpc::Account> account;  // none: nothing at that address
  std::uint64_t epoch = 0;
};
tarn_core::Result<StakeTarget> read_stake_target(const tarn_core::rpc::Rpc& rpc, const std::string& account,
                                                 Action action);
// A review is reached only for an account of the Stake program that this
// wallet may deactivate (its stake authority, a delegation still running)
// or withdraw (its withdraw authority, nothing still staked): then the SOL
// the review names, all the account holds. Otherwise why not, at the field.
struct StakeCheck {
  std::uint64_t lamports = 0;
  std::optional<Refusal> refused;
};
StakeCheck check_stake_target(const StakeTarget& target, std::string_view wallet, Action action);

// A review dialog's lines, addresses marked as such, and the note above them.
struct StakeReview {
  std::vector<dialogs::ReviewRow> rows;
  std::string note;
  bool operator==(const StakeReview&) const = default;
};
StakeReview delegate_review(std::uint64_t lamports, std::string_view vote, std::string_view address,
                            std::string_view cluster);
StakeReview deactivate_review(std::string_view account, std::string_view address, std::string_view cluster);
StakeReview withdraw_review(std::string_view account, std::uint64_t lamports, std::string_view address,
                            std::string_view cluster);

// The button's words while the action runs: "Delegating…" and so on.
std::string progress_text(Action action);
// The page's line after the node took the transaction: what happened, in SOL.
std::string done_text(Action action, std::uint64_t lamports, std::string_view vote);

// What the page shows of a failure: one sentence in the user's language,
// and the words of the network or library under "Details" (empty when there
// are none). The runs' and the reads' failures are written
// "{sentence}\n{details}".
struct FailureText {
  std::string headline;
  std::string details;
  bool operator==(const FailureText&) const = default;
};
FailureText failure_text(std::string_view error_text);
// A list of the load that failed: "stakes" or "validators".
FailureText load_failure(std::string_view list, const tarn_core::Error& error);

// Where a stake account's SOL is, from its delegation's epochs against the
// current epoch: delegated this epoch it is activating, after it active; a
// deactivation (u64::MAX: none) leaves it deactivating through that epoch,
// inactive after it, and at once when asked in the epoch it was delegated.
// An account without a delegation is inactive; one whose type or epochs say
// nothing readable has none.
enum class StakeStatus { Activating, Active, Deactivating, Inactive };
std::optional<StakeStatus> stake_status(const tarn_core::rpc::StakeAccount& account, std::uint64_t current_epoch);
std::string_view status_word(StakeStatus status);

// The list rows. With the current epoch, a stake row says where its SOL is,
// and of an inactive account that all of it can be withdrawn; without, the
// node's type of the account.
std::string stakes_heading(std::size_t count);
std::string stake_row(const tarn_core::rpc::StakeAccount& account, std::optional<std::uint64_t> current_epoch);
// A delinquent validator (one that stopped voting, whose stake earns
// nothing) says so first.
std::string validator_row(const tarn_core::rpc::Validator& validator);
// The validators listed to pick from, at most kMaxValidatorRows: those
// voting in the node's order (most stake first), then the delinquent ones.
std::vector<tarn_core::rpc::Validator> shown_validators(std::vector<tarn_core::rpc::Validator> validators);

// What the page knows each request by: an earlier transaction of the same
// request that landed is this request done.
std::string request_key(Action action, std::string_view address, std::uint64_t lamports = 0);
// What a request pays, as its review shows it: "2 SOL staked with {vote}";
// `address` is the vote account of a delegation, else the stake account.
std::string paid_text(Action action, std::string_view address, std::uint64_t lamports = 0);

// The runs: each answers the signature of a transaction the node accepted
// after a passing simulation, or the text to show ("{sentence}\n{details}").
// What is sent is noted in `note` before it leaves. Withdraw takes the
// lamports the review named.
tarn_core::Result<std::string> run_delegate(const tarn_core::rpc::Rpc& rpc, const std::string& vote,
                                            std::uint64_t lamports, const ctx::Unlocked& wallet,
                                            const PageNote& note);
tarn_core::Result<std::string> run_deactivate(const tarn_core::rpc::Rpc& rpc, const std::string& account,
                                              const ctx::Unlocked& wallet, const PageNote& note);
tarn_core::Result<std::string> run_withdraw(const tarn_core::rpc::Rpc& rpc, const std::string& account,
                                            std::uint64_t lamports, const ctx::Unlocked& wallet,
                                            const PageNote& note);

// A run as the confirmation starts it: the wallet's earlier transactions
// whose outcome is not known are settled first, and the record read for
// this request's end (PageNote::clear); only when nothing holds is it run.
// Otherwise nothing is signed: the answer's sentence, and the answer in
// `held` for the page to show as its look-up's.
tarn_core::Result<std::string> after_clearing(const tarn_core::rpc::Rpc& rpc, const PageNote& note,
                                              const std::function<tarn_core::Result<std::string>()>& run,
                                              Clearance* held = nullptr, const tarn_core::outbound::Wait& wait = {});

}  // namespace tarn_vault::pages::staking
