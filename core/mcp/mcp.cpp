// The tool table and the dispatcher of the tool server.
#include "core/mcp/mcp.hpp"

#include <array>

#include "core/agents/agents.hpp"
#include "core/agents/write_tools.hpp"
#include "core/mcp/run.hpp"
#include "core/model/text.hpp"

namespace tarn_core::mcp {

using nlohmann::json;

namespace {

// Properties are space-separated names, "#" marking an integer; required
// names are space-separated in their order.
// Whether a tool asks the wallet to sign is the agents' write-tool table's.
struct Row {
  std::string_view name;
  std::string_view props;
  std::string_view required;
  std::string_view description;
};

std::vector<std::string_view> words(std::string_view list) {
  std::vector<std::string_view> out;
  while (!list.empty()) {
    const auto space = list.find(' ');
    out.push_back(list.substr(0, space));
    if (space == std::string_view::npos) break;
    list.remove_prefix(space + 1);
  }
  return out;
}

// The order is part of the interface: agents see the tools in this order.
constexpr std::array<Row, 37> kTable{{
    {"wallet_ping", "", "", "Check that the TARN MCP server is running"},
    {"wallet_address", "", "", "Active vault address"},
    {"wallet_list_wallets", "", "", "List vault accounts (no secrets)"},
    {"wallet_get_balance", "address", "", "Native SOL balance"},
    {"wallet_get_token_accounts", "address", "", "SPL / Token-2022 accounts"},
    {"wallet_inspect_account", "address", "address", "Raw account owner + lamports"},
    {"wallet_get_transaction", "signature", "signature",
     "Fetch a signature and decode instructions"},
    {"wallet_get_blockhash", "", "", "Latest confirmed blockhash"},
    {"wallet_get_stake_accounts", "address", "", "Stake accounts for the wallet"},
    {"wallet_get_contacts", "", "", "Address book"},
    {"wallet_derive_ata", "owner mint program", "mint",
     "Associated token account for a mint"},
    {"wallet_decode_instruction", "message_b64", "message_b64",
     "Decode a compiled legacy message (base64)"},
    {"wallet_send_sol", "to amount", "to amount",
     "Send SOL \u2014 opens Confirm in tarn-vault"},
    {"wallet_swap", "in_mint out_mint amount", "in_mint out_mint amount",
     "Jupiter swap \u2014 opens Confirm in tarn-vault"},
    {"wallet_stake_create", "vote amount", "vote amount",
     "Create and delegate stake \u2014 Confirm in tarn-vault"},
    {"wallet_nonce_create", "", "", "Create a durable nonce account \u2014 Confirm in tarn-vault"},
    {"wallet_token_create", "name symbol #decimals supply", "symbol",
     "Create an SPL or Token-2022 mint \u2014 Confirm in tarn-vault"},
    {"wallet_task_status", "task_id", "task_id",
     "Status of a queued / approved agent task (pending_approval, approved, opened, done, rejected, "
     "expired)"},
    {"wallet_info", "", "", "Bound wallet address, cluster and active RPC host"},
    {"wallet_get_transactions", "address #limit", "", "Recent signatures for the wallet"},
    {"wallet_classify_transaction", "signature", "signature",
     "Classify a transaction by signature (send, swap, stake \u2026)"},
    {"wallet_get_rent_exempt", "#space", "space", "Rent-exempt minimum for an account size"},
    {"wallet_get_validators", "#limit", "", "Top validators by stake"},
    {"wallet_get_validator_info", "vote", "vote", "One validator by vote account"},
    {"wallet_get_priority_fees", "", "",
     "Recent prioritization fees (\u00b5-lamports/CU) and the vault's presets and cap"},
    {"wallet_get_network_stats", "", "", "Epoch and slot"},
    {"wallet_find_contact", "query", "query", "Search the address book by name or address"},
    {"wallet_simulate_transaction", "transaction_b64", "transaction_b64",
     "Simulate a base64 transaction (no signing, sigVerify off)"},
    {"wallet_get_swap_quote", "in_mint out_mint #amount_raw", "out_mint amount_raw",
     "Jupiter quote only (no transaction)"},
    {"wallet_encode_base58", "hex", "hex", "Hex bytes \u2192 base58"},
    {"wallet_decode_base58", "base58", "base58", "Base58 \u2192 hex bytes"},
    {"wallet_send_token", "to mint amount #decimals", "to mint amount",
     "Send SPL / Token-2022 tokens \u2014 Confirm in tarn-vault"},
    {"wallet_stake_deactivate", "stake_account", "stake_account",
     "Deactivate a stake account \u2014 Confirm in tarn-vault"},
    {"wallet_stake_withdraw", "stake_account", "stake_account",
     "Withdraw a deactivated stake account to the wallet \u2014 Confirm in tarn-vault"},
    {"wallet_nonce_advance", "nonce_account", "nonce_account",
     "Advance a durable nonce \u2014 Confirm in tarn-vault"},
    {"wallet_nonce_withdraw", "nonce_account amount", "nonce_account",
     "Withdraw SOL from a nonce account to the wallet \u2014 Confirm in tarn-vault"},
    {"wallet_nonce_close", "nonce_account", "nonce_account",
     "Close a nonce account back to the wallet \u2014 Confirm in tarn-vault"},
}};

ToolDef to_def(const Row& row) {
  json properties = json::object();
  for (std::string_view p : words(row.props)) {
    const bool integer = p.front() == '#';
    if (integer) p.remove_prefix(1);
    properties[std::string(p)] = {{"type", integer ? "integer" : "string"}};
  }
  json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!row.required.empty()) {
    json required = json::array();
    for (std::string_view r : words(row.required)) required.push_back(std::string(r));
    schema["required"] = std::move(required);
  }
  return ToolDef{row.name, row.description, agents::write_tool(row.name) != nullptr, std::move(schema)};
}

}  // namespace

std::vector<ToolDef> tools() {
  std::vector<ToolDef> out;
  out.reserve(kTable.size());
  for (const Row& row : kTable) out.push_back(to_def(row));
  return out;
}

json tools_list_json() {
  json list = json::array();
  for (ToolDef& def : tools()) {
    list.push_back({{"name", std::string(def.name)},
                    {"description", std::string(def.description)},
                    {"inputSchema", std::move(def.input_schema)}});
  }
  return list;
}

namespace detail {

std::optional<ToolDef> find_tool(std::string_view name) {
  for (const Row& row : kTable) {
    if (row.name == name) return to_def(row);
  }
  return std::nullopt;
}

}  // namespace detail

Result<json> dispatch_as(std::optional<std::string_view> agent_key, std::string_view tool,
                         const json& arguments, const std::string& rpc_url) {
  auto def = detail::find_tool(tool);
  if (!def) return Error::message("unknown tool " + std::string(tool));
  // The health check needs no key and looks at none.
  if (def->name == "wallet_ping") return run_tool(nullptr, def->name, arguments, rpc_url);
  // A view: the key is not copied out of the storage that wipes it.
  const std::string_view key = agent_key ? text::trim_view(*agent_key) : std::string_view();
  if (key.empty()) return detail::dispatch_keyless(*def, arguments, rpc_url);
  return detail::dispatch_keyed(key, *def, arguments, rpc_url);
}

}  // namespace tarn_core::mcp
