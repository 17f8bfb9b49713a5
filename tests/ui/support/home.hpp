#pragma once
// A private home for a wallet-program test: HOME and XDG_CONFIG_HOME in a
// fresh folder, and every variable that would make the window a signer, fill
// a request, pick an endpoint or take a screenshot unset, with any other
// TARN_ variable but the test hooks. The old values come
// back when it ends.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/signer_vars.hpp"
#include "tests/support/support.hpp"

namespace tarn_test::ui {

// The vault password and recovery phrase of the wallet-program tests.
inline constexpr const char* kPassword = "correct horse battery";
inline constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// What the window reads besides the request: the cluster and endpoint
// overrides and the screenshot switch.
inline constexpr std::string_view kWindowVariables[] = {"TARN_CLUSTER", "TARN_RPC_URL", "TARN_RPC_FALLBACKS",
                                                        "TARN_SCREENSHOT"};

class TestHome {
 public:
  TestHome() {
    set("HOME", dir_.path().string());
    set("XDG_CONFIG_HOME", (dir_.path() / ".config").string());
    for (std::string_view v : tarn_core::signer_vars::kModeFlags) set(std::string(v), std::nullopt);
    for (std::string_view v : tarn_core::signer_vars::kRequestVariables) set(std::string(v), std::nullopt);
    for (std::string_view v : kWindowVariables) set(std::string(v), std::nullopt);
    for (const std::string& v : tarn_test::tarn_variables_set()) set(v, std::nullopt);
  }
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;
  ~TestHome() {
    // Newest first, so each variable gets back the value it had before.
    while (!env_.empty()) env_.pop_back();
  }

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  void set(const std::string& name, std::optional<std::string> value) {
    env_.push_back(std::make_unique<ScopedEnv>(name, std::move(value)));
  }

  TempDir dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace tarn_test::ui
