/*
 * Checks the steps between a tool call and the wallet that is asked to carry it out. Arguments are
 * validated first, with exact error texts. A task is then turned into a list of variables, and
 * that list is merged into the environment the wallet starts with. The last test holds the list
 * against the one the wallet's own check allows, so the two sides cannot drift apart unnoticed.
 */
#include "core/mcp/handoff.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/agents/check.hpp"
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
  // The rows also fix what is let through. An absent or null amount passes, but an empty text does
  // not. A tool that writes nothing, such as wallet_get_balance, passes even with a bad address.
  struct Case {
    const char* tool;
    json args;
    std::string error;  // "" when it passes
  };
  const Case cases[] = {
      {"wallet_send_sol", {{"to", kAddr}, {"amount", " 1,000.5 "}}, ""},
      {"wallet_send_sol", {{"to", kAddr}, {"amount", nullptr}}, ""},
      {"wallet_send_sol", {{"to", kAddr}, {"amount", "x"}}, "amount must be a number"},
      {"wallet_send_sol", {{"to", kAddr}, {"amount", "0,5"}}, "use commas only between groups of three digits"},
      {"wallet_send_sol", {{"to", kAddr}, {"amount", "00.5"}}, "remove the leading zeros"},
      {"wallet_send_sol", {{"to", kAddr}, {"amount", 0.5}}, "amount must be a decimal text such as \"0.5\""},
      {"wallet_stake_create", {{"vote", kAddr}, {"amount", "0.0000000001"}}, "max 9 decimal places"},
      {"wallet_nonce_withdraw", {{"nonce_account", kAddr}, {"amount", ""}}, "enter an amount"},
      {"wallet_swap", {{"in_mint", " sol "}, {"out_mint", kAddr}, {"amount", "1,5"}},
       "use commas only between groups of three digits"},
      // A swap from a token is read with that mint's decimals when it is opened.
      {"wallet_swap", {{"in_mint", kAddr}, {"out_mint", kAddr}, {"amount", "0.0000000001"}}, ""},
      {"wallet_send_token", {{"to", kAddr}, {"mint", "So11111111111111111111111111111111111111112"}, {"amount", "1"}},
       std::string(mcp::kSolIsNotAToken)},
      {"wallet_send_token", {{"to", kAddr}, {"mint", kAddr}, {"amount", "0.0000000001"}}, ""},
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
    // A pass becomes the empty text, so one comparison covers both outcomes; an error where none
    // is expected shows its text.
    const auto r = mcp::validate_write_args(c.tool, c.args);
    EXPECT_EQ(r ? std::string() : r.error().text(), c.error) << c.tool << " " << c.args.dump();
  }
}

// The wallet gets this process's environment without any TARN_ variable of
// its own (the wallet refuses a task's request with one it did not write),
// plus TARN_SIGNER and the request's non-empty values.
TEST(VaultEnvironment, KeepsNoneOfTheOldTarnVariables) {
  // Only names that begin with "TARN_" are dropped: "TARN" and "XTARN_KEEP" stay, "TARN_DEVX"
  // goes. The old signer value "0" must give way to "1" rather than stand beside it.
  ScopedEnv leftovers[] = {
      {sv::kSwapOut, "old"}, {sv::kSendMemo, "old"}, {sv::kSigner, "0"},      {"TARN_AGENT_KEY", "tarn_ag_secret"},
      {"TARN_VAULT_BIN", "/x"}, {"TARN_DEV", "1"},          {"TARN_DATA_DIR", "/data"}, {"TARN_DEVX", "1"},
      {"XTARN_KEEP", "kept"},   {"TARN", "kept"},         {"HOME", "/home/tester"},
  };
  // The empty amount must not turn up in the environment at all, not even as a name with nothing
  // behind it.
  const mcp::VaultRequest request = {{sv::kSendDest, "D"}, {sv::kSendAmount, ""}, {sv::kAgentTask, "tk_1"}};
  const auto env = mcp::vault_environment(request);
  std::vector<std::string> tarn;
  // Matches the letters anywhere in the entry, wider than the rule under test, so a leftover that
  // slipped through would show up in the comparison.
  std::copy_if(env.begin(), env.end(), std::back_inserter(tarn),
               [](const std::string& e) { return e.find("TARN") != std::string::npos; });
  // The order of the environment is not part of the rule, so both lists are compared sorted.
  // "TARN=kept" comes first because "=" sorts before "_".
  std::sort(tarn.begin(), tarn.end());
  auto pair = [](const char* name, const char* value) { return std::string(name) + "=" + value; };
  EXPECT_EQ(tarn, (std::vector<std::string>{"TARN=kept", pair(sv::kAgentTask, "tk_1"), pair(sv::kSendDest, "D"),
                                            pair(sv::kSigner, "1"), "XTARN_KEEP=kept"}));
  // Variables that have nothing to do with the wallet are handed on unchanged.
  EXPECT_NE(std::find(env.begin(), env.end(), "HOME=/home/tester"), env.end());
}


// The hand-off writes exactly the variables the wallet's check lets a request
// of the task set, in that order; a task that needs the chain's decimals and
// cannot read them opens nothing.
TEST(VaultRequest, WritesExactlyTheVariablesTheWalletLetsTheTaskSet) {
  namespace ag = tarn_core::agents;
  ag::Agent agent;
  agent.id = "ag_1";
  agent.wallet_id = "w1";
  struct Case {
    const char* tool;
    json args;
  } cases[] = {
      {"wallet_send_sol", {{"to", kAddr}, {"amount", "0.5"}}},
      {"wallet_swap", {{"in_mint", "sol"}, {"out_mint", kAddr}, {"amount", "1"}}},
      {"wallet_stake_create", {{"vote", kAddr}, {"amount", "1"}}},
      {"wallet_stake_withdraw", {{"stake_account", kAddr}}},
      {"wallet_nonce_create", json::object()},
      {"wallet_nonce_close", {{"nonce_account", kAddr}}},
      {"wallet_token_create", {{"symbol", "TRN"}, {"name", "Tarn"}, {"supply", "1000"}, {"decimals", 2}}},
  };
  // These tasks must build without any answer from the chain. The swap starts from SOL, whose
  // decimals are known, and wallet_token_create brings its decimals along in its arguments.
  for (const auto& c : cases) {
    ag::Task task;
    task.id = "tk_1";
    task.tool = c.tool;
    task.args = c.args;
    const auto request = mcp::vault_request(agent, task, "http://127.0.0.1:9");
    ASSERT_TRUE(request) << c.tool << ": " << request.error().text();
    std::vector<std::string_view> names;
    // Only the names are collected, in the order of the request. The comparison below therefore
    // fails on a missing, extra or reordered variable, while the values are not looked at.
    for (const auto& [variable, value] : *request) names.push_back(variable);
    EXPECT_EQ(names, ag::handoff_variables(c.tool, c.args)) << c.tool;
  }
  // Sending a token needs the decimals of its mint to turn "1" into base units. The arguments are
  // well formed, so validation alone would let them pass; the request has to fail when those
  // decimals cannot be read, not assume a number.
  ag::Task token;
  token.tool = "wallet_send_token";
  token.args = {{"to", kAddr}, {"mint", kAddr}, {"amount", "1"}};
  EXPECT_FALSE(mcp::vault_request(agent, token, "http://127.0.0.1:9"));
}

}  // namespace
