#pragma once
// The vault rules a signing request must pass, without widgets: the agent
// task check, the mints whose risks matter, the SOL the request spends as its
// run will spend it, and the rules evaluated afresh from the files at Sign.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/agents.hpp"
#include "core/inspect/policy.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/store/wallets.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"

namespace tarn_vault::pages::signer {

struct ReviewKind;

// Each rule below reads the kind's review row (review_kind.hpp); the
// overloads taking a RequestKind look the row up.

struct TaskCheck {
  enum Outcome { NoTask, Accepted, Refused } outcome = NoTask;
  std::optional<tarn_core::agents::Task> task;  // when accepted
  std::string refusal;                          // when refused

  static TaskCheck none() { return {}; }
};

// TARN_AGENT_TASK checked against the task file and the agent registry as they
// are now. The request variables the task fixes are compared with the
// environment, and each must be the value the request was read from; the
// mint's secret, which the environment gave up then, is compared as read.
TaskCheck agent_task_check(std::string_view wallet_id, const SignerRequest& request,
                           const EnvSource& env = process_env());

// The distinct token mints of the request whose risks matter, SOL left out.
std::vector<std::string> review_mints(const ReviewKind& row, const SignerRequest& request);
std::vector<std::string> review_mints(RequestKind kind, const SignerRequest& request);

// The refusal of a request its run would refuse before signing anything:
// the refusal of the request's own values (an unknown stake or nonce action,
// a burn of no or an unreadable amount, a reclaim list without a usable
// account, a send to no address ...), an unknown token action, or priority
// fees whose total over the request's transactions is above the vault maximum.
std::optional<std::string> request_refusal(const ReviewKind& row, const SignerRequest& request);
std::optional<std::string> request_refusal(RequestKind kind, const SignerRequest& request);

// The lamports the per-transaction SOL cap is tested against: a send's, a
// stake's and a SOL-input swap's amount as their runs sign it, so the number
// tested is the number signed. An amount the run would refuse gives the run's
// refusal. A mass send counts every address of its parsed list; a bot run
// gives its refusal. SOL is always read in 9 decimals; a request naming
// other decimals for it is refused. A reclaim counts the fees of its
// transactions: the rent it gets back is not spent.
tarn_core::Result<std::uint64_t> cap_lamports(const ReviewKind& row, const SignerRequest& request);
tarn_core::Result<std::uint64_t> cap_lamports(RequestKind kind, const SignerRequest& request);

// The per-transaction USD cap against the value the review found at the
// market's price. With a cap set and no value, the refusal says why.
std::optional<std::string> usd_cap(const tarn_core::store::WalletRecord& record, const Reviewed& reviewed);

// The risky powers that need the extra confirmation: a transfer fee alone
// does not count.
bool needs_extra_confirm(const tarn_core::policy::MintRisks& risks);

// A mint of the request and what the chain says its keys can do.
struct MintFacts {
  std::string mint;
  tarn_core::policy::MintRisks risks;
};

// What the extra confirmation is about, in plain words naming only the powers
// each mint really has: "this mint can mint more tokens and freeze your tokens".
// Several risky mints are each named by their whole address. Empty when no mint has
// a power that needs the confirmation.
std::string mint_powers_words(const std::vector<MintFacts>& mints);

// The vault rules from the stored wallet, task and agent files at this moment:
// nothing when the request may be signed, else the refusal. `rpc` is asked
// for a client only when the wallet wants risky mints confirmed.
std::optional<std::string> vault_rules(const ReviewKind& row, bool ack_given,
                                       const std::function<tarn_core::rpc::Rpc()>& rpc,
                                       const SignerRequest& request, const Reviewed& reviewed);
std::optional<std::string> vault_rules(RequestKind kind, bool ack_given,
                                       const std::function<tarn_core::rpc::Rpc()>& rpc,
                                       const SignerRequest& request, const Reviewed& reviewed);

// The Sign step's gates before the unlock, from the sheet's cells.
struct SheetGates {
  bool fee_blocked = false;
  bool watch_only = false;
  bool review_blocked = false;
  bool ack_needed = false;
  bool ack_given = false;
};
std::optional<std::string> sheet_gate(const SheetGates& gates);

}  // namespace tarn_vault::pages::signer
