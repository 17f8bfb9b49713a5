#include "ui/pages/signer/review/vault_rules.hpp"

#include <algorithm>
#include <charconv>

#include "core/agents/check.hpp"
#include "core/model/format.hpp"
#include "ui/pages/signer/runs/budget.hpp"
#include "ui/pages/signer/runs/burn.hpp"
#include "ui/pages/signer/runs/mass_model.hpp"
#include "ui/pages/signer/runs/mint.hpp"
#include "ui/pages/signer/runs/nonce.hpp"
#include "ui/pages/signer/runs/reclaim.hpp"
#include "ui/pages/signer/runs/swap_plan.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {


using tarn_core::format::lamports_as_sol;

// A run's amount parse: the parser's own error becomes the run's refusal.
tc::Result<double> parsed_sol(const std::string& text, std::uint8_t decimals, const char* refusal) {
  auto raw = tc::format::parse_ui_amount(text, decimals);
  if (!raw || *raw == 0) return tc::Error::message(refusal);
  return lamports_as_sol(*raw);
}

bool stake_spends(const SignerRequest& request) {
  // Only a new stake account takes SOL out; the run compares the action exactly.
  const std::string action = request.text(sv::kStakeAction);
  return action != "deactivate" && action != "unstake" && action != "withdraw";
}

}  // namespace

TaskCheck agent_task_check(std::string_view wallet_id, const SignerRequest& request) {
  const std::string& task_id = request.agent_task;
  if (task_id.empty()) return TaskCheck::none();
  auto task = tc::agents::verify_for_confirm(task_id, wallet_id, flow_label(request.kind),
                                                [&request](std::string_view name) { return request.text(name); });
  TaskCheck check;
  if (!task) {
    check.outcome = TaskCheck::Refused;
    check.refusal = "Blocked by the vault agent policy: " + task.error().text();
    return check;
  }
  check.outcome = TaskCheck::Accepted;
  check.task = std::move(*task);
  return check;
}

std::vector<std::string> review_mints(RequestKind kind, const SignerRequest& request) {
  std::vector<std::string> named;
  switch (kind) {
    case RequestKind::Send:
    case RequestKind::Mass: named = {request.text(sv::kSendMint)}; break;
    case RequestKind::Swap: {
      const SwapAsk ask = swap_ask(request);
      named = {ask.in_mint, ask.out_mint};
      break;
    }
    // A burn of the wallet's own tokens: what the mint's authorities can do no longer matters.
    case RequestKind::Bot: named = {request.text(sv::kBotMint)}; break;
    default: break;
  }
  std::vector<std::string> mints;
  for (std::string& mint : named) {
    if (mint.empty() || is_native_mint(mint) || !tc::format::looks_like_pubkey(mint)) continue;
    if (std::find(mints.begin(), mints.end(), mint) == mints.end()) mints.push_back(std::move(mint));
  }
  return mints;
}

std::optional<std::string> request_refusal(RequestKind kind, const SignerRequest& request) {
  tc::Status checked;
  switch (kind) {
    case RequestKind::Nonce:
      if (auto in = nonce_inputs(request); !in) checked = std::move(in).error();
      break;
    case RequestKind::Mint:
      if (auto in = mint_inputs(request); !in) checked = std::move(in).error();
      break;
    case RequestKind::Burn:
      if (auto in = burn_inputs(request); !in) checked = std::move(in).error();
      break;
    case RequestKind::Reclaim:
      if (auto rows = reclaim_rows(request.text(sv::kReclaimAccounts)); !rows) checked = std::move(rows).error();
      break;
    default: break;
  }
  if (!checked) return checked.error().text();
  return std::nullopt;
}

tc::Result<double> cap_sol_amount(RequestKind kind, const SignerRequest& request) {
  if (auto refusal = unsupported_run(kind)) return tc::Error::message(*refusal);
  if (auto refusal = request_refusal(kind, request)) return tc::Error::message(*refusal);
  // SOL is read in its own 9 decimals, and decimals the request names must be those.
  const MintLookup tokens_only = [](const std::string&) -> tc::Result<tc::rpc::MintFacts> {
    return tc::Error::message("not SOL");
  };
  switch (kind) {
    case RequestKind::Reclaim: {
      auto rows = reclaim_rows(request.text(sv::kReclaimAccounts));
      if (!rows) return std::move(rows).error();
      return lamports_as_sol(reclaim_fee_lamports(*rows, budget_price(request), compute_units(kSendUnits, request)));
    }
    case RequestKind::Send: {
      if (!is_native_mint(request.text(sv::kSendMint))) return 0.0;
      auto asset = plan_asset(request.text(sv::kSendMint), request.text(sv::kSendDecimals), tokens_only);
      if (!asset) return std::move(asset).error();
      return parsed_sol(request.text(sv::kSendAmount), kSolDecimals, "Invalid amount");
    }
    case RequestKind::Swap: {
      auto lamports = swap_sol_lamports(swap_ask(request));
      if (!lamports) return std::move(lamports).error();
      return *lamports ? lamports_as_sol(**lamports) : 0.0;
    }
    case RequestKind::Stake:
      if (!stake_spends(request)) return 0.0;
      return parsed_sol(request.text(sv::kStakeAmount), kSolDecimals, "Invalid stake amount");
    case RequestKind::Mass: {
      // Every address of the list is paid, whatever count the request claims.
      auto plan = mass_plan(request);
      if (!plan) return std::move(plan).error();
      return mass_sol_total(*plan);
    }
    default: return request_sol_amount(kind, request).value_or(0.0);
  }
}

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

bool needs_extra_confirm(const tc::policy::MintRisks& risks) {
  return risks.freeze_authority || risks.mint_authority || risks.permanent_delegate || risks.transfer_hook;
}

std::optional<std::string> vault_rules(RequestKind kind, bool ack_given, const std::function<tc::rpc::Rpc()>& rpc,
                                       const SignerRequest& request, const Reviewed& reviewed) {
  if (auto refusal = unsupported_run(kind)) return refusal;
  auto record = reload_active_record(request);
  if (!record) return no_wallet_text(request);
  TaskCheck task = agent_task_check(record->id, request);
  if (task.outcome == TaskCheck::Refused) return task.refusal;
  auto sol = cap_sol_amount(kind, request);
  if (!sol) return sol.error().text();
  if (auto text = tc::policy::check_max_sol(*record, *sol)) return text;
  if (auto text = usd_cap(*record, reviewed)) return text;
  // Tokens burned by a reclaim are gone for good: never without the box.
  if (reviewed.reclaim && reviewed.reclaim->burns() && !ack_given) {
    return "Tick the box: this reclaim burns tokens before it closes their accounts";
  }
  if (record->token2022_extra_confirm && !ack_given) {
    const auto mints = review_mints(kind, request);
    if (!mints.empty()) {
      const tc::rpc::Rpc client = rpc();
      for (const auto& mint : mints) {
        // An unreachable endpoint neither blocks nor counts as risky.
        auto risks = client.mint_risks(mint);
        if (risks && needs_extra_confirm(*risks)) return "Tick the extra confirm — this mint can freeze, mint, or take tokens";
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> sheet_gate(const SheetGates& gates) {
  if (gates.fee_blocked) return "Fix the priority fee first";
  if (gates.watch_only) return "Watch-only — cannot sign";
  if (gates.review_blocked) return "Vault rule blocked this transaction";
  if (gates.ack_needed && !gates.ack_given) return "Tick the extra confirm first";
  return std::nullopt;
}

}  // namespace tarn_vault::pages::signer
