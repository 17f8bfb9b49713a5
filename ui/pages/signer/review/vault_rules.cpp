/*
 * Decides whether a request may be signed, by running a chain of checks that each return the words
 * of a refusal, or nothing when they have no objection. vault_rules is the full chain: it takes
 * the wallet record from reload_active_record instead of from its caller, then checks the agent
 * task, the SOL cap, the dollar cap and the confirmations a tick can satisfy, and the first
 * refusal ends it. Amounts in lamports are worked out again from the request, while the dollar
 * value comes from the finished review. The overloads that take a RequestKind look up the kind's
 * row and pass it on.
 */
#include "ui/pages/signer/review/vault_rules.hpp"

#include <algorithm>
#include <charconv>

#include "core/agents/check.hpp"
#include "core/model/format.hpp"
#include "core/model/signer_vars.hpp"
#include "core/model/tokens.hpp"
#include "ui/pages/signer/plans/budget.hpp"
#include "ui/pages/signer/review/review_kind.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

// A request without a task id gives none(), which vault_rules lets through; only Refused stops it.
// The callback fills `changed` while verify_for_confirm asks for values, so the list means
// something only after that call returns.
TaskCheck agent_task_check(std::string_view wallet_id, const SignerRequest& request, const EnvSource& env) {
  const std::string& task_id = request.agent_task;
  if (task_id.empty()) return TaskCheck::none();
  // The task is compared with the environment; every variable it compares
  // must be the one the request was read from, or the plan shown and signed
  // is not the task's.
  std::vector<std::string> changed;
  auto task = tc::agents::verify_for_confirm(task_id, wallet_id, flow_label(request.kind), env.names(),
                                             [&](std::string_view name) {
                                               // The mint's secret left the environment when the
                                               // request was read: only that reading remains.
                                               if (name == tc::signer_vars::kMintSecret) {
                                                 return task_check_text(request, name);
                                               }
                                               std::string now = request_value(name, env);
                                               if (now != request.text(name)) changed.emplace_back(name);
                                               return now;
                                             });
  TaskCheck check;
  // A changed variable turns even an accepted task into a refusal. A task that already failed
  // keeps its own error, which says more.
  if (task && !changed.empty()) {
    std::string names;
    for (const auto& name : changed) names += (names.empty() ? "" : ", ") + name;
    task = tc::Error::message("the request's " + names + " changed after this window read it");
  }
  if (!task) {
    check.outcome = TaskCheck::Refused;
    check.refusal = "Blocked by the vault agent policy: " + task.error().text();
    return check;
  }
  check.outcome = TaskCheck::Accepted;
  check.task = std::move(*task);
  return check;
}

// Keeps the first of equal mints and the row's order, so a swap naming one mint on both sides
// yields one entry and vault_rules asks the node about it once. A row without a mints hook yields
// an empty list.
std::vector<std::string> review_mints(const ReviewKind& row, const SignerRequest& request) {
  std::vector<std::string> mints;
  if (!row.mints) return mints;
  for (auto& mint : row.mints(request)) {
    if (std::find(mints.begin(), mints.end(), mint) == mints.end()) mints.push_back(std::move(mint));
  }
  return mints;
}

std::vector<std::string> review_mints(RequestKind kind, const SignerRequest& request) {
  return review_mints(review_kind(kind), request);
}

// A row's own refusal hook takes the place of request.refusal; when it has no objection the fee
// check still follows. A row without that hook, used on a request of another kind, returns before
// both.
std::optional<std::string> request_refusal(const ReviewKind& row, const SignerRequest& request) {
  if (row.refusal) {
    if (auto refusal = row.refusal(request)) return refusal;
  } else if (row.kind != request.kind) {
    return std::nullopt;
  } else if (request.refusal) {
    return request.refusal;
  }
  // The vault's fee maximum holds for all of a request's transactions together.
  if (auto fees = request_priority_fees(request)) return priority_total_refusal(*fees);
  return std::nullopt;
}

std::optional<std::string> request_refusal(RequestKind kind, const SignerRequest& request) {
  return request_refusal(review_kind(kind), request);
}

// A request that cannot be read gives an error, never 0, so it can't pass the cap as one that
// spends nothing. A row without the hook does count as 0. The hook itself must not call this
// function for its own row, or the two would recurse without end.
tc::Result<std::uint64_t> cap_lamports(const ReviewKind& row, const SignerRequest& request) {
  if (auto refusal = unsupported_run(row.kind)) return tc::Error::message(*refusal);
  if (auto refusal = request_refusal(row, request)) return tc::Error::message(*refusal);
  if (!row.cap_lamports) return std::uint64_t{0};
  return row.cap_lamports(request);
}

tc::Result<std::uint64_t> cap_lamports(RequestKind kind, const SignerRequest& request) {
  return cap_lamports(review_kind(kind), request);
}

// A cap of zero or below means no cap. With a cap set, a missing dollar value refuses: an unpriced
// request must not slip under the limit.
std::optional<std::string> usd_cap(const tc::store::WalletRecord& record, const Reviewed& reviewed) {
  if (!(record.max_usd_per_tx > 0)) return std::nullopt;
  if (!reviewed.usd) {
    return "Blocked by the vault: this wallet has a per-transaction cap of " + tc::format::format_usd(record.max_usd_per_tx) +
           ", and this request could not be valued in US dollars (" +
           (reviewed.usd_problem.empty() ? std::string("not valued yet") : reviewed.usd_problem) +
           "). Nothing can be signed until it can be valued.";
  }
  return tc::policy::check_max_usd(record, *reviewed.usd);
}

// can_do must name every power tested here, or a risky mint's sentence would end after "can".
bool needs_extra_confirm(const tc::policy::MintRisks& risks) {
  return risks.freeze_authority || risks.mint_authority || risks.permanent_delegate || risks.transfer_hook;
}

namespace {

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
    out += parts[i];
  }
  return out;
}

std::string can_do(const tc::policy::MintRisks& risks) {
  std::vector<std::string> powers;
  if (risks.mint_authority) powers.emplace_back("mint more tokens");
  if (risks.freeze_authority) powers.emplace_back("freeze your tokens");
  if (risks.permanent_delegate) powers.emplace_back("take your tokens without your signature");
  if (risks.transfer_hook) powers.emplace_back("run its own code on every transfer");
  return listed(powers);
}

}  // namespace

// One risky mint is called "this mint"; two or more are named, as in "mint A can freeze your
// tokens; mint B can mint more tokens". With none risky the result is empty, which vault_rules
// takes as nothing to confirm.
std::string mint_powers_words(const std::vector<MintFacts>& mints) {
  std::vector<const MintFacts*> risky;
  for (const auto& m : mints) {
    if (needs_extra_confirm(m.risks)) risky.push_back(&m);
  }
  if (risky.size() == 1) return "this mint can " + can_do(risky.front()->risks);
  std::string each;
  for (const MintFacts* m : risky) each += (each.empty() ? "mint " : "; mint ") + m->mint + " can " + can_do(m->risks);
  return each;
}

// `rpc` is a function so that a client is made only when mints have to be looked up, after the
// other checks have passed.
std::optional<std::string> vault_rules(const ReviewKind& row, bool ack_given,
                                       const std::function<tc::rpc::Rpc()>& rpc, const SignerRequest& request,
                                       const Reviewed& reviewed) {
  if (auto refusal = unsupported_run(row.kind)) return refusal;
  auto record = reload_active_record(request);
  if (!record) return no_wallet_text(request);
  TaskCheck task = agent_task_check(record->id, request);
  if (task.outcome == TaskCheck::Refused) return task.refusal;
  auto lamports = cap_lamports(row, request);
  if (!lamports) return lamports.error().text();
  if (auto text = tc::policy::check_max_lamports(*record, *lamports)) return text;
  if (auto text = usd_cap(*record, reviewed)) return text;
  // The tick lifts only this check and the mint check below; the task and both caps hold whatever
  // was ticked.
  if (row.box_refusal && !ack_given) {
    if (auto text = row.box_refusal(request, reviewed, *record)) return text;
  }
  // A given tick also spares the network calls, since their answer could no longer refuse
  // anything.
  if (record->token2022_extra_confirm && !ack_given) {
    const auto mints = review_mints(row, request);
    if (!mints.empty()) {
      const tc::rpc::Rpc client = rpc();
      std::vector<MintFacts> facts;
      for (const auto& mint : mints) {
        // An unreachable endpoint neither blocks nor counts as risky.
        if (auto risks = client.mint_risks(mint)) facts.push_back({mint, *risks});
      }
      if (auto words = mint_powers_words(facts); !words.empty()) return "Tick the extra confirm — " + words;
    }
  }
  return std::nullopt;
}

std::optional<std::string> vault_rules(RequestKind kind, bool ack_given, const std::function<tc::rpc::Rpc()>& rpc,
                                       const SignerRequest& request, const Reviewed& reviewed) {
  return vault_rules(review_kind(kind), ack_given, rpc, request, reviewed);
}

// The order picks which reason is shown when several hold: a watch-only wallet is told it cannot
// sign before it is asked for a tick that would not help.
std::optional<std::string> sheet_gate(const SheetGates& gates) {
  if (gates.fee_blocked) return "Fix the priority fee first";
  if (gates.watch_only) return "Watch-only — cannot sign";
  if (gates.review_blocked) return "Vault rule blocked this transaction";
  if (gates.ack_needed && !gates.ack_given) return "Tick the extra confirm first";
  return std::nullopt;
}

}  // namespace tarn_vault::pages::signer
