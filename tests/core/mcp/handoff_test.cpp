#include "core/mcp/handoff.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/mcp/mcp.hpp"
#include "core/model/signer_vars.hpp"
#include "core/net/rpc.hpp"
#include "tests/support/support.hpp"

namespace sv = tarn_core::signer_vars;
namespace {

using nlohmann::json;
using tarn_test::ScopedEnv;
namespace mcp = tarn_core::mcp;

constexpr const char* kAddr = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";

// The first address argument that is not one is named; the others are not looked at.
TEST(WriteArguments, EachWriteToolChecksItsAddressesInOrder) {
  struct Case {
    const char* tool;
    json args;
    const char* error;  // "" when it passes
  };
  const Case cases[] = {
      {"wallet_send_sol", {{"to", kAddr}, {"amount", "x"}}, ""},
      {"wallet_send_sol", {{"to", std::string(" ") + kAddr + "\n"}}, ""},
      {"wallet_send_sol", {{"to", 5}}, "to must be a Solana address"},
      {"wallet_send_sol", {}, "to must be a Solana address"},
      {"wallet_send_sol", {{"to", std::string(kAddr) + "0"}}, "to must be a Solana address"},
      {"wallet_send_token", {{"to", "bad"}, {"mint", "bad"}}, "to must be a Solana address"},
      {"wallet_send_token", {{"to", kAddr}, {"mint", "0OIl"}}, "mint must be a Solana address"},
      {"wallet_swap", {{"in_mint", "anything"}, {"out_mint", kAddr}}, ""},
      {"wallet_swap", {{"out_mint", "sol"}}, "out_mint must be a Solana address"},
      {"wallet_stake_create", {{"vote", ""}}, "vote must be a Solana address"},
      {"wallet_stake_deactivate", {}, "stake_account must be a Solana address"},
      {"wallet_stake_withdraw", {}, "stake_account must be a Solana address"},
      {"wallet_nonce_advance", {}, "nonce_account must be a Solana address"},
      {"wallet_nonce_withdraw", {{"nonce_account", kAddr}}, ""},
      {"wallet_nonce_close", {{"nonce_account", "x"}}, "nonce_account must be a Solana address"},
      {"wallet_nonce_create", json::array(), ""},
      {"wallet_token_create", {}, ""},
      {"wallet_get_balance", {{"address", "x"}}, ""},
  };
  for (const Case& c : cases) {
    const auto r = mcp::validate_write_args(c.tool, c.args);
    EXPECT_EQ(r ? std::string() : r.error().text(), c.error) << c.tool << " " << c.args.dump();
  }
}

tarn_core::rpc::Account mint_account(std::string owner, std::size_t size, std::uint8_t decimals, std::uint8_t init,
                                     int type_at_165 = -1) {
  tarn_core::rpc::Account a;
  a.owner = std::move(owner);
  a.data.assign(size, 0);
  if (size > 45) {
    a.data[44] = decimals;
    a.data[45] = init;
  }
  if (type_at_165 >= 0 && size > 165) a.data[165] = static_cast<std::uint8_t>(type_at_165);
  return a;
}

TEST(MintDecimals, OnlyAnInitialisedMintOfATokenProgramHasThem) {
  const std::string token(tarn_core::rpc::kTokenProgram);
  const std::string token22(tarn_core::rpc::kToken2022Program);
  struct Case {
    tarn_core::rpc::Account account;
    std::optional<std::uint8_t> want;
    const char* what;
  };
  const Case cases[] = {
      {mint_account(token, 82, 6, 1), 6, "classic mint"},
      {mint_account(token22, 82, 0, 1), 0, "Token-2022 mint without extensions"},
      {mint_account(token22, 234, 9, 1, 1), 9, "Token-2022 mint with extensions"},
      {mint_account(token22, 170, 2, 1, 2), std::nullopt, "Token-2022 token account"},
      {mint_account(token, 165, 6, 1), std::nullopt, "classic token account"},
      {mint_account(token, 82, 6, 0), std::nullopt, "uninitialised mint"},
      {mint_account(token, 81, 6, 1), std::nullopt, "short"},
      {mint_account(token, 0, 0, 0), std::nullopt, "empty"},
      {mint_account("11111111111111111111111111111111", 82, 6, 1), std::nullopt, "not a token program"},
  };
  for (const Case& c : cases) EXPECT_EQ(mcp::mint_decimals(c.account), c.want) << c.what;
}

// The wallet gets this process's environment without any request left over
// in it, plus TARN_SIGNER and the request's non-empty values.
TEST(VaultEnvironment, KeepsOnlyTheDevelopmentFoldersOfTheOldTarnVariables) {
  ScopedEnv leftovers[] = {
      {sv::kSwapOut, "old"}, {sv::kSendMemo, "old"}, {sv::kSigner, "0"},      {"TARN_AGENT_KEY", "tarn_ag_secret"},
      {"TARN_VAULT_BIN", "/x"}, {"TARN_DEV", "1"},          {"TARN_DATA_DIR", "/data"}, {"TARN_DEVX", "1"},
      {"XTARN_KEEP", "kept"},   {"TARN", "kept"},         {"HOME", "/home/tester"},
  };
  const mcp::VaultRequest request = {{sv::kSendDest, "D"}, {sv::kSendAmount, ""}, {sv::kAgentTask, "tk_1"}};
  const auto env = mcp::vault_environment(request);
  std::vector<std::string> tarn;
  std::copy_if(env.begin(), env.end(), std::back_inserter(tarn),
               [](const std::string& e) { return e.find("TARN") != std::string::npos; });
  std::sort(tarn.begin(), tarn.end());
  auto pair = [](const char* name, const char* value) { return std::string(name) + "=" + value; };
  EXPECT_EQ(tarn, (std::vector<std::string>{"TARN=kept", pair(sv::kAgentTask, "tk_1"), "TARN_DATA_DIR=/data",
                                            "TARN_DEV=1", pair(sv::kSendDest, "D"), pair(sv::kSigner, "1"),
                                            "XTARN_KEEP=kept"}));
  EXPECT_NE(std::find(env.begin(), env.end(), "HOME=/home/tester"), env.end());
}

}  // namespace
