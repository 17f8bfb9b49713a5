// A swap service's order checked against the node, as the Swap page and the
// signer check it: the fee guard on its bytes against the fee picked, and the
// whole check with the node's answers (the accounts before, the trial run and
// the accounts after). Whatever the node answers, the check gives a verdict,
// and a refusal is one line that ends by saying nothing was signed; the fee
// guard's refusal is one line too.
//
// The node is a loopback HTTP server in this process: each request gets the
// body this input gives for its method, as it comes (the JSON-RPC envelope
// included).
//
// Input: a little-endian u16 length, the order's wire bytes, what was shown
// and the order's amounts (swap_quote.hpp; the order's least output is held
// to its rule there), eight bytes of the fee picked (little-endian lamports),
// then three bodies, each a little-endian u16 length and the bytes: the
// answer to getMultipleAccounts, to simulateTransaction, and to anything
// else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/inspect/swap_order.hpp"
#include "core/model/bytes.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/fees.hpp"
#include "core/tx/tx.hpp"
#include "fuzz/framed.hpp"
#include "fuzz/loopback_node.hpp"
#include "fuzz/seed_rules.hpp"
#include "fuzz/swap_quote.hpp"

using namespace tarn_core;

namespace {

void require_one_line(std::string_view text) {
  for (char c : text) {
    if (c == '\n' || c == '\r') std::abort();
  }
}

void require_refusal(const Result<void>& verdict) {
  if (verdict) return;
  const std::string text = verdict.error().text();
  const std::string_view end = " Nothing was signed.";
  if (!text.ends_with(end)) std::abort();
  require_one_line(text);
}

std::string body(bytes::ByteReader& in) {
  const auto bytes = tarn_fuzz::framed(in);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

constexpr std::string_view kPasses = "passes the static check and the trial run's comparison";
// Every refusal of the comparison of the accounts before and after says so.
constexpr std::string_view kComparison = "The node's trial run shows";

constexpr tarn_fuzz::SeedRule kSeedRules[] = {
    {"trial_passes", kPasses},
    {"trial_drains_the_wallet", "The node's trial run shows this swap taking 1.997960719 SOL from your wallet"},
    {"trial_gives_the_wallet_an_owner", "The node's trial run shows this swap giving your wallet's account to the program"},
    {"trial_gives_the_wallet_data", "The node's trial run shows this swap writing into your wallet's account"},
    {"trial_short_of_the_least_output", "The node's trial run shows this swap giving you 0.999999 of the token you buy"},
    {"trial_takes_beside_the_fee", "The node's trial run shows this swap taking 0.100008001 SOL from your wallet"},
    {"trial_changes_the_wallets_stake", "The node's trial run shows this swap changing your stake account"},
    {"route_dflow", kPasses},
    {"route_jupiterz", kPasses},
    {"route_okx", kPasses},
    {"fee_picked_zero", kPasses},
    {"static_third_token_rent", "pay the rent of a token account for another token"},
    {"node_answers_not_json", "The node could not try this swap before signing"},
    {"node_error_before", "The node could not try this swap before signing"},
    {"node_run_failed", "The node's trial run of this swap failed"},
    {"node_without_account_states", "The node could not show what this swap changes in your accounts"},
    {"node_short_of_accounts", "The node could not try this swap before signing"},
    {"quote_under_the_slippage_asked",
     "holds you to at least 0.999974 of the token you buy, less than its 1.005 less the 0.5% slippage you asked for."},
    {"quote_at_the_slippage_asked", kPasses},
};

// A seed named trial_* is for the comparison itself: it passes it or meets one of its refusals.
constexpr bool trial_seeds_reach_the_comparison() {
  for (const auto& row : kSeedRules) {
    if (!row.seed.starts_with("trial_")) continue;
    if (row.meets != kPasses && !row.meets.starts_with(kComparison)) return false;
  }
  return true;
}
static_assert(trial_seeds_reach_the_comparison());

}  // namespace

std::span<const tarn_fuzz::SeedRule> tarn_fuzz_seed_rules() { return kSeedRules; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bytes::ByteReader in(std::span<const std::uint8_t>(data, size));
  const auto wire_bytes = tarn_fuzz::framed(in);
  if (!wire_bytes) return 0;
  const tarn_fuzz::Quote quote = tarn_fuzz::read_head(*wire_bytes, in);
  const auto read = tarn_fuzz::read_quote(quote, in);
  const std::uint64_t picked = in.u64_le().value_or(0);
  std::string accounts = body(in);
  std::string simulation = body(in);
  tarn_fuzz::LoopbackNode& node = tarn_fuzz::loopback_node();
  node.answer({{"getMultipleAccounts", {std::move(accounts)}}, {"simulateTransaction", {std::move(simulation)}}},
              body(in));

  // The picked fee's guard as the signer's run asks it, on the order as read.
  if (quote.wire) {
    if (auto refused = fees::check_parsed_against(quote.wire->message, picked)) require_one_line(*refused);
  }
  if (!read) {
    require_refusal(Result<void>(read.error()));
    tarn_fuzz::met = read.error().text();
    return 0;
  }

  static const rpc::Rpc client = rpc::Rpc::with_endpoints(node.url(), {}, std::nullopt).with_timeout(5);
  const auto verdict = swap_order::check(*quote.wire, *read, client);
  require_refusal(verdict);
  tarn_fuzz::met = verdict ? std::string(kPasses) : verdict.error().text();
  return 0;
}
