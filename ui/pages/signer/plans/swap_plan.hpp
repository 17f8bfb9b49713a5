#pragma once
// A swap request read once, and the order it is signed from. The request's
// own variables are parsed into one value; the review reads both tokens from
// the chain and asks the swap service for its order, and holds that order as
// the plan. The sheet shows the plan's lines, the caps count its input, and
// the run signs the held order's transaction after the check. No widget here.
//
//   const SwapAsk& ask = request.swap;                   // read with the request
//   auto plan = plan_swap(ask, lookup, service, taker);  // on the review's worker
//   for (const auto& line : swap_lines(*plan)) show(line);
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/inspect/swap_order.hpp"
#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/net/jupiter.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"

namespace tarn_vault::pages::signer {

// What the plan refuses of a swap before the chain is read: a token that is
// no key, no token to buy, an amount that does not read or is zero, SOL
// decimals other than 9, a token swapped for itself. Nothing when none.
std::optional<std::string> swap_ask_refusal(const SwapAsk& ask);

// The SOL a SOL-input swap sells, in lamports; nothing when it sells a token.
// An amount that does not parse is the error the run would give.
tarn_core::Result<std::optional<std::uint64_t>> swap_sol_lamports(const SwapAsk& ask);

// Where orders come from: the service's client and the slippage setting.
struct SwapService {
  tarn_core::jupiter::Client client;
  std::optional<std::uint16_t> slippage_bps;  // none: the service chooses
};
// The client with its key from the environment or the setting; a slippage
// of 0 leaves the choice to the service.
SwapService swap_service(std::string_view api_key_setting, std::uint16_t slippage_setting_bps);

// An order is signed within this long of being shown; after it, the service
// is asked again and the new order must say what the sheet said.
inline constexpr std::chrono::seconds kOrderLifetime{30};

inline std::string traded_mint(const PlannedAsset& asset) { return traded_mint(asset.native, asset.mint); }

// What the sheet shows of a swap and the run signs.
struct SwapPlan {
  SwapAsk ask;
  SwapSell sell;       // the input token from the chain, and the raw amount ordered
  PlannedAsset buy;    // the output token from the chain
  tarn_core::jupiter::Order order;  // held: its transaction is the one signed
  std::chrono::steady_clock::time_point ordered_at;
  std::uint64_t out_raw = 0;     // the output the order expects, in the output's raw units
  std::uint64_t least_raw = 0;   // the least output after slippage
  std::uint16_t slippage_bps = 0;
  std::uint64_t fee_lamports = 0;  // the order's own fees: its signatures and priority fee; 0 when another key pays
  bool others_pay_fee = false;     // the order's fee payer is another key (a gasless order)
  // Set once the held order went to the service: a later Sign (after a look-up
  // found it expired) asks the service again rather than sign it twice.
  std::shared_ptr<std::atomic<bool>> handed_over = std::make_shared<std::atomic<bool>>(false);
  // The fee the order declares for the service, in its token (the input or the output).
  std::optional<PlannedAmount> service_fee;
  PlannedAsset service_fee_asset;
};

// The service's answer to an order asked for `raw` units of the input, and
// when it came.
struct AskedOrder {
  std::uint64_t raw = 0;
  tarn_core::Result<tarn_core::jupiter::Order> answer = tarn_core::jupiter::Order{};
  std::chrono::steady_clock::time_point at;
};
AskedOrder ask_order(const SwapAsk& ask, std::uint64_t raw, const SwapService& service, const std::string& taker);

// The raw input an order can be asked for before the chain is read, so that
// the order comes beside the chain's answer: a SOL input's, or a token
// input's in the decimals the request names (the plan then holds the chain's
// decimals to them). Nothing for a token input without named decimals, whose
// amount only its mint on chain can tell, or a request the plan refuses
// anyway.
std::optional<std::uint64_t> order_raw_ahead(const SwapAsk& ask);

// The plan: both tokens from the chain (decimals the request claims must be
// theirs), then the service's order for `taker`, which must be for exactly
// these tokens and this amount and carry a transaction. An order `asked`
// ahead for the amount the plan sells is taken as the service's answer;
// otherwise the service is asked here.
tarn_core::Result<SwapPlan> plan_swap(const SwapAsk& ask, const MintLookup& lookup, const SwapService& service,
                                      const std::string& taker, const std::optional<AskedOrder>& asked = std::nullopt);

// The plan of a swap request as the review reads it: the tokens through
// `rpc`, the order from `service` for the wallet `taker`.
tarn_core::Result<std::shared_ptr<const SwapPlan>> read_swap_plan(const SignerRequest& request,
                                                                  const tarn_core::rpc::Rpc& rpc,
                                                                  const SwapService& service,
                                                                  const std::string& taker);

// The sentence that refuses a new order which says something else than the
// plan showed; nothing when it says the same.
std::optional<std::string> order_differs(const SwapPlan& shown, const tarn_core::jupiter::Order& fresh);

// What the check holds an order's transaction to, as the core reads the
// plan's order (swap_order::shown_for): the input, the least output, the
// declared fee, who pays, and at most `fee_lamports` in fees.
tarn_core::Result<tarn_core::swap_order::Shown> shown_to_check(const SwapPlan& plan,
                                                               const tarn_core::bytes::Pubkey& wallet,
                                                               std::uint64_t fee_lamports);

// The most the run may take in network fees: the order's own, or, with a
// priority fee picked on the sheet (in lamports), the order's signatures and
// that fee when that is more; 0 when another key pays them. Nothing when the
// order cannot be read.
std::optional<std::uint64_t> swap_fee_allowance(const SwapPlan& plan, std::optional<std::uint64_t> picked_lamports);

// The NETWORK FEES line's words for that allowance: "Up to … SOL", or "0 SOL".
std::string network_fees_text(std::uint64_t lamports);

// "5 USDC", or the amount alone for a token without a known symbol.
std::string bought_text(const SwapPlan& plan);
std::string least_text(const SwapPlan& plan);

// One line of the sheet's details.
struct SwapLine {
  std::string caption;
  std::string title;
  std::string value;
  bool address = false;  // a mint address: shown whole, never hyphenated
};
// Both tokens with their mints, the output expected and the least after
// slippage in the output's own units, the fees, and the launcher's name for
// the output marked as the launcher's.
std::vector<SwapLine> swap_lines(const SwapPlan& plan);

}  // namespace tarn_vault::pages::signer
