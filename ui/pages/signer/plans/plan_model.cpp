#include "ui/pages/signer/plans/plan_model.hpp"

#include <charconv>

#include "core/model/shown_text.hpp"
#include "core/model/format.hpp"
#include "core/model/signer_vars.hpp"
#include "core/model/tokens.hpp"
#include "ui/pages/signer/plans/request.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

tc::Status same_decimals(const NamedDecimals& named, std::uint8_t own, std::string_view what) {
  if (named.given.empty() || named.value == own) return {};
  return tc::Error::message("The request gives " + tc::decode::one_line(named.given, 12) + " decimals, but " +
                            std::string(what) + " has " + std::to_string(own) + ". Nothing was signed.");
}

tc::Result<PlannedAsset> plan_token(const tc::tx::PublicKey& mint, const NamedDecimals& decimals,
                                   const MintLookup& lookup) {
  PlannedAsset asset;
  const std::string text = mint.text();
  auto facts = lookup(text);
  if (!facts) return tc::Error::message("Can't read the token " + text + ": " + facts.error().text());
  if (auto differ = same_decimals(decimals, facts->decimals, "the token's mint on chain"); !differ) {
    return std::move(differ).error();
  }
  auto program = tc::tx::PublicKey::parse(facts->program);
  if (!program) return tc::Error::message("The token's mint names no readable program");
  asset.native = false;
  asset.mint = mint;
  asset.program = *program;
  asset.decimals = facts->decimals;
  asset.symbol = facts->symbol;
  asset.symbol_source = facts->source;
  return asset;
}

tc::Result<PlannedAsset> plan_sol(const NamedDecimals& decimals) {
  // Wrapped SOL named as the mint is still a plain SOL transfer, in SOL's own 9 decimals.
  if (auto differ = same_decimals(decimals, kSolDecimals, "SOL"); !differ) return std::move(differ).error();
  PlannedAsset asset;
  asset.symbol = "SOL";
  return asset;
}

}  // namespace

tc::Result<PlannedAsset> plan_asset(const AssetName& name, const NamedDecimals& decimals, const MintLookup& lookup) {
  if (name.native || !name.mint) return plan_sol(decimals);
  return plan_token(*name.mint, decimals, lookup);
}

tc::Result<PlannedAmount> plan_amount(const ExactDecimal& amount, std::uint8_t decimals, std::string_view refusal) {
  auto raw = amount.in_decimals(decimals);
  if (!raw) return tc::Error::message(std::string(refusal) + " (" + raw.error().text() + ")");
  if (*raw == 0) return tc::Error::message(std::string(refusal));
  return PlannedAmount{*raw, decimals, tc::format::format_ui_amount(*raw, decimals)};
}

tc::Result<SendPlan> plan_send(const SendValues& send, const MintLookup& lookup) {
  if (!send.destination) return tc::Error::message(send.destination.refusal);
  if (!send.asset) return tc::Error::message(send.asset.refusal);
  auto asset = plan_asset(*send.asset, send.decimals, lookup);
  if (!asset) return std::move(asset).error();
  if (!send.amount) return tc::Error::message("Invalid amount (" + send.amount.refusal + ")");
  auto parsed = plan_amount(*send.amount, asset->decimals, "Invalid amount");
  if (!parsed) return std::move(parsed).error();
  return SendPlan{std::move(*asset), std::move(*parsed), *send.destination};
}

tc::Result<SwapSell> plan_swap_sell(const SwapAsk& ask, const MintLookup& lookup) {
  if (!ask.in) return tc::Error::message(ask.in.refusal);
  auto asset = plan_asset(*ask.in, ask.in_decimals, lookup);
  if (!asset) return std::move(asset).error();
  if (!ask.amount) return tc::Error::message("Invalid swap amount (" + ask.amount.refusal + ")");
  auto parsed = plan_amount(*ask.amount, asset->decimals, "Invalid swap amount");
  if (!parsed) return std::move(parsed).error();
  return SwapSell{std::move(*asset), std::move(*parsed)};
}

std::string amount_with_symbol(const PlannedAmount& amount, const PlannedAsset& asset) {
  return asset.symbol.empty() ? amount.shown : amount.shown + " " + asset.symbol;
}

std::uint64_t ReclaimPlan::lamports_back() const {
  std::uint64_t total = 0;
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
