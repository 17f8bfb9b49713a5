// Simulation, submission with the safe retry, and airdrops.
#include <nlohmann/json.hpp>

#include "core/model/codec.hpp"
#include "core/net/rpc.hpp"
#include "core/model/jsonio.hpp"
#include "core/net/rpc_read.hpp"
#include "core/tx/message.hpp"

namespace tarn_core::rpc {

using nlohmann::json;

Result<std::string> Rpc::simulate(const std::string& transaction_base64) const {
  auto result = call("simulateTransaction",
                     json::array({transaction_base64, json{{"commitment", "confirmed"},
                                                           {"encoding", "base64"},
                                                           {"replaceRecentBlockhash", true},
                                                           {"sigVerify", false}}}));
  if (!result) return std::move(result).error();
  return read::simulation(*result);
}

Result<std::string> Rpc::send_transaction(std::span<const std::uint8_t> wire) const {
  const std::string encoded = codec::base64_encode(wire);
  std::optional<std::string> expected;
  if (auto first = tx::first_signature(wire)) expected = codec::base58_encode(*first);

  const json send_params = json::array({encoded, json{{"encoding", "base64"},
                                                      {"maxRetries", 5},
                                                      {"preflightCommitment", "confirmed"},
                                                      {"skipPreflight", false}}});
  bool sent = false;
  std::string last_failure;
  for (std::size_t index : order()) {
    if (!cluster_ok(index)) continue;
    if (sent && expected) {
      Reply status = post(index, "getSignatureStatuses",
                          json::array({json::array({*expected}), json{{"searchTransactionHistory", false}}}));
      if (const json* result = std::get_if<json>(&status)) {
        const json* value = result->is_object() && result->contains("value") ? &(*result)["value"] : nullptr;
        if (value && value->is_array() && !value->empty() && !(*value)[0].is_null()) {
          set_active(index);
          const json& known = (*value)[0];
          // The cluster has it; one that carries an error failed on chain and
          // must not be reported as sent.
          if (known.is_object() && known.contains("err") && !known["err"].is_null()) {
            return Error::message("The transaction reached the chain but failed: " + jsonio::compact(known["err"]));
          }
          return *expected;
        }
      }
    }
    Reply reply = post(index, "sendTransaction", send_params);
    if (const json* result = std::get_if<json>(&reply)) {
      set_active(index);
      if (result->is_string()) return result->get<std::string>();
      if (expected) return *expected;
      return Error::rpc("sendTransaction returned no signature");
    }
    const Fail& fail = std::get<Fail>(reply);
    if (fail.kind == Fail::Kind::JsonRpc) return Error::message(explain_rpc_text(fail.message));
    last_failure = fail.message;
    sent = true;
  }
  return Error::rpc("could not reach any RPC to send (" + last_failure +
                    "). The transaction was not re-signed; check History before trying again.");
}

Result<std::string> Rpc::request_airdrop(const std::string& address, std::uint64_t lamports) const {
  auto result = call("requestAirdrop", json::array({address, lamports}));
  if (!result) return std::move(result).error();
  if (!result->is_string()) return Error::rpc("airdrop returned no signature");
  return result->get<std::string>();
}

}  // namespace tarn_core::rpc
