#pragma once
// The wallet's side of an agent task: the request variables a task fixes,
// the check that a signer request still matches a live task of a live agent,
// and the recording of the signing run's outcome.
#include <functional>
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

// The variables a signer request for this task must carry, in a fixed order.
std::vector<EnvPair> env_expectations(std::string_view tool, const nlohmann::json& args);

// "send", "swap", "stake", "nonce", "mint", or "" for other tools.
std::string_view confirm_kind(std::string_view tool);

// A request variable's value as the signer read it; empty when unset.
using RequestValue = std::function<std::string(std::string_view variable)>;

// The task, when the request `value` describes may go on; otherwise a
// Message error with the reason. Reads without the lock, writes nothing.
Result<Task> verify_for_confirm(std::string_view task_id, std::string_view wallet_id, std::string_view flow,
                                const RequestValue& value);

struct RunOutcome {
  bool success = false;
  std::string text;  // the signature, or the error

  static RunOutcome signed_with(std::string signature) { return {true, std::move(signature)}; }
  static RunOutcome failed(std::string error) { return {false, std::move(error)}; }
};

// Under the agent lock: a success makes the task "done" with the signature; a
// failure keeps the first 300 characters of the error and leaves the status.
Result<Task> record_result(std::string_view task_id, const RunOutcome& outcome);

}  // namespace tarn_core::agents
