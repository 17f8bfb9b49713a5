#include "ui/pages/signer/review/vault_rules.hpp"

#include <algorithm>
#include <charconv>

#include "core/agents/check.hpp"
#include "core/model/format.hpp"
#include "ui/pages/signer/runs/mass_model.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

constexpr double kLamportsPerSol = 1e9;

double lamports_as_sol(std::uint64_t lamports) { return static_cast<double>(lamports) / kLamportsPerSol; }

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
  std::vector<const char*> names;
  switch (kind) {
    case RequestKind::Send:
    case RequestKind::Mass: names = {sv::kSendMint}; break;
    case RequestKind::Swap: names = {sv::kSwapIn, sv::kSwapOut}; break;
    case RequestKind::Burn: names = {sv::kBurnMint}; break;
    case RequestKind::Bot: names = {sv::kBotMint}; break;
    default: break;
  }
  std::vector<std::string> mints;
  for (const char* name : names) {
    std::string mint = request.text(name);
    if (mint.empty() || is_native_mint(mint) || !tc::format::looks_like_pubkey(mint)) continue;
    if (std::find(mints.begin(), mints.end(), mint) == mints.end()) mints.push_back(std::move(mint));
  }
  return mints;
}

std::uint8_t request_decimals(std::string_view name, const SignerRequest& request) {
  const std::string text = request.text(name);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 255) return 9;
  return static_cast<std::uint8_t>(value);
}

tc::Result<double> cap_sol_amount(RequestKind kind, const SignerRequest& request) {
  if (auto refusal = unsupported_run(kind)) return tc::Error::message(*refusal);
  switch (kind) {
    case RequestKind::Send:
      if (!is_native_mint(request.text(sv::kSendMint))) return 0.0;
      return parsed_sol(request.text(sv::kSendAmount), request_decimals(sv::kSendDecimals, request), "Invalid amount");
    case RequestKind::Swap:
      if (!is_native_mint(request.text(sv::kSwapIn))) return 0.0;
      return parsed_sol(request.text(sv::kSwapAmount), request_decimals(sv::kSwapInDecimals, request),
                        "Invalid swap amount");
    case RequestKind::Stake:
      if (!stake_spends(request)) return 0.0;
      return parsed_sol(request.text(sv::kStakeAmount), 9, "Invalid stake amount");
    case RequestKind::Mass: {
      // Every address of the list is paid, whatever count the request claims.
      auto plan = mass_plan(request);
      if (!plan) return std::move(plan).error();
      return mass_sol_total(*plan);
    }
    default: return request_sol_amount(kind, request).value_or(0.0);
  }
}

bool needs_extra_confirm(const tc::policy::MintRisks& risks) {
  return risks.freeze_authority || risks.mint_authority || risks.permanent_delegate || risks.transfer_hook;
}

std::optional<std::string> vault_rules(RequestKind kind, bool ack_given, const std::function<tc::rpc::Rpc()>& rpc,
                                       const SignerRequest& request) {
  if (auto refusal = unsupported_run(kind)) return refusal;
  auto record = reload_active_record(request);
  if (!record) return "No wallet in this vault";
  TaskCheck task = agent_task_check(record->id, request);
  if (task.outcome == TaskCheck::Refused) return task.refusal;
  auto sol = cap_sol_amount(kind, request);
  if (!sol) return sol.error().text();
  if (auto text = tc::policy::check_max_sol(*record, *sol)) return text;
  if (auto text = tc::policy::check_max_usd(*record, request_usd_amount(request))) return text;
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
