#include "ui/pages/signer/plans/budget.hpp"

#include "core/tx/system.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;


std::uint64_t budget_price(const SignerRequest& request) {
  if (request.chosen_price_micro) return *request.chosen_price_micro;
  return request.fee.price_micro.value_or(kDefaultPriceMicro);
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

std::optional<tc::tx::Instruction> send_memo_ix(const tc::tx::PublicKey& signer, const SignerRequest& request) {
  if (request.send.memo.empty()) return std::nullopt;
  return tc::tx::memo(signer, request.send.memo);
}

}  // namespace tarn_vault::pages::signer
