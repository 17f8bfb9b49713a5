/*
 * Works out the price of a signer transaction's compute budget and what a run of them pays at
 * most. budget_price settles the price for both with_budget_units, which builds the instructions,
 * and priority_fees_of, which builds the estimate, and both take their units from compute_units,
 * so the two agree. The estimate then goes to priority_total_refusal.
 */
#include "ui/pages/signer/plans/budget.hpp"

#include "core/tx/fees.hpp"
#include "core/tx/system.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

std::uint64_t budget_price(const SignerRequest& request) {
  // The test is for presence, so a chosen price of 0 counts as a choice and switches the compute
  // budget off.
  if (request.chosen_price_micro) return *request.chosen_price_micro;
  return request.fee.price_micro.value_or(tc::fees::kNormalPreset.micro_lamports);
}

std::vector<tc::tx::Instruction> with_budget_units(std::vector<tc::tx::Instruction> instructions,
                                                   std::uint32_t default_units, const SignerRequest& request) {
  const std::uint64_t price = budget_price(request);
  if (price == 0) return instructions;
  std::vector<tc::tx::Instruction> out;
  out.reserve(instructions.size() + 2);
  out.push_back(tc::tx::set_compute_unit_limit(compute_units(default_units, request)));
  out.push_back(tc::tx::set_compute_unit_price(price));
  for (auto& ix : instructions) out.push_back(std::move(ix));
  return out;
}

PriorityFees priority_fees_of(const BudgetShape& shape, const SignerRequest& request) {
  PriorityFees fees;
  fees.price = budget_price(request);
  fees.units = compute_units(shape.default_units, request);
  fees.transactions = shape.transactions;
  // A price of 0 sets no compute budget at all.
  fees.per_transaction = fees.price == 0 ? 0 : tc::fees::priority_fee_lamports(fees.units, fees.price);
  // The product is taken in 128 bits and pinned at UINT64_MAX, so a huge run can't wrap round to a
  // small total before priority_total_refusal judges it.
  const unsigned __int128 total = static_cast<unsigned __int128>(fees.per_transaction) * fees.transactions;
  fees.total = total > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(total);
  return fees;
}

std::optional<std::string> priority_total_refusal(const PriorityFees& fees) {
  const tc::fees::FeeCheck check = tc::fees::check_total(fees.total, 0);
  // Only a Block refuses; any other kind of result passes without a word here.
  if (check.kind != tc::fees::FeeCheck::Block) return std::nullopt;
  std::string text = std::string(tc::fees::kGuardPrefix) + check.text;
  if (fees.transactions > 1) {
    text += " That is all " + std::to_string(fees.transactions) + " transactions of this request together.";
  }
  return text;
}

std::optional<tc::tx::Instruction> send_memo_ix(const tc::tx::PublicKey& signer, const SignerRequest& request) {
  if (request.send.memo.empty()) return std::nullopt;
  return tc::tx::memo(signer, request.send.memo);
}

}  // namespace tarn_vault::pages::signer
