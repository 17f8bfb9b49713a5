// Simulation, submission with the safe retry, and airdrops.
#include <nlohmann/json.hpp>

#include "core/model/codec.hpp"
#include "core/net/rpc.hpp"
#include "core/model/jsonio.hpp"
#include "core/model/shown_text.hpp"
#include "core/net/rpc_read.hpp"
#include "core/model/text.hpp"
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

namespace {

// The node's words for a transaction it has already seen land.
bool already_processed(const std::string& message) {
  const std::string lower = text::ascii_lower(message);
  return lower.find("already been processed") != std::string::npos ||
         lower.find("alreadyprocessed") != std::string::npos;
}

}  // namespace

bool is_already_sent(const Error& error) {
  return error.kind() == error::Kind::Message && error.detail() == kAlreadySent;
}

namespace {

// A node that names anything but our transaction's own signature has not
// told us that ours was taken: whatever it says is kept only as the details.
Error unconfirmed(const json& answer) {
  constexpr std::size_t kShownAnswerChars = 100;
  const std::string said = answer.is_string() ? "the signature " + answer.get<std::string>() : jsonio::compact(answer);
  return Error::message(std::string(kNotConfirmed) + "\nIt answered with " +
                        decode::one_line(said, kShownAnswerChars));
}

}  // namespace

bool is_unconfirmed(const Error& error) {
  return error.kind() == error::Kind::Message && error.detail().starts_with(kNotConfirmed);
}

namespace read {

Result<std::string> sent_signature(const json& result, const std::string& expected) {
  if (result.is_string() && result.get_ref<const std::string&>() == expected) return expected;
  return unconfirmed(result);
}

Result<std::string> airdrop_signature(const json& result) {
  if (!result.is_string()) return Error::rpc("airdrop returned no signature");
  return result.get<std::string>();
}

}  // namespace read

// What an endpoint knows of a signature: nothing (unknown, a status it cannot
// read, or the status request failed), landed, or landed and failed on chain.
std::optional<Result<std::string>> Rpc::known_status(std::size_t index, const std::string& signature) const {
  Reply reply = post(index, "getSignatureStatuses",
                     json::array({json::array({signature}), json{{"searchTransactionHistory", false}}}));
  const json* result = std::get_if<json>(&reply);
  if (!result) return std::nullopt;
  // A status that does not read is no word that the transaction is there:
  // the same bytes go out again, which cannot pay twice.
  auto status = read::signature_status(*result);
  if (!status || !*status) return std::nullopt;
  set_active(index);
  // The cluster has it; one that carries an error failed on chain and must
  // not be reported as sent.
  if (!(*status)->err.empty()) {
    return Result<std::string>(Error::message("The transaction reached the chain but failed: " + (*status)->err));
  }
  return Result<std::string>(signature);
}

Result<std::string> Rpc::send_transaction(std::span<const std::uint8_t> wire, Subject subject) const {
  // Without its own id a transaction's answer cannot be checked; it is not sent.
  auto first = tx::first_signature(wire);
  if (!first) return std::move(first).error();
  const std::string expected = codec::base58_encode(*first);
  const std::string encoded = codec::base64_encode(wire);

  const json send_params = json::array({encoded, json{{"encoding", "base64"},
                                                      {"maxRetries", 5},
                                                      {"preflightCommitment", "confirmed"},
                                                      {"skipPreflight", false}}});
  bool sent = false;
  std::string last_failure;
  for (std::size_t index : order()) {
    if (!cluster_ok(index)) continue;
    if (sent) {
      if (auto known = known_status(index, expected)) return std::move(*known);
    }
    Reply reply = post(index, "sendTransaction", send_params);
    if (const json* result = std::get_if<json>(&reply)) {
      set_active(index);
      return read::sent_signature(*result, expected);
    }
    const Fail& fail = std::get<Fail>(reply);
    if (fail.kind == Fail::Kind::JsonRpc) {
      // Our own first try: these bytes went out in an earlier send (the same
      // transfer signed twice within one blockhash), and this one paid nothing.
      if (!sent && already_processed(fail.message)) return Error::message(std::string(kAlreadySent));
      // A resend of bytes that already landed: paying again is impossible, and
      // calling it a failure would make the user sign a second transfer.
      if (already_processed(fail.message)) {
        if (auto known = known_status(index, expected)) return std::move(*known);
        set_active(index);
        return expected;
      }
      if (sent) {
        if (auto known = known_status(index, expected)) return std::move(*known);
      }
      return Error::message(explain_rpc_text(fail.message, subject));
    }
    last_failure = fail.message;
    sent = true;
  }
  return Error::rpc("could not reach any RPC to send (" + last_failure +
                    "). The transaction was not re-signed; check History before trying again.");
}

Result<std::string> Rpc::request_airdrop(const std::string& address, std::uint64_t lamports) const {
  auto result = call("requestAirdrop", json::array({address, lamports}));
  if (!result) return std::move(result).error();
  return read::airdrop_signature(*result);
}

}  // namespace tarn_core::rpc
