/*
 * Turns request text into assets and exact base units, refusing decimals that disagree with the
 * chain. The asset is settled first, because its decimals decide what the amount text means; sends
 * and swap sells share these two steps, and the first error ends the plan. The totals of a reclaim
 * plan are worked out here too.
 */
#include "ui/pages/signer/runs/plan_model.hpp"

#include <charconv>

#include "core/model/shown_text.hpp"
#include "core/model/format.hpp"
#include "ui/pages/signer/request.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

// No decimals in the request means no objection. Otherwise a mismatch is refused rather than
// converted: the same "1" is 1000000 base units at 6 decimals but 1000000000 at 9.
tc::Status same_decimals(std::string_view request_decimals, std::uint8_t own, std::string_view what) {
  if (request_decimals.empty()) return {};
  const auto given = decimals_text(request_decimals);
  if (given == own) return {};
  return tc::Error::message("The request gives " + tc::decode::one_line(request_decimals, 12) + " decimals, but " +
                            std::string(what) + " has " + std::to_string(own) + ". Nothing was signed.");
}

}  // namespace

tc::Result<PlannedAsset> plan_asset(std::string_view mint, std::string_view request_decimals,
                                    const MintLookup& lookup) {
  PlannedAsset asset;
  if (is_native_mint(mint)) {
    // Wrapped SOL named as the mint is still a plain SOL transfer, in SOL's own 9 decimals.
    if (auto differ = same_decimals(request_decimals, kSolDecimals, "SOL"); !differ) return std::move(differ).error();
    asset.symbol = "SOL";
    return asset;
  }
  auto facts = lookup(std::string(mint));
  if (!facts) return tc::Error::message("Can't read the token " + tc::decode::one_line(mint, 60) + ": " + facts.error().text());
  if (auto differ = same_decimals(request_decimals, facts->decimals, "the token's mint on chain"); !differ) {
    return std::move(differ).error();
  }
  // A fresh asset describes native SOL, so a token has to overwrite each of these fields; the
  // decimals come from the mint and not from the request.
  asset.native = false;
  asset.mint = std::string(mint);
  asset.program = facts->program;
  asset.decimals = facts->decimals;
  asset.symbol = facts->symbol;
  asset.symbol_source = facts->source;
  return asset;
}

// Zero gets the bare refusal, while unreadable text adds the parser's reason in brackets. "1.5" at
// 6 decimals becomes a raw amount of 1500000.
tc::Result<PlannedAmount> plan_amount(std::string_view text, std::uint8_t decimals, std::string_view refusal) {
  auto raw = tc::format::parse_ui_amount(text, decimals);
  if (!raw) return tc::Error::message(std::string(refusal) + " (" + raw.error().text() + ")");
  if (*raw == 0) return tc::Error::message(std::string(refusal));
  return PlannedAmount{*raw, decimals, tc::format::format_ui_amount(*raw, decimals)};
}

tc::Result<SendPlan> plan_send(std::string_view destination, std::string_view amount, std::string_view mint,
                               std::string_view request_decimals, const MintLookup& lookup) {
  // Checked before the asset, so a malformed destination is refused without a mint lookup.
  if (!tc::format::looks_like_pubkey(destination)) return tc::Error::message("Invalid destination");
  auto asset = plan_asset(mint, request_decimals, lookup);
  if (!asset) return std::move(asset).error();
  auto parsed = plan_amount(amount, asset->decimals, "Invalid amount");
  if (!parsed) return std::move(parsed).error();
  return SendPlan{std::move(*asset), std::move(*parsed), std::string(destination)};
}

tc::Result<SwapSell> plan_swap_sell(std::string_view mint, std::string_view amount, std::string_view request_decimals,
                                    const MintLookup& lookup) {
  auto asset = plan_asset(mint, request_decimals, lookup);
  if (!asset) return std::move(asset).error();
  auto parsed = plan_amount(amount, asset->decimals, "Invalid swap amount");
  if (!parsed) return std::move(parsed).error();
  return SwapSell{std::move(*asset), std::move(*parsed)};
}

std::string amount_with_symbol(const PlannedAmount& amount, const PlannedAsset& asset) {
  return asset.symbol.empty() ? amount.shown : amount.shown + " " + asset.symbol;
}

std::uint64_t ReclaimPlan::lamports_back() const {
  std::uint64_t total = 0;
  // Saturates instead of wrapping: with the total 10 below the maximum, an account of 25 lamports
  // gives UINT64_MAX, and later accounts keep it there.
  for (const auto& a : accounts) total = a.lamports > UINT64_MAX - total ? UINT64_MAX : total + a.lamports;
  return total;
}

bool ReclaimPlan::burns() const {
  for (const auto& a : accounts) {
    if (a.burn != 0) return true;
  }
  return false;
}

}  // namespace tarn_vault::pages::signer
