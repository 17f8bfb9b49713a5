#pragma once
// A signing request for the review and vault-rule tests: a private home with
// a wallets file, agent files and a sent ledger, and the request variables
// set in the process environment (the agent check compares them there).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/agents/agents.hpp"
#include "core/store/paths.hpp"
#include "core/store/wallets.hpp"
#include "tests/support/support.hpp"

namespace signer_test {

inline const char* const kRequestVariables[] = {
    "TARN_SEND_DEST",     "TARN_SEND_AMOUNT",      "TARN_SEND_MINT",      "TARN_SEND_DECIMALS", "TARN_SEND_USD",
    "TARN_TX_USD",        "TARN_SWAP_IN",          "TARN_SWAP_OUT",       "TARN_SWAP_AMOUNT",   "TARN_SWAP_IN_DECIMALS",
    "TARN_STAKE_ACTION",  "TARN_STAKE_AMOUNT",     "TARN_STAKE_VOTE",     "TARN_UNSTAKE_ACCOUNT", "TARN_AGENT_TASK",
    "TARN_ACTIVE_ID",     "TARN_WC_REQUEST",       "TARN_MASS_COUNT",     "TARN_MASS_DESTS",    "TARN_BOT_TASK",
    "TARN_BOT_TOTAL",     "TARN_BURN_MINT",        "TARN_RECLAIM_ACCOUNTS", "TARN_RECLAIM_SOL", "TARN_MINT_ACTION",
    "TARN_NONCE_ACTION",  "TARN_SIGNER",           "TARN_REVEAL",         "TARN_CREATE",        "TARN_IMPORT",
    "TARN_RPC_URL",       "TARN_RPC_FALLBACKS",
};

class RequestFixture : public ::testing::Test {
 protected:
  tarn_test::TempDir home;
  tarn_test::ScopedEnv home_env{"HOME", home.path().string()};
  tarn_test::ScopedEnv xdg{"XDG_CONFIG_HOME", std::nullopt};
  std::vector<std::unique_ptr<tarn_test::ScopedEnv>> vars;

  void SetUp() override { clear_request(); }
  // Unsets every request variable (the old values come back at the end).
  void clear_request() {
    for (const char* v : kRequestVariables) vars.push_back(std::make_unique<tarn_test::ScopedEnv>(v, std::nullopt));
  }
  // Later values of a variable win: each sets the process environment.
  void set(const std::string& name, const std::string& value) {
    vars.push_back(std::make_unique<tarn_test::ScopedEnv>(name, value));
  }

  static tarn_core::store::WalletRecord wallet(std::string id, std::string address) {
    tarn_core::store::WalletRecord r;
    r.id = std::move(id);
    r.name = "Main";
    r.address = std::move(address);
    r.key_type = "watch";
    r.token2022_extra_confirm = false;
    return r;
  }
  void save_wallets(const std::vector<tarn_core::store::WalletRecord>& records) {
    tarn_core::store::WalletStore store;
    store.wallets = records;
    store.active_id = records.empty() ? "" : records.front().id;
    ASSERT_TRUE(tarn_core::store::save_store(tarn_core::store::wallets_path(), store));
  }
  void save_sent_ledger(const std::vector<std::string>& addresses) {
    nlohmann::json sent = nlohmann::json::array();
    for (const auto& a : addresses) sent.push_back({{"address", a}});
    std::filesystem::create_directories(tarn_core::store::config_dir());
    tarn_test::write_text(tarn_core::store::sent_ledger_path(), nlohmann::json{{"sent", sent}}.dump());
  }
};

}  // namespace signer_test
