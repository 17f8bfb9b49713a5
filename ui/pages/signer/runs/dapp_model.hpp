#pragma once
// The dApp run without widgets: what it takes from the request, the worker
// that reviews again and signs, the answers it gives and the result file
// they are written to. Worker-thread code gets owned copies and touches no
// widget; the result file is written by the main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/store/wallets.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

// What the run signs: the plan read at the window's start, never the file again.
struct WcRun {
  std::shared_ptr<const DappPlan> plan;
  std::optional<tarn_core::store::WalletRecord> record;
  bool ack_given = false;
  // A transaction to send is noted here before it leaves.
  BeforeSend before_send = {};
  // Once it left (`answered`: the node named its own signature): nothing when
  // the chain has it landed, else what the chain said.
  std::function<tarn_core::Status(bool answered)> settle = {};
  // The same transaction landed before: it is signed, answered and not sent again.
  bool landed_before = false;
};

// The origin the activity log names: the request's own, empty or not, else "dApp".
std::string wc_origin(const DappPlan& plan);

// Reviews the plan again, then signs its message, its transaction or its
// list of transactions with the wallet, and sends a single transaction when
// asked, after its trial run passed. The answer object, or the error text;
// nothing is sent unless every check passed, a sent transaction is answered
// only when the node named its own signature and `settle` found it landed
// (a lost answer is looked up there too), and a list is answered whole or
// not at all.
tarn_core::Result<nlohmann::json> run_wc(const WcRun& in, const tarn_core::rpc::Rpc& rpc,
                                         const ctx::Unlocked& wallet);

// {"error": "User rejected", "id", "ok": false}.
nlohmann::json wc_rejection(const std::string& id);

// The answer as the result file holds it: two-space indent, keys sorted, no
// line feed after the closing brace.
std::string wc_answer_text(const nlohmann::json& answer);

// Writes the answer owner-only to a new result file, or whole over the empty
// one the launcher made, through store::write_named_file; refuses, writing
// nothing, a path that result_path_refusal refuses (a link, a file that holds
// something, anything inside the wallet's own folders). An empty path writes
// nothing and succeeds: the caller asked for no answer.
tarn_core::Status write_wc_answer(const std::filesystem::path& path, const nlohmann::json& answer);

}  // namespace tarn_vault::pages::signer
