#include "core/agents/check.hpp"

#include <algorithm>

#include "core/agents/lock.hpp"
#include "core/agents/policy.hpp"
#include "core/model/text.hpp"

namespace tarn_core::agents {

namespace {

constexpr std::size_t kMaxErrorChars = 300;

struct ToolFlow {
  std::string_view tool;
  std::string_view flow;
};
constexpr ToolFlow kFlows[] = {
    {"wallet_send_sol", "send"},          {"wallet_send_token", "send"},
    {"wallet_swap", "swap"},              {"wallet_stake_create", "stake"},
    {"wallet_stake_deactivate", "stake"}, {"wallet_stake_withdraw", "stake"},
    {"wallet_nonce_create", "nonce"},     {"wallet_nonce_advance", "nonce"},
    {"wallet_nonce_withdraw", "nonce"},   {"wallet_nonce_close", "nonce"},
    {"wallet_token_create", "mint"},
};

// A signer request variable, read the way the signer page reads it.
std::string env_trim(std::string_view name) {
  auto raw = text::env_raw(std::string(name).c_str());
  return raw ? text::trim(*raw) : std::string();
}

// The Staking page hands the signer "stake" and "unstake"; tasks fix the
// words "delegate" and "deactivate". The stake run treats each pair alike.
bool same_request_value(std::string_view variable, std::string_view expected, std::string_view actual) {
  if (actual == expected) return true;
  if (variable != "TARN_STAKE_ACTION") return false;
  return (expected == "delegate" && actual == "stake") || (expected == "deactivate" && actual == "unstake");
}

Error refuse(std::string text) { return Error::message(std::move(text)); }

}  // namespace

std::vector<EnvPair> env_expectations(std::string_view tool, const nlohmann::json& args) {
  auto a = [&](std::string_view key) { return std::string(arg(args, key)); };
  if (tool == "wallet_send_sol") {
    return {{"TARN_SEND_DEST", a("to")}, {"TARN_SEND_AMOUNT", a("amount")}, {"TARN_SEND_MINT", "native"}};
  }
  if (tool == "wallet_send_token") {
    return {{"TARN_SEND_DEST", a("to")}, {"TARN_SEND_AMOUNT", a("amount")}, {"TARN_SEND_MINT", a("mint")}};
  }
  if (tool == "wallet_swap") {
    std::string in = a("in_mint");
    if (in.empty()) in = kWrappedSolMint;
    return {{"TARN_SWAP_IN", in}, {"TARN_SWAP_OUT", a("out_mint")}, {"TARN_SWAP_AMOUNT", a("amount")}};
  }
  if (tool == "wallet_stake_create") {
    return {{"TARN_STAKE_ACTION", "delegate"}, {"TARN_STAKE_VOTE", a("vote")}, {"TARN_STAKE_AMOUNT", a("amount")}};
  }
  if (tool == "wallet_stake_deactivate") {
    return {{"TARN_STAKE_ACTION", "deactivate"}, {"TARN_UNSTAKE_ACCOUNT", a("stake_account")}};
  }
  if (tool == "wallet_stake_withdraw") {
    return {{"TARN_STAKE_ACTION", "withdraw"}, {"TARN_UNSTAKE_ACCOUNT", a("stake_account")}};
  }
  if (tool == "wallet_nonce_create") return {{"TARN_NONCE_ACTION", "create"}};
  if (tool == "wallet_nonce_advance") {
    return {{"TARN_NONCE_ACTION", "advance"}, {"TARN_NONCE_ACCOUNT", a("nonce_account")}};
  }
  if (tool == "wallet_nonce_withdraw") {
    return {{"TARN_NONCE_ACTION", "withdraw"},
            {"TARN_NONCE_ACCOUNT", a("nonce_account")},
            {"TARN_NONCE_AMOUNT", a("amount")}};
  }
  if (tool == "wallet_nonce_close") {
    return {{"TARN_NONCE_ACTION", "close"}, {"TARN_NONCE_ACCOUNT", a("nonce_account")}};
  }
  if (tool == "wallet_token_create") {
    return {{"TARN_MINT_SYMBOL", a("symbol")}, {"TARN_MINT_NAME", a("name")}, {"TARN_MINT_SUPPLY", a("supply")}};
  }
  return {};
}

std::string_view confirm_kind(std::string_view tool) {
  for (const auto& row : kFlows) {
    if (row.tool == tool) return row.flow;
  }
  return "";
}

Result<Task> verify_for_confirm(std::string_view task_id, std::string_view wallet_id, std::string_view flow) {
  TaskBook book = load_tasks();
  auto found = std::find_if(book.tasks.begin(), book.tasks.end(), [&](const Task& t) { return t.id == task_id; });
  if (found == book.tasks.end()) return refuse("agent task not found");
  const Task task = *found;

  if (confirm_kind(task.tool) != flow) {
    return refuse("this Confirm (" + std::string(flow) + ") is not the agent task's flow (" + task.tool + ")");
  }
  if (task.status != TaskStatus::Approved && task.status != TaskStatus::Allowed &&
      task.status != TaskStatus::Opened) {
    return refuse("agent task is " + std::string(status_name(task.status)));
  }

  // An unreadable registry reads as empty, so it can only ever refuse here.
  Registry reg = load_registry();
  auto agent = std::find_if(reg.agents.begin(), reg.agents.end(),
                            [&](const Agent& a) { return a.id == task.agent_id; });
  if (agent == reg.agents.end()) return refuse("agent no longer exists");
  if (agent->revoked) return refuse("agent was revoked");
  if (agent->wallet_id != task.wallet_id || agent->wallet_id != wallet_id) {
    return refuse("agent is not bound to this wallet");
  }
  if (level_of(*agent, task.tool) == Level::Blocked) return refuse(task.tool + " is now blocked for this agent");

  for (const auto& [variable, expected] : env_expectations(task.tool, task.args)) {
    std::string actual = env_trim(variable);
    if (!same_request_value(variable, text::trim(expected), actual)) {
      return refuse("Confirm parameters differ from the agent task (" + std::string(variable) + ")");
    }
  }

  if (!task.approved_by_human) {
    // The task's own SOL must not count twice.
    std::erase_if(book.tasks, [&](const Task& t) { return t.id == task.id; });
    Decision d = decide(*agent, task.tool, task.args, spent_24h(book, agent->id, now()));
    if (d.verdict != Decision::Allow) return refuse("agent policy: " + d.reason);
  }
  return task;
}

Result<Task> record_result(std::string_view task_id, const RunOutcome& outcome) {
  auto held = lock();
  if (!held) return std::move(held).error();
  auto book = load_tasks_for_change();
  if (!book) return std::move(book).error();
  auto found = std::find_if(book->tasks.begin(), book->tasks.end(), [&](const Task& t) { return t.id == task_id; });
  if (found == book->tasks.end()) return Error::message("no such task");
  if (outcome.success) {
    found->status = TaskStatus::Done;
    found->signature = outcome.text;
  } else {
    found->error = text::first_chars(outcome.text, kMaxErrorChars);
  }
  found->updated = now();
  Task updated = *found;
  TARN_TRY(save_tasks(*book));
  return updated;
}

}  // namespace tarn_core::agents
