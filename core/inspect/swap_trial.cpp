#include "core/inspect/swap_trial.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/inspect/review.hpp"
#include "core/inspect/wire.hpp"
#include "core/model/bytes.hpp"
#include "core/model/format.hpp"
#include "core/model/programs.hpp"
#include "core/model/tokens.hpp"
#include "core/net/rpc.hpp"
#include "core/net/rpc_trial.hpp"
#include "core/tx/mint_authorities.hpp"
#include "core/tx/token.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::swap_order {

namespace {

constexpr std::size_t kTokenAccountSize = 165;
constexpr std::uint8_t kToken2022AccountType = 2;

const tx::PublicKey kWrappedSol = tx::PublicKey::known(tokens::kWrappedSolMint);

std::string sol(std::uint64_t lamports) { return format::format_sol(lamports) + " SOL"; }

// The fields of a token account the check reads.
struct TokenView {
  tx::PublicKey mint;
  tx::PublicKey owner;
  std::uint64_t amount = 0;
  std::optional<tx::PublicKey> delegate;
  std::optional<tx::PublicKey> close_authority;
};

std::optional<tx::PublicKey> coption_key(const std::uint8_t* at) {
  if (bytes::load_le<std::uint32_t>(at) != 1) return std::nullopt;
  return tx::PublicKey(std::span<const std::uint8_t, 32>(at + 4, 32));
}

std::optional<TokenView> token_view(const std::optional<rpc::Account>& account) {
  if (!account || !programs::ProgramIds::is_token_program(account->owner)) return std::nullopt;
  const auto& d = account->data;
  if (d.size() < kTokenAccountSize) return std::nullopt;
  // A Token-2022 mint with extensions is as long: its type byte tells them apart.
  if (d.size() > kTokenAccountSize && d[kTokenAccountSize] != kToken2022AccountType) return std::nullopt;
  TokenView v;
  v.mint = tx::PublicKey(std::span<const std::uint8_t, 32>(d.data(), 32));
  v.owner = tx::PublicKey(std::span<const std::uint8_t, 32>(d.data() + 32, 32));
  v.amount = bytes::load_le<std::uint64_t>(d.data() + 64);
  v.delegate = coption_key(d.data() + 72);
  v.close_authority = coption_key(d.data() + 129);
  return v;
}

// An optional key as the programs write it: a one-byte tag, then the key.
std::optional<tx::PublicKey> option_key(std::span<const std::uint8_t> data, std::size_t at) {
  if (at >= data.size() || data[at] != 1) return std::nullopt;
  return txcheck::key_in(data, at + 1);
}

bool is(const std::optional<tx::PublicKey>& key, const tx::PublicKey& wallet) { return key && *key == wallet; }

// What an account the wallet has authority over is, in the refusal's words,
// other than the wallet's own token accounts (held to the swap's totals);
// nothing when the wallet has no authority over it.
std::optional<std::string_view> held_by(const tx::PublicKey& key, const rpc::Account& account,
                                        const tx::PublicKey& wallet) {
  const std::span<const std::uint8_t> d = account.data;
  const auto tag = txcheck::u32_at(d, 0);
  if (account.owner == tx::kStakeProgram) {
    // Initialized or delegated: the rent reserve, then the staker and the withdrawer.
    if ((tag == 1u || tag == 2u) && (is(txcheck::key_in(d, 12), wallet) || is(txcheck::key_in(d, 44), wallet))) {
      return "stake account";
    }
    return std::nullopt;
  }
  if (account.owner == tx::kSystemProgram) {
    // An initialised nonce account: version, state, then its authority.
    if (d.size() == 80 && txcheck::u32_at(d, 4) == 1u && is(txcheck::key_in(d, 8), wallet)) return "nonce account";
    return std::nullopt;
  }
  if (programs::ProgramIds::is_token_program(account.owner)) {
    if (auto view = token_view(account)) {
      if (view->owner == wallet) return std::nullopt;
      if (is(view->delegate, wallet) || is(view->close_authority, wallet)) return "token account";
      return std::nullopt;
    }
    // A mint: any authority it names, its own two or a Token-2022 extension's.
    const auto mint = tx::read_mint(account.owner, d);
    if (!mint) return std::nullopt;
    const auto authorities = tx::mint_authorities(*mint);
    const bool holds = std::any_of(authorities.begin(), authorities.end(),
                                   [&](const tx::MintAuthority& a) { return a.key == wallet.bytes(); });
    if (holds) return "mint";
    return std::nullopt;
  }
  if (account.owner == txcheck::kLookupTableProgram) {
    auto table = txcheck::parse_alt_account(key, account.owner, d);
    if (table && is(table->authority, wallet)) return "address lookup table";
    return std::nullopt;
  }
  if (account.owner == tx::kUpgradeableLoaderProgram) {
    // A buffer names its authority after the tag; a program's data after the tag and a slot.
    if ((tag == 1u && is(option_key(d, 4), wallet)) || (tag == 3u && is(option_key(d, 12), wallet))) return "program";
    return std::nullopt;
  }
  if (account.owner == tx::kVoteProgram) {
    // Every version since the first writes the node, then the withdrawer.
    if (tag && *tag >= 1 && is(txcheck::key_in(d, 36), wallet)) return "vote account";
    return std::nullopt;
  }
  if (account.owner == tx::kTokenMetadataProgram) {
    // A metadata account: its kind, then its update authority.
    if (!d.empty() && d[0] == 4 && is(txcheck::key_in(d, 1), wallet)) return "token metadata";
    return std::nullopt;
  }
  return std::nullopt;
}

bool same(const std::optional<rpc::Account>& a, const std::optional<rpc::Account>& b) {
  if (!a || !b) return !a && !b;
  return a->lamports == b->lamports && a->owner == b->owner && a->data == b->data && a->executable == b->executable;
}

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

Error refusal(std::string text) { return Error::message(std::move(text) + " Nothing was signed."); }

// What the wallet may pay of each token from its own accounts: the input,
// and the fee the order declares.
std::map<tx::PublicKey, unsigned __int128> token_allowances(const Shown& shown) {
  std::map<tx::PublicKey, unsigned __int128> allowed;
  allowed[shown.in_mint] += shown.in_amount;
  if (shown.service_fee) allowed[shown.service_fee->mint] += shown.service_fee->amount;
  return allowed;
}

Result<void> check_changes(const std::vector<AccountChange>& changes, const Shown& shown) {
  const tx::PublicKey& wallet = shown.wallet;
  const bool sells_sol = shown.in_mint == kWrappedSol;
  __int128 sol_change = 0;
  std::map<tx::PublicKey, __int128> token_change;
  for (const auto& c : changes) {
    if (c.key == wallet) {
      if (auto changed = wallet_account_changed(c.after)) return std::move(*changed);
      sol_change += static_cast<__int128>(c.after ? c.after->lamports : 0) - (c.before ? c.before->lamports : 0);
      continue;
    }
    if (const auto held = c.before ? held_by(c.key, *c.before, wallet) : std::nullopt; held && !same(c.before, c.after)) {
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
    if (owned_before && after && !owned_after) {
      return refusal("The node's trial run shows your token account " + c.key.text() + " given to another owner (" +
                     after->owner.text() + ").");
    }
    if (owned_after) {
      const auto newly = [&](const std::optional<tx::PublicKey> TokenView::*field) {
        const auto& now = (*after).*field;
        return now && *now != wallet && !(before && (*before).*field == now);
      };
      if (newly(&TokenView::delegate)) {
        return refusal("The node's trial run shows " + after->delegate->text() +
                       " allowed to spend from your token account " + c.key.text() + ".");
      }
      if (newly(&TokenView::close_authority)) {
        return refusal("The node's trial run shows " + after->close_authority->text() +
                       " allowed to close your token account " + c.key.text() + ".");
      }
    }
    // A token account's lamports are the wallet's SOL as much as its own are.
    const std::uint64_t lamports_before = owned_before ? c.before->lamports : 0;
    const std::uint64_t lamports_after = owned_after ? c.after->lamports : 0;
    sol_change += static_cast<__int128>(lamports_after) - lamports_before;
    const tx::PublicKey mint = before ? before->mint : after->mint;
    if (mint == kWrappedSol) continue;  // counted in lamports
    token_change[mint] += static_cast<__int128>(owned_after ? after->amount : 0) - (owned_before ? before->amount : 0);
  }
  const std::uint64_t sol_service_fee =
      shown.service_fee && shown.service_fee->mint == kWrappedSol ? shown.service_fee->amount : 0;
  const __int128 sol_allowed = static_cast<__int128>(shown.fee_lamports) + (sells_sol ? shown.in_amount : 0) +
                               sol_service_fee;
  if (-sol_change > sol_allowed) {
    const __int128 taken = -sol_change;
    const std::uint64_t taken64 = taken > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(taken);
    const std::uint64_t allowed64 = sol_allowed > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(sol_allowed);
    return refusal("The node's trial run shows this swap taking " + sol(taken64) + " from your wallet, more than the " +
                   sol(allowed64) + " you were shown with its fees.");
  }
  const auto token_allowed = token_allowances(shown);
  for (const auto& [mint, change] : token_change) {
    const auto found = token_allowed.find(mint);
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
  if (shown.output) {
    const ShownOutput& out = *shown.output;
    const bool buys_sol = out.mint == kWrappedSol;
    // Bought SOL arrives net of what the transaction may cost in SOL.
    const __int128 got = buys_sol ? sol_change + sol_allowed : token_change[out.mint];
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

Result<void> trial_run(std::string_view transaction_b64, const std::vector<tx::PublicKey>& writable,
                       const Shown& shown, const rpc::Rpc& node) {
  const auto cannot_try = [](const std::string& why) {
    return refusal("The node could not try this swap before signing (" + why + "); try again.");
  };
  auto before = rpc::account_states(node, writable);
  if (!before) return cannot_try(before.error().text());
  auto run = rpc::trial_run(node, transaction_b64, writable);
  if (!run) return cannot_try(run.error().text());
  if (run->failure) return refusal("The node's trial run of this swap failed (" + *run->failure + ").");
  if (!run->accounts) {
    return refusal("The node could not show what this swap changes in your accounts, so it cannot be checked.");
  }
  std::vector<AccountChange> changes;
  changes.reserve(writable.size());
  for (std::size_t i = 0; i < writable.size(); ++i) {
    changes.push_back({writable[i], std::move((*before)[i]), std::move((*run->accounts)[i])});
  }
  return check_changes(changes, shown);
}

}  // namespace tarn_core::swap_order
