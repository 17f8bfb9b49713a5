/*
 * Carries tasks through their states in the shared task file. submit() appends a task as
 * PendingApproval or Allowed, approve() turns a pending one into Approved, and mark_opened() takes
 * an Approved or Allowed one to Opened; reject() ends an open task and set_read_result() finishes
 * one as Done. Each step loads, edits, fits and saves the book within one hold of the lock, and a
 * failure before the save leaves the file as it was. Callers get a copy of the task as saved.
 */
#include "core/agents/tasks.hpp"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/agents/lock.hpp"
#include "core/agents/policy.hpp"
#include "core/model/codec.hpp"
#include "core/model/jsonio.hpp"

namespace tarn_core::agents {

using nlohmann::json;

namespace {

// The pointer is into book.tasks and is good only until that vector changes.
Task* find_task(TaskBook& book, std::string_view id) {
  auto it = std::find_if(book.tasks.begin(), book.tasks.end(), [&](const Task& t) { return t.id == id; });
  return it == book.tasks.end() ? nullptr : &*it;
}

// One locked load-change-save of the task with that id. `change` fails to
// leave the file untouched; the lock is released on every path.
template <class Change>
Result<Task> change_task(std::string_view task_id, Change change) {
  auto held = lock();
  if (!held) return std::move(held).error();
  auto book = load_tasks_for_change();
  if (!book) return std::move(book).error();
  Task* task = find_task(*book, task_id);
  if (task == nullptr) return Error::message("no such task");
  TARN_TRY(change(*task));
  task->updated = now();
  // Copied before fit_task_file() works on the book, so the returned value does not depend on
  // where the pointer leads afterwards.
  Task saved = *task;
  TARN_TRY(fit_task_file(*book, saved.id));
  TARN_TRY(save_tasks(*book));
  return saved;
}

}  // namespace

std::string random_id(std::string_view prefix, std::size_t bytes) {
  // libsodium has to be initialised before randombytes_buf(); the static local does it once.
  [[maybe_unused]] static const int ready = sodium_init();
  // The ids made with 9 bytes carry 72 random bits. Their callers make no check for duplicates, so
  // uniqueness rests on that size.
  std::vector<std::uint8_t> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  return std::string(prefix) + codec::base58_encode(raw);
}

Result<Task> submit(const Agent& agent, std::string_view tool, const json& args) {
  // Refused before the lock: nothing is written for such a call.
  if (jsonio::compact(args).size() > kMaxTaskArgsBytes) {
    return Error::message("the arguments of this call are larger than " + std::to_string(kMaxTaskArgsBytes >> 10) +
                          " KiB; nothing was queued");
  }
  auto held = lock();
  if (!held) return std::move(held).error();
  auto book = load_tasks_for_change();
  if (!book) return std::move(book).error();

  // One time serves both the 24-hour window and the new task's stamps.
  const std::uint64_t at = now();
  // Summed from the book loaded under this lock, so two calls made at once cannot both use the
  // same rest of the day's cap: the second one sees the first one's task.
  const Decision decision = decide(agent, tool, args, spent_24h(*book, agent.id, at));
  if (decision.verdict == Decision::Deny) return Error::message("Denied by vault agent policy: " + decision.reason);

  const auto open = std::count_if(book->tasks.begin(), book->tasks.end(),
                                  [&](const Task& t) { return t.agent_id == agent.id && is_open(t.status); });
  // Counts this agent's tasks only: with 20 open, the next call is refused. A policy denial comes
  // earlier and so is the reason given when both apply.
  if (static_cast<std::size_t>(open) >= kMaxOpenTasks) return Error::message(std::string(kTooManyOpenTasks));

  Task task;
  task.id = random_id("tk_", 9);
  task.agent_id = agent.id;
  task.agent_name = agent.name;
  task.wallet_id = agent.wallet_id;
  task.tool = std::string(tool);
  task.args = args;
  // Stored for a pending task as well, so spending that still waits for approval already takes up
  // part of the day's cap.
  task.sol_out = sol_out(tool, args);
  if (decision.verdict == Decision::Ask) {
    task.status = TaskStatus::PendingApproval;
    task.reason = decision.reason;
  } else {
    task.status = TaskStatus::Allowed;
    task.reason = "within this agent's level and caps";
  }
  task.created = task.updated = at;
  book->tasks.push_back(task);
  TARN_TRY(fit_task_file(*book, task.id));
  TARN_TRY(save_tasks(*book));
  return task;
}

Result<Task> approve(std::string_view task_id) {
  // Read before the lock: the registry has its own lock cycles. One that
  // cannot be read says so, rather than calling every agent revoked.
  auto loaded = load_registry_for_change();
  if (!loaded) return std::move(loaded).error();
  const Registry registry = std::move(loaded).value();
  // change_task() takes the lock; the agent checks inside use the registry as it was read just
  // before.
  return change_task(task_id, [&](Task& task) -> Status {
    if (task.status != TaskStatus::PendingApproval) {
      return Error::message("task is " + std::string(status_name(task.status)) + ", not pending");
    }
    auto agent = std::find_if(registry.agents.begin(), registry.agents.end(),
                              [&](const Agent& a) { return a.id == task.agent_id && !a.revoked; });
    if (agent == registry.agents.end()) return Error::message("agent revoked");
    const Error changed = Error::message("agent policy changed since this was queued; reject it");
    // The task must still belong to the wallet it was queued for.
    if (agent->wallet_id != task.wallet_id) return changed;
    const auto kind = tool_kind(task.tool);
    if (kind != Kind::Meta) {
      auto level = agent->levels.find(task.tool);
      // A stored level refuses only when it is Blocked; without one, only a tool name no longer
      // known is refused. So wallet_send_sol with no stored level passes. The caps are not
      // compared again.
      if (level != agent->levels.end() ? level->second == Level::Blocked : !kind) return changed;
    }
    task.status = TaskStatus::Approved;
    task.approved_by_human = true;
    task.reason = "approved on the desk";
    return {};
  });
}

Result<Task> reject(std::string_view task_id) {
  return change_task(task_id, [](Task& task) -> Status {
    if (!is_open(task.status)) return Error::message("task already finished");
    task.status = TaskStatus::Rejected;
    task.reason = "rejected on the desk";
    return {};
  });
}

Result<Task> mark_opened(std::string_view task_id, const BeforeOpen& before_open) {
  return change_task(task_id, [&](Task& task) -> Status {
    if (task.status != TaskStatus::Approved && task.status != TaskStatus::Allowed) {
      return Error::message("task is not ready to open");
    }
    // An empty function is skipped. The callback runs with the lock held, so it must not call
    // anything that takes the lock, and it should end well within the 11 seconds after which
    // others treat the lock as left behind.
    if (before_open) TARN_TRY(before_open(task));
    // Once this is saved, a second call fails the status test above.
    task.status = TaskStatus::Opened;
    return {};
  });
}

Result<Task> set_read_result(std::string_view task_id, const json& result) {
  return change_task(task_id, [&](Task& task) -> Status {
    task.status = TaskStatus::Done;
    task.result = result;
    return {};
  });
}

json task_json(const Task& task) {
  json sol = nullptr;
  // JSON has no form for NaN or infinity, so such a value is shown as null, like a missing one.
  if (task.sol_out && std::isfinite(*task.sol_out)) sol = *task.sol_out;
  return json{
      {"task_id", task.id},
      {"tool", task.tool},
      {"status", std::string(status_text(task.status))},
      {"reason", task.reason},
      {"sol_out", std::move(sol)},
      {"created", task.created},
      {"updated", task.updated},
      {"signature", task.signature},
      {"address", task.address},
      {"error", task.error},
      {"result", task.result},
      {"agent", task.agent_name},
      {"args", task.args},
  };
}

}  // namespace tarn_core::agents
