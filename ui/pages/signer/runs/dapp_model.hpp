#pragma once
// The dApp run without widgets: what it takes from the request, the worker
// that reviews again and signs, the answers it gives and the result file
// they are written to. Worker-thread code gets owned copies and touches no
// widget; the result file is written by the main thread.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/store/wallets.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

// What the run takes from one reading of the request file.
struct WcRun {
  nlohmann::json request;
  std::string method;  // "" when the request names none
  std::string id;      // "" when it is not a string
  std::string origin;  // "dApp" when it is not a string
  bool send = false;   // "send": true, or the sign-and-send method
  std::optional<tarn_core::store::WalletRecord> record;
  bool ack_given = false;
};

WcRun wc_run(nlohmann::json request, std::optional<tarn_core::store::WalletRecord> record, bool ack_given);

// Reviews the request again, then signs its message, its transaction or its
// list of transactions with the wallet, and sends a single transaction when
// asked. The answer object, or the error text; nothing is sent unless every
// check passed, and a list is answered whole or not at all.
tarn_core::Result<nlohmann::json> run_wc(const WcRun& in, const tarn_core::rpc::Rpc& rpc,
                                         const ctx::Unlocked& wallet);

// {"error": "User rejected", "id", "ok": false}.
nlohmann::json wc_rejection(const std::string& id);

// The answer as the result file holds it: two-space indent, keys sorted, no
// line feed after the closing brace.
std::string wc_answer_text(const nlohmann::json& answer);

// Replaces the result file whole, owner-only, never through a link planted
// at its path. An empty path writes nothing and succeeds: the caller asked
// for no answer.
tarn_core::Status write_wc_answer(const std::filesystem::path& path, const nlohmann::json& answer);

// The id a rejection carries: the request's "id" when it is a string.
std::string wc_request_id(const nlohmann::json& request);

}  // namespace tarn_vault::pages::signer
