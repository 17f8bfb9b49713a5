#pragma once
// The tools through which an agent asks the wallet to sign, in one table:
// how the policy counts each, the signer flow its hand-off opens, the
// arguments that must be Solana addresses, and how the wallet reads its
// amount. The tool server's list, the policy, the argument check and the
// task check all read this table, by the tool's name.
#include <array>
#include <string_view>

namespace tarn_core::agents {

struct WriteTool {
  // How the wallet reads the tool's "amount".
  enum class Amount { None, Sol, SolWhenSellingSol };

  std::string_view name;
  bool spends = false;  // SOL or tokens leave the wallet (else it writes only to its own accounts)
  std::string_view flow;  // the signer flow the hand-off opens
  std::array<std::string_view, 2> address_args{};  // checked in this order; empty ends the list
  Amount amount = Amount::None;
};

// In the order the policy lists them.
inline constexpr std::array<WriteTool, 11> kWriteTools{{
    {"wallet_send_sol", true, "send", {"to", ""}, WriteTool::Amount::Sol},
    {"wallet_swap", true, "swap", {"out_mint", ""}, WriteTool::Amount::SolWhenSellingSol},
    {"wallet_stake_create", true, "stake", {"vote", ""}, WriteTool::Amount::Sol},
    {"wallet_nonce_create", true, "nonce", {"", ""}, WriteTool::Amount::None},
    {"wallet_token_create", true, "mint", {"", ""}, WriteTool::Amount::None},
    {"wallet_send_token", true, "send", {"to", "mint"}, WriteTool::Amount::None},
    {"wallet_stake_deactivate", false, "stake", {"stake_account", ""}, WriteTool::Amount::None},
    {"wallet_stake_withdraw", false, "stake", {"stake_account", ""}, WriteTool::Amount::None},
    {"wallet_nonce_advance", false, "nonce", {"nonce_account", ""}, WriteTool::Amount::None},
    {"wallet_nonce_withdraw", false, "nonce", {"nonce_account", ""}, WriteTool::Amount::Sol},
    {"wallet_nonce_close", false, "nonce", {"nonce_account", ""}, WriteTool::Amount::None},
}};

// The row of a write tool; none for any other name (matched exactly).
constexpr const WriteTool* write_tool(std::string_view name) {
  for (const WriteTool& tool : kWriteTools) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

}  // namespace tarn_core::agents
