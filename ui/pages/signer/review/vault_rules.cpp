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

bool stake_spends(const EnvSource& env) {
  // Only a new stake account takes SOL out; the run compares the action exactly.
  const std::string action = env_trim("TARN_STAKE_ACTION", env);
  return action != "deactivate" && action != "unstake" && action != "withdraw";
}

}  // namespace

TaskCheck agent_task_check(std::string_view wallet_id, const EnvSource& env) {
  const std::string task_id = env_trim("TARN_AGENT_TASK", env);
  if (task_id.empty()) return TaskCheck::none();
  auto task = tc::agents::verify_for_confirm(task_id, wallet_id, flow_label(kind(env)));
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

std::vector<std::string> review_mints(RequestKind kind, const EnvSource& env) {
  std::vector<const char*> names;
  switch (kind) {
    case RequestKind::Send:
    case RequestKind::Mass: names = {"TARN_SEND_MINT"}; break;
    case RequestKind::Swap: names = {"TARN_SWAP_IN", "TARN_SWAP_OUT"}; break;
    case RequestKind::Burn: names = {"TARN_BURN_MINT"}; break;
    case RequestKind::Bot: names = {"TARN_BOT_MINT"}; break;
    default: break;
  }
  std::vector<std::string> mints;
  for (const char* name : names) {
    std::string mint = env_trim(name, env);
    if (mint.empty() || is_native_mint(mint) || !tc::format::looks_like_pubkey(mint)) continue;
    if (std::find(mints.begin(), mints.end(), mint) == mints.end()) mints.push_back(std::move(mint));
  }
  return mints;
}

std::uint8_t env_decimals(std::string_view name, const EnvSource& env) {
  const std::string text = env_trim(name, env);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 255) return 9;
  return static_cast<std::uint8_t>(value);
}

tc::Result<double> cap_sol_amount(RequestKind kind, const EnvSource& env) {
  if (auto refusal = unsupported_run(kind)) return tc::Error::message(*refusal);
  switch (kind) {
    case RequestKind::Send:
      if (!is_native_mint(env_trim("TARN_SEND_MINT", env))) return 0.0;
      return parsed_sol(env_trim("TARN_SEND_AMOUNT", env), env_decimals("TARN_SEND_DECIMALS", env), "Invalid amount");
    case RequestKind::Swap:
      if (!is_native_mint(env_trim("TARN_SWAP_IN", env))) return 0.0;
      return parsed_sol(env_trim("TARN_SWAP_AMOUNT", env), env_decimals("TARN_SWAP_IN_DECIMALS", env),
                        "Invalid swap amount");
    case RequestKind::Stake:
      if (!stake_spends(env)) return 0.0;
      return parsed_sol(env_trim("TARN_STAKE_AMOUNT", env), 9, "Invalid stake amount");
    case RequestKind::Mass: {
      // Every address of the list is paid, whatever count the request claims.
      auto plan = mass_plan(env);
      if (!plan) return std::move(plan).error();
      return mass_sol_total(*plan);
    }
    default: return env_sol_amount(kind, env).value_or(0.0);
  }
}

bool needs_extra_confirm(const tc::policy::MintRisks& risks) {
  return risks.freeze_authority || risks.mint_authority || risks.permanent_delegate || risks.transfer_hook;
}

std::optional<std::string> vault_rules(RequestKind kind, bool ack_given, const std::function<tc::rpc::Rpc()>& rpc,
                                       const EnvSource& env) {
  if (auto refusal = unsupported_run(kind)) return refusal;
  auto record = reload_active_record(env);
  if (!record) return "No wallet in this vault";
  TaskCheck task = agent_task_check(record->id, env);
  if (task.outcome == TaskCheck::Refused) return task.refusal;
  auto sol = cap_sol_amount(kind, env);
  if (!sol) return sol.error().text();
  if (auto text = tc::policy::check_max_sol(*record, *sol)) return text;
  if (auto text = tc::policy::check_max_usd(*record, env_usd_amount(env))) return text;
  if (record->token2022_extra_confirm && !ack_given) {
    const auto mints = review_mints(kind, env);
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
