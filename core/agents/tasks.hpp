#pragma once
// The task operations only the tool server performs: queueing an agent's
// call, the admin's approval and rejection, the hand-off mark, the result of
// an approved read, and the view of a task that agents and the admin see.
// Every change is one load-change-save cycle under the agent lock.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/agents/agents.hpp"

namespace tarn_core::agents {

inline constexpr std::size_t kMaxOpenTasks = 20;
// The most a task's stored arguments may take (compact JSON).
inline constexpr std::size_t kMaxTaskArgsBytes = 16u << 10;

inline constexpr std::string_view kTooManyOpenTasks =
    "too many open tasks for this agent; approve or reject some with tarn-mcp admin approve or tarn-mcp admin "
    "reject";

// The prefix and the Base58 text of `bytes` random bytes.
std::string random_id(std::string_view prefix, std::size_t bytes);

// Decides again under the lock and appends the new "pending_approval" or
// "allowed" task; a denial, the open-task limit, arguments over
// kMaxTaskArgsBytes or a full task file create nothing.
Result<Task> submit(const Agent& agent, std::string_view tool, const nlohmann::json& args);

Result<Task> approve(std::string_view task_id);
Result<Task> reject(std::string_view task_id);

// Runs before an "approved" or "allowed" task is saved as "opened", still
// under the lock, so that two processes never both hand one task to a
// wallet. Its failure leaves the task as it was.
using BeforeOpen = std::function<Status(const Task&)>;
Result<Task> mark_opened(std::string_view task_id, const BeforeOpen& before_open = {});

// Makes the task "done" with the read tool's result, whatever its status.
Result<Task> set_read_result(std::string_view task_id, const nlohmann::json& result);

// {"address","agent","args","created","error","reason","result","signature",
//  "sol_out","status","task_id","tool","updated"}; no agent id, wallet id or
// approval flag. "address" is the account a signed task created, else "".
nlohmann::json task_json(const Task& task);

}  // namespace tarn_core::agents
