/*
 * Tries a swap on the node before it is signed and refuses it unless the changes to the wallet's
 * accounts fit what the person was shown. run fetches the writable accounts' states, has the node
 * simulate the transaction, and pairs each state with its result for check_changes. That function
 * goes through the accounts one at a time, refusing a forbidden change at once and adding the rest
 * into one SOL total and one total per mint. Only after the loop are the totals compared with the
 * allowances and the least output, because a swap may move value between several of the wallet's
 * accounts.
 */
#include "core/inspect/swap_trial.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "core/model/format.hpp"
#include "core/model/tokens.hpp"
#include "core/net/rpc.hpp"
#include "core/net/rpc_trial.hpp"
#include "core/tx/accounts.hpp"
#include "core/tx/mint_authorities.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::swap_order {

Error refusal(std::string text) { return Error::message(std::move(text) + " Nothing was signed."); }

// Amounts of the same mint add up: an input of 1,000 and a fee of 10 in that token allow 1,010,
// while a fee in another token gets its own entry. The 128-bit sum cannot wrap when both amounts
// are near the 64-bit limit.
std::map<tx::PublicKey, unsigned __int128> token_allowances(const Shown& shown) {
  std::map<tx::PublicKey, unsigned __int128> allowed;
  allowed[shown.in_mint] += shown.in_amount;
  if (shown.service_fee) allowed[shown.service_fee->mint] += shown.service_fee->amount;
  return allowed;
}

}  // namespace tarn_core::swap_order

namespace tarn_core::swap_trial {

using swap_order::refusal;
using swap_order::ShownOutput;
using swap_order::token_allowances;

namespace {

// Shown names SOL by this mint, so comparing a mint with it decides whether an amount is judged in
// lamports or in token units.
const tx::PublicKey kWrappedSol = tx::PublicKey::known(tokens::kWrappedSolMint);

std::string sol(std::uint64_t lamports) { return format::format_sol(lamports) + " SOL"; }

// Nothing comes back both for a missing account and for one that does not read as a token account,
// so callers that must tell these apart look at the account itself.
std::optional<tx::TokenAccount> token_view(const std::optional<rpc::Account>& account) {
  if (!account) return std::nullopt;
  return tx::read_token_account(account->owner, account->data);
}

// An authority that is not set matches no wallet.
bool is(const std::optional<tx::PublicKey>& key, const tx::PublicKey& wallet) { return key && *key == wallet; }

bool holds_mint(const tx::MintLayout& mint, const tx::PublicKey& wallet) {
  const auto authorities = tx::mint_authorities(mint);
  return std::any_of(authorities.begin(), authorities.end(),
                     [&](const tx::MintAuthority& a) { return a.key == wallet.bytes(); });
}

// Only buffers and program data are matched for an authority here; any other loader account counts
// as not held.
bool holds_loader(const tx::LoaderAccount& account, const tx::PublicKey& wallet) {
  if (const auto* buffer = std::get_if<tx::LoaderBuffer>(&account)) return is(buffer->authority, wallet);
  if (const auto* data = std::get_if<tx::LoaderProgramData>(&account)) return is(data->upgrade_authority, wallet);
  return false;
}

// What an account the wallet has authority over is, in the refusal's words,
// other than the wallet's own token accounts (held to the swap's totals);
// nothing when the wallet has no authority over it. Each reader knows its
// owner, so at most one reads the account.
std::optional<std::string_view> held_by(const rpc::Account& account, const tx::PublicKey& wallet) {
  const std::string_view owner = account.owner;
  const std::span<const std::uint8_t> d = account.data;
  const auto when = [](bool held, std::string_view what) { return held ? std::optional(what) : std::nullopt; };
  if (const auto stake = tx::read_stake(owner, d)) {
    return when(stake->meta.staker == wallet || stake->meta.withdrawer == wallet, "stake account");
  }
  if (const auto nonce = tx::read_nonce(owner, d)) return when(nonce->authority == wallet, "nonce account");
  if (const auto token = tx::read_token_account(owner, d)) {
    // Someone else's token account that names the wallet as delegate or close authority is held,
    // and so may not change at all. One the wallet owns yields nothing here, because check_changes
    // weighs its balance instead.
    return when(token->owner != wallet && (is(token->delegate, wallet) || is(token->close_authority, wallet)),
                "token account");
  }
  if (const auto mint = tx::read_mint(owner, d)) return when(holds_mint(*mint, wallet), "mint");
  if (const auto table = tx::read_lookup_table(owner, d)) return when(is(table->authority, wallet), "address lookup table");
  if (const auto loader = tx::read_loader(owner, d)) return when(holds_loader(*loader, wallet), "program");
  if (const auto vote = tx::read_vote(owner, d)) return when(vote->withdrawer == wallet, "vote account");
  if (const auto metadata = tx::read_token_metadata(owner, d)) {
    return when(metadata->update_authority == wallet, "token metadata");
  }
  return std::nullopt;
}

// Two missing accounts are equal, but an account present on one side only is a change, so closing
// a held account is caught as well.
bool same(const std::optional<rpc::Account>& a, const std::optional<rpc::Account>& b) {
  if (!a || !b) return !a && !b;
  return a->lamports == b->lamports && a->owner == b->owner && a->data == b->data && a->executable == b->executable;
}

// Lamports and the data's contents are left out on purpose of this comparison, since a swap has to
// change balances.
bool same_kind(const rpc::Account& before, const rpc::Account& after) {
  return before.owner == after.owner && before.data.size() == after.data.size() && before.executable == after.executable;
}

// The wallet's own account pays every fee and holds its SOL only while the
// System program owns it bare: another owner may take the SOL without the
// wallet's signature, data or the executable flag leave it unable to pay.
std::optional<Error> wallet_account_changed(const std::optional<rpc::Account>& after) {
  if (!after) return std::nullopt;  // emptied: its lamports are counted
  if (after->owner != tx::kSystemProgram) {
    return refusal("The node's trial run shows this swap giving your wallet's account to the program " +
                   after->owner + ", which could then take your SOL without your signature.");
  }
  if (!after->data.empty() || after->executable) {
    return refusal("The node's trial run shows this swap writing into your wallet's account, after which it could "
                   "no longer pay a fee.");
  }
  return std::nullopt;
}

}  // namespace

Result<void> check_changes(const std::vector<AccountChange>& changes, const Shown& shown) {
  const tx::PublicKey& wallet = shown.wallet;
  const bool sells_sol = shown.in_mint == kWrappedSol;
  __int128 sol_change = 0;
  std::map<tx::PublicKey, __int128> token_change;
  for (const auto& c : changes) {
    // The wallet's own account adds only lamports to the totals and skips the token checks below.
    // A missing state counts as 0 lamports, so an emptied account shows its whole former balance
    // as spent.
    if (c.key == wallet) {
      if (auto changed = wallet_account_changed(c.after)) return std::move(*changed);
      sol_change += static_cast<__int128>(c.after ? c.after->lamports : 0) - (c.before ? c.before->lamports : 0);
      continue;
    }
    // Authority is read from the state before the trial, so a swap that also hands the authority
    // away is still measured against what the wallet held.
    if (const auto held = c.before ? held_by(*c.before, wallet) : std::nullopt; held && !same(c.before, c.after)) {
      return refusal("The node's trial run shows this swap changing your " + std::string(*held) + " " + c.key.text() +
                     ", which a swap never touches.");
    }
    const auto before = token_view(c.before);
    const auto after = token_view(c.after);
    const bool owned_before = before && before->owner == wallet;
    const bool owned_after = after && after->owner == wallet;
    if (!owned_before && !owned_after) continue;
    // Closed and made again, as a wrapped-SOL account may be, it is a token
    // account of the same program and size; anything else is another account.
    if (owned_before && c.after && !same_kind(*c.before, *c.after)) {
      return refusal("The node's trial run shows your token account " + c.key.text() +
                     " turned into another kind of account (its program, size or executable flag changed), which a "
                     "swap never does.");
    }
    // Losing ownership is refused here whatever the balance, so an emptied account given away does
    // not slip through as a zero change in the totals.
    if (owned_before && after && !owned_after) {
      return refusal("The node's trial run shows your token account " + c.key.text() + " given to another owner (" +
                     after->owner.text() + ").");
    }
    if (owned_after) {
      // Tells whether a delegate or close authority appeared or changed in the trial. One that was
      // already there and stays the same passes, as does the wallet itself; replacing one outside
      // key with another counts as new.
      const auto newly = [&](const std::optional<tx::PublicKey> tx::TokenAccount::*field) {
        const auto& now = (*after).*field;
        return now && *now != wallet && !(before && (*before).*field == now);
      };
      if (newly(&tx::TokenAccount::delegate)) {
        return refusal("The node's trial run shows " + after->delegate->text() +
                       " allowed to spend from your token account " + c.key.text() + ".");
      }
      if (newly(&tx::TokenAccount::close_authority)) {
        return refusal("The node's trial run shows " + after->close_authority->text() +
                       " allowed to close your token account " + c.key.text() + ".");
      }
    }
    // A token account's lamports are the wallet's SOL as much as its own are.
    const std::uint64_t lamports_before = owned_before ? c.before->lamports : 0;
    const std::uint64_t lamports_after = owned_after ? c.after->lamports : 0;
    // Counting both sides makes moves between the wallet's own accounts cancel out: 2,000,000
    // lamports put into its new token account are -2,000,000 on the wallet and +2,000,000 here, so
    // the total stays 0.
    sol_change += static_cast<__int128>(lamports_after) - lamports_before;
    // An account created in the trial has no state before, so its mint comes from the state after;
    // the ownership test above ensures at least one exists.
    const tx::PublicKey mint = before ? before->mint : after->mint;
    if (mint == kWrappedSol) continue;  // counted in lamports
    // The side on which the wallet does not own the account counts as 0: a new account holding 500
    // adds 500, and a closed one that held 500 takes off 500.
    token_change[mint] += static_cast<__int128>(owned_after ? after->amount : 0) - (owned_before ? before->amount : 0);
  }
  const std::uint64_t sol_service_fee =
      shown.service_fee && shown.service_fee->mint == kWrappedSol ? shown.service_fee->amount : 0;
  // Selling 1,000,000 lamports with 5,000 in fees and no service fee allows 1,005,000, so a total
  // of -1,005,000 passes and -1,005,001 is refused. The cast comes first so that the whole sum is
  // done in 128 bits.
  const __int128 sol_allowed = static_cast<__int128>(shown.fee_lamports) + (sells_sol ? shown.in_amount : 0) +
                               sol_service_fee;
  if (-sol_change > sol_allowed) {
    const __int128 taken = -sol_change;
    // The limit is for the message only, as format_sol takes 64 bits; the comparison above used
    // the full value.
    const std::uint64_t taken64 = taken > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(taken);
    const std::uint64_t allowed64 = sol_allowed > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(sol_allowed);
    return refusal("The node's trial run shows this swap taking " + sol(taken64) + " from your wallet, more than the " +
                   sol(allowed64) + " you were shown with its fees.");
  }
  const auto token_allowed = token_allowances(shown);
  for (const auto& [mint, change] : token_change) {
    const auto found = token_allowed.find(mint);
    // A mint that is neither the input nor the declared fee has an allowance of 0, so losing a
    // single raw unit of it is refused. Gains give a negative -change and pass.
    const __int128 allowed = found == token_allowed.end() ? 0 : static_cast<__int128>(found->second);
    if (-change <= allowed) continue;
    const __int128 taken = -change;
    const std::uint64_t taken64 = taken > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(taken);
    if (mint == shown.in_mint) {
      return refusal("The node's trial run shows this swap taking " + std::to_string(taken64) +
                     " raw units of the token you pay, more than the " + std::to_string(shown.in_amount) +
                     " you were shown.");
    }
    return refusal("The node's trial run shows this swap taking " + std::to_string(taken64) +
                   " raw units of another token of yours (mint " + mint.text() + ").");
  }
  {
    const ShownOutput& out = shown.output;
    const bool buys_sol = out.mint == kWrappedSol;
    // Bought SOL arrives net of what the transaction may cost in SOL.
    const __int128 got = buys_sol ? sol_change + sol_allowed : token_change[out.mint];
    // With a least of 1,000,000 lamports and 5,000 allowed for fees, a net rise of 995,000 is just
    // enough. For a token, operator[] gives 0 when no account of that mint changed hands or
    // balance, so a swap that delivers nothing fails any least above 0.
    if (got < static_cast<__int128>(out.least)) {
      const std::uint64_t got64 = got <= 0 ? 0 : got > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(got);
      // Bought SOL is seen only net of the fees: its amount alone cannot be told.
      if (buys_sol) {
        return refusal("The node's trial run shows this swap giving you less SOL than the least " + sol(out.least) +
                       " you were shown.");
      }
      return refusal("The node's trial run shows this swap giving you " + format::format_ui_amount(got64, out.decimals) +
                     " of the token you buy, less than the least " + format::format_ui_amount(out.least, out.decimals) +
                     " you were shown.");
    }
  }
  return {};
}

Result<void> run(std::string_view transaction_b64, const std::vector<tx::PublicKey>& writable, const Shown& shown,
                 const rpc::Rpc& node) {
  const auto cannot_try = [](const std::string& why) {
    return refusal("The node could not try this swap before signing (" + why + "); try again.");
  };
  // These states are the baseline for every difference, so they are fetched before the trial, and
  // a failure here ends the check rather than leaving accounts unread.
  auto before = rpc::account_states(node, writable);
  if (!before) return cannot_try(before.error().text());
  auto trial = rpc::trial_run(node, transaction_b64, writable);
  if (!trial) return cannot_try(trial.error().text());
  // A transaction that fails in the trial is told apart from a node that could not run it: only
  // the latter advises trying again.
  if (trial->failure) return refusal("The node's trial run of this swap failed (" + *trial->failure + ").");
  if (!trial->accounts) {
    return refusal("The node could not show what this swap changes in your accounts, so it cannot be checked.");
  }
  std::vector<AccountChange> changes;
  changes.reserve(writable.size());
  // States are paired by position, so both lists must follow the order and length of writable. An
  // account left out of that list is not examined at all.
  for (std::size_t i = 0; i < writable.size(); ++i) {
    changes.push_back({writable[i], std::move((*before)[i]), std::move((*trial->accounts)[i])});
  }
  return check_changes(changes, shown);
}

}  // namespace tarn_core::swap_trial
