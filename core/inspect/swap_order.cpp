#include "core/inspect/swap_order.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <map>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/inspect/instructions/instructions.hpp"
#include "core/inspect/review.hpp"
#include "core/inspect/swap_trial.hpp"
#include "core/inspect/wire.hpp"
#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/model/i18n.hpp"
#include "core/model/programs.hpp"
#include "core/model/tokens.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/fees.hpp"
#include "core/tx/parse.hpp"

namespace tarn_core::swap_order {

namespace parsed = instructions;

namespace {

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
// may, R16), the fee (the order's own, shown, R14) and a program the wallet
// does not know (R6) in an instruction that does not name the wallet, which
// can move nothing of the wallet's. The swap sheet has no box to acknowledge
// anything else, so any other acknowledgement refuses.
constexpr std::array<std::string_view, 3> kAccountedRules = {"R6", "R14", "R16"};

std::string sol(std::uint64_t lamports) { return format::format_sol(lamports) + " SOL"; }

constexpr std::uint64_t kWholeBps = 10'000;

// The least an output may be held to after `slippage_bps`, rounded down as
// the service rounds its own threshold.
std::uint64_t least_allowed(std::uint64_t out, std::uint16_t slippage_bps) {
  const std::uint64_t kept = kWholeBps - std::min<std::uint64_t>(slippage_bps, kWholeBps);
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(out) * kept / kWholeBps);
}

const tx::PublicKey kWrappedSol = tx::PublicKey::known(tokens::kWrappedSolMint);

bool involves(const tx::Instruction& ix, const tx::PublicKey& key) {
  return std::any_of(ix.accounts.begin(), ix.accounts.end(), [&](const tx::AccountMeta& m) { return m.pubkey == key; });
}

// The first program the wallet does not know (none of those the review
// reads, nor one of the swap service's routers) that an instruction naming
// the wallet belongs to. The wallet signs the transaction, so every
// instruction that lists it holds its signature.
std::optional<tx::PublicKey> stranger_with_wallet(const std::vector<tx::Instruction>& instructions,
                                                  const std::vector<parsed::Typed>& typed,
                                                  const tx::PublicKey& wallet) {
  for (std::size_t i = 0; i < instructions.size(); ++i) {
    const tx::Instruction& ix = instructions[i];
    if (parsed::program_of(typed[i]) != parsed::Program::Other || txcheck::swap_router(ix.program_id)) continue;
    if (involves(ix, wallet)) return ix.program_id;
  }
  return std::nullopt;
}

Error stranger_refusal(const tx::PublicKey& program) {
  return refusal("The swap service's transaction asks your wallet to sign for the program " + program.text() +
                 ", which the wallet does not know; only the swap service's own routers may have your signature.");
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
OrderFee fee_of(const txcheck::ParsedMessage& message) {
  const auto budget = fees::budget_of(message);
  std::uint64_t signatures = message.num_required_signatures;
  for (const auto& ix : message.instructions) {
    const std::uint64_t declared = fees::declared_signatures(message.account_keys[ix.program_index], ix.data);
    signatures = declared > UINT64_MAX - signatures ? UINT64_MAX : signatures + declared;
  }
  return OrderFee{fees::signature_fee_lamports(signatures), fees::priority_fee_lamports(budget.units, budget.price)};
}

// The order as the checks read it: its accounts and instructions resolved
// and each instruction parsed once into its typed value.
struct Read {
  const jupiter::OrderTransaction& order;
  txcheck::ResolvedMessage resolved;
  std::vector<parsed::Typed> typed;  // each instruction's one parse, in order
  std::uint64_t fee_lamports = 0;
};

Result<Read> read(const jupiter::OrderTransaction& order, const rpc::AccountFetch* fetch) {
  const Error unreadable = Error::message(std::string(kUnreadable));
  Read out{order, {}, {}, fee_of(order.message).total()};
  if (order.message.lookups.empty()) {
    out.resolved.accounts = txcheck::static_accounts(order.message);
    auto ixs = txcheck::instructions_over(order.message, out.resolved.accounts);
    if (!ixs) return unreadable;
    out.resolved.instructions = std::move(*ixs);
    out.resolved.message = order.message;
  } else {
    if (!fetch) return refusal("The swap service's transaction uses lookup tables that could not be read.");
    auto resolved = txcheck::resolve(order.message, *fetch);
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

// A signer but the wallet may sign after it, at execute (an RFQ maker, the
// service paying a gasless order's fee): its slot is still empty. No durable
// nonce is signed, so the wallet's signature expires with the blockhash
// whoever signs later. A slot that carries a signature must hold one over
// these very bytes.
Result<void> others_signed(const Read& order, const tx::PublicKey& wallet) {
  if (sodium_init() < 0) return refusal("The swap service's transaction's signatures could not be checked.");
  const auto& keys = order.resolved.message.account_keys;
  const auto message = order.order.message_bytes();
  for (std::size_t i = 0; i < order.resolved.message.num_required_signatures; ++i) {
    if (keys[i] == wallet) continue;
    const auto signature = order.order.slot(i);
    if (std::all_of(signature.begin(), signature.end(), [](std::uint8_t b) { return b == 0; })) continue;
    if (crypto_sign_verify_detached(signature.data(), message.data(), message.size(), keys[i].data()) == 0) continue;
    return refusal("The swap service's transaction carries a signature of another key (" + keys[i].text() +
                   ") that is not over these bytes.");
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
  const auto held = [](const parsed::Key& account) {
    std::string named;
    // Appended, not " " + text: GCC 12 warns falsely about an insert at the front.
    if (account) named.append(" ").append(account->text());
    return named;
  };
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
// must be of a router the wallet knows (the review's known programs); it is
// the only instruction naming the wallet of a program this check neither
// reads (system, compute budget, token, associated token) nor refuses by name
// (stake, vote, nonce, loaders, lookup tables, metadata). A program the
// wallet does not know is refused: it may behave in the trial run and drain
// the wallet when the signed bytes land. A second route instruction is a
// second program acting with the wallet's authority, which no trial-run total
// can tell apart from the route's own, and is refused.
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
      if (create->payer != wallet) continue;
      if (create->owner != wallet) {
        return refusal("The swap service's transaction makes your wallet pay for a token account of another key (" +
                       text_of(create->owner, "?") + ").");
      }
      // The rent of the swap's own two accounts comes back when they close;
      // any other would leave the wallet's main balance unshown.
      if (create->mint && (*create->mint == shown.in_mint || *create->mint == shown.output.mint)) continue;
      return refusal("The swap service's transaction makes your wallet pay the rent of a token account for another "
                     "token (mint " + text_of(create->mint, "?") + "), besides the swap's own accounts.");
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
    // What a program does with the wallet's signature when the signed bytes
    // land may differ from what it did in the trial run: only the wallet's
    // own programs and the service's routers get it.
    if (parsed_program == parsed::Program::Other && !txcheck::swap_router(program)) return stranger_refusal(program);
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
  const auto stranger = stranger_with_wallet(order.resolved.instructions, order.typed, wallet);
  for (const auto& finding : findings) {
    if (finding.level != txcheck::kAcknowledge) continue;
    if (finding.rule == "R6" && stranger) return stranger_refusal(*stranger);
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
  // Another key pays only what was shown as gasless (shown_for): then the
  // service signs as the fee payer at execute, and the wallet pays no fee.
  if ((payer != wallet) != shown.gasless) {
    return refusal("The swap service's transaction is paid by another key (" + payer.text() +
                   "), not by your wallet.");
  }
  const auto& keys = message.message.account_keys;
  const auto signers = keys.begin() + message.message.num_required_signatures;
  if (std::find(keys.begin(), signers, wallet) == signers) {
    return refusal("The swap service's transaction does not ask for your wallet's signature.");
  }
  TARN_TRY(no_durable_nonce(order.typed));
  TARN_TRY(others_signed(order, wallet));
  const std::uint64_t fee_lamports = payer == wallet ? order.fee_lamports : 0;
  if (fee_lamports > shown.fee_lamports) {
    return refusal("The swap service's transaction takes up to " + sol(fee_lamports) +
                   " in fees, more than the " + sol(shown.fee_lamports) + " you were shown.");
  }
  TARN_TRY(wallet_steps(message.instructions, order.typed, shown));
  return vault_review(order, wallet, fetch);
}

}  // namespace

std::uint64_t OrderFee::total() const {
  return signature_lamports > UINT64_MAX - priority_lamports ? UINT64_MAX : signature_lamports + priority_lamports;
}

OrderFee order_fee(const jupiter::OrderTransaction& order) { return fee_of(order.message); }

Result<Shown> shown_for(const jupiter::Order& order, const tx::PublicKey& wallet, const SeenQuote& seen) {
  if (!order.wire) return Error::message(std::string(kUnreadable));
  const std::uint64_t out = format::parse_raw_u64(order.out_amount);
  const std::uint64_t least = format::parse_raw_u64(order.other_amount_threshold);
  if (out == 0 || least == 0 || least > out) return Error::message(std::string(kNoLeastOutput));
  if (seen.slippage_bps && least < least_allowed(out, *seen.slippage_bps)) {
    return Error::message(i18n::said(kBelowSlippage, {{"{least}", format::format_ui_amount(least, seen.out_decimals)},
                                                      {"{out}", format::format_ui_amount(out, seen.out_decimals)},
                                                      {"{percent}", format::format_ui_amount(*seen.slippage_bps, 2)}}));
  }
  const jupiter::OrderTransaction& bytes = *order.wire;
  const tx::PublicKey& payer = bytes.fee_payer();
  const auto& keys = bytes.message.account_keys;
  const auto signers = keys.begin() + bytes.message.num_required_signatures;
  if (std::find(keys.begin(), signers, wallet) == signers) {
    return refusal("The swap service's transaction does not ask for your wallet's signature.");
  }
  if (payer != wallet && !order.gasless) {
    return refusal("The swap service's transaction is paid by another key (" + payer.text() +
                   "), not by your wallet.");
  }
  Shown shown{wallet, seen.in_mint, seen.in_amount, 0, ShownOutput{seen.out_mint, least, seen.out_decimals},
              seen.service_fee, payer != wallet};
  if (!shown.gasless) shown.fee_lamports = order_fee(bytes).total();
  return shown;
}

Result<void> check_programs(const jupiter::OrderTransaction& order, const tx::PublicKey& wallet,
                            const rpc::AccountFetch* fetch) {
  auto read_order = read(order, fetch);
  if (!read_order) return std::move(read_order).error();
  if (auto stranger = stranger_with_wallet(read_order->resolved.instructions, read_order->typed, wallet)) {
    return stranger_refusal(*stranger);
  }
  return {};
}

Result<void> check_wire(const jupiter::OrderTransaction& order, const Shown& shown, const rpc::AccountFetch* fetch) {
  auto read_order = read(order, fetch);
  if (!read_order) return std::move(read_order).error();
  return static_reading(*read_order, shown, fetch);
}

Result<void> check(const jupiter::OrderTransaction& order, const Shown& shown, const rpc::Rpc& node) {
  const rpc::AccountFetch fetch = node.account_fetch();
  auto read_order = read(order, &fetch);
  if (!read_order) return std::move(read_order).error();
  TARN_TRY(static_reading(*read_order, shown, &fetch));
  std::vector<tx::PublicKey> writable;
  for (const auto& a : read_order->resolved.accounts) {
    if (a.writable && std::find(writable.begin(), writable.end(), a.key) == writable.end()) writable.push_back(a.key);
  }
  return swap_trial::run(codec::base64_encode(order.wire), writable, shown, node);
}

}  // namespace tarn_core::swap_order
