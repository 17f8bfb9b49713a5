#include "core/inspect/swap_order.hpp"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <map>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/inspect/instructions/instructions.hpp"
#include "core/inspect/review.hpp"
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
namespace parsed = instructions;

namespace {

constexpr std::string_view kNothingSigned = " Nothing was signed.";
constexpr std::size_t kTokenAccountSize = 165;
constexpr std::uint8_t kToken2022AccountType = 2;
constexpr std::size_t kAccountsPerRead = 100;

constexpr tx::PublicKey kLookupTableProgram = tx::PublicKey::known(txcheck::kLookupTableProgram);
constexpr tx::PublicKey kBpfLoader = tx::ids::kBpfLoaderProgram;
constexpr tx::PublicKey kBpfLoader2 = tx::ids::kBpfLoader2Program;
constexpr tx::PublicKey kLoaderV4 = tx::ids::kLoaderV4Program;

// Programs no swap uses the wallet in: each use names what the wallet holds there.
struct NamedProgram {
  tx::PublicKey id;
  const char* holding;
};
constexpr std::array<NamedProgram, 8> kNamedPrograms = {{
    {tx::ids::kStakeProgram, "the stake account"},
    {tx::ids::kVoteProgram, "the vote account"},
    {tx::ids::kUpgradeableLoaderProgram, "the program account"},
    {kBpfLoader, "the program account"},
    {kBpfLoader2, "the program account"},
    {kLoaderV4, "the program account"},
    {kLookupTableProgram, "the address lookup table"},
    {tx::ids::kTokenMetadataProgram, "the token metadata account"},
}};

// Review findings the swap's own checks already hold to what the sheet
// shows: payments leaving the wallet (only the input and the declared fee
// may, R16), the route's program (judged by the trial run, R6) and the fee
// (the order's own, shown, R14). The swap sheet has no box to acknowledge
// anything else, so any other acknowledgement refuses.
constexpr std::array<std::string_view, 3> kAccountedRules = {"R6", "R14", "R16"};

Error refusal(std::string text) { return Error::message(std::move(text) + std::string(kNothingSigned)); }

std::string sol(std::uint64_t lamports) { return format::format_sol(lamports) + " SOL"; }

const tx::PublicKey kWrappedSol = tx::PublicKey::known(tokens::kWrappedSolMint);

bool involves(const tx::Instruction& ix, const tx::PublicKey& key) {
  return std::any_of(ix.accounts.begin(), ix.accounts.end(), [&](const tx::AccountMeta& m) { return m.pubkey == key; });
}

std::string text_of(const parsed::Key& key, std::string_view otherwise) {
  return key ? key->text() : std::string(otherwise);
}

template <class... Instructions>
bool is_one_of(const parsed::Typed& typed) {
  return (std::holds_alternative<Instructions>(typed) || ...);
}

// The order's fee from its message: every signature the fee payer pays for
// and the priority fee its compute budget sets.
std::optional<OrderFee> fee_of(std::span<const std::uint8_t> message_bytes, const txcheck::ParsedMessage& message) {
  const auto budget = fees::budget_from_message(message_bytes);
  if (!budget) return std::nullopt;
  std::uint64_t signatures = message.num_required_signatures;
  for (const auto& ix : message.instructions) {
    if (ix.program_index >= message.account_keys.size()) return std::nullopt;
    const std::uint64_t declared = fees::declared_signatures(message.account_keys[ix.program_index], ix.data);
    signatures = declared > UINT64_MAX - signatures ? UINT64_MAX : signatures + declared;
  }
  return OrderFee{fees::signature_fee_lamports(signatures), fees::priority_fee_lamports(budget->units, budget->price)};
}

struct Read {
  txcheck::ResolvedMessage resolved;
  std::vector<parsed::Typed> typed;  // each instruction's one parse, in order
  std::span<const std::uint8_t> signatures;  // the signature slots, 64 bytes each, in the caller's bytes
  std::span<const std::uint8_t> message_bytes;
  std::uint64_t fee_lamports = 0;
};

Result<Read> read(std::span<const std::uint8_t> wire, const rpc::AccountFetch* fetch) {
  const Error unreadable = refusal("The swap service's transaction could not be read.");
  auto parts = txcheck::split_wire(wire);
  if (!parts) return unreadable;
  auto message = txcheck::parse_message(parts->message);
  // A slot for every signature the message asks for, as the chain requires.
  if (!message || message->account_keys.empty() || parts->signature_count != message->num_required_signatures ||
      message->num_required_signatures > message->account_keys.size()) {
    return unreadable;
  }
  Read out;
  const std::size_t slots = tx::kSignatureSize * parts->signature_count;
  out.signatures = wire.subspan(static_cast<std::size_t>(parts->message.data() - wire.data()) - slots, slots);
  out.message_bytes = parts->message;
  const auto fee = fee_of(parts->message, *message);
  if (!fee) return unreadable;
  out.fee_lamports = fee->total();
  if (message->lookups.empty()) {
    out.resolved.accounts = txcheck::static_accounts(*message);
    auto ixs = txcheck::instructions_over(*message, out.resolved.accounts);
    if (!ixs) return unreadable;
    out.resolved.instructions = std::move(*ixs);
    out.resolved.message = std::move(*message);
  } else {
    if (!fetch) return refusal("The swap service's transaction uses lookup tables that could not be read.");
    auto resolved = txcheck::resolve(*message, *fetch);
    if (!resolved) {
      return refusal("The swap service's transaction uses lookup tables that could not be read (" +
                     resolved.error() + ").");
    }
    out.resolved = std::move(*resolved);
  }
  out.typed.reserve(out.resolved.instructions.size());
  for (const auto& ix : out.resolved.instructions) out.typed.push_back(parsed::parse(ix));
  return out;
}

// A durable nonce makes a signed transaction valid until its nonce moves:
// whoever holds it may send it whenever they like. Without a nonce advanced
// first, the chain holds a transaction to its blockhash and refuses one that
// is not recent, so refusing every advance leaves a swap only that lifetime,
// which ends within minutes.
Result<void> no_durable_nonce(const std::vector<parsed::Typed>& typed) {
  for (const auto& step : typed) {
    const auto* advance = std::get_if<parsed::system::AdvanceNonce>(&step);
    if (!advance) continue;
    return refusal("The swap service's transaction advances the durable nonce account " + text_of(advance->nonce, "?") +
                   ": signed, it would never expire, and the service could send it whenever it likes.");
  }
  return {};
}

// Every signer but the wallet must already have signed these very bytes:
// a signature still missing lets another key decide later whether, and
// when, the wallet's signed transaction goes out.
Result<void> others_signed(const Read& order, const tx::PublicKey& wallet) {
  if (sodium_init() < 0) return refusal("The swap service's transaction's signatures could not be checked.");
  const auto& keys = order.resolved.message.account_keys;
  for (std::size_t i = 0; i < order.resolved.message.num_required_signatures; ++i) {
    if (keys[i] == wallet) continue;
    const std::uint8_t* signature = order.signatures.data() + tx::kSignatureSize * i;
    if (crypto_sign_verify_detached(signature, order.message_bytes.data(), order.message_bytes.size(),
                                    keys[i].data()) == 0) {
      continue;
    }
    return refusal("The swap service's transaction needs the signature of another key (" + keys[i].text() +
                   "), which it does not carry.");
  }
  return {};
}

// The tag a token instruction starts with, for the refusal's words; -1 for
// none.
int token_tag(const parsed::Typed& typed) {
  return std::visit(
      [](const auto& ix) -> int {
        using Parsed = std::decay_t<decltype(ix)>;
        if constexpr (std::is_same_v<Parsed, parsed::Other>) {
          return ix.tag ? static_cast<int>(*ix.tag) : -1;
        } else if constexpr (requires { Parsed::kTag; }) {
          return static_cast<int>(Parsed::kTag);
        } else {
          return -1;
        }
      },
      typed);
}

// The refusal of a token instruction that uses the wallet, or nothing for the
// swap's own steps.
std::optional<Error> token_step(const parsed::Typed& typed, const tx::PublicKey& wallet) {
  namespace token = parsed::token;
  if (is_one_of<token::SyncNative, token::InitializeAccount, token::InitializeAccount2, token::InitializeAccount3>(
          typed)) {
    return std::nullopt;
  }
  if (const auto* close = std::get_if<token::CloseAccount>(&typed)) {
    if (close->destination == wallet) return std::nullopt;
    return refusal("The swap service's transaction closes your token account " + text_of(close->account, "?") +
                   " and pays what it holds to " + text_of(close->destination, "another key") + ".");
  }
  const auto moves = [](const parsed::Key& destination) {
    return refusal("The swap service's transaction moves tokens from your wallet to the token account " +
                   text_of(destination, "of another key") + ", outside the swap.");
  };
  if (const auto* transfer = std::get_if<token::Transfer>(&typed)) return moves(transfer->destination);
  if (const auto* transfer = std::get_if<token::TransferChecked>(&typed)) return moves(transfer->destination);
  const auto lets = [](const parsed::Key& delegate) {
    return refusal("The swap service's transaction lets " + text_of(delegate, "another key") +
                   " spend tokens from your wallet.");
  };
  if (const auto* approve = std::get_if<token::Approve>(&typed)) return lets(approve->delegate);
  if (const auto* approve = std::get_if<token::ApproveChecked>(&typed)) return lets(approve->delegate);
  if (std::holds_alternative<token::SetAuthority>(typed)) {
    return refusal("The swap service's transaction hands an authority over your wallet's accounts to another key.");
  }
  if (is_one_of<token::Burn, token::BurnChecked>(typed)) {
    return refusal("The swap service's transaction burns tokens of your wallet.");
  }
  if (is_one_of<token::MintTo, token::MintToChecked>(typed)) {
    return refusal("The swap service's transaction mints tokens with your wallet's authority.");
  }
  return refusal("The swap service's transaction uses your wallet in a token instruction (kind " +
                 std::to_string(token_tag(typed)) + ") that is not part of a swap.");
}

// A token transfer the wallet signs: what it moves, from which account.
struct TokenPayment {
  tx::PublicKey source;
  std::optional<tx::PublicKey> mint;  // named by the checked form only
  std::uint64_t amount = 0;
};

std::optional<TokenPayment> token_payment(const parsed::Typed& typed, const tx::PublicKey& wallet) {
  const auto signed_by_wallet = [&](const auto& transfer) {
    return transfer.authority == wallet && transfer.source && transfer.amount;
  };
  if (const auto* transfer = std::get_if<parsed::token::Transfer>(&typed); transfer && signed_by_wallet(*transfer)) {
    return TokenPayment{*transfer->source, std::nullopt, *transfer->amount};
  }
  if (const auto* transfer = std::get_if<parsed::token::TransferChecked>(&typed);
      transfer && signed_by_wallet(*transfer)) {
    return TokenPayment{*transfer->source, transfer->mint, *transfer->amount};
  }
  return std::nullopt;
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
    // A mint: its mint authority and freeze authority, each behind a four-byte tag.
    const bool mint = d.size() == 82 || (d.size() > kTokenAccountSize && d[kTokenAccountSize] == 1);
    if (mint && d.size() >= 82 && (is(coption_key(d.data()), wallet) || is(coption_key(d.data() + 46), wallet))) {
      return "mint";
    }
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
  return a->lamports == b->lamports && a->owner == b->owner && a->data == b->data;
}

// The nonce account of a step on it other than its advance (which the
// lifetime check refuses for every key); nothing for any other instruction.
std::optional<parsed::Key> nonce_step(const parsed::Typed& typed) {
  namespace system = parsed::system;
  return std::visit(
      [](const auto& ix) -> std::optional<parsed::Key> {
        using Parsed = std::decay_t<decltype(ix)>;
        if constexpr (std::is_same_v<Parsed, system::WithdrawNonce> || std::is_same_v<Parsed, system::InitializeNonce> ||
                      std::is_same_v<Parsed, system::AuthorizeNonce> || std::is_same_v<Parsed, system::UpgradeNonce>) {
          return ix.nonce;
        } else {
          return std::nullopt;
        }
      },
      typed);
}

// A stake authorisation: its stake account and the key that signs it, its
// authority or the base of one with a seed.
struct StakeAuthorisation {
  parsed::Key stake, signer;
};
std::optional<StakeAuthorisation> stake_authorisation(const parsed::Typed& typed) {
  namespace stake = parsed::stake;
  if (const auto* a = std::get_if<stake::Authorize>(&typed)) return StakeAuthorisation{a->stake, a->authority};
  if (const auto* a = std::get_if<stake::AuthorizeChecked>(&typed)) return StakeAuthorisation{a->stake, a->authority};
  if (const auto* a = std::get_if<stake::AuthorizeWithSeed>(&typed)) return StakeAuthorisation{a->stake, a->base};
  if (const auto* a = std::get_if<stake::AuthorizeCheckedWithSeed>(&typed)) return StakeAuthorisation{a->stake, a->base};
  return std::nullopt;
}

// The refusal of an instruction of a program no swap uses the wallet in,
// named for what the wallet holds there; nothing for any other program.
std::optional<Error> named_use(const tx::Instruction& ix, const parsed::Typed& typed, const tx::PublicKey& wallet) {
  const auto held = [](const parsed::Key& account) { return account ? " " + account->text() : std::string(); };
  const parsed::Program program = parsed::program_of(typed);
  if (program == parsed::Program::System) {
    const auto nonce = nonce_step(typed);
    if (!nonce) return std::nullopt;
    return refusal("The swap service's transaction uses your wallet in a step on the nonce account" + held(*nonce) +
                   ", which a swap never does.");
  }
  if (program == parsed::Program::Stake) {
    if (const auto* withdraw = std::get_if<parsed::stake::Withdraw>(&typed); withdraw && withdraw->authority == wallet) {
      return refusal("The swap service's transaction withdraws SOL from your stake account" + held(withdraw->stake) +
                     ", which a swap never does.");
    }
    if (const auto authorisation = stake_authorisation(typed); authorisation && authorisation->signer == wallet) {
      return refusal("The swap service's transaction hands the authority over your stake account" +
                     held(authorisation->stake) + " to another key, which a swap never does.");
    }
  }
  for (const auto& named : kNamedPrograms) {
    if (named.id != ix.program_id) continue;
    return refusal("The swap service's transaction uses your wallet in a step on " + std::string(named.holding) +
                   held(parsed::account_at(ix.accounts, 0)) + ", which a swap never does.");
  }
  return std::nullopt;
}

// Every instruction that names the wallet. The runtime hands the wallet's
// signature to any instruction that lists it, so only the swap's own steps
// read here may list it, and one route instruction: a swap needs the
// wallet's signature once, for the program that trades its input. That one
// is recognised as the only instruction naming the wallet of a program this
// check neither reads (system, compute budget, token, associated token) nor
// refuses by name (stake, vote, nonce, loaders, lookup tables, metadata);
// what it does is held to the sheet by the trial run. A second such
// instruction is a second program acting with the wallet's authority, which
// no trial-run total can tell apart from the route's own, and is refused.
Result<void> wallet_steps(const std::vector<tx::Instruction>& instructions, const std::vector<parsed::Typed>& typed,
                          const Shown& shown) {
  const tx::PublicKey& wallet = shown.wallet;
  const bool sells_sol = shown.in_mint == kWrappedSol;
  std::vector<tx::PublicKey> own_wrapped;
  for (const auto& program : {tx::ids::kTokenProgram, tx::ids::kToken2022Program}) {
    if (auto key = tx::associated_token_key(wallet, kWrappedSol, program)) own_wrapped.push_back(*key);
  }
  unsigned __int128 wrapped = 0;
  auto token_left = token_allowances(shown);
  std::uint64_t sol_fee_left =
      shown.service_fee && shown.service_fee->mint == kWrappedSol ? shown.service_fee->amount : 0;
  const tx::Instruction* route = nullptr;

  for (std::size_t i = 0; i < instructions.size(); ++i) {
    const tx::Instruction& ix = instructions[i];
    const parsed::Typed& step = typed[i];
    const tx::PublicKey& program = ix.program_id;
    const parsed::Program parsed_program = parsed::program_of(step);
    if (parsed_program == parsed::Program::ComputeBudget || !involves(ix, wallet)) continue;
    if (auto refused = named_use(ix, step, wallet)) return std::move(*refused);
    if (parsed_program == parsed::Program::System) {
      const auto* transfer = std::get_if<parsed::system::Transfer>(&step);
      if (!transfer || !transfer->from || !transfer->to || !transfer->lamports) {
        return refusal("The swap service's transaction spends from or changes your wallet's account in a way a swap never does.");
      }
      const tx::PublicKey& from = *transfer->from;
      const tx::PublicKey& to = *transfer->to;
      const std::uint64_t lamports = *transfer->lamports;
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
    if (parsed_program == parsed::Program::AssociatedToken) {
      const auto* create = std::get_if<parsed::associated_token::Create>(&step);
      if (!create) {
        return refusal("The swap service's transaction uses your wallet in a token account step that is not part of a swap.");
      }
      if (create->payer != wallet || create->owner == wallet) continue;
      return refusal("The swap service's transaction makes your wallet pay for a token account of another key (" +
                     text_of(create->owner, "?") + ").");
    }
    if (parsed_program == parsed::Program::Token) {
      if (const auto paid = token_payment(step, wallet)) {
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
      if (auto refused = token_step(step, wallet)) return std::move(*refused);
      continue;
    }
    if (route && route->program_id != program) {
      return refusal("The swap service's transaction asks your wallet to sign for two programs it cannot read (" +
                     route->program_id.text() + " and " + program.text() + "); a swap needs one.");
    }
    if (route) {
      return refusal("The swap service's transaction asks your wallet to sign more than one instruction of " +
                     program.text() + "; a swap needs one.");
    }
    route = &ix;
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

// The vault's review of the same instructions, as a dApp's transaction gets
// it: a blocking finding refuses with its words, and so does any
// acknowledgement the swap's own checks do not already account for.
Result<void> vault_review(const Read& order, const tx::PublicKey& wallet, const rpc::AccountFetch* fetch) {
  txcheck::ReviewContext context;
  context.wallet = wallet;
  context.warn_fee_lamports = fees::kWarnLamports;
  context.max_fee_lamports = fees::kVaultMaxLamports;
  const rpc::AccountFetch no_reads;
  const auto findings = txcheck::evaluate(order.resolved, order.typed, context, fetch ? *fetch : no_reads);
  for (const auto& finding : findings) {
    if (finding.level == txcheck::kBlock) {
      return refusal("The vault's rules block the swap service's transaction: " + finding.text());
    }
  }
  for (const auto& finding : findings) {
    if (finding.level != txcheck::kAcknowledge) continue;
    if (std::find(kAccountedRules.begin(), kAccountedRules.end(), finding.rule) != kAccountedRules.end()) continue;
    return refusal("The swap service's transaction needs an acknowledgement a swap cannot ask for: " + finding.text());
  }
  return {};
}

// The order's bytes judged without running them: who pays, its lifetime,
// its other signatures, its fees, every use of the wallet and the vault's
// review.
Result<void> static_reading(const Read& order, const Shown& shown, const rpc::AccountFetch* fetch) {
  const txcheck::ResolvedMessage& message = order.resolved;
  const tx::PublicKey& wallet = shown.wallet;
  const tx::PublicKey& payer = message.fee_payer();
  if (payer != wallet) {
    return refusal("The swap service's transaction is paid by another key (" + payer.text() +
                   "), not by your wallet.");
  }
  TARN_TRY(no_durable_nonce(order.typed));
  TARN_TRY(others_signed(order, wallet));
  if (order.fee_lamports > shown.fee_lamports) {
    return refusal("The swap service's transaction takes up to " + sol(order.fee_lamports) +
                   " in fees, more than the " + sol(shown.fee_lamports) + " you were shown.");
  }
  TARN_TRY(wallet_steps(message.instructions, order.typed, shown));
  return vault_review(order, wallet, fetch);
}


}  // namespace

std::uint64_t OrderFee::total() const {
  return signature_lamports > UINT64_MAX - priority_lamports ? UINT64_MAX : signature_lamports + priority_lamports;
}

std::optional<OrderFee> order_fee(std::string_view transaction_b64) {
  auto wire = tx::decode_b64(transaction_b64);
  if (!wire) return std::nullopt;
  auto parts = txcheck::split_wire(*wire);
  if (!parts) return std::nullopt;
  auto parsed = txcheck::parse_message(parts->message);
  if (!parsed) return std::nullopt;
  return fee_of(parts->message, *parsed);
}

std::optional<std::uint64_t> fee_allowance(std::string_view transaction_b64) {
  const auto fee = order_fee(transaction_b64);
  if (!fee) return std::nullopt;
  return fee->total();
}

Result<void> check_wire(std::span<const std::uint8_t> wire, const Shown& shown, const rpc::AccountFetch* fetch) {
  auto order = read(wire, fetch);
  if (!order) return std::move(order).error();
  return static_reading(*order, shown, fetch);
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
    if (const auto held = c.before ? held_by(c.key, *c.before, wallet) : std::nullopt; held && !same(c.before, c.after)) {
      return refusal("The node's trial run shows this swap changing your " + std::string(*held) + " " + c.key.text() +
                     ", which a swap never touches.");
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
  auto order = read(*wire, &fetch);
  if (!order) return std::move(order).error();
  TARN_TRY(static_reading(*order, shown, &fetch));

  std::vector<tx::PublicKey> keys;
  for (const auto& a : order->resolved.accounts) {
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
