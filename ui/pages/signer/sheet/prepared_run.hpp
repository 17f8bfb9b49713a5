#pragma once
// A kind's run as Sign hands it to a worker: what it is given on the main
// thread, and the work it prepares from that. Each kind's preparation is the
// run column of its row in the table of kinds, in that kind's own file.
#include <functional>
#include <string>
#include <utility>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/pages/signer/sheet/dispatch.hpp"
#include "ui/session/ctx.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

// What a worker ends with: the run's result; the signature of what landed
// when the run ended part way; and whether the chain settled every
// transaction it sent, so that the run's own words say how.
struct WorkOutcome {
  tarn_core::Result<std::string> result;
  std::string landed_partly;
  bool settled = false;
};

// What a kind's run is handed on the main thread when Sign is pressed.
struct RunArgs {
  const ctx::Ctx& ctx;
  const SignerRequest& request;
  const Reviewed& reviewed;
  tarn_core::rpc::Rpc rpc;
  const ctx::Unlocked& wallet;
};

// A run ready for its worker: the activity line it leaves, and the work that
// signs exactly what the sheet showed (owned copies only).
struct PreparedRun {
  ActivityTexts activity;
  std::function<WorkOutcome(const BeforeSend&)> work;
  // The run may send more than one transaction (each noted on its own).
  bool several = false;
  // Another key pays the fee (a gasless swap): one that failed on chain cost the wallet none.
  bool wallet_pays_fee = true;
  // What the sheet showed it pays, named to the person who must choose
  // whether to go on without knowing if it landed; empty: nothing to name.
  std::string paid = {};
};

// The work of a run that signs once: its result, nothing landed part way.
inline WorkOutcome signed_by(tarn_core::Result<std::string> result) {
  return WorkOutcome{std::move(result), {}, false};
}

}  // namespace tarn_vault::pages::signer
