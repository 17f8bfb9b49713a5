#pragma once
// The agent tool server's side of the core: the tool table, the dispatcher
// that every "tools/call" goes through, and the read-tool runner with its
// argument readers. Results are free JSON values (keys print sorted).
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/agents.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/store/wallets.hpp"

namespace tarn_core::mcp {

inline constexpr std::string_view kServerName = "tarn-mcp";
inline constexpr std::string_view kServerVersion = "1.9.0";

struct ToolDef {
  std::string_view name;
  std::string_view description;
  bool write = false;  // runs only as an agent task confirmed in the wallet
  nlohmann::json input_schema;
};

// The 37 tools in table order, built anew on every call.
std::vector<ToolDef> tools();
// One {"description", "inputSchema", "name"} object per tool, in table order.
nlohmann::json tools_list_json();

// The one entry of a tool call: finds the tool, decides who is calling and
// answers it. `agent_key` is TARN_AGENT_KEY as read at start (not trimmed).
Result<nlohmann::json> dispatch_as(std::optional<std::string_view> agent_key, std::string_view tool,
                                   const nlohmann::json& arguments, const std::string& rpc_url);

inline constexpr std::string_view kSolIsNotAToken =
    "wallet_send_token does not send SOL or wrapped SOL; use wallet_send_sol for SOL";

// The arguments of a write tool, checked before it is queued: "{argument}
// must be a Solana address" for the first address that is not one; a token
// send of the wrapped-SOL mint (kSolIsNotAToken); and an amount the wallet
// will read as SOL that does not read as one (check_amount).
Status validate_write_args(std::string_view tool, const nlohmann::json& arguments);

// The "amount" argument, when given, is a text that reads as an amount with
// these decimals by the wallet's own amount rules; the parser's message when not.
Status check_amount(const nlohmann::json& arguments, std::uint8_t decimals);

// What a task keeps of a call's arguments: only the tool's own properties,
// each a string of at most kMaxTaskArgumentBytes or a plain number or flag
// (null ones are left out). A call whose arguments are larger than
// kMaxCallArgumentsBytes or nested deeper than kMaxCallArgumentsDepth, or
// whose known argument is too long or not a plain value, is refused with a
// message naming the limit. Arguments that are not an object count as {}.
inline constexpr std::size_t kMaxTaskArgumentBytes = 4096;
inline constexpr std::size_t kMaxCallArgumentsBytes = 64u << 10;
inline constexpr std::size_t kMaxCallArgumentsDepth = 8;
Result<nlohmann::json> task_arguments(std::string_view tool, const nlohmann::json& arguments);

// Runs a read tool at once, for an agent (its wallet only) or for nobody.
Result<nlohmann::json> run_tool(const agents::Agent* agent, std::string_view tool,
                                const nlohmann::json& arguments, const std::string& rpc_url);

// The active record's address (the first record when the active id names
// none); empty for an empty store.
std::string active_address(const store::WalletStore& store);
// A string argument trimmed of white space; empty when absent or not a string.
std::string arg_s(const nlohmann::json& arguments, std::string_view key);
// "address" when it is a non-empty string (untrimmed, checked), else the
// active address.
Result<std::string> arg_addr(const nlohmann::json& arguments, const store::WalletStore& store);

nlohmann::json validator_json(const rpc::Validator& validator);

}  // namespace tarn_core::mcp
