/*
 * Fixes at compile time which tools exist, what arguments they take and which class the policy
 * puts them in. The policy looks a name up with find_tool(), and the role of the row it finds
 * steers the whole decision; a name without a row is denied. The closing static_assert keeps the
 * Write rows and kWriteTools in step, so a mismatch stops the build. All text is views of string
 * literals, so nothing here is allocated or freed.
 */
#pragma once
// Every tool of the tool server, one row each: its class for the policy, its
// arguments and its description. The tool server's list, the policy and the
// handlers all go by this table; a write tool's own row is in write_tools.hpp.
#include <array>
#include <cstddef>
#include <string_view>

#include "core/agents/write_tools.hpp"

namespace tarn_core::agents {

// The names of the tools the tool server runs itself (the ping and every read
// tool), spelled only here: the rows below and the server's handlers read them.
namespace tool_name {
// These strings also reach stored data: an agent's levels are keyed by tool name, and a task keeps
// the name of its tool. After a rename, a level saved under the old name no longer applies, so a
// read tool an agent had Blocked would fall back to Allowed.
inline constexpr std::string_view kPing = "wallet_ping";
inline constexpr std::string_view kAddress = "wallet_address";
inline constexpr std::string_view kListWallets = "wallet_list_wallets";
inline constexpr std::string_view kGetBalance = "wallet_get_balance";
inline constexpr std::string_view kGetTokenAccounts = "wallet_get_token_accounts";
inline constexpr std::string_view kInspectAccount = "wallet_inspect_account";
inline constexpr std::string_view kGetTransaction = "wallet_get_transaction";
inline constexpr std::string_view kGetBlockhash = "wallet_get_blockhash";
inline constexpr std::string_view kGetStakeAccounts = "wallet_get_stake_accounts";
inline constexpr std::string_view kGetContacts = "wallet_get_contacts";
inline constexpr std::string_view kDeriveAta = "wallet_derive_ata";
inline constexpr std::string_view kDecodeInstruction = "wallet_decode_instruction";
inline constexpr std::string_view kInfo = "wallet_info";
// One letter away from kGetTransaction: this one lists recent signatures of an address, the other
// decodes a single signature.
inline constexpr std::string_view kGetTransactions = "wallet_get_transactions";
inline constexpr std::string_view kClassifyTransaction = "wallet_classify_transaction";
inline constexpr std::string_view kGetRentExempt = "wallet_get_rent_exempt";
inline constexpr std::string_view kGetValidators = "wallet_get_validators";
inline constexpr std::string_view kGetValidatorInfo = "wallet_get_validator_info";
inline constexpr std::string_view kGetPriorityFees = "wallet_get_priority_fees";
inline constexpr std::string_view kGetNetworkStats = "wallet_get_network_stats";
inline constexpr std::string_view kFindContact = "wallet_find_contact";
inline constexpr std::string_view kSimulateTransaction = "wallet_simulate_transaction";
// Only a quote, so it is a Read tool and needs no approval by default; the swap itself is the
// Write tool wallet_swap.
inline constexpr std::string_view kGetSwapQuote = "wallet_get_swap_quote";
inline constexpr std::string_view kEncodeBase58 = "wallet_encode_base58";
inline constexpr std::string_view kDecodeBase58 = "wallet_decode_base58";
}  // namespace tool_name

struct Tool {
  // Meta tools are allowed to every agent that is not revoked. Read tools are allowed unless a
  // stored level says otherwise. Write tools ask unless a level says otherwise, and tool_kind()
  // splits them further into Spend and SelfWrite by their row in kWriteTools.
  enum class Role { Meta, Read, Write };

  // Must be unique and is compared byte for byte, case included.
  std::string_view name;
  // A row that left its role out would be a Read tool, which agents may call without approval, so
  // each row below states its role.
  Role role = Role::Read;
  // Space-separated names, "#" marking an integer; the required ones in their order.
  std::string_view props;
  // Each name here also stands in props, but without the "#": the rent tool has "#space" there and
  // "space" here. A name found only in props is optional, as in_mint is for the swap quote. The
  // amount of a write tool carries no "#" because the policy reads it with arg(), which takes
  // strings only; sent as a JSON number it would read as empty, and the spend would need approval.
  std::string_view required;
  // Text for the agents; the policy does not read it.
  std::string_view description;
};

// The order is part of the interface: agents see the tools in this order.
inline constexpr std::array<Tool, 37> kTools = [] {
  using Role = Tool::Role;
  namespace names = tool_name;
  // The count 37 stands both here and in the type of kTools, and a new row needs both raised. Too
  // many rows do not compile, but too few do: the rest would be filled with Read rows that have an
  // empty name, which the check at the end of the file does not notice. The outer braces are for
  // std::array, the inner ones for the array it holds.
  return std::array<Tool, 37>{{
      {names::kPing, Role::Meta, "", "", "Check that the TARN MCP server is running"},
      {names::kAddress, Role::Read, "", "", "Active vault address"},
      {names::kListWallets, Role::Read, "", "", "List vault accounts (no secrets)"},
      {names::kGetBalance, Role::Read, "address", "", "Native SOL balance"},
      {names::kGetTokenAccounts, Role::Read, "address", "", "SPL / Token-2022 accounts"},
      {names::kInspectAccount, Role::Read, "address", "address", "Raw account owner + lamports"},
      {names::kGetTransaction, Role::Read, "signature", "signature",
       "Fetch a signature and decode instructions"},
      {names::kGetBlockhash, Role::Read, "", "", "Latest confirmed blockhash"},
      {names::kGetStakeAccounts, Role::Read, "address", "", "Stake accounts for the wallet"},
      {names::kGetContacts, Role::Read, "", "", "Address book"},
      {names::kDeriveAta, Role::Read, "owner mint program", "mint",
       "Associated token account for a mint"},
      {names::kDecodeInstruction, Role::Read, "message_b64", "message_b64",
       "Decode a compiled legacy message (base64)"},
      {"wallet_send_sol", Role::Write, "to amount", "to amount",
       "Send SOL \u2014 opens Confirm in tarn-vault"},
      {"wallet_swap", Role::Write, "in_mint out_mint amount", "in_mint out_mint amount",
       "Jupiter swap \u2014 opens Confirm in tarn-vault"},
      {"wallet_stake_create", Role::Write, "vote amount", "vote amount",
       "Create and delegate stake \u2014 Confirm in tarn-vault"},
      {"wallet_nonce_create", Role::Write, "", "", "Create a durable nonce account \u2014 Confirm in tarn-vault"},
      {"wallet_token_create", Role::Write, "name symbol #decimals supply", "symbol",
       "Create an SPL or Token-2022 mint \u2014 Confirm in tarn-vault"},
      {"wallet_task_status", Role::Meta, "task_id", "task_id",
       "Status of a queued / approved agent task (pending_approval, approved, opened, done, rejected, "
       "expired)"},
      {names::kInfo, Role::Read, "", "", "Bound wallet address, cluster and active RPC host"},
      {names::kGetTransactions, Role::Read, "address #limit", "", "Recent signatures for the wallet"},
      {names::kClassifyTransaction, Role::Read, "signature", "signature",
       "Classify a transaction by signature (send, swap, stake \u2026)"},
      {names::kGetRentExempt, Role::Read, "#space", "space", "Rent-exempt minimum for an account size"},
      {names::kGetValidators, Role::Read, "#limit", "", "Top validators by stake"},
      {names::kGetValidatorInfo, Role::Read, "vote", "vote", "One validator by vote account"},
      {names::kGetPriorityFees, Role::Read, "", "",
       "Recent prioritization fees (\u00b5-lamports/CU) and the vault's presets and cap"},
      {names::kGetNetworkStats, Role::Read, "", "", "Epoch and slot"},
      {names::kFindContact, Role::Read, "query", "query", "Search the address book by name or address"},
      {names::kSimulateTransaction, Role::Read, "transaction_b64", "transaction_b64",
       "Simulate a base64 transaction (no signing, sigVerify off)"},
      {names::kGetSwapQuote, Role::Read, "in_mint out_mint #amount_raw", "out_mint amount_raw",
       "Jupiter quote only (no transaction)"},
      {names::kEncodeBase58, Role::Read, "hex", "hex", "Hex bytes \u2192 base58"},
      {names::kDecodeBase58, Role::Read, "base58", "base58", "Base58 \u2192 hex bytes"},
      {"wallet_send_token", Role::Write, "to mint amount #decimals", "to mint amount",
       "Send SPL / Token-2022 tokens \u2014 Confirm in tarn-vault"},
      {"wallet_stake_deactivate", Role::Write, "stake_account", "stake_account",
       "Deactivate a stake account \u2014 Confirm in tarn-vault"},
      {"wallet_stake_withdraw", Role::Write, "stake_account", "stake_account",
       "Withdraw a deactivated stake account to the wallet \u2014 Confirm in tarn-vault"},
      {"wallet_nonce_advance", Role::Write, "nonce_account", "nonce_account",
       "Advance a durable nonce \u2014 Confirm in tarn-vault"},
      {"wallet_nonce_withdraw", Role::Write, "nonce_account amount", "nonce_account",
       "Withdraw SOL from a nonce account to the wallet \u2014 Confirm in tarn-vault"},
      {"wallet_nonce_close", Role::Write, "nonce_account", "nonce_account",
       "Close a nonce account back to the wallet \u2014 Confirm in tarn-vault"},
}};
}();

// The row of a tool; none for any other name (matched exactly).
constexpr const Tool* find_tool(std::string_view name) {
  // A plain scan in table order, so of two rows with the same name only the first would ever be
  // found.
  for (const Tool& tool : kTools) {
    // Points into the constant table, so it stays valid for the whole run and is not owned by the
    // caller.
    if (tool.name == name) return &tool;
  }
  // tool_kind() turns this null into no kind, and decide() then answers "unknown tool".
  return nullptr;
}

// The write rows are exactly the write-tool table's.
static_assert([] {
  // Counts the rows found in both tables; the loop compares one way and the final count covers the
  // other.
  std::size_t writes = 0;
  for (const Tool& tool : kTools) {
    bool listed = false;
    for (const WriteTool& write : kWriteTools) listed = listed || write.name == tool.name;
    // Fails both for a Write row that kWriteTools lacks and for a Meta or Read row whose name is
    // listed there. tool_kind() relies on the first case when it uses a write row without a null
    // test.
    if ((tool.role == Tool::Role::Write) != listed) return false;
    if (listed) ++writes;
  }
  // Catches an entry of kWriteTools that has no row here. The table above has 11 Write rows, so a
  // twelfth entry added only to kWriteTools would compare 11 with 12 and stop the build.
  return writes == kWriteTools.size();
}());

}  // namespace tarn_core::agents
