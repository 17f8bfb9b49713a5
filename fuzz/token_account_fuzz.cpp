// Token account data comes from RPC nodes: the withheld-fee reader must
// survive any bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/tx/token.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tarn_core::tx::token_account_withheld(std::span<const std::uint8_t>(data, size));
  return 0;
}
