// A swap's input mint is read from an RPC node before the wallet is told its
// decimals: the reader must survive any account bytes under any owner.
#include <cstddef>
#include <cstdint>

#include "core/net/rpc.hpp"
#include "core/tx/token.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  tarn_core::rpc::Account account;
  account.owner = data[0] % 2 == 0 ? tarn_core::rpc::kTokenProgram : tarn_core::rpc::kToken2022Program;
  account.data.assign(data + 1, data + size);
  (void)tarn_core::tx::mint_decimals(account.owner, account.data);
  return 0;
}
