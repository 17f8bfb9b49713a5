/*
 * Builds the plan of a token swap and later holds newer orders against it. plan_swap refuses what
 * the request alone shows to be wrong, reads both tokens, takes or asks for an order, and matches
 * the order's mints and input amount before read_amounts fills in output, slippage and fees. The
 * finished plan feeds the sheet's lines, the fee allowance and the values for the transaction
 * check, and order_differs compares a fresh order with the same fields. The order of steps
 * matters, since read_amounts works from the sell, buy and order fields already set.
 */
#include "ui/pages/signer/plans/swap_plan.hpp"

#include <algorithm>

#include "core/model/format.hpp"
#include "core/model/shown_text.hpp"
#include "core/model/text.hpp"
#include "core/model/tokens.hpp"
#include "core/net/token_facts.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

constexpr std::size_t kShownChars = 200;
constexpr std::size_t kNameChars = 64;
// Starts with a space because it is appended straight after a finished sentence.
constexpr std::string_view kNothingSigned = " Nothing was signed.";

std::string shown(std::string_view text) { return tc::decode::one_line(text, kShownChars); }

// An order that names no mint keeps the one asked.
bool same_mint(const std::string& answered, const PlannedAsset& asked) {
  // Native SOL is compared by the wrapped SOL mint, which is what traded_mint gives for it.
  // Callers that need the mint to be named test for an empty string themselves.
  return answered.empty() || answered == traded_mint(asked);
}

std::string with_symbol(std::uint64_t raw, const PlannedAsset& asset) {
  return amount_with_symbol(PlannedAmount{raw, asset.decimals, tc::format::format_ui_amount(raw, asset.decimals)},
                            asset);
}

// A basis point is a hundredth of a percent, so the count is a percentage with two decimal places:
// 50 is half a percent.
std::string percent(std::uint16_t bps) {
  return tc::format::format_ui_amount(bps, 2) + "%";
}

// Unlike traded_mint, which falls back to the wrapped SOL mint when no key is set, this fails for
// a token without a mint.
tc::Result<tc::tx::PublicKey> mint_key(const PlannedAsset& asset) {
  if (asset.native) return tc::tx::PublicKey::parse(tc::tokens::kWrappedSolMint);
  if (!asset.mint) return tc::Error::message("Invalid mint");
  return *asset.mint;
}

SwapLine token_line(std::string caption, const PlannedAsset& asset) {
  if (asset.native) return SwapLine{std::move(caption), "SOL", "Native SOL, not a token account", false};
  return SwapLine{std::move(caption), asset.symbol.empty() ? "Unknown token: check its mint address" : asset.symbol,
                  asset.mint_text(), true};
}

// What the sheet shows of the quote besides the order: the tokens, the
// amount and the declared fee.
tc::Result<tc::swap_order::SeenQuote> seen_quote(const SwapPlan& plan) {
  auto in = mint_key(plan.sell.asset);
  auto out = mint_key(plan.buy);
  if (!in || !out) return tc::Error::message("A token of this swap has an unreadable mint address." + std::string(kNothingSigned));
  // The service fee starts as none and is filled in below. The slippage setting is not part of the
  // plan, so read_amounts adds it afterwards.
  tc::swap_order::SeenQuote seen{*in, plan.sell.amount.raw, *out, plan.buy.decimals, std::nullopt};
  if (plan.service_fee) {
    auto fee_mint = mint_key(plan.service_fee_asset);
    if (!fee_mint) return std::move(fee_mint).error();
    seen.service_fee = tc::swap_order::DeclaredFee{*fee_mint, plan.service_fee->raw};
  }
  return seen;
}

// The order's declared fee, in the input or the output token.
tc::Status read_service_fee(SwapPlan& plan) {
  const tc::jupiter::Order& order = plan.order;
  // An absent amount means no declared fee. Once an amount is present it must read as more than
  // zero and name the input or output mint, or the whole plan is refused.
  if (order.platform_fee_amount.empty()) return {};
  const std::uint64_t fee = tc::format::parse_raw_u64(order.platform_fee_amount);
  // The extra emptiness test undoes the leniency of same_mint: a fee in an unnamed token could not
  // be given decimals or a symbol.
  const bool in_input = same_mint(order.fee_mint, plan.sell.asset) && !order.fee_mint.empty();
  const bool in_output = same_mint(order.fee_mint, plan.buy) && !order.fee_mint.empty();
  if (fee == 0 || (!in_input && !in_output)) {
    return tc::Error::message("The swap service's order declares a fee that cannot be read." + std::string(kNothingSigned));
  }
  plan.service_fee_asset = in_input ? plan.sell.asset : plan.buy;
  const std::uint8_t decimals = plan.service_fee_asset.decimals;
  plan.service_fee = PlannedAmount{fee, decimals, tc::format::format_ui_amount(fee, decimals)};
  return {};
}

// The order's token amounts, fees and who pays them for the wallet `taker`,
// as the core reads them for both windows, or why they cannot be shown.
tc::Status read_amounts(SwapPlan& plan, const SwapService& service, const std::string& taker) {
  plan.out_raw = tc::format::parse_raw_u64(plan.order.out_amount);
  // The order's own slippage comes first, then the setting, then 0, which swap_lines words as the
  // service's choice.
  plan.slippage_bps = plan.order.slippage_bps.value_or(service.slippage_bps.value_or(0));
  // Must run before seen_quote, which copies the declared fee out of the plan.
  TARN_TRY(read_service_fee(plan));
  const auto wallet = tc::tx::PublicKey::parse(taker);
  if (!wallet) return tc::Error::message(std::string(tc::swap_order::kUnreadable));
  auto seen = seen_quote(plan);
  if (!seen) return std::move(seen).error();
  seen->slippage_bps = service.slippage_bps;
  auto shown_values = tc::swap_order::shown_for(plan.order, *wallet, *seen);
  if (!shown_values) return std::move(shown_values).error();
  // order_differs later compares a fresh order's threshold with this value, so both must be in the
  // output's raw units.
  plan.least_raw = shown_values->output.least;
  plan.fee_lamports = shown_values->fee_lamports;
  plan.others_pay_fee = shown_values->gasless;
  return {};
}

}  // namespace

tc::Result<std::optional<std::uint64_t>> swap_sol_lamports(const SwapAsk& ask) {
  if (!ask.sells_sol()) return std::optional<std::uint64_t>();
  // This lookup never reaches the network. Only a SOL input gets this far, and if the lookup were
  // called, its error would come back as the result.
  auto sell = plan_swap_sell(ask, [](const std::string&) -> tc::Result<tc::rpc::MintFacts> {
    return tc::Error::message("not SOL");
  });
  if (!sell) return std::move(sell).error();
  return std::optional<std::uint64_t>(sell->amount.raw);
}

// Returns the first refusal found. The order matters: the amount is dereferenced only after it is
// known to have parsed, and the two tokens are compared only once both are known to be present.
std::optional<std::string> swap_ask_refusal(const SwapAsk& ask) {
  if (!ask.in) return ask.in.refusal;
  // The reason from the parser goes in brackets, as in "Invalid swap amount (max 255 decimal
  // places)".
  if (!ask.amount) return "Invalid swap amount (" + ask.amount.refusal + ")";
  if (ask.amount->zero()) return std::string("Invalid swap amount");
  if (auto sol = swap_sol_lamports(ask); !sol) return sol.error().text();
  if (!ask.out) return ask.out.refusal;
  if (*ask.in == *ask.out) return "The swap buys the token it sells." + std::string(kNothingSigned);
  return std::nullopt;
}

SwapService swap_service(std::string_view api_key_setting, std::uint16_t slippage_setting_bps) {
  SwapService service{tc::jupiter::Client::from_env_or(api_key_setting), std::nullopt};
  // A setting of 0 leaves the optional empty, so no slippage is passed on to the order call.
  if (slippage_setting_bps != 0) service.slippage_bps = slippage_setting_bps;
  return service;
}

AskedOrder ask_order(const SwapAsk& ask, std::uint64_t raw, const SwapService& service, const std::string& taker) {
  // A refused token becomes the answer itself without asking the service, and the time stays at
  // its default.
  if (!ask.in || !ask.out) return AskedOrder{raw, tc::Error::message(!ask.in ? ask.in.refusal : ask.out.refusal), {}};
  AskedOrder asked{raw, service.client.order(traded_mint(*ask.in), traded_mint(*ask.out), raw, taker,
                                             service.slippage_bps),
                   {}};
  // Read after the service has answered, so the wait on the network does not count towards the
  // order's age.
  asked.at = std::chrono::steady_clock::now();
  return asked;
}

std::optional<std::uint64_t> order_raw_ahead(const SwapAsk& ask) {
  if (!ask.in || !ask.out || !ask.amount || *ask.in == *ask.out) return std::nullopt;
  const NamedDecimals& named = ask.in_decimals;
  // Decimals that were given but do not read, or that claim anything but kSolDecimals for SOL,
  // yield nothing here. Decimals that were not given pass this test and are dealt with next.
  if (!named.given.empty() && (!named.value || (ask.sells_sol() && *named.value != kSolDecimals))) return std::nullopt;
  const std::optional<std::uint8_t> decimals = ask.sells_sol() ? std::optional<std::uint8_t>(kSolDecimals) : named.value;
  if (!decimals) return std::nullopt;
  auto amount = plan_amount(*ask.amount, *decimals, "Invalid swap amount");
  // The reason is dropped because this is only a head start; without a value no order can be asked
  // for early.
  if (!amount) return std::nullopt;
  return amount->raw;
}

tc::Result<SwapPlan> plan_swap(const SwapAsk& ask, const MintLookup& lookup, const SwapService& service,
                               const std::string& taker, const std::optional<AskedOrder>& asked) {
  // Has to come first: the code below dereferences the output token without testing it again.
  if (auto refused = swap_ask_refusal(ask)) return tc::Error::message(*refused);
  SwapPlan plan;
  plan.ask = ask;
  auto sell = plan_swap_sell(ask, lookup);
  if (!sell) return std::move(sell).error();
  plan.sell = std::move(*sell);
  auto buy = plan_asset(*ask.out, ask.out_decimals, lookup);
  if (!buy) return std::move(buy).error();
  plan.buy = std::move(*buy);

  // An order asked ahead for another amount (the chain's decimals differ
  // from the named ones, which refuses above) is never taken.
  AskedOrder order = asked && asked->raw == plan.sell.amount.raw
                         ? *asked
                         : ask_order(ask, plan.sell.amount.raw, service, taker);
  // Reports a failed answer alike, whether the order was asked ahead or just now. The text comes
  // from outside, so it goes through shown, which caps it at kShownChars.
  if (!order.answer) return tc::Error::message("The swap service could not be asked: " + shown(order.answer.error().text()));
  plan.ordered_at = order.at;
  plan.order = std::move(*order.answer);
  // Without a transaction there is nothing to sign. An order that could not be read is told apart
  // from one the service declined to build, and the service's own reason is quoted when it gave
  // one.
  if (!plan.order.wire) {
    if (plan.order.unreadable) return tc::Error::message(std::string(tc::swap_order::kUnreadable));
    return tc::Error::message(plan.order.error.empty() ? "The swap service could not build a swap transaction."
                                                       : "The swap service: " + shown(plan.order.error));
  }
  // A mint or input amount the order leaves out is taken as the one asked, but one it does state
  // must match exactly. For 1500000 raw units asked, an order stating 1500001 is refused.
  if (!same_mint(plan.order.in_mint, plan.sell.asset) || !same_mint(plan.order.out_mint, plan.buy) ||
      (!plan.order.in_amount.empty() && tc::format::parse_raw_u64(plan.order.in_amount) != plan.sell.amount.raw)) {
    return tc::Error::message("The swap service answered with an order for other tokens or another amount." +
                              std::string(kNothingSigned));
  }
  if (auto read = read_amounts(plan, service, taker); !read) return std::move(read).error();
  return plan;
}

tc::Result<std::shared_ptr<const SwapPlan>> read_swap_plan(const SignerRequest& request, const tc::rpc::Rpc& rpc,
                                                           const SwapService& service, const std::string& taker) {
  // The lookup borrows rpc by reference, which is enough because it is handed only to this call.
  auto plan = plan_swap(request.swap, [&rpc](const std::string& mint) { return tc::rpc::mint_facts(rpc, mint); },
                        service, taker);
  if (!plan) return std::move(plan).error();
  // The plan is shared as const, yet handed_over can still be set through it, because the flag
  // sits behind its own pointer.
  return std::shared_ptr<const SwapPlan>(std::make_shared<SwapPlan>(std::move(*plan)));
}

std::optional<std::string> order_differs(const SwapPlan& shown_plan, const tc::jupiter::Order& fresh) {
  const std::string again = " Nothing was signed; open the swap again to see the new order.";
  // The same split as in plan_swap: an unreadable order has its fixed sentence, and otherwise the
  // service's reason is shown if there is one.
  if (!fresh.wire) {
    if (fresh.unreadable) return std::string(tc::swap_order::kUnreadable);
    return (fresh.error.empty() ? std::string("The swap service could not build the swap again.")
                                : "The swap service: " + shown(fresh.error)) +
           std::string(kNothingSigned);
  }
  if (!same_mint(fresh.in_mint, shown_plan.sell.asset) || !same_mint(fresh.out_mint, shown_plan.buy) ||
      (!fresh.in_amount.empty() && tc::format::parse_raw_u64(fresh.in_amount) != shown_plan.sell.amount.raw)) {
    return "The swap service answered with an order for other tokens or another amount." + std::string(kNothingSigned);
  }
  const std::uint64_t out = tc::format::parse_raw_u64(fresh.out_amount);
  const std::uint64_t least = tc::format::parse_raw_u64(fresh.other_amount_threshold);
  const auto text = [&](std::uint64_t raw) { return with_symbol(raw, shown_plan.buy); };
  // Any change is refused, even one in the user's favour: if 1000 raw units were shown, a new
  // order for 1001 does not pass.
  if (out != shown_plan.out_raw || least != shown_plan.least_raw) {
    return "The order you saw has expired, and the swap service's new one gives about " + text(out) + " (at least " +
           text(least) + "), not the " + bought_text(shown_plan) + " (at least " + least_text(shown_plan) +
           ") you were shown." + again;
  }
  // Compared only when the fresh order states a slippage; one that leaves it out is not refused on
  // this ground.
  if (fresh.slippage_bps && *fresh.slippage_bps != shown_plan.slippage_bps) {
    return "The order you saw has expired, and the swap service's new one allows " + percent(*fresh.slippage_bps) +
           " slippage, not the " + percent(shown_plan.slippage_bps) + " you were shown." + again;
  }
  const std::uint64_t fee = tc::format::parse_raw_u64(fresh.platform_fee_amount);
  // A plan without a service fee counts as 0, so a fresh order that newly declares one is refused.
  const std::uint64_t shown_fee = shown_plan.service_fee ? shown_plan.service_fee->raw : 0;
  // With equal fees above zero, the mint must also be the held order's, since the same raw number
  // in another token is a different cost.
  if (fee != shown_fee || (fee != 0 && fresh.fee_mint != shown_plan.order.fee_mint)) {
    return "The order you saw has expired, and the swap service's new one declares another fee for itself." + again;
  }
  return std::nullopt;
}

tc::Result<tc::swap_order::Shown> shown_to_check(const SwapPlan& plan, const tc::bytes::Pubkey& wallet,
                                                 std::uint64_t fee_lamports) {
  auto seen = seen_quote(plan);
  if (!seen) return std::move(seen).error();
  auto shown_values = tc::swap_order::shown_for(plan.order, tc::tx::PublicKey(wallet), *seen);
  if (!shown_values) return std::move(shown_values).error();
  // Everything else comes from the held order again; only the fee limit is replaced by the
  // caller's, which may include a priority fee picked on the sheet.
  shown_values->fee_lamports = fee_lamports;
  return shown_values;
}

std::optional<std::uint64_t> swap_fee_allowance(const SwapPlan& plan, std::optional<std::uint64_t> picked_lamports) {
  // A picked fee changes nothing when another key pays, so the order's own figure stands.
  if (!picked_lamports || plan.others_pay_fee) return plan.fee_lamports;
  if (!plan.order.wire) return std::nullopt;
  const auto fee = tc::swap_order::order_fee(*plan.order.wire);
  // A pick can raise the allowance but never lower it. With 5000 lamports for signatures and 12000
  // in the plan, picking 20000 gives 25000, while picking 1000 gives 6000 and the plan's 12000
  // stays.
  return std::max(plan.fee_lamports, tc::swap_order::OrderFee{fee.signature_lamports, *picked_lamports}.total());
}

std::string network_fees_text(std::uint64_t lamports) {
  // Zero is an exact figure, so it goes without "Up to".
  if (lamports == 0) return "0 SOL";
  return "Up to " + tc::format::format_sol(lamports) + " SOL";
}

std::string bought_text(const SwapPlan& plan) { return with_symbol(plan.out_raw, plan.buy); }
std::string least_text(const SwapPlan& plan) { return with_symbol(plan.least_raw, plan.buy); }

// Rows appear on the sheet in the order they are added here. The service fee and the app's name
// for the token are added only when there is something to say.
std::vector<SwapLine> swap_lines(const SwapPlan& plan) {
  std::vector<SwapLine> lines;
  lines.push_back(token_line("TOKEN YOU PAY", plan.sell.asset));
  lines.push_back(token_line("TOKEN YOU GET", plan.buy));
  // The amounts are the rows' values, so that they read first.
  lines.push_back({"YOU GET ABOUT", "", bought_text(plan), false});
  lines.push_back({"AT LEAST", "", least_text(plan) + ", or the swap fails", false});
  lines.push_back({"SLIPPAGE", "",
                   plan.slippage_bps == 0 ? "As the swap service sets it" : percent(plan.slippage_bps), false});
  lines.push_back({"NETWORK FEES", plan.others_pay_fee ? "Gasless: yes" : "", network_fees_text(plan.fee_lamports), false});
  if (plan.service_fee) {
    lines.push_back({"SERVICE FEE", "",
                     amount_with_symbol(*plan.service_fee, plan.service_fee_asset) + ", as the swap service's order "
                                                                                     "declares it",
                     false});
  }
  const std::string launcher = tc::text::trim(plan.ask.launcher_out_symbol);
  // The name is listed only when it differs from the symbol read for the bought token. The
  // comparison is exact, so a difference in letter case also adds the row.
  if (!launcher.empty() && launcher != plan.buy.symbol) {
    lines.push_back({"NAME GIVEN BY THE APP", "Not read from the chain", tc::decode::one_line(launcher, kNameChars),
                     false});
  }
  return lines;
}

}  // namespace tarn_vault::pages::signer
