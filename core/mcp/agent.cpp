// Who is calling the tool server, what the agent policy lets it do, and the
// task an agent follows through wallet_task_status.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include "core/agents/agents.hpp"
#include "core/agents/policy.hpp"
#include "core/agents/registry.hpp"
#include "core/agents/tasks.hpp"
#include "core/agents/write_tools.hpp"
#include "core/model/format.hpp"
#include "core/model/jsonio.hpp"
#include "core/net/jupiter.hpp"
#include "core/mcp/handoff.hpp"
#include "core/mcp/run.hpp"

namespace tarn_core::mcp {

using nlohmann::json;

namespace {

constexpr std::string_view kNeedsKey =
    "This tool needs an agent key. Create an agent with tarn-mcp admin create and put its key in "
    "TARN_AGENT_KEY.";
constexpr std::string_view kUnknownKey = "Unknown or revoked agent key. Create one with tarn-mcp admin create.";

// The tools whose amount the wallet reads as SOL.
bool sol_amount_tool(std::string_view tool, const json& arguments) {
  const agents::WriteTool* row = agents::write_tool(tool);
  if (!row) return false;
  if (row->amount == agents::WriteTool::Amount::SolWhenSellingSol) {
    return jupiter::jup_mint(agents::arg(arguments, "in_mint")) == jupiter::kWrappedSolMint;
  }
  return row->amount == agents::WriteTool::Amount::Sol;
}

// An unreadable registry reads as empty, which would look like a vault
// without agents and open the keyless door: every agent call is refused
// instead, until someone repairs or removes the file.
Result<agents::Registry> readable_registry() {
  auto registry = agents::load_registry_for_change();
  if (!registry) {
    return Error::message("the agent registry cannot be read, so no agent call is allowed: " +
                          registry.error().text());
  }
  return registry;
}

Result<json> task_status(const agents::Agent& agent, const json& args, const std::string& rpc_url) {
  const std::string task_id = detail::arg_raw(args, "task_id");
  // An unreadable task file is not the same as a task that does not exist.
  auto readable = agents::load_tasks_for_change();
  if (!readable) return std::move(readable).error();
  const agents::TaskBook& book = *readable;
  auto found = std::find_if(book.tasks.begin(), book.tasks.end(), [&](const agents::Task& t) {
    return t.id == task_id && t.agent_id == agent.id;
  });
  if (found == book.tasks.end()) return Error::message("no such task for this agent");
  const agents::Task& task = *found;
  if (task.status != agents::TaskStatus::Approved) return agents::task_json(task);

  const auto def = detail::find_tool(task.tool);
  if (def && !def->write) {
    auto result = run_tool(&agent, task.tool, task.args, rpc_url);
    if (!result) return std::move(result).error();
    auto done = agents::set_read_result(task.id, *result);
    if (!done) return std::move(done).error();
    return agents::task_json(*done);
  }
  auto opened = open_task(agent, task, rpc_url);
  if (!opened) return std::move(opened).error();
  return agents::task_json(*opened);
}

// Deeper than `limit` levels of arrays and objects; stops looking there.
bool nested_deeper(const json& value, std::size_t limit) {
  if (!value.is_structured()) return false;
  if (limit == 0) return true;
  for (const auto& item : value) {
    if (nested_deeper(item, limit - 1)) return true;
  }
  return false;
}

}  // namespace

Result<json> task_arguments(std::string_view tool, const json& arguments) {
  json kept = json::object();
  if (!arguments.is_object()) return kept;
  if (nested_deeper(arguments, kMaxCallArgumentsDepth)) {
    return Error::message("the arguments are nested more than " + std::to_string(kMaxCallArgumentsDepth) +
                          " levels deep; nothing was queued");
  }
  if (jsonio::compact(arguments).size() > kMaxCallArgumentsBytes) {
    return Error::message("the arguments are larger than " + std::to_string(kMaxCallArgumentsBytes >> 10) +
                          " KiB; nothing was queued");
  }
  const auto def = detail::find_tool(tool);
  if (!def) return kept;
  for (const auto& [name, schema] : def->input_schema["properties"].items()) {
    auto it = arguments.find(name);
    if (it == arguments.end() || it->is_null()) continue;
    if (it->is_structured()) return Error::message("argument " + name + " must be a single value; nothing was queued");
    if (it->is_string() && it->get_ref<const std::string&>().size() > kMaxTaskArgumentBytes) {
      return Error::message("argument " + name + " is longer than " + std::to_string(kMaxTaskArgumentBytes) +
                            " bytes; nothing was queued");
    }
    kept[name] = *it;
  }
  return kept;
}

Status validate_write_args(std::string_view tool, const json& arguments) {
  if (const agents::WriteTool* row = agents::write_tool(tool)) {
    for (std::string_view key : row->address_args) {
      if (key.empty()) break;
      if (!format::looks_like_pubkey(agents::arg(arguments, key))) {
        return Error::message(std::string(key) + " must be a Solana address");
      }
    }
  }
  // The wallet reads this mint as SOL, with SOL's own rules for the amount.
  if (tool == "wallet_send_token" && agents::arg(arguments, "mint") == agents::kWrappedSolMint) {
    return Error::message(std::string(kSolIsNotAToken));
  }
  if (sol_amount_tool(tool, arguments)) TARN_TRY(check_amount(arguments, format::kSolDecimals));
  return {};
}

Status check_amount(const json& arguments, std::uint8_t decimals) {
  const auto it = arguments.is_object() ? arguments.find("amount") : arguments.end();
  if (!arguments.is_object() || it == arguments.end() || it->is_null()) return {};
  if (!it->is_string()) return Error::message("amount must be a decimal text such as \"0.5\"");
  auto parsed = format::parse_ui_amount(it->get_ref<const std::string&>(), decimals);
  if (!parsed) return std::move(parsed).error();
  return {};
}

namespace detail {

Result<json> dispatch_keyless(const ToolDef& tool, const json& args, const std::string& rpc_url) {
  auto registry = readable_registry();
  if (!registry) return std::move(registry).error();
  // Keyless reads are for a vault that has no agents yet: once one is live,
  // every caller must say which agent it is.
  for (const agents::Agent& agent : registry->agents) {
    if (!agent.revoked) return Error::message(std::string(kNeedsKey));
  }
  if (tool.write || tool.name == "wallet_task_status") return Error::message(std::string(kNeedsKey));
  return run_tool(nullptr, tool.name, args, rpc_url);
}

Result<json> dispatch_keyed(std::string_view key, const ToolDef& tool, const json& args,
                            const std::string& rpc_url) {
  TARN_TRY(readable_registry());
  const auto agent = agents::authenticate(key);
  if (!agent) return Error::message(std::string(kUnknownKey));
  if (tool.name == "wallet_task_status") return task_status(*agent, args, rpc_url);

  // A first look on an unlocked copy; submit decides again under the lock.
  const agents::Decision decision = agents::decide(
      *agent, tool.name, args, agents::spent_24h(agents::load_tasks(), agent->id, agents::now()));
  if (decision.verdict == agents::Decision::Deny) {
    return Error::message("Denied by vault agent policy: " + decision.reason);
  }
  if (decision.verdict == agents::Decision::Allow && !tool.write) return run_tool(&*agent, tool.name, args, rpc_url);

  // Only what the task needs is stored, and only in bounded sizes.
  auto stored = task_arguments(tool.name, args);
  if (!stored) return std::move(stored).error();
  TARN_TRY(validate_write_args(tool.name, *stored));
  if (tool.name == "wallet_send_token") {
    if (auto decimals = token_send_decimals(*stored, rpc_url); !decimals) {
      return Error::message(decimals.error().text() + "; nothing was queued");
    }
  }
  auto task = agents::submit(*agent, tool.name, *stored);
  if (!task) return std::move(task).error();
  if (task->status != agents::TaskStatus::Allowed) return agents::task_json(*task);
  auto opened = open_task(*agent, *task, rpc_url);
  if (!opened) return std::move(opened).error();
  return agents::task_json(*opened);
}

}  // namespace detail

}  // namespace tarn_core::mcp
