// The Compute Budget program's instructions: a one-byte tag, then the value.
#include "core/inspect/instructions/instructions.hpp"

namespace tarn_core::instructions {

namespace {
constexpr std::uint8_t kSetComputeUnitLimit = 2;
constexpr std::uint8_t kSetComputeUnitPrice = 3;
}  // namespace

Typed parse_compute_budget(Data data) {
  bytes::ByteReader r(data);
  const auto tag = r.u8();
  if (tag == kSetComputeUnitLimit) return make<compute_budget::SetComputeUnitLimit>(r.u32_le());
  if (tag == kSetComputeUnitPrice) return make<compute_budget::SetComputeUnitPrice>(r.u64_le());
  return Other{Program::ComputeBudget, tag};
}

}  // namespace tarn_core::instructions
