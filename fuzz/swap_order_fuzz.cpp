// The swap order check reads what a swap service sends (the order's
// amounts and its transaction) and what the node answers to its trial run
// (the accounts before and after). Any bytes must give a verdict; a refusal
// is one line that ends by saying nothing was signed; the order's least
// output meets the rule swap_quote.hpp holds it to, with or without a
// slippage asked; an order that passes asks for the wallet's signature and
// is paid by the wallet, or by another key only when it was shown as
// gasless; a trial run that passes leaves the wallet's stake alone.
//
// Input: a little-endian u16 length, the order's wire bytes, what was shown
// and the order's amounts (swap_quote.hpp), then account changes: a key byte
// (an index into the order's keys), a byte saying which of before and after
// exist, and for each an owner byte (its high bit: executable), eight bytes
// of lamports, a little-endian u16 length and data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/inspect/swap_order.hpp"
#include "core/inspect/swap_trial.hpp"
#include "core/inspect/wire.hpp"
#include "core/model/bytes.hpp"
#include "core/tx/accounts.hpp"
#include "core/tx/tx.hpp"
#include "fuzz/framed.hpp"
#include "fuzz/seed_rules.hpp"
#include "fuzz/swap_quote.hpp"

using namespace tarn_core;

namespace {

constexpr std::size_t kMostData = 512;
constexpr std::string_view kPassesStatic = "passes the static check";
constexpr std::string_view kChangesPass = "the trial run's changes pass";

// The owners an account change names: the programs whose accounts the check reads.
constexpr std::string_view kOwners[] = {
    tx::kSystemProgram,  tx::kTokenProgram, tx::kToken2022Program,          tx::kStakeProgram,
    tx::kVoteProgram,    txcheck::kLookupTableProgram, tx::kUpgradeableLoaderProgram,
    tx::kTokenMetadataProgram, "SwapRoute1111111111111111111111111111111111",
};

void require_refusal(const Result<void>& verdict) {
  if (verdict) return;
  const std::string text = verdict.error().text();
  const std::string end = " Nothing was signed.";
  if (text.size() < end.size() || text.compare(text.size() - end.size(), end.size(), end) != 0) std::abort();
  for (char c : text) {
    if (c == '\n' || c == '\r') std::abort();
  }
}

std::optional<rpc::Account> account(bytes::ByteReader& in) {
  auto owner = in.u8();
  auto lamports = in.u64_le();
  auto length = in.u16_le();
  if (!owner || !lamports || !length) return std::nullopt;
  rpc::Account a;
  a.owner = std::string(kOwners[(*owner & 0x7f) % std::size(kOwners)]);
  a.executable = (*owner & 0x80) != 0;
  a.lamports = *lamports;
  const std::size_t n = std::min<std::size_t>({*length, kMostData, in.remaining()});
  auto data = in.bytes(n);
  if (data) a.data.assign(data->begin(), data->end());
  return a;
}

// The wallet's stake: a stake account, as the wallet's reader reads it, that
// the wallet stakes or withdraws.
bool wallet_stake(const std::optional<rpc::Account>& a, const tx::PublicKey& wallet) {
  if (!a) return false;
  const auto stake = tx::read_stake(a->owner, a->data);
  return stake && (stake->meta.staker == wallet || stake->meta.withdrawer == wallet);
}

bool same(const std::optional<rpc::Account>& a, const std::optional<rpc::Account>& b) {
  if (!a || !b) return !a && !b;
  return a->lamports == b->lamports && a->owner == b->owner && a->data == b->data && a->executable == b->executable;
}

std::string words(const Result<void>& verdict, std::string_view passes) {
  return verdict ? std::string(passes) : verdict.error().text();
}

constexpr tarn_fuzz::SeedRule kSeedRules[] = {
    {"ordinary_swap", kChangesPass},
    {"token_in_sol_out", kChangesPass},
    {"declared_sol_fee", kChangesPass},
    {"gasless_paid_by_the_service", kChangesPass},
    {"extra_signer_signed", kChangesPass},
    {"extra_signer_unsigned", kChangesPass},
    {"route_dflow", kChangesPass},
    {"route_jupiterz", kChangesPass},
    {"route_okx", kChangesPass},
    {"stake_account_untouched", kChangesPass},
    {"unreadable", "The swap service's transaction could not be read."},
    {"paid_by_another_key", "not by your wallet."},
    {"no_wallet_signature", "does not ask for your wallet's signature."},
    {"nonce_advance_first", "advances the durable nonce account"},
    {"extra_signer_forged", "that is not over these bytes."},
    {"fees_above_shown", "in fees, more than the"},
    {"foreign_route", "which the wallet does not know; only the swap service's own routers"},
    {"two_routes", "asks your wallet to sign for two programs"},
    {"sol_to_stranger", "outside the swap."},
    {"third_token_rent", "pay the rent of a token account for another token"},
    {"input_above_shown", "more than the swap you were shown takes from it."},
    {"stake_withdraw", "withdraws SOL from your stake account"},
    {"stake_authorize", "hands the authority over your stake account"},
    {"vote_use", "a step on the vote account"},
    {"lookup_tables_unread", "uses lookup tables that could not be read."},
    {"wallet_account_changed", "giving your wallet's account to the program"},
    {"stake_account_changed", "changing your stake account"},
    {"route_take_beside_fee", "more than the 0.100008 SOL you were shown with its fees."},
    {"output_held_to_least", "less than the least 1 you were shown."},
    {"token_account_given_away", "given to another owner"},
    {"least_under_the_slippage_asked",
     "holds you to at least 0.999974 of the token you buy, less than its 1.005 less the 0.5% slippage you asked for."},
    {"least_at_the_slippage_asked", kChangesPass},
    {"least_low_without_a_slippage_asked", kChangesPass},
    {"least_nothing", "does not say how much you get."},
    {"least_above_the_output", "does not say how much you get."},
};

}  // namespace

std::span<const tarn_fuzz::SeedRule> tarn_fuzz_seed_rules() { return kSeedRules; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bytes::ByteReader in(std::span<const std::uint8_t>(data, size));
  const auto wire_bytes = tarn_fuzz::framed(in);
  if (!wire_bytes) return 0;
  const tarn_fuzz::Quote quote = tarn_fuzz::read_head(*wire_bytes, in);
  const auto& keys = quote.keys;
  const tx::PublicKey& wallet = quote.wallet;

  const auto read = tarn_fuzz::read_quote(quote, in);
  if (!read) {
    require_refusal(Result<void>(read.error()));
    tarn_fuzz::met = read.error().text();
    return 0;
  }
  const swap_order::Shown& shown = *read;
  const auto static_verdict = swap_order::check_wire(*quote.wire, shown);
  require_refusal(static_verdict);
  if (static_verdict) {
    const auto signing = std::span<const tx::PublicKey>(keys).first(std::min(quote.signers, keys.size()));
    if (std::find(signing.begin(), signing.end(), wallet) == signing.end()) std::abort();
    // The fee payer is the first key: the wallet, or another only for a gasless order.
    if ((keys.front() == wallet) == shown.gasless) std::abort();
  }

  std::vector<swap_order::AccountChange> changes;
  while (in.remaining() >= 2) {
    const std::uint8_t key = *in.u8();
    const std::uint8_t present = *in.u8();
    swap_order::AccountChange change;
    change.key = keys.empty() ? wallet : keys[key % keys.size()];
    if (present & 1) change.before = account(in);
    if (present & 2) change.after = account(in);
    changes.push_back(std::move(change));
  }
  const auto run_verdict = swap_trial::check_changes(changes, shown);
  require_refusal(run_verdict);
  if (run_verdict) {
    for (const auto& c : changes) {
      if (c.key != wallet && wallet_stake(c.before, wallet) && !same(c.before, c.after)) std::abort();
    }
  }
  tarn_fuzz::met = static_verdict ? std::string(kPassesStatic) + "; " + words(run_verdict, kChangesPass)
                                  : static_verdict.error().text();
  return 0;
}
