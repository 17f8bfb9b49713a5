#pragma once
// The tools through which an agent asks the wallet to sign, in one table:
// how the policy counts each, the signer flow its hand-off opens, the
// arguments that must be Solana addresses, how the wallet reads its amount,
// and the request variables its hand-off writes. The tool server's list, the
// policy, the argument check, the hand-off and the task check all read this
// table, by the tool's name.
#include <array>
#include <string_view>

#include "core/model/signer_vars.hpp"
#include "core/model/tokens.hpp"

namespace tarn_core::agents {

// A request variable whose value the task fixes.
struct TaskVariable {
  enum class From {
    None,   // ends the list
    Fixed,  // `value` itself
    Text,   // the argument named `value`, trimmed; `fallback` when it has none
    Count,  // the argument named `value` as a non-negative integer; `fallback` when it is not one
  };
  From from = From::None;
  std::string_view variable;
  std::string_view value;
  std::string_view fallback;
};

// Decimals the hand-off reads from the chain for the token the task pays.
struct ChainDecimals {
  std::string_view variable;       // empty: none
  std::string_view unless_sol_in;  // none when this argument names SOL (empty: always read)
};

struct WriteTool {
  // How the wallet reads the tool's "amount".
  enum class Amount { None, Sol, SolWhenSellingSol };

  std::string_view name;
  bool spends = false;  // SOL or tokens leave the wallet (else it writes only to its own accounts)
  std::string_view flow;  // the signer flow the hand-off opens
  std::array<std::string_view, 2> address_args{};  // checked in this order; empty ends the list
  Amount amount = Amount::None;
  std::array<TaskVariable, 4> variables{};  // in the order the hand-off writes them
  ChainDecimals chain_decimals{};
};

namespace write_table {
namespace sv = signer_vars;
using From = TaskVariable::From;
constexpr TaskVariable fixed_value(std::string_view variable, std::string_view value) {
  return {From::Fixed, variable, value, {}};
}
constexpr TaskVariable text_arg(std::string_view variable, std::string_view arg, std::string_view fallback = {}) {
  return {From::Text, variable, arg, fallback};
}
constexpr TaskVariable count_arg(std::string_view variable, std::string_view arg, std::string_view fallback) {
  return {From::Count, variable, arg, fallback};
}
// A new mint's decimals when the task names none; the supply is read in them,
// so they are as much the task's as the supply.
inline constexpr std::string_view kDefaultMintDecimals = "6";
}  // namespace write_table

// In the order the policy lists them.
inline constexpr std::array<WriteTool, 11> kWriteTools = [] {
  using namespace write_table;
  using A = WriteTool::Amount;
  return std::array<WriteTool, 11>{{
      {"wallet_send_sol", true, "send", {"to", ""}, A::Sol,
       {text_arg(sv::kSendDest, "to"), text_arg(sv::kSendAmount, "amount"), fixed_value(sv::kSendMint, "native")},
       {}},
      {"wallet_swap", true, "swap", {"out_mint", ""}, A::SolWhenSellingSol,
       {text_arg(sv::kSwapIn, "in_mint", tokens::kWrappedSolMint), text_arg(sv::kSwapOut, "out_mint"),
        text_arg(sv::kSwapAmount, "amount")},
       {sv::kSwapInDecimals, "in_mint"}},
      {"wallet_stake_create", true, "stake", {"vote", ""}, A::Sol,
       {fixed_value(sv::kStakeAction, "delegate"), text_arg(sv::kStakeVote, "vote"),
        text_arg(sv::kStakeAmount, "amount")},
       {}},
      {"wallet_nonce_create", true, "nonce", {"", ""}, A::None, {fixed_value(sv::kNonceAction, "create")}, {}},
      {"wallet_token_create", true, "mint", {"", ""}, A::None,
       {text_arg(sv::kMintSymbol, "symbol"), text_arg(sv::kMintName, "name"), text_arg(sv::kMintSupply, "supply"),
        count_arg(sv::kMintDecimals, "decimals", kDefaultMintDecimals)}, {}},
      {"wallet_send_token", true, "send", {"to", "mint"}, A::None,
       {text_arg(sv::kSendDest, "to"), text_arg(sv::kSendAmount, "amount"), text_arg(sv::kSendMint, "mint")},
       {sv::kSendDecimals, ""}},
      {"wallet_stake_deactivate", false, "stake", {"stake_account", ""}, A::None,
       {fixed_value(sv::kStakeAction, "deactivate"), text_arg(sv::kUnstakeAccount, "stake_account")}, {}},
      {"wallet_stake_withdraw", false, "stake", {"stake_account", ""}, A::None,
       {fixed_value(sv::kStakeAction, "withdraw"), text_arg(sv::kUnstakeAccount, "stake_account")}, {}},
      {"wallet_nonce_advance", false, "nonce", {"nonce_account", ""}, A::None,
       {fixed_value(sv::kNonceAction, "advance"), text_arg(sv::kNonceAccount, "nonce_account")}, {}},
      {"wallet_nonce_withdraw", false, "nonce", {"nonce_account", ""}, A::Sol,
       {fixed_value(sv::kNonceAction, "withdraw"), text_arg(sv::kNonceAccount, "nonce_account"),
        text_arg(sv::kNonceAmount, "amount")}, {}},
      {"wallet_nonce_close", false, "nonce", {"nonce_account", ""}, A::None,
       {fixed_value(sv::kNonceAction, "close"), text_arg(sv::kNonceAccount, "nonce_account")}, {}},
  }};
}();

// The row of a write tool; none for any other name (matched exactly).
constexpr const WriteTool* write_tool(std::string_view name) {
  for (const WriteTool& tool : kWriteTools) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

}  // namespace tarn_core::agents
