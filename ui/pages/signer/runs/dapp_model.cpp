#include "ui/pages/signer/runs/dapp_model.hpp"

#include "core/model/codec.hpp"
#include "core/model/shown_text.hpp"
#include "core/store/paths.hpp"
#include "core/tx/message.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/review/dapp_request.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;
using nlohmann::json;

namespace {

std::string string_member(const json& request, const char* key) {
  if (!request.is_object()) return {};
  auto it = request.find(key);
  return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json answer(const WcRun& in, std::string signature) {
  return json{{"id", in.id}, {"method", in.method}, {"ok", true}, {"signature", std::move(signature)}};
}

tc::Result<tc::tx::SignedWire> sign_one(const std::string& wire_b64, const ctx::Unlocked& wallet) {
  auto key = wallet.public_bytes();
  if (!key) return std::move(key).error();
  return tc::tx::sign_wire_b64_with(wire_b64, *key, [&wallet](std::span<const std::uint8_t> message) {
    return wallet.sign_message(message);
  });
}

}  // namespace

std::string wc_request_id(const json& request) { return string_member(request, "id"); }

WcRun wc_run(json request, std::optional<tc::store::WalletRecord> record, bool ack_given) {
  WcRun in;
  in.method = string_member(request, "method");
  in.id = wc_request_id(request);
  const bool has_origin = request.is_object() && request.contains("origin") && request["origin"].is_string();
  in.origin = has_origin ? request["origin"].get<std::string>() : "dApp";
  in.send = dapp_sends(request);
  in.request = std::move(request);
  in.record = std::move(record);
  in.ack_given = ack_given;
  return in;
}

tc::Result<json> run_wc(const WcRun& in, const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet) {
  if (!in.record) return tc::Error::message("No wallet in this vault");
  // The review judged the record's address; a different key must not sign what it passed.
  if (in.record->address != wallet.address) {
    return tc::Error::message("The unlocked wallet is not the one this request was reviewed for");
  }
  const auto reviews = review_wc_request(in.request, *in.record, rpc);
  for (const auto& review : reviews) {
    if (auto block = review.first_block()) {
      return tc::Error::message("Blocked by the vault: [" + block->rule + "] " + tc::decode::one_line(block->text()));
    }
  }
  for (const auto& review : reviews) {
    if (review.needs_ack() && !in.ack_given) {
      return tc::Error::message("Tick \u201cI understand the warnings above\u201d first");
    }
  }

  if (in.method == "solana_signMessage") {
    auto bytes = wc_message_bytes(in.request);
    if (!bytes) return std::move(bytes).error();
    auto signature = wallet.sign_message(*bytes);
    if (!signature) return std::move(signature).error();
    return answer(in, tc::codec::base58_encode(*signature));
  }

  if (in.method == "solana_signAllTransactions") {
    // Every transaction is signed before anything is answered: a list that
    // fails part way leaves no trace. A list is never sent.
    json signed_list = json::array();
    std::string last_signature;
    for (const auto& wire_b64 : wc_transactions(in.request)) {
      auto signed_tx = sign_one(wire_b64, wallet);
      if (!signed_tx) return std::move(signed_tx).error();
      signed_list.push_back(signed_tx->base64);
      last_signature = signed_tx->signature;
    }
    json out = answer(in, std::move(last_signature));
    out["transactions"] = std::move(signed_list);
    return out;
  }

  const std::string wire_b64 = string_member(in.request, "transaction");
  if (wire_b64.empty()) return tc::Error::message("dApp did not send a serialized transaction");
  auto signed_tx = sign_one(wire_b64, wallet);
  if (!signed_tx) return std::move(signed_tx).error();
  std::string signature = signed_tx->signature;
  if (in.send) {
    auto sent = rpc.send_transaction(signed_tx->wire);
    if (!sent) return std::move(sent).error();
    signature = std::move(*sent);
  }
  json out = answer(in, std::move(signature));
  out["transaction"] = signed_tx->base64;
  return out;
}

json wc_rejection(const std::string& id) { return json{{"error", "User rejected"}, {"id", id}, {"ok", false}}; }

std::string wc_answer_text(const json& answer) { return answer.dump(2); }

tc::Status write_wc_answer(const std::filesystem::path& path, const json& answer) {
  if (path.empty()) return {};
  return tc::store::write_private(path, wc_answer_text(answer));
}

}  // namespace tarn_vault::pages::signer
