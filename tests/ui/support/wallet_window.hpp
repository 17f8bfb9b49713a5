#pragma once
// The fixtures of the wallet-window tests: a private home, GTK with the
// program's own look, and the window on a registered application; with the
// local chain and the service stand-ins for the tests that send.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/net/rpc.hpp"
#include "core/store/store.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"
#include "tests/ui/support/drive.hpp"
#include "tests/ui/support/home.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "ui/base/gobject.hpp"
#include "ui/session/ctx.hpp"
#include "ui/shell/window.hpp"

namespace tarn_test::ui {

class WalletWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    start_gtk();
    use_app_theme();
  }

  // Any message dialog left open goes with the window.
  void TearDown() override {
    for (GtkWindow* d : dialogs()) gtk_window_destroy(d);
    close_wallet_window(window_);
  }

  void open_window() { open_wallet_window(app_, window_); }

  GtkWidget* root() { return GTK_WIDGET(window_.get()); }
  const tarn_vault::ctx::Ctx& context() { return *tarn_vault::window::context_of(window_.get()); }
  // The widgets the shell's refresh paints.
  const tarn_vault::ctx::ShellWidgets& shell_widgets() { return *tarn_vault::window::shell_of(window_.get()); }
  // The outer stack's page: "welcome", "lock" or "main".
  std::string outer_page() { return gtk_stack_get_visible_child_name(context().stack.get()); }
  GtkWidget* lock_page() { return gtk_stack_get_child_by_name(context().stack.get(), "lock"); }
  // The stack of the pages the sidebar picks.
  GtkStack* content() {
    return GTK_STACK(find(root(), [](GtkWidget* w) {
      return GTK_IS_STACK(w) && gtk_stack_get_child_by_name(GTK_STACK(w), "dashboard") != nullptr;
    }));
  }
  GtkWidget* page(const char* name) { return gtk_stack_get_child_by_name(content(), name); }
  void show(const char* name) {
    gtk_stack_set_visible_child_name(content(), name);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(page(name)); }));
  }

  // The message dialogs on screen.
  static std::vector<GtkWindow*> dialogs() {
    std::vector<GtkWindow*> out;
    GListModel* tops = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(tops); ++i) {
      auto* w = static_cast<GtkWindow*>(g_list_model_get_item(tops, i));
      if (ADW_IS_MESSAGE_DIALOG(w)) out.push_back(w);
      g_object_unref(w);
    }
    return out;
  }
  // What a click on one of the dialog's buttons does: the response, then the
  // dialog closes.
  static void answer(GtkWindow* dialog, const char* response) {
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(dialog), response);
    gtk_window_close(dialog);
    ASSERT_TRUE(iterate_until([&] { return dialogs().empty(); }));
  }

  // The toast on show now; it is dismissed so the next one can come up.
  std::string take_toast() { return tarn_test::ui::take_toast(context().toasts.get()); }

  TestHome home_;
  tarn_vault::gtk::Ref<GtkApplication> app_;
  tarn_vault::gtk::Ref<GtkWindow> window_;
};

// Writes the settings file of the test's home.
inline void write_settings(const tarn_core::store::Settings& settings) {
  std::filesystem::create_directories(tarn_core::store::settings_path().parent_path());
  ASSERT_TRUE(tarn_core::store::save_settings(tarn_core::store::settings_path(), settings));
}

// The window on the local chain, with prices from the service stand-in.
class ChainWindowTest : public WalletWindowTest {
 protected:
  // Both servers as new, SOL at 20 USD.
  void reset_servers() {
    chain_.control("reset");
    services_.control("reset");
    services_.control("setPrice", {{"usd", 20}});
  }
  // The settings on a custom endpoint: the local chain.
  void use_local_chain() {
    tarn_core::store::Settings settings;
    settings.cluster = "Custom";
    settings.custom_rpc = chain_.url();
    write_settings(settings);
  }
  // Adds the phrase wallet "Main" to `s` as the active one: address_ is its.
  void add_main_wallet(tarn_core::store::WalletStore& s) {
    auto soft = tarn_core::store::add_mnemonic_wallet(s, "Main", kPhrase, kPassword);
    ASSERT_TRUE(soft.ok()) << soft.error().text();
    s.active_id = soft->id;
    address_ = soft->address;
  }
  static void save_wallets(const tarn_core::store::WalletStore& s) {
    ASSERT_TRUE(tarn_core::store::save_store(tarn_core::store::wallets_path(), s));
  }
  // A store of the one wallet "Main" with `lamports` on the chain.
  void main_wallet_with(std::uint64_t lamports) {
    tarn_core::store::WalletStore s;
    ASSERT_NO_FATAL_FAILURE(add_main_wallet(s));
    ASSERT_NO_FATAL_FAILURE(save_wallets(s));
    chain_.control("fund", {{"address", address_}, {"lamports", lamports}});
  }

  LocalChain& chain_ = shared_chain();
  LocalServices& services_ = shared_services();
  // Prices come from the local stand-in, never from the network.
  ScopedEnv market_env_{"TARN_TEST_MARKET_HOST", services_.url()};
  tarn_core::rpc::Rpc rpc_ = tarn_core::rpc::Rpc::with_endpoints(chain_.url(), {}, std::nullopt);
  std::string address_;
};

}  // namespace tarn_test::ui
