// Every dialog of the wallet window with the keyboard alone, the keys pressed
// through the X server as a person presses them: Escape closes it and does
// nothing it offered; Enter in a form does what its main button does.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/store/store.hpp"
#include "tests/support/hw_model.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/drive.hpp"
#include "tests/ui/support/keys.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "tests/ui/support/wallet_window.hpp"
#include "ui/dialogs/confirm_generic.hpp"
#include "ui/dialogs/create.hpp"
#include "ui/dialogs/hardware.hpp"
#include "ui/dialogs/import.hpp"
#include "ui/dialogs/swap_confirm.hpp"
#include "ui/dialogs/unlock.hpp"
#include "ui/session/ctx.hpp"
#include "ui/shell/window.hpp"

namespace tarn_vault {
namespace {

using tarn_test::ScopedEnv;
using tarn_test::TempDir;
using namespace tarn_test::ui;
using tarn_test::ui::kPassword;
using tarn_test::ui::kPhrase;
namespace store = tarn_core::store;

const std::string kDest = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
const std::string kSol = "So11111111111111111111111111111111111111112";
const std::string kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";

// The message dialog on screen with this heading, or null.
GtkWindow* message_dialog(const std::string& heading) {
  GtkWindow* hit = nullptr;
  GListModel* tops = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(tops) && !hit; ++i) {
    auto* w = static_cast<GtkWindow*>(g_list_model_get_item(tops, i));
    if (ADW_IS_MESSAGE_DIALOG(w) && gtk_widget_get_visible(GTK_WIDGET(w)) &&
        heading == adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(w))) {
      hit = w;
    }
    g_object_unref(w);
  }
  return hit;
}

class DialogKeys : public WalletWindowTest {
 protected:
  void SetUp() override {
    store::WalletStore s;
    ASSERT_TRUE(store::add_mnemonic_wallet(s, "Main", kPhrase, kPassword));
    std::filesystem::create_directories(store::wallets_path().parent_path());
    ASSERT_TRUE(store::save_store(store::wallets_path(), s));
    open_window();
    ASSERT_FALSE(dialogs::try_unlock(context(), kPassword));
    // A balance, so a send of 0.1 SOL reaches its review.
    tarn_core::rpc::Snapshot snap;
    snap.address = *context().active_address();
    snap.lamports = 2'500'000'000;
    context().apply_snapshot(snap);
  }

  // The form windows go too (the fixture closes the message dialogs).
  void TearDown() override {
    for (const char* title : {"Create wallet", "Import wallet", "Connect Hardware"}) {
      while (GtkWindow* w = window_titled(title)) gtk_window_destroy(w);
    }
    WalletWindowTest::TearDown();
  }

  std::size_t wallets_on_disk() {
    auto loaded = store::load_store(store::wallets_path());
    return loaded ? loaded->wallets.size() : 0;
  }
  // A Ledger stand-in on the fake device tree, for the hardware dialog.
  void plug_ledger() {
    ledger_ = std::make_unique<tarn_test::hw::LedgerModel>();
    tarn_test::hw::add_hidraw(sys_, "hidraw4", "HID_ID=0003:00002C97:00005011\nHID_NAME=Ledger Nano S Plus\n");
    tarn_test::hw::link_node(dev_ / "hidraw4", ledger_->path());
  }
  void review_send() {
    show("send");
    type(entry_with_placeholder(page("send"), "Destination address"), kDest);
    type(entry_with_placeholder(page("send"), "Amount in SOL"), "0.1");
    click(button_labelled(page("send"), "Review send"));
  }

  // Nothing answers: anything a dialog started by mistake would show its failure.
  ScopedEnv rpc_env_{"TARN_RPC_URL", "http://127.0.0.1:9"};
  TempDir devices_;
  std::filesystem::path sys_ = devices_.path() / "sys";
  std::filesystem::path dev_ = devices_.path() / "dev";
  ScopedEnv sys_env_{"TARN_TEST_SYSFS_ROOT", sys_.string()};
  ScopedEnv dev_env_{"TARN_TEST_DEV_ROOT", dev_.string()};
  std::unique_ptr<tarn_test::hw::LedgerModel> ledger_;
};

TEST_F(DialogKeys, EscapeClosesEveryDialogAndDoesNothing) {
  auto ran = std::make_shared<std::atomic<bool>>(false);
  struct Case {
    const char* name;
    std::function<void()> open;
    std::function<GtkWindow*()> dialog;
    // What the dialog would have done, checked after it closed.
    std::function<void()> nothing_done;
  };
  const auto same_wallets = [this] {
    EXPECT_EQ(wallets_on_disk(), 1u);
    EXPECT_EQ(context().state->store.wallets.size(), 1u);
  };
  const Case cases[] = {
      {"create", [&] { dialogs::create_wallet(context()); }, [] { return window_titled("Create wallet"); },
       same_wallets},
      {"import", [&] { dialogs::import_wallet(context()); }, [] { return window_titled("Import wallet"); },
       same_wallets},
      {"hardware",
       [&] {
         plug_ledger();
         dialogs::connect_hardware(context());
       },
       [] { return window_titled("Connect Hardware"); }, same_wallets},
      {"send review", [&] { review_send(); }, [] { return message_dialog("Review send"); },
       [&] {
         // The form is given back, nothing started and nothing recorded.
         EXPECT_TRUE(gtk_widget_is_sensitive(button_labelled(page("send"), "Review send")));
         EXPECT_TRUE(gtk_widget_is_sensitive(entry_with_placeholder(page("send"), "Destination address")));
         EXPECT_FALSE(std::filesystem::exists(store::config_dir() / "sent.json"));
       }},
      {"swap confirm",
       [&] {
         dialogs::confirm_swap(context(),
                               {"1 SOL \u2192 20 USDC", std::string("Pay mint: ") + kSol,
                                std::string("Receive mint: ") + kUsdc, false},
                               [ran] { *ran = true; });
       },
       [] { return message_dialog("Confirm swap"); },
       [ran] {
         EXPECT_EQ(message_dialog("Swap confirmed"), nullptr);
         EXPECT_FALSE(*ran);
       }},
      {"confirm", [&] {
         dialogs::ConfirmTask task{[ran](const tarn_core::rpc::Rpc&) -> tarn_core::Result<std::string> {
                                     *ran = true;
                                     return std::string("sig");
                                   },
                                   [ran](const ctx::Ctx&, tarn_core::Result<std::string>) { *ran = true; }};
         dialogs::confirm_generic(context(), "Review stake", {{"Amount", "1 SOL"}}, "Delegate 1 SOL",
                                  "Simulate and delegate", std::move(task));
       },
       [] { return message_dialog("Review stake"); }, [ran] { EXPECT_FALSE(*ran); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    GtkWindow* dialog = nullptr;
    ASSERT_TRUE(iterate_until([&] { return (dialog = c.dialog()) && gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));
    save_shot(dialog, std::string("dialog-") + c.name);
    ASSERT_EQ(press_key(dialog, "Escape"), "");
    EXPECT_TRUE(iterate_until([&] { return c.dialog() == nullptr; }));
    // Whatever a close would have started has had its turn.
    iterate_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(5));
    c.nothing_done();
  }
}

// Enter from the field that has the focus when a form opens goes through the
// form and ends by doing what its main button does.
TEST_F(DialogKeys, EnterInAFormPressesItsMainButton) {
  constexpr int kMostFields = 6;
  struct Case {
    const char* name;
    std::function<void()> open;
    const char* title;
    std::function<bool(GtkWindow*)> pressed;
  } cases[] = {
      {"create", [&] { dialogs::create_wallet(context()); }, "Create wallet",
       [](GtkWindow* d) {
         // Generate: a vault's wrong (empty) password is said at its field.
         GtkWidget* error = find(GTK_WIDGET(d), [](GtkWidget* w) {
           return GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "mb-field-error") && gtk_widget_get_visible(w);
         });
         return error != nullptr;
       }},
      {"import", [&] { dialogs::import_wallet(context()); }, "Import wallet",
       [](GtkWindow* d) {
         GtkWidget* error = find(GTK_WIDGET(d), [](GtkWidget* w) {
           return GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "mb-field-error") && gtk_widget_get_visible(w);
         });
         return error != nullptr;
       }},
      {"hardware",
       [&] {
         plug_ledger();
         dialogs::connect_hardware(context());
       },
       "Connect Hardware", [this](GtkWindow*) { return wallets_on_disk() == 2u; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    GtkWindow* dialog = nullptr;
    ASSERT_TRUE(iterate_until([&] { return (dialog = window_titled(c.title)) && gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));
    GtkWidget* focus = nullptr;
    ASSERT_TRUE(iterate_until([&] { return (focus = gtk_window_get_focus(dialog)) != nullptr; }));
    // Enter moves on field by field and presses the button from the last one.
    for (int field = 0; field < kMostFields && !c.pressed(dialog); ++field) {
      GtkWidget* before = gtk_window_get_focus(dialog);
      ASSERT_EQ(press_key(dialog, "Return"), "");
      iterate_until([&] { return c.pressed(dialog) || gtk_window_get_focus(dialog) != before; });
    }
    EXPECT_TRUE(iterate_until([&] { return c.pressed(dialog); })) << G_OBJECT_TYPE_NAME(focus);
    if (GtkWindow* left = window_titled(c.title)) gtk_window_destroy(left);
    iterate_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(5));
  }
}

}  // namespace
}  // namespace tarn_vault
