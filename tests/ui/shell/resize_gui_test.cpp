// Resizing the wallet window, the first thing many people do with it: every
// page takes a small and a large size, as a window manager or a test sets it.
// Runs under Xvfb on a screen larger than the large size.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/store/store.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/drive.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "ui/session/ctx.hpp"
#include "ui/shell/window.hpp"

// Fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// Full stacks through GLib's allocator, so the suppression can see the callers.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tarn_vault {
namespace {

using tarn_test::ScopedEnv;
using tarn_test::TempDir;
using tarn_test::ui::find;
namespace store = tarn_core::store;

const std::string kAddress = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";

class Resize : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tarn_test::ui::start_gtk();
    tarn_test::ui::use_app_theme();
  }

  void SetUp() override {
    store::WalletRecord record;
    record.id = "w1";
    record.name = "Watch";
    record.address = kAddress;
    record.key_type = "watch";
    store::WalletStore s;
    s.wallets = {record};
    std::filesystem::create_directories(store::wallets_path().parent_path());
    ASSERT_TRUE(store::save_store(store::wallets_path(), s));
    tarn_test::ui::open_wallet_window(app_, window_);

    // A painted wallet, so the pages show what they show in use.
    ctx::Unlocked row;
    row.id = record.id;
    row.name = record.name;
    row.address = record.address;
    row.key_type = record.key_type;
    context().state->session = ctx::Session{{row}, 0};
    tarn_core::rpc::Snapshot snap;
    snap.address = kAddress;
    snap.lamports = 2'500'000'000;
    snap.sol_usd = 20;
    tarn_core::coingecko::Holding sol;
    sol.mint = "So11111111111111111111111111111111111111112";
    sol.gecko_id = "solana";
    sol.symbol = "SOL";
    sol.name = "Solana";
    sol.ui_amount = "2.5";
    sol.price_usd = 20;
    sol.value_usd = 50;
    snap.holdings = {sol};
    context().apply_snapshot(snap);
  }

  void TearDown() override { tarn_test::ui::close_wallet_window(window_); }

  const ctx::Ctx& context() { return *window::context_of(window_.get()); }
  GtkStack* content_stack() {
    return GTK_STACK(find(GTK_WIDGET(window_.get()), [](GtkWidget* w) {
      return GTK_IS_STACK(w) && gtk_stack_get_child_by_name(GTK_STACK(w), "dashboard") != nullptr;
    }));
  }

  TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv config_env_{"XDG_CONFIG_HOME", (home_.path() / ".config").string()};
  ScopedEnv screenshot_env_{"TARN_SCREENSHOT", std::nullopt};
  ScopedEnv cluster_env_{"TARN_CLUSTER", std::nullopt};
  ScopedEnv rpc_env_{"TARN_RPC_URL", "http://127.0.0.1:9"};
  gtk::Ref<GtkApplication> app_;
  gtk::Ref<GtkWindow> window_;
};

TEST_F(Resize, EveryPageTakesASmallAndALargeSize) {
  struct Size {
    int width, height;
  } sizes[] = {{600, 500}, {1600, 1000}};
  const auto resize_on = [&](const std::string& page) {
    for (const auto& size : sizes) {
      gtk_window_set_default_size(window_.get(), size.width, size.height);
      // The window takes the size, or its least size where that is larger.
      GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_.get()));
      ASSERT_TRUE(tarn_test::ui::iterate_until([&] {
        const int w = gdk_surface_get_width(surface), h = gdk_surface_get_height(surface);
        return size.width < 1000 ? w >= size.width && h >= size.height && w < 800 && h < 800
                                 : w == size.width && h == size.height;
      }, std::chrono::seconds(20))) << page << " at " << size.width << "x" << size.height << ": "
                                    << gdk_surface_get_width(surface) << "x" << gdk_surface_get_height(surface);
      tarn_test::ui::save_shot(window_.get(), page + "-" + std::to_string(size.width));
    }
  };
  for (const char* outer : {"welcome", "lock"}) {
    gtk_stack_set_visible_child_name(context().stack.get(), outer);
    resize_on(outer);
  }
  gtk_stack_set_visible_child_name(context().stack.get(), "main");
  int pages = 0;
  for (GtkWidget* page = gtk_widget_get_first_child(GTK_WIDGET(content_stack())); page;
       page = gtk_widget_get_next_sibling(page), ++pages) {
    gtk_stack_set_visible_child(content_stack(), page);
    resize_on(gtk_stack_get_visible_child_name(content_stack()));
  }
  EXPECT_EQ(pages, 12);
}

}  // namespace
}  // namespace tarn_vault
