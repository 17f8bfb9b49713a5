#pragma once
// The mass send without widgets: the recipient list as it is parsed once,
// the plan that the sheet, the caps and the run all read, the worker that
// pays it batch by batch, and the texts of its outcome. Worker-thread code
// gets owned copies and touches no widget.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/request.hpp"
#include "ui/pages/signer/runs/budget.hpp"
#include "ui/pages/signer/runs/plan_model.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

inline constexpr std::size_t kMassSolBatch = 10;
inline constexpr std::size_t kMassTokenBatch = 4;

struct RecipientList {
  std::vector<std::string> addresses;  // each once, in order of first appearance
  std::size_t left_out = 0;            // pieces that are not addresses
  std::size_t repeats = 0;             // addresses given again
};

// Cut at white space, "," and ";"; every piece shaped like an address that
// decodes to 32 bytes is a recipient, once.
RecipientList parse_recipients(std::string_view list);

struct MassPlan {
  RecipientList list;
  std::string amount_text;  // TARN_SEND_AMOUNT as given
  std::string symbol;       // "SOL"; a token's symbol from its mint on chain, empty when unknown
  std::string mint;         // TARN_SEND_MINT as given
  std::string program;      // a token's program, from its mint on chain
  std::uint64_t raw_amount = 0;
  std::uint8_t decimals = 9;
  bool native = true;
  // Raw units of every recipient together; none when the sum overflows.
  std::optional<std::uint64_t> total_raw() const;
  std::size_t batch_size() const { return native ? kMassSolBatch : kMassTokenBatch; }
  std::size_t batches() const;
};

// The request's mass send, from the list read with the request, checked:
// "No valid addresses", "Invalid amount", "The total is too large", or the
// list file's error.
tarn_core::Result<MassPlan> mass_plan(const SignerRequest& request);

// The same, with the token read from its mint on chain as a single send reads
// it: symbol, program, and decimals that must be the request's (a mint that
// cannot be read, or other decimals, is a refusal). Worker threads only.
tarn_core::Result<MassPlan> mass_plan(const SignerRequest& request, const MintLookup& lookup);

// The unit the plan's amounts are written in: "SOL", the token's symbol, or
// "tokens" when the chain knows no symbol (the mint is shown beside it).
std::string mass_unit(const MassPlan& plan);

// The total in the send's own units ("11.5").
std::string mass_total_text(const MassPlan& plan);
// The SOL the plan spends, for the per-transaction cap; 0 for a token.
double mass_sol_total(const MassPlan& plan);

struct MassBatch {
  std::size_t first = 0;  // index of its first recipient
  std::size_t count = 0;
  std::string signature;
};

struct MassOutcome {
  std::size_t recipients = 0;
  std::vector<MassBatch> landed;
  std::size_t paid = 0;
  std::optional<std::string> error;  // the batch that failed, or what failed before any batch
  bool complete() const { return !error && paid == recipients; }
};

// Pays the plan's recipients in batches, one transaction each, strictly in
// order; stops at the first batch that fails. Batches that landed stay paid.
// A token is read again from its mint on chain first: its program is the
// chain's, and decimals other than the plan's refuse the run.
// `first_send` sees the first batch's transaction before it leaves.
MassOutcome run_mass(const MassPlan& plan, const tarn_core::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                     const SignerRequest& request, const BeforeSend& first_send = {});

// Every recipient paid: the last batch's signature, then one line per batch.
std::string mass_success_text(const MassOutcome& outcome);
// Some batches landed, then one failed: who was paid, under which signature,
// and from which recipient on nothing was paid.
std::string mass_partial_text(const MassOutcome& outcome, const MassPlan& plan);

}  // namespace tarn_vault::pages::signer
