#include "core/inspect/swap_order.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <utility>

#include "core/inspect/wire.hpp"
#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/model/programs.hpp"
#include "core/model/tokens.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/fees.hpp"
#include "core/tx/parse.hpp"

namespace tarn_core::swap_order {

using nlohmann::json;

namespace {

constexpr std::string_view kNothingSigned = " Nothing was signed.";
constexpr std::size_t kTokenAccountSize = 165;
constexpr std::uint8_t kToken2022AccountType = 2;
constexpr std::size_t kAccountsPerRead = 100;

// Token instruction kinds the check names.
enum TokenIx : std::uint8_t {
  kInitializeAccount = 1,
  kTransfer = 3,
  kApprove = 4,
  kSetAuthority = 6,
  kMintTo = 7,
  kBurn = 8,
  kCloseAccount = 9,
  kTransferChecked = 12,
  kApproveChecked = 13,
  kMintToChecked = 14,
  kBurnChecked = 15,
  kInitializeAccount3 = 16,
  kSyncNative = 17,
  kInitializeAccount2 = 18,
};
constexpr std::uint32_t kSystemTransfer = 2;

Error refusal(std::string text) { return Error::message(std::move(text) + std::string(kNothingSigned)); }

std::string sol(std::uint64_t lamports) { return format::format_sol(lamports) + " SOL"; }

const tx::PublicKey kWrappedSol = tx::PublicKey::known(tokens::kWrappedSolMint);

bool involves(const tx::Instruction& ix, const tx::PublicKey& key) {
  return std::any_of(ix.accounts.begin(), ix.accounts.end(), [&](const tx::AccountMeta& m) { return m.pubkey == key; });
}

const tx::PublicKey* account_at(const tx::Instruction& ix, std::size_t i) {
  return i < ix.accounts.size() ? &ix.accounts[i].pubkey : nullptr;
}

struct Read {
  txcheck::ParsedMessage message;
  std::vector<txcheck::ResolvedAccount> accounts;
  std::vector<tx::Instruction> instructions;
  std::uint64_t fee_lamports = 0;
};

Result<Read> read(std::span<const std::uint8_t> wire, const rpc::AccountFetch* fetch) {
  const Error unreadable = refusal("The swap service's transaction could not be read.");
  auto parts = txcheck::split_wire(wire);
  if (!parts) return unreadable;
  auto parsed = txcheck::parse_message(parts->message);
  if (!parsed || parsed->account_keys.empty()) return unreadable;
  Read out;
  if (parsed->lookups.empty()) {
    out.accounts = txcheck::static_accounts(*parsed);
    auto ixs = txcheck::instructions_over(*parsed, out.accounts);
    if (!ixs) return unreadable;
    out.instructions = std::move(*ixs);
    out.message = std::move(*parsed);
  } else {
    if (!fetch) return refusal("The swap service's transaction uses lookup tables that could not be read.");
    auto resolved = txcheck::resolve(*parsed, *fetch);
    if (!resolved) {
      return refusal("The swap service's transaction uses lookup tables that could not be read (" +
                     resolved.error() + ").");
    }
    out.accounts = std::move(resolved->accounts);
    out.instructions = std::move(resolved->instructions);
    out.message = std::move(resolved->message);
  }
  const auto budget = fees::budget_from_message(parts->message);
  if (!budget) return unreadable;
  // As fee payer the wallet pays every signature of the transaction.
  out.fee_lamports = fees::signature_fee_lamports(out.message.num_required_signatures) +
                     fees::priority_fee_lamports(budget->units, budget->price);
  return out;
}

// The refusal of a token instruction that uses the wallet, or nothing for the
// swap's own steps.
std::optional<Error> token_step(const tx::Instruction& ix, const tx::PublicKey& wallet) {
  if (!involves(ix, wallet)) return std::nullopt;
  const int kind = ix.data.empty() ? -1 : ix.data[0];
  switch (kind) {
    case kSyncNative:
    case kInitializeAccount:
    case kInitializeAccount2:
    case kInitializeAccount3: return std::nullopt;
    case kCloseAccount: {
      const tx::PublicKey* account = account_at(ix, 0);
      const tx::PublicKey* destination = account_at(ix, 1);
      if (destination && *destination == wallet) return std::nullopt;
      return refusal("The swap service's transaction closes your token account " +
                     (account ? account->text() : std::string("?")) + " and pays what it holds to " +
                     (destination ? destination->text() : std::string("another key")) + ".");
    }
    case kTransfer:
    case kTransferChecked: {
      const tx::PublicKey* destination = account_at(ix, kind == kTransfer ? 1 : 2);
      return refusal("The swap service's transaction moves tokens from your wallet to the token account " +
                     (destination ? destination->text() : std::string("of another key")) + ", outside the swap.");
    }
    case kApprove:
    case kApproveChecked: {
      const tx::PublicKey* delegate = account_at(ix, kind == kApprove ? 1 : 2);
      return refusal("The swap service's transaction lets " +
                     (delegate ? delegate->text() : std::string("another key")) +
                     " spend tokens from your wallet.");
    }
    case kSetAuthority:
      return refusal("The swap service's transaction hands an authority over your wallet's accounts to another key.");
    case kBurn:
    case kBurnChecked: return refusal("The swap service's transaction burns tokens of your wallet.");
    case kMintTo:
    case kMintToChecked: return refusal("The swap service's transaction mints tokens with your wallet's authority.");
    default:
      return refusal("The swap service's transaction uses your wallet in a token instruction (kind " +
                     std::to_string(kind) + ") that is not part of a swap.");
  }
}

// A token transfer the wallet signs: what it moves, from which account.
struct TokenPayment {
  tx::PublicKey source;
  std::optional<tx::PublicKey> mint;  // named by the checked form only
  std::uint64_t amount = 0;
};

std::optional<TokenPayment> token_payment(const tx::Instruction& ix, const tx::PublicKey& wallet) {
  const int kind = ix.data.empty() ? -1 : ix.data[0];
  if (kind != kTransfer && kind != kTransferChecked) return std::nullopt;
  const std::size_t authority_at = kind == kTransfer ? 2 : 3;
  const tx::PublicKey* authority = account_at(ix, authority_at);
  if (!authority || *authority != wallet || ix.data.size() < 9) return std::nullopt;
  TokenPayment paid{ix.accounts[0].pubkey, std::nullopt, bytes::load_le<std::uint64_t>(ix.data.data() + 1)};
  if (kind == kTransferChecked) paid.mint = ix.accounts[1].pubkey;
  return paid;
}

// What the wallet may pay of each token from its own accounts: the input,
// and the fee the order declares.
std::map<tx::PublicKey, unsigned __int128> token_allowances(const Shown& shown) {
  std::map<tx::PublicKey, unsigned __int128> allowed;
  allowed[shown.in_mint] += shown.in_amount;
  if (shown.service_fee) allowed[shown.service_fee->mint] += shown.service_fee->amount;
  return allowed;
}

// Reads one account of a base64 answer; nothing for null.
Result<std::optional<rpc::Account>> account_of(const json& entry) {
  if (entry.is_null()) return std::optional<rpc::Account>{};
  const Error bad = Error::message("unreadable account");
  if (!entry.is_object()) return bad;
  const auto lamports = entry.find("lamports");
  const auto owner = entry.find("owner");
  const auto data = entry.find("data");
  if (lamports == entry.end() || !lamports->is_number_unsigned() || owner == entry.end() || !owner->is_string() ||
      data == entry.end() || !data->is_array() || data->empty() || !(*data)[0].is_string()) {
    return bad;
  }
  auto bytes = codec::base64_decode((*data)[0].get_ref<const std::string&>());
  if (!bytes) return bad;
  rpc::Account a;
  a.lamports = lamports->get<std::uint64_t>();
  a.owner = owner->get<std::string>();
  a.data = std::move(*bytes);
  return std::optional<rpc::Account>(std::move(a));
}

Result<std::vector<std::optional<rpc::Account>>> accounts_of(const json& value, std::size_t expected) {
  if (!value.is_array() || value.size() != expected) return Error::message("unreadable accounts");
  std::vector<std::optional<rpc::Account>> out;
  for (const auto& entry : value) {
    auto a = account_of(entry);
    if (!a) return std::move(a).error();
    out.push_back(std::move(*a));
  }
  return out;
}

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

}  // namespace

std::optional<std::uint64_t> fee_allowance(std::string_view transaction_b64) {
  auto wire = tx::decode_b64(transaction_b64);
  if (!wire) return std::nullopt;
  auto parts = txcheck::split_wire(*wire);
  if (!parts) return std::nullopt;
  auto parsed = txcheck::parse_message(parts->message);
  const auto budget = fees::budget_from_message(parts->message);
  if (!parsed || !budget) return std::nullopt;
  const std::uint64_t fee = fees::signature_fee_lamports(parsed->num_required_signatures) +
                            fees::priority_fee_lamports(budget->units, budget->price);
  const std::uint64_t twice = fee > UINT64_MAX / 2 ? UINT64_MAX : fee * 2;
  return std::max(twice, kLeastFeeAllowance);
}

Result<void> check_wire(std::span<const std::uint8_t> wire, const Shown& shown, const rpc::AccountFetch* fetch) {
  auto message = read(wire, fetch);
  if (!message) return std::move(message).error();
  const tx::PublicKey& wallet = shown.wallet;
  const tx::PublicKey& payer = message->accounts.front().key;
  if (payer != wallet) {
    return refusal("The swap service's transaction is paid by another key (" + payer.text() +
                   "), not by your wallet.");
  }
  if (message->fee_lamports > shown.fee_lamports) {
    return refusal("The swap service's transaction takes up to " + sol(message->fee_lamports) +
                   " in fees, more than the " + sol(shown.fee_lamports) + " you were shown.");
  }

  const bool sells_sol = shown.in_mint == kWrappedSol;
  std::vector<tx::PublicKey> own_wrapped;
  for (const auto& program : {tx::ids::kTokenProgram, tx::ids::kToken2022Program}) {
    if (auto key = tx::associated_token_key(wallet, kWrappedSol, program)) own_wrapped.push_back(*key);
  }
  unsigned __int128 wrapped = 0;
  auto token_left = token_allowances(shown);
  std::uint64_t sol_fee_left =
      shown.service_fee && shown.service_fee->mint == kWrappedSol ? shown.service_fee->amount : 0;

  for (const auto& ix : message->instructions) {
    const tx::PublicKey& program = ix.program_id;
    if (program == tx::ids::kComputeBudgetProgram || !involves(ix, wallet)) continue;
    if (program == tx::ids::kSystemProgram) {
      const bool transfer = ix.data.size() == 12 && bytes::load_le<std::uint32_t>(ix.data.data()) == kSystemTransfer &&
                            ix.accounts.size() >= 2;
      if (!transfer) {
        return refusal("The swap service's transaction spends from or changes your wallet's account in a way a swap never does.");
      }
      const tx::PublicKey& from = ix.accounts[0].pubkey;
      const tx::PublicKey& to = ix.accounts[1].pubkey;
      const std::uint64_t lamports = bytes::load_le<std::uint64_t>(ix.data.data() + 4);
      if (from != wallet || to == wallet) continue;
      const bool into_own_wrapped = std::find(own_wrapped.begin(), own_wrapped.end(), to) != own_wrapped.end();
      if (sells_sol && into_own_wrapped) {
        wrapped += lamports;
        continue;
      }
      // The service's own fee in SOL, as its order declares it.
      if (sol_fee_left >= lamports) {
        sol_fee_left -= lamports;
        continue;
      }
      return refusal("The swap service's transaction sends " + sol(lamports) + " from your wallet to " + to.text() +
                     ", outside the swap.");
    }
    if (program == tx::ids::kAssociatedTokenProgram) {
      const int kind = ix.data.empty() ? 0 : ix.data[0];
      const tx::PublicKey* funder = account_at(ix, 0);
      const tx::PublicKey* owner = account_at(ix, 2);
      if (kind > 1) {
        return refusal("The swap service's transaction uses your wallet in a token account step that is not part of a swap.");
      }
      if (!funder || *funder != wallet || (owner && *owner == wallet)) continue;
      return refusal("The swap service's transaction makes your wallet pay for a token account of another key (" +
                     (owner ? owner->text() : std::string("?")) + ").");
    }
    if (program == tx::ids::kTokenProgram || program == tx::ids::kToken2022Program) {
      if (const auto paid = token_payment(ix, wallet)) {
        // The input, or the declared fee, paid from the wallet's own account of that token.
        bool counted = false;
        for (auto& [mint, left] : token_left) {
          if (paid->mint && *paid->mint != mint) continue;
          auto own = tx::associated_token_key(wallet, mint, program);
          if (!own || *own != paid->source) continue;
          if (left < paid->amount) {
            return refusal("The swap service's transaction pays " + std::to_string(paid->amount) +
                           " raw units from your token account " + paid->source.text() +
                           ", more than the swap you were shown takes from it.");
          }
          left -= paid->amount;
          counted = true;
          break;
        }
        if (counted) continue;
      }
      if (auto refused = token_step(ix, wallet)) return std::move(*refused);
      continue;
    }
    // Any other program is the swap route; the trial run shows what it does.
  }
  // A fee declared in SOL may be wrapped with the input and paid from there.
  const unsigned __int128 may_wrap = static_cast<unsigned __int128>(shown.in_amount) +
                                     (shown.service_fee && shown.service_fee->mint == kWrappedSol ? shown.service_fee->amount : 0);
  if (wrapped > may_wrap) {
    const std::uint64_t shown_wrapped = wrapped > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(wrapped);
    return refusal("The swap service's transaction takes " + sol(shown_wrapped) + " from your wallet, more than the " +
                   sol(shown.in_amount) + " you were shown.");
  }
  return {};
}

Result<void> check_changes(const std::vector<AccountChange>& changes, const Shown& shown) {
  const tx::PublicKey& wallet = shown.wallet;
  const bool sells_sol = shown.in_mint == kWrappedSol;
  __int128 sol_change = 0;
  std::map<tx::PublicKey, __int128> token_change;
  for (const auto& c : changes) {
    if (c.key == wallet) {
      sol_change += static_cast<__int128>(c.after ? c.after->lamports : 0) - (c.before ? c.before->lamports : 0);
      continue;
    }
    const auto before = token_view(c.before);
    const auto after = token_view(c.after);
    const bool owned_before = before && before->owner == wallet;
    const bool owned_after = after && after->owner == wallet;
    if (!owned_before && !owned_after) continue;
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

Result<void> check(std::string_view transaction_b64, const Shown& shown, const rpc::Rpc& node) {
  auto wire = tx::decode_b64(transaction_b64);
  if (!wire) return refusal("The swap service's transaction could not be read.");
  const rpc::AccountFetch fetch = node.account_fetch();
  TARN_TRY(check_wire(*wire, shown, &fetch));
  auto message = read(*wire, &fetch);
  if (!message) return std::move(message).error();

  std::vector<tx::PublicKey> keys;
  for (const auto& a : message->accounts) {
    if (a.writable && std::find(keys.begin(), keys.end(), a.key) == keys.end()) keys.push_back(a.key);
  }
  json addresses = json::array();
  for (const auto& k : keys) addresses.push_back(k.text());
  const auto cannot_try = [](const std::string& why) {
    return refusal("The node could not try this swap before signing (" + why + "); try again.");
  };

  std::vector<std::optional<rpc::Account>> before;
  for (std::size_t start = 0; start < keys.size(); start += kAccountsPerRead) {
    const std::size_t end = std::min(keys.size(), start + kAccountsPerRead);
    json batch(addresses.begin() + static_cast<std::ptrdiff_t>(start), addresses.begin() + static_cast<std::ptrdiff_t>(end));
    auto answer = node.call("getMultipleAccounts", json::array({batch, json{{"encoding", "base64"}}}));
    if (!answer) return cannot_try(answer.error().text());
    const auto value = answer->find("value");
    if (value == answer->end()) return cannot_try("no accounts in its answer");
    auto read_batch = accounts_of(*value, end - start);
    if (!read_batch) return cannot_try(read_batch.error().text());
    for (auto& a : *read_batch) before.push_back(std::move(a));
  }

  const json config{{"encoding", "base64"},
                    {"sigVerify", false},
                    {"replaceRecentBlockhash", true},
                    {"commitment", "confirmed"},
                    {"accounts", json{{"encoding", "base64"}, {"addresses", addresses}}}};
  auto answer = node.call("simulateTransaction", json::array({std::string(transaction_b64), config}));
  if (!answer) return cannot_try(answer.error().text());
  const auto value = answer->find("value");
  if (value == answer->end() || !value->is_object()) return cannot_try("no result in its answer");
  if (const auto err = value->find("err"); err != value->end() && !err->is_null()) {
    return refusal("The node's trial run of this swap failed (" + err->dump() + ").");
  }
  const auto after_json = value->find("accounts");
  // A node that runs transactions without account states: the reading stands.
  if (after_json == value->end() || after_json->is_null()) return {};
  auto after = accounts_of(*after_json, keys.size());
  if (!after) return cannot_try(after.error().text());

  std::vector<AccountChange> changes;
  for (std::size_t i = 0; i < keys.size(); ++i) changes.push_back({keys[i], std::move(before[i]), std::move((*after)[i])});
  return check_changes(changes, shown);
}

}  // namespace tarn_core::swap_order
