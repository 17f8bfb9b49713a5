#pragma once
// The wallet's side of an agent task: the request variables a task fixes,
// the check that a signer request still matches a live task of a live agent,
// and the recording of the signing run's outcome.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/agents/agents.hpp"

namespace tarn_core::agents {

struct EnvPair {
  std::string_view variable;
  std::string value;
  bool operator==(const EnvPair&) const = default;
};

// The variables a signer request for this task must carry, with the values
// the task fixes, in a fixed order.
std::vector<EnvPair> env_expectations(std::string_view tool, const nlohmann::json& args);

// The variables the hand-off writes with what the chain holds when it opens
// the wallet (a token's decimals), in the order it writes them; the wallet
// reads them against the chain again.
std::vector<std::string_view> chain_read_variables(std::string_view tool, const nlohmann::json& args);

// Every request variable the hand-off writes for this task: the expectations,
// the chain-read ones and the selectors (TARN_ACTIVE_ID, TARN_AGENT_TASK).
// A request for the task that sets any other is not the task's.
std::vector<std::string_view> handoff_variables(std::string_view tool, const nlohmann::json& args);

// A request variable's value as the signer read it; empty when unset.
using RequestValue = std::function<std::string(std::string_view variable)>;
// The names of the variables the request's environment sets, whatever their
// values; only the TARN_ ones count.
using SetNames = std::vector<std::string>;

// The first TARN_ variable the request sets that the hand-off never writes
// for this task (handoff_variables, and TARN_SIGNER), whatever its name: a
// request variable (signer_vars::kRequestVariables) that `value` gives a
// value other than white space, then, in name order, any other name in
// `set`, even empty. Nothing when there is none.
std::optional<std::string> foreign_variable(const Task& task, const SetNames& set, const RequestValue& value);
// Why such a request is refused, on one line.
std::string foreign_variable_text(std::string_view variable);

// Why the request `set` and `value` describe is not this task's: a value
// the task fixes differs, or a variable the hand-off never writes is set;
// nothing when it is the task's request. The wallet refuses such a request
// as it reads it, and verify_for_confirm again.
std::optional<std::string> request_differs(const Task& task, const SetNames& set, const RequestValue& value);

// "send", "swap", "stake", "nonce", "mint", or "" for other tools.
std::string_view confirm_kind(std::string_view tool);

// The task, when the request `value` describes may go on; otherwise a
// Message error with the reason: also when the request sets a variable the
// hand-off never writes for it. Reads without the lock, writes nothing.
Result<Task> verify_for_confirm(std::string_view task_id, std::string_view wallet_id, std::string_view flow,
                                const SetNames& set, const RequestValue& value);

struct RunOutcome {
  bool success = false;
  std::string text;     // the signature, or the error
  std::string address;  // the account a successful run created, if any

  static RunOutcome signed_with(std::string signature, std::string address = {}) {
    return {true, std::move(signature), std::move(address)};
  }
  static RunOutcome failed(std::string error) { return {false, std::move(error), {}}; }
};

// Under the agent lock: a success makes the task "done" with the signature
// (and the new account's address, when the run made one) and no error; a
// failure keeps the first 300 characters of the error and leaves the status.
Result<Task> record_result(std::string_view task_id, const RunOutcome& outcome);

}  // namespace tarn_core::agents
