// Transaction decoding: a confirmed transaction fetched by its signature, or
// a compiled message given as base64, as readable instructions and one kind.
#include <nlohmann/json.hpp>

#include "core/inspect/decode.hpp"
#include "core/net/rpc.hpp"
#include "core/store/paths.hpp"
#include "core/store/settings.hpp"
#include "core/tx/tx.hpp"
#include "core/inspect/wire.hpp"
#include "ui/cli/cli.hpp"

namespace tarn_vault::cli {

namespace {

using nlohmann::json;
using namespace tarn_core;

// The request's "rpc" text as given (even empty), else the settings' endpoint.
std::string endpoint(const RequestJson& request) {
  if (auto it = request.find("rpc"); it != request.end() && it->is_string()) return Request(request).raw("rpc");
  return store::load_settings(store::settings_path()).rpc_url();
}

// A text member as given, or nothing when it is missing or not a text.
std::optional<std::string> text_member(const RequestJson& request, const char* key) {
  auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return std::nullopt;
  return Request(request).raw(key);
}

// A compiled message, or a whole wire transaction whose message follows its signatures.
std::span<const std::uint8_t> message_part(std::span<const std::uint8_t> bytes) {
  if (txcheck::parse_message(bytes)) return bytes;
  auto parts = txcheck::split_wire(bytes);
  if (parts && txcheck::parse_message(parts->message)) return parts->message;
  return bytes;
}

}  // namespace

bool decode_tx() {
  auto request = read_request("Invalid payload");
  if (!request) return true;
  const RequestJson empty = RequestJson::object();
  const RequestJson& req = request->is_object() ? *request : empty;

  std::vector<decode::DecodedIx> decoded;
  if (const auto signature = text_member(req, "signature")) {
    auto client = rpc::Rpc::with_endpoints(endpoint(req), {}, std::nullopt);
    auto tx = client.get_transaction(*signature);
    if (!tx) {
      fail(tx.error().text());
      return true;
    }
    // A node that does not know the signature answers null.
    if (tx->is_null()) {
      fail("not found");
      return true;
    }
    decoded = decode::decode_json_parsed(*tx);
  } else if (const auto message = text_member(req, "message_b64")) {
    auto client = rpc::Rpc::with_endpoints(endpoint(req), {}, std::nullopt);
    auto bytes = tx::decode_b64(*message);
    if (!bytes) {
      fail(bytes.error().text());
      return true;
    }
    auto list = decode::decode_compiled_message_with(message_part(*bytes), client);
    if (!list) {
      fail(list.error().text());
      return true;
    }
    decoded = std::move(*list);
  } else {
    fail("Need signature or message_b64");
    return true;
  }

  json instructions = json::array();
  for (const auto& d : decoded) instructions.push_back(d.to_json());
  ok({{"instructions", std::move(instructions)}, {"kind", decode::classify(decoded)}, {"ok", true}});
  return false;
}

}  // namespace tarn_vault::cli
