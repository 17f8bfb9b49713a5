#pragma once
// A signing request for the review and vault-rule tests: a private home with
// a wallets file, agent files and a sent ledger, and the request variables
// set in the process environment, read into a request value by request().
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/agents/agents.hpp"
#include "core/model/signer_vars.hpp"
#include "core/store/paths.hpp"
#include "core/store/wallets.hpp"
#include "tests/support/support.hpp"
#include "ui/pages/signer/plans/request.hpp"

namespace signer_test {

namespace sv = tarn_core::signer_vars;

// The endpoint overrides, cleared with the request.
inline const char* const kEndpointVariables[] = {"TARN_RPC_URL", "TARN_RPC_FALLBACKS"};

class RequestFixture : public ::testing::Test {
 protected:
  tarn_test::TempDir home;
  tarn_test::ScopedEnv home_env{"HOME", home.path().string()};
  tarn_test::ScopedEnv xdg{"XDG_CONFIG_HOME", std::nullopt};
  std::vector<std::unique_ptr<tarn_test::ScopedEnv>> vars;

  void SetUp() override { clear_request(); }
  // Unsets every request variable (the old values come back at the end).
  void clear_request() {
    for (std::string_view v : sv::kModeFlags) unset(v);
    for (std::string_view v : sv::kRequestVariables) unset(v);
    for (std::string_view v : kEndpointVariables) unset(v);
    for (const std::string& v : tarn_test::tarn_variables_set()) unset(v);
  }
  void unset(std::string_view name) {
    vars.push_back(std::make_unique<tarn_test::ScopedEnv>(std::string(name), std::nullopt));
  }
  // Later values of a variable win: each sets the process environment.
  void set(const std::string& name, const std::string& value) {
    vars.push_back(std::make_unique<tarn_test::ScopedEnv>(name, value));
  }

  // The request as the signer window would read it now.
  static tarn_vault::pages::signer::SignerRequest request() { return tarn_vault::pages::signer::read_request(); }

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
