#pragma once
// What a send, swap or stake request will sign, worked out once from the
// request and the chain: the sheet shows it, the caps test it, and the run
// signs exactly it. No widget here; the chain is reached through a lookup
// the caller hands in.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/error.hpp"
#include "core/net/token_facts.hpp"

namespace tarn_vault::pages::signer {

inline constexpr std::uint8_t kSolDecimals = 9;

// An amount as it is signed: base units, their decimals, and the text shown
// for it, written from the base units (never the request's own text).
struct PlannedAmount {
  std::uint64_t raw = 0;
  std::uint8_t decimals = kSolDecimals;
  std::string shown;

  bool operator==(const PlannedAmount&) const = default;
};

// The asset that leaves: SOL, or a token as its mint account says.
struct PlannedAsset {
  bool native = true;
  std::string mint;     // empty for SOL
  std::string program;  // the mint's token program; empty for SOL
  std::uint8_t decimals = kSolDecimals;
  std::string symbol;   // "SOL" for SOL; a token's known symbol, or empty when none is known
  tarn_core::rpc::MintFacts::Source symbol_source = tarn_core::rpc::MintFacts::Source::None;

  bool operator==(const PlannedAsset&) const = default;
};

struct SendPlan {
  PlannedAsset asset;
  PlannedAmount amount;
  std::string destination;

  bool operator==(const SendPlan&) const = default;
};

using MintLookup = std::function<tarn_core::Result<tarn_core::rpc::MintFacts>(const std::string& mint)>;

// SOL by any of its names (9 decimals), else the token the chain holds at
// the mint. Decimals the request names must be the asset's own: any other
// value refuses the request.
tarn_core::Result<PlannedAsset> plan_asset(std::string_view mint, std::string_view request_decimals,
                                           const MintLookup& lookup);

// The amount text in the asset's decimals; unparsable or zero: `refusal`.
tarn_core::Result<PlannedAmount> plan_amount(std::string_view text, std::uint8_t decimals, std::string_view refusal);

// A send: destination shaped like an address ("Invalid destination"), the
// asset, then the amount ("Invalid amount").
tarn_core::Result<SendPlan> plan_send(std::string_view destination, std::string_view amount, std::string_view mint,
                                      std::string_view request_decimals, const MintLookup& lookup);

// What a swap sells: the input asset and the amount in its decimals.
struct SwapSell {
  PlannedAsset asset;
  PlannedAmount amount;

  bool operator==(const SwapSell&) const = default;
};

// The input mint as `plan_asset` reads it, then the amount ("Invalid swap amount").
tarn_core::Result<SwapSell> plan_swap_sell(std::string_view mint, std::string_view amount,
                                           std::string_view request_decimals, const MintLookup& lookup);

// What the review worked out, kept on the sheet for the Sign step and the
// run: the send that is shown is the send that is signed.
struct Reviewed {
  std::optional<SendPlan> send;
  std::optional<SwapSell> swap;
  // The request's value in US dollars at the market's price, when the
  // wallet has a USD cap and a value was found; else why not.
  std::optional<double> usd;
  std::string usd_problem;
};

// What leaves the wallet, for the USD cap: SOL or a token, in base units.
struct Spend {
  std::string mint;  // empty for SOL
  std::uint64_t raw = 0;
  std::uint8_t decimals = kSolDecimals;
};

// "0.5 SOL", "2.5 USDC", or for a token without a known symbol the amount
// alone: the mint is shown beside it.
std::string amount_with_symbol(const PlannedAmount& amount, const PlannedAsset& asset);

}  // namespace tarn_vault::pages::signer
