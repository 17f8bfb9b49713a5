// The Compute Budget program's instructions: a one-byte tag, then the value,
// read by the layout's one reader beside its builders.
#include "core/inspect/instructions/instructions.hpp"
#include "core/tx/system.hpp"

namespace tarn_core::instructions {

Typed parse_compute_budget(Data data) {
  const tx::ComputeBudgetData read = tx::read_compute_budget(data);
  if (read.tag == tx::kSetComputeUnitLimit) return make<compute_budget::SetComputeUnitLimit>(read.units);
  if (read.tag == tx::kSetComputeUnitPrice) return make<compute_budget::SetComputeUnitPrice>(read.price);
  return Other{Program::ComputeBudget, read.tag};
}

}  // namespace tarn_core::instructions
