// Rules of fees: the compute budget a message asks for, the signatures its
// precompiles declare, and the vault's warning and maximum for the fee.
#include <algorithm>
#include <limits>
#include <string>

#include "core/inspect/rules.hpp"
#include "core/model/format.hpp"
#include "core/tx/fees.hpp"

namespace tarn_core::txcheck::rules {

namespace {

constexpr std::uint64_t kFeeCapLamports = fees::kVaultMaxLamports;

std::string sol4(std::uint64_t lamports) {
  return format::fixed_decimal(format::lamports_as_sol(lamports), 4);
}

}  // namespace

// A precompile also stays an unknown program to the person.
void Walk::on(const parsed::precompile::Verify& v) {
  precompile_signatures_ = saturating(precompile_signatures_, v.signatures);
  other_program(ix_->program_id);
}

void Walk::on(const parsed::compute_budget::SetComputeUnitLimit& l) { limit_ = l.units; }

void Walk::on(const parsed::compute_budget::SetComputeUnitPrice& p) { price_ = p.micro_lamports.value_or(0); }

void Walk::finish_fees() {
  std::uint64_t units = std::min<std::uint64_t>(std::uint64_t{non_budget_} * fees::kDefaultUnitsPerInstruction,
                                                std::numeric_limits<std::uint32_t>::max());
  const std::uint32_t limit = limit_.value_or(static_cast<std::uint32_t>(units));
  // Signatures the precompiles declare are charged like the transaction's
  // own: enough of them drain the payer however low the priority fee is.
  const std::uint64_t fee = saturating(fees::priority_fee_lamports(limit, price_),
                                       fees::signature_fee_lamports(precompile_signatures_));
  const std::string paid = precompile_signatures_ == 0
                               ? "Priority fee is " + sol4(fee) + " SOL"
                               : "Priority fee and " + std::to_string(precompile_signatures_) +
                                     " precompile signatures cost " + sol4(fee) + " SOL";
  const std::uint64_t cap = ctx_.max_fee_lamports >= 1 && ctx_.max_fee_lamports < kFeeCapLamports
                                ? ctx_.max_fee_lamports
                                : kFeeCapLamports;
  if (fee > cap) {
    found_.push_back({paid + " (" + std::to_string(price_) + " \u00b5-lamports/CU). The vault maximum is " + sol4(cap) +
                          " SOL.",
                      "R14b", kBlock});
  } else if (fee > ctx_.warn_fee_lamports) {
    found_.push_back({paid + ".", "R14", kAcknowledge});
  }
}

}  // namespace tarn_core::txcheck::rules
