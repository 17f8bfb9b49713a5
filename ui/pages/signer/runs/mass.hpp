#pragma once
// The mass send's worker: pays the plan batch by batch, and the texts of its
// outcome. Worker-thread code gets owned copies and touches no widget.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/net/rpc.hpp"
#include "ui/pages/signer/plans/mass_model.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

struct MassBatch {
  std::size_t first = 0;  // index of its first recipient
  std::size_t count = 0;
  std::string signature;
};

struct MassOutcome {
  std::size_t recipients = 0;
  std::vector<MassBatch> landed;
  std::size_t paid = 0;
  // A batch that left for the network, lost its answer and could not be
  // looked up on the chain: its recipients may have been paid.
  std::optional<MassBatch> unknown;
  std::optional<std::string> error;  // the batch that failed, or what failed before any batch
  bool complete() const { return !error && paid == recipients; }
};

// Pays the plan's recipients in batches, one transaction each, strictly in
// order; stops at the first batch that fails. Batches that landed stay paid.
// A token is read again from its mint on chain first: its program is the
// chain's, and decimals other than the plan's refuse the run.
// `before_send` sees every batch's transaction before it leaves. A batch
// whose answer is lost is looked up on the chain until it landed (the run
// goes on) or can no longer land; one that cannot be looked up ends the run
// as `unknown`. Every other batch that left is settled when the run returns.
MassOutcome run_mass(const MassPlan& plan, const tarn_core::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                     const SignerRequest& request, const BeforeSend& before_send = {},
                     const tarn_core::outbound::Sleep& sleep = {});

// Every recipient paid: the last batch's signature, then one line per batch.
std::string mass_success_text(const MassOutcome& outcome);
// Some batches landed, then one failed or could not be looked up: who was
// paid, under which signature, who may have been paid, and from which
// recipient on nothing was paid.
std::string mass_partial_text(const MassOutcome& outcome, const MassPlan& plan);

}  // namespace tarn_vault::pages::signer
