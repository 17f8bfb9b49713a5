// Simulation, submission with the safe retry, and airdrops.
#include <nlohmann/json.hpp>

#include "core/codec.hpp"
#include "core/rpc.hpp"
#include "core/rpc_read.hpp"

namespace tarn_core::rpc {

using nlohmann::json;

// The node swaps in a recent blockhash, so an old one does not fail the trial; that changes the
// signed bytes, which is why signatures are not checked.
Result<std::string> Rpc::simulate(const std::string& transaction_base64) const {
  auto result = call("simulateTransaction",
                     json::array({transaction_base64, json{{"commitment", "confirmed"},
                                                           {"encoding", "base64"},
                                                           {"replaceRecentBlockhash", true},
                                                           {"sigVerify", false}}}));
  if (!result) return std::move(result).error();
  // A program's failure comes inside a successful answer, so the result still has to be judged.
  return read::simulation(*result);
}

Result<std::string> Rpc::request_airdrop(const std::string& address, std::uint64_t lamports) const {
  auto result = call("requestAirdrop", json::array({address, lamports}));
  if (!result) return std::move(result).error();
  // Checked first because get would throw on another type.
  if (!result->is_string()) return Error::rpc("airdrop returned no signature");
  return result->get<std::string>();
}

}  // namespace tarn_core::rpc
