#pragma once
// A person's swap request in the real signer window, on the local chain and
// the swap service stand-in, for the tests of what the sheet does once the
// swap may have left: the phrase wallet funded, the sheet opened and
// reviewed as a person does, Sign pressed, and what the chain, the service
// and the activity log hold afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/signer_vars.hpp"
#include "core/net/rpc.hpp"
#include "core/outbound/settle.hpp"
#include "core/store/paths.hpp"
#include "core/store/store.hpp"
#include "core/tx/tx.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/signer_window.hpp"

namespace swap_rig {

namespace sv = tarn_core::signer_vars;
namespace tc = tarn_core;
using namespace signer_gui;

// The phrase wallet's address.
inline const std::string kWallet = "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk";
inline constexpr std::uint64_t kStart = 10'000'000'000;
// 0.1 SOL for 200 of a 6-decimal token (out = 2 × in raw units).
inline constexpr std::uint64_t kBought = 200'000'000;
inline const std::string kConfirmed = "Confirmed on Solana";
// How a sheet starts that found its request landed before (words::already_landed).
inline const std::string kLandedBefore = "This was sent before, and its transaction ";

class SwapRig : public SheetTest {
 protected:
  static void SetUpTestSuite() {
    start();
    open_suite_home();
    tc::store::WalletStore store;
    ASSERT_TRUE(tc::store::add_mnemonic_wallet(store, "Main", tarn_test::ui::kPhrase, tarn_test::ui::kPassword));
    ASSERT_TRUE(tc::store::save_store(tc::store::wallets_path(), store));
  }
  void SetUp() override {
    set(sv::kSigner, "1");
    set("TARN_RPC_URL", chain.url());
    set("TARN_TEST_SWAP_HOST", services.url());
    services.control("reset");
    chain.control("reset");
    chain.control("fund", {{"address", kWallet}, {"lamports", kStart}});
    mint = chain.control("createMint", {{"decimals", 6}})["mint"];
  }

  // The swap request of every row, for a new token each row.
  std::map<std::string, std::string> request() const {
    return {{sv::kSwapIn, "SOL"}, {sv::kSwapOut, mint}, {sv::kSwapAmount, "0.1"}};
  }
  // The sheet of the request, reviewed: Sign is usable once the box the
  // local mint's live mint authority needs is ticked, as a person ticks it.
  GtkWidget* open_reviewed(const std::map<std::string, std::string>& changed = {}) {
    auto vars = request();
    for (const auto& [name, value] : changed) vars[name] = value;
    GtkWidget* sheet = open(vars);
    GtkWidget* sign = button_labelled(sheet, "Sign");
    GtkWidget* box = of_type(sheet, GTK_TYPE_CHECK_BUTTON);
    const bool ready = wait_for(
        [&] {
          if (box && gtk_widget_get_visible(box) && !gtk_check_button_get_active(GTK_CHECK_BUTTON(box))) {
            gtk_check_button_set_active(GTK_CHECK_BUTTON(box), TRUE);
          }
          return gtk_widget_get_sensitive(sign);
        },
        90);
    EXPECT_TRUE(ready) << status_text(sheet);
    return sheet;
  }
  static void press_sign(GtkWidget* sheet) {
    gtk_editable_set_text(GTK_EDITABLE(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY)), tarn_test::ui::kPassword);
    g_signal_emit_by_name(button_labelled(sheet, "Sign"), "clicked");
  }
  static bool sign_usable(GtkWidget* sheet) { return gtk_widget_get_sensitive(button_labelled(sheet, "Sign")); }
  // Closes the window as a person does mid-way; its workers run on.
  void close_window() { window.reset(); }

  tc::rpc::Rpc rpc() const { return tc::rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt); }
  std::uint64_t tokens() const {
    const std::string own = *tc::tx::associated_token_address(kWallet, mint, tc::tx::kTokenProgram);
    auto account = rpc().get_account(own);
    if (!account || !*account) return 0;
    return tc::bytes::load_le<std::uint64_t>((*account)->data.data() + 64);
  }
  std::size_t executes() const { return services.requests("swap", "/swap/v2/execute").size(); }
  // The activity log's lines for this row's token.
  std::vector<nlohmann::json> events() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(tc::store::config_dir() / "swap-events.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto event = nlohmann::json::parse(line);
      if (event.value("out_mint", "") == mint) out.push_back(std::move(event));
    }
    return out;
  }
  // Each landed swap of the row's token is logged once, under a signature the chain has.
  void logged_once(std::size_t swaps) const {
    const auto logged = events();
    ASSERT_EQ(logged.size(), swaps);
    for (const auto& event : logged) {
      auto landed = rpc().get_landed_signatures(event["signature"].get<std::string>());
      ASSERT_TRUE(landed && *landed) << event.dump();
    }
  }
  // The sheet ends on the one swap that was executed ("Confirmed", or that
  // this request landed before: `said` starts what it says): nothing new
  // ordered since `ordered` orders, one swap's output, one line in the log
  // and no note left open.
  void paid_once(GtkWidget* sheet, std::size_t ordered, const std::string& said = kConfirmed) const {
    ASSERT_TRUE(signer_gui::wait_for([&] { return status_text(sheet).rfind(said, 0) == 0; }, 90)) << status_text(sheet);
    EXPECT_EQ(executes(), 1u);
    EXPECT_EQ(services.requests("swap", "/swap/v2/order").size(), ordered);
    EXPECT_EQ(tokens(), kBought);
    logged_once(1);
    EXPECT_EQ(open_notes(), 0u);
  }
  // Open notes in the record of what left.
  static std::size_t open_notes() {
    auto notes = tc::outbound::load_notes();
    if (!notes) return 0;
    return static_cast<std::size_t>(std::count_if(notes->begin(), notes->end(), [](const tc::outbound::Note& n) {
      return n.end == tc::outbound::End::Open;
    }));
  }

  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  tarn_test::LocalServices& services = tarn_test::shared_services();
  std::string mint;
};

}  // namespace swap_rig
