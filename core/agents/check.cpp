/*
 * Decides whether a signer request may go on for an agent task, and writes down how the signing
 * run ended. The tool's row is turned into the variables and values a request has to carry; the
 * request is compared with these, then searched for variables the hand-off would not have written.
 * verify_for_confirm adds the flow, the task's status, the agent, the wallet and the spending
 * policy, working on copies it loads itself. record_result is the step that saves the task book,
 * under the agent lock.
 */
#include "core/agents/check.hpp"

#include <algorithm>

#include "core/agents/lock.hpp"
#include "core/agents/policy.hpp"
#include "core/agents/write_tools.hpp"
#include "core/model/signer_vars.hpp"
#include "core/net/jupiter.hpp"
#include "core/model/text.hpp"

namespace tarn_core::agents {

namespace sv = signer_vars;

namespace {

constexpr std::size_t kMaxErrorChars = 300;
constexpr std::string_view kVariablePrefix = "TARN_";
#ifdef TARN_TEST_BUILD
constexpr std::string_view kTestHookPrefix = "TARN_TEST_";
#endif

// The Staking page hands the signer "stake" and "unstake"; tasks fix the
// words "delegate" and "deactivate". The stake run treats each pair alike.
bool same_request_value(std::string_view variable, std::string_view expected, std::string_view actual) {
  if (actual == expected) return true;
  if (variable != sv::kStakeAction) return false;
  // The match runs one way: a task that expects "delegate" takes "stake", but one that expects
  // "stake" does not take "delegate".
  return (expected == "delegate" && actual == "stake") || (expected == "deactivate" && actual == "unstake");
}

Error refuse(std::string text) { return Error::message(std::move(text)); }

}  // namespace

std::vector<EnvPair> env_expectations(std::string_view tool, const nlohmann::json& args) {
  const WriteTool* row = write_tool(tool);
  if (!row) return {};
  std::vector<EnvPair> out;
  for (const TaskVariable& v : row->variables) {
    switch (v.from) {
      // None ends the row's list, so an entry placed after it would not be reached.
      case TaskVariable::From::None: return out;
      case TaskVariable::From::Fixed: out.push_back({v.variable, std::string(v.value)}); break;
      case TaskVariable::From::Text: {
        const std::string_view given = arg(args, v.value);
        // Here v.value names an argument, while for Fixed it is the value itself. An argument
        // given as empty text takes the fallback.
        out.push_back({v.variable, std::string(given.empty() ? v.fallback : given)});
        break;
      }
      case TaskVariable::From::Count: {
        std::string value(v.fallback);
        if (const auto it = args.is_object() ? args.find(v.value) : args.end();
            it != args.end() && it->is_number_unsigned()) {
          // Only an unsigned whole number replaces the fallback: a parsed 5 becomes "5", while -1,
          // 2.5 or the text "5" leaves the fallback in place.
          value = std::to_string(it->get<std::uint64_t>());
        }
        out.push_back({v.variable, std::move(value)});
        break;
      }
    }
  }
  return out;
}

std::vector<std::string_view> chain_read_variables(std::string_view tool, const nlohmann::json& args) {
  const WriteTool* row = write_tool(tool);
  if (!row || row->chain_decimals.variable.empty()) return {};
  // SOL by any of its names needs no decimals, as the swap client reads it.
  const std::string_view unless = row->chain_decimals.unless_sol_in;
  if (!unless.empty() && jupiter::jup_mint(arg(args, unless)) == jupiter::kWrappedSolMint) return {};
  return {row->chain_decimals.variable};
}

std::vector<std::string_view> handoff_variables(std::string_view tool, const nlohmann::json& args) {
  std::vector<std::string_view> names;
  // The list of pairs dies with this loop. What is kept is the view of the variable's name, taken
  // from the tool's row, and not the value the pair owns.
  for (const auto& pair : env_expectations(tool, args)) names.push_back(pair.variable);
  for (std::string_view name : chain_read_variables(tool, args)) names.push_back(name);
  names.push_back(sv::kActiveId);
  names.push_back(sv::kAgentTask);
  return names;
}

std::optional<std::string> foreign_variable(const Task& task, const SetNames& set, const RequestValue& value) {
  const std::vector<std::string_view> written = handoff_variables(task.tool, task.args);
  const auto is_written = [&written](std::string_view name) {
    // The signer variable is let through by name because handoff_variables does not list it.
    return name == sv::kSigner || std::find(written.begin(), written.end(), name) != written.end();
  };
  // The request's own variables are read trimmed: white space is no value.
  for (std::string_view name : sv::kRequestVariables) {
    if (!is_written(name) && !text::trim(value(name)).empty()) return std::string(name);
  }
  // Anything else the wallet reads (a file to write, an endpoint, a data
  // folder) is not the task's, whatever it holds.
  SetNames others;
  for (const std::string& name : set) {
    if (!name.starts_with(kVariablePrefix) || is_written(name)) continue;
    // These were judged by value in the loop above. One that is set but blank passes, while
    // another unexpected TARN_ name is reported even when empty.
    if (std::find(std::begin(sv::kRequestVariables), std::end(sv::kRequestVariables), name) !=
        std::end(sv::kRequestVariables)) {
      continue;
    }
#ifdef TARN_TEST_BUILD
    // A test build's own hooks (service stand-ins); a release build reads none.
    if (name.starts_with(kTestHookPrefix)) continue;
#endif
    others.push_back(name);
  }
  if (others.empty()) return std::nullopt;
  // The smallest name is taken so that the answer does not hang on the order of the environment:
  // TARN_B before TARN_A still reports TARN_A.
  return *std::min_element(others.begin(), others.end());
}

std::string foreign_variable_text(std::string_view variable) {
  return "the request sets " + std::string(variable) + ", which the agent task never had";
}

std::optional<std::string> request_differs(const Task& task, const SetNames& set, const RequestValue& value) {
  for (const auto& [variable, expected] : env_expectations(task.tool, task.args)) {
    std::string actual = text::trim(value(variable));
    // Both sides are trimmed, so " 5 " matches "5", and an expected empty value matches a variable
    // that is unset. The first difference in row order is the one reported, by name and without
    // its value.
    if (!same_request_value(variable, text::trim(expected), actual)) {
      return "Confirm parameters differ from the agent task (" + std::string(variable) + ")";
    }
  }
  if (auto foreign = foreign_variable(task, set, value)) return foreign_variable_text(*foreign);
  return std::nullopt;
}

std::string_view confirm_kind(std::string_view tool) {
  const WriteTool* row = write_tool(tool);
  return row ? row->flow : std::string_view();
}

Result<Task> verify_for_confirm(std::string_view task_id, std::string_view wallet_id, std::string_view flow,
                                const SetNames& set, const RequestValue& value) {
  TaskBook book = load_tasks();
  auto found = std::find_if(book.tasks.begin(), book.tasks.end(), [&](const Task& t) { return t.id == task_id; });
  if (found == book.tasks.end()) return refuse("agent task not found");
  // A copy, because erasing from book.tasks further down would leave `found` invalid.
  const Task task = *found;

  // A tool without a row has the empty kind, so no named flow matches it.
  if (confirm_kind(task.tool) != flow) {
    return refuse("this Confirm (" + std::string(flow) + ") is not the agent task's flow (" + task.tool + ")");
  }
  // A failed run leaves the status as it was (record_result), so its task can pass here again; a
  // Done one cannot.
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
  // Three wallets must agree: the agent's present one, the task's and the request's. If the agent
  // moved from wallet A to B, a task made for A is refused whichever of the two asks.
  if (agent->wallet_id != task.wallet_id || agent->wallet_id != wallet_id) {
    return refuse("agent is not bound to this wallet");
  }
  // The level is the present one, so blocking a tool also stops tasks already waiting, even those
  // a human approved.
  if (level_of(*agent, task.tool) == Level::Blocked) return refuse(task.tool + " is now blocked for this agent");

  if (auto differs = request_differs(task, set, value)) return refuse(std::move(*differs));

  if (!task.approved_by_human) {
    // The task's own SOL must not count twice.
    std::erase_if(book.tasks, [&](const Task& t) { return t.id == task.id; });
    // Without a human's approval the policy is asked again with today's spending. If other tasks
    // spent 2 SOL and this one is for 1, the sum handed over must be 2, not 3. Any verdict but
    // Allow refuses.
    Decision d = decide(*agent, task.tool, task.args, spent_24h(book, agent->id, now()));
    if (d.verdict != Decision::Allow) return refuse("agent policy: " + d.reason);
  }
  return task;
}

Result<Task> record_result(std::string_view task_id, const RunOutcome& outcome) {
  // Held until the function returns, so that no other holder of the lock can change the book
  // between the load and the save.
  auto held = lock();
  if (!held) return std::move(held).error();
  auto book = load_tasks_for_change();
  if (!book) return std::move(book).error();
  auto found = std::find_if(book->tasks.begin(), book->tasks.end(), [&](const Task& t) { return t.id == task_id; });
  if (found == book->tasks.end()) return Error::message("no such task");
  if (outcome.success) {
    found->status = TaskStatus::Done;
    found->signature = outcome.text;
    found->address = outcome.address;
    // What failed on the way (a lost answer, a look-up) is not the outcome.
    found->error.clear();
  } else {
    // The status and any signature stay untouched here, which leaves the task open to another run.
    found->error = text::first_chars(outcome.text, kMaxErrorChars);
  }
  found->updated = now();
  Task updated = *found;
  TARN_TRY(save_tasks(*book));
  return updated;
}

}  // namespace tarn_core::agents
