// Who is calling the tool server: nobody (no agent key) or an agent.
#include <nlohmann/json.hpp>

#include "core/agents.hpp"
#include "core/mcp_run.hpp"

namespace tarn_core::mcp::detail {

using nlohmann::json;

namespace {

constexpr std::string_view kNeedsKey =
    "This tool needs an agent key. Create an agent in TARN Options \u2192 Agents and put its key in "
    "TARN_AGENT_KEY.";

}  // namespace

Result<json> dispatch_keyless(const ToolDef& tool, const json& args, const std::string& rpc_url) {
  // Keyless reads are for a vault that has no agents yet: once one is live,
  // every caller must say which agent it is.
  for (const agents::Agent& agent : agents::load_registry().agents) {
    if (!agent.revoked) return Error::message(std::string(kNeedsKey));
  }
  if (tool.write || tool.name == "wallet_task_status") return Error::message(std::string(kNeedsKey));
  return run_tool(nullptr, tool.name, args, rpc_url);
}

// Agent authentication, the policy decision and the task queue are not part
// of this build yet: a presented key is treated as no key, so reads work only
// while no live agent exists and every write tool is refused.
Result<json> dispatch_keyed(std::string_view /*key*/, const ToolDef& tool, const json& args,
                            const std::string& rpc_url) {
  return dispatch_keyless(tool, args, rpc_url);
}

}  // namespace tarn_core::mcp::detail
