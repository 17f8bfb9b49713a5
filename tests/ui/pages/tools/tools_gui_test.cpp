// The Settings, Terminal and Net worth desk pages in the real window, driven
// as a person would, against the local chain. Screenshots go to
// TARN_TEST_SHOTS when set.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/model/cluster.hpp"
#include "core/model/format.hpp"
#include "core/net/rpc.hpp"
#include "core/store/store.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/drive.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "tests/ui/support/wallet_window.hpp"
#include "ui/app/app.hpp"
#include "ui/session/ctx.hpp"
#include "ui/dialogs/unlock.hpp"
#include "ui/session/endpoints.hpp"
#include "ui/shell/refresh.hpp"
#include "ui/shell/window.hpp"

// Full stacks, so the leak suppression finds the libadwaita frame.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tarn_vault {
namespace {

using nlohmann::json;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;
using namespace tarn_test::ui;
namespace store = tarn_core::store;

// Nothing listens here.
constexpr const char* kDeadEndpoint = "http://127.0.0.1:9";

class Tools : public ChainWindowTest {
 protected:
  void SetUp() override {
    chain_.control("reset");
    // A node that answers as Devnet does, so the Devnet cluster accepts it.
    chain_.control("setNode", {{"node", "devnet"}, {"genesis", *ctx::expected_genesis(tarn_core::cluster::Cluster::devnet())}});
    store::Settings settings;
    settings.cluster = "Devnet";
    write_settings(settings);
    main_wallet_with(2'500'000'000);

    open_window();
  }

  AdwToastOverlay* toasts() { return context().toasts.get(); }
  void unlock() {
    ASSERT_FALSE(dialogs::try_unlock(context(), kPassword));
    ASSERT_EQ(take_toast(), "Unlocked");
  }
  GtkTextView* output() {
    return GTK_TEXT_VIEW(find(page("terminal"), [](GtkWidget* w) { return GTK_IS_TEXT_VIEW(w); }));
  }
  void enter(const std::string& line) {
    GtkWidget* entry = entry_with_placeholder(page("terminal"), "help");
    type(entry, line);
    g_signal_emit_by_name(entry, "activate");
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "");
  }
  // The next toast that is not about the background refresh.
  std::string toast() {
    for (;;) {
      std::string text = take_toast();
      if (text.rfind("Refresh failed", 0) != 0 && text.rfind("Cluster: ", 0) != 0) return text;
    }
  }

  ScopedEnv rpc_env_{"TARN_RPC_URL", chain_.node_url("devnet")};
};

TEST_F(Tools, TerminalReadsTheChainAndAirdropsOnlyOnDevnet) {
  unlock();
  show("terminal");
  // Opened, the page is there to type a command into.
  GtkWidget* command = entry_with_placeholder(page("terminal"), "help");
  EXPECT_TRUE(iterate_until([&] {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_.get()));
    return focus && gtk_widget_is_ancestor(focus, command);
  }));
  EXPECT_EQ(view_text(output()),
            "TARN Wallet terminal\nCommands: help, address, balance, cluster, airdrop, rpc, send\n"
            "Read-only. Signing happens on the Send / Receive, Swap and Staking pages.\n");
  enter("cluster");
  enter("balance");
  enter("  address ");
  enter("");
  ASSERT_TRUE(iterate_until([&] { return view_text(output()).ends_with("2.5 SOL\n"); })) << view_text(output());
  EXPECT_NE(view_text(output()).find("\n> cluster\nDevnet\n\n> balance\n\n>   address \n" + address_ + "\n\n> \n"),
            std::string::npos)
      << view_text(output());

  // The airdrop writes its outcome in the transcript, not over the entry.
  enter("airdrop");
  EXPECT_TRUE(view_text(output()).ends_with("\n> airdrop\nRequesting 1 SOL airdrop\u2026\n")) << view_text(output());
  ASSERT_TRUE(iterate_until([&] { return view_text(output()).find("Airdrop submitted: ") != std::string::npos; }));
  EXPECT_TRUE(view_text(output()).ends_with("\n")) << view_text(output());
  EXPECT_EQ(chain_.count("devnet", "requestAirdrop"), 1u);
  EXPECT_EQ(*rpc_.get_balance(address_), 3'500'000'000u);
  enter("balance");
  ASSERT_TRUE(iterate_until([&] { return view_text(output()).ends_with("3.5 SOL\n"); })) << view_text(output());
  enter("HELP");
  EXPECT_TRUE(view_text(output()).ends_with("unknown command: HELP\n"));
  // The accessibility tree's "activate" action runs a command as Enter does.
  GtkWidget* entry = entry_with_placeholder(page("terminal"), "help");
  type(entry, "cluster");
  EXPECT_TRUE(gtk_widget_activate(entry));
  EXPECT_TRUE(view_text(output()).ends_with("> cluster\nDevnet\n")) << view_text(output());
  save_shot(window_.get(), "terminal");

  // On Mainnet the request is refused before anything is sent.
  gtk_drop_down_set_selected(shell_widgets().cluster_selector.get(), 0);
  ASSERT_EQ(context().state->settings.cluster, "Mainnet");
  enter("airdrop");
  EXPECT_TRUE(view_text(output()).ends_with("> airdrop\nAirdrop only works on Devnet or Testnet. Switch cluster first.\n"))
      << view_text(output());
  tarn_test::ui::drain();
  EXPECT_EQ(chain_.count("devnet", "requestAirdrop"), 1u);
  EXPECT_EQ(*rpc_.get_balance(address_), 3'500'000'000u);
}

// A node that never answers: the page says it is waiting and holds the
// entry, then gives the dashboard's sentence, not the network library's words.
TEST_F(Tools, TheTerminalSaysItWaitsAndThenWhyNoAnswerCame) {
  unlock();
  show("terminal");
  ASSERT_TRUE(iterate_until([&] { return refresh::running_count() == 0; }));
  chain_.control("clearLog");
  chain_.fault("devnet", {{"method", "getBalance"}, {"kind", "hang"}, {"ms", 3000}});
  GtkWidget* entry = entry_with_placeholder(page("terminal"), "help");
  enter("balance");
  ASSERT_TRUE(iterate_until([&] { return chain_.count("devnet", "getBalance") == 1; }));
  EXPECT_FALSE(gtk_widget_is_sensitive(entry));
  GtkWidget* spinner = find(page("terminal"), [](GtkWidget* w) { return GTK_IS_SPINNER(w); });
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(gtk_widget_get_mapped(spinner));
  EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(spinner)));
  const auto shown = texts(page("terminal"));
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Asking the network\u2026"), shown.end());
  save_shot(window_.get(), "terminal-waiting");

  ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(entry); }));
  EXPECT_TRUE(view_text(output()).ends_with("\n> balance\nCould not reach the network.\n")) << view_text(output());
  EXPECT_FALSE(gtk_widget_get_mapped(spinner));
  chain_.control("clearFaults");
  enter("balance");
  ASSERT_TRUE(iterate_until([&] { return view_text(output()).ends_with("2.5 SOL\n"); })) << view_text(output());
}

TEST_F(Tools, SettingsAreSavedPrivatelyAndTheEndpointsChecked) {
  ScopedEnv no_env_url("TARN_RPC_URL", std::nullopt);
  unlock();
  show("settings");
  GtkWidget* p = page("settings");
  const auto shown = texts(p);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Cluster: Devnet"), shown.end());
  GtkWidget* custom = entry_with_placeholder(p, "Custom RPC URL (optional)");
  GtkWidget* fallbacks = entry_with_placeholder(p, "Fallback RPCs, in order (https://\u2026, comma-separated)");
  GtkWidget* slippage = entry_with_placeholder(p, "Jupiter slippage bps (0 = auto / V2 ultra)");
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(slippage)), "0");
  const std::string before = tarn_test::read_text(store::settings_path());

  // An endpoint the client would not talk to is refused and nothing is written.
  type(custom, "http://rpc.example.com");
  click(button_labelled(p, "Save"));
  // The refusal stands under the field, which shows the endpoint in use again.
  const std::string refusal =
      "Not used: \u201chttp://rpc.example.com\u201d. Custom RPC must be an https:// URL (plain http:// only to "
      "this machine).";
  ASSERT_TRUE(iterate_until([&] {
    const auto now = texts(p);
    return std::find(now.begin(), now.end(), refusal) != now.end();
  }));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(custom)), "");
  EXPECT_EQ(tarn_test::read_text(store::settings_path()), before);
  EXPECT_EQ(context().state->settings.cluster, "Devnet");

  type(custom, " " + chain_.url() + " ");
  type(fallbacks, std::string(kDeadEndpoint) + ", " + kDeadEndpoint + ", ftp://no.example.com");
  type(slippage, "9000");
  type(entry_with_placeholder(p, "Jupiter API key (optional, free at https://dev.jup.ag/portal)"), "  jup-key ");
  type(entry_with_placeholder(p, "CoinGecko API key (optional demo/pro)"), "\tcg-key\n");
  click(button_labelled(p, "Save"));
  EXPECT_EQ(toast(), "Settings saved");
  EXPECT_EQ(tarn_test::file_mode(store::settings_path()), 0600u);
  const json file = json::parse(tarn_test::read_text(store::settings_path()));
  EXPECT_EQ(file["cluster"], "Custom");
  EXPECT_EQ(file["custom_rpc"], chain_.url());
  EXPECT_EQ(file["rpc_fallbacks"], json::array({kDeadEndpoint}));
  EXPECT_EQ(file["slippage_bps"], 5000);
  EXPECT_EQ(file["jupiter_api_key"], "jup-key");
  EXPECT_EQ(file["coingecko_api_key"], "cg-key");
  GtkDropDown* selector = shell_widgets().cluster_selector.get();
  EXPECT_STREQ(gtk_string_list_get_string(GTK_STRING_LIST(gtk_drop_down_get_model(selector)),
                                          gtk_drop_down_get_selected(selector)),
               "Custom");

  GtkWidget* endpoint = find(p, [](GtkWidget* w) {
    return GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))).find("Active RPC: ") != std::string::npos;
  });
  GtkWidget* check = button_labelled(p, "Check RPCs");
  click(check);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(endpoint)), "Checking\u2026");
  EXPECT_FALSE(gtk_widget_is_sensitive(check));
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(check); }));
  const std::string report = gtk_label_get_text(GTK_LABEL(endpoint));
  const std::string host = tarn_core::rpc::endpoint_host(chain_.url());
  EXPECT_EQ(report.rfind("\u2713 " + host + " (primary) \u00b7 slot ", 0), 0u) << report;
  EXPECT_NE(report.find("\n\u2717 127.0.0.1:9 (fallback 1) \u00b7 "), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("\nActive RPC: " + host + " (primary, 1 fallback)")) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2);
  save_shot(window_.get(), "settings");

  // About opens the application's About window; Lock vault ends the session.
  app::install_actions(app_.get());
  click(button_labelled(p, "About TARN Wallet"));
  GtkWindow* about = nullptr;
  ASSERT_TRUE(iterate_until([&] {
    GListModel* tops = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(tops) && !about; ++i) {
      auto* w = static_cast<GtkWindow*>(g_list_model_get_item(tops, i));
      if (ADW_IS_ABOUT_WINDOW(w)) about = w;
      g_object_unref(w);
    }
    return about != nullptr;
  }));
  gtk_window_destroy(about);
  click(button_labelled(p, "Lock vault"));
  EXPECT_FALSE(context().state->session.has_value());
  EXPECT_STREQ(gtk_stack_get_visible_child_name(context().stack.get()), "lock");
}

// Save in Settings moves the window to Custom exactly when settings.json
// says Custom: another file of the state that cannot be written keeps
// neither back, and settings.json that cannot be written moves neither.
// A failure is said under Save, not in a toast over the buttons below it.
TEST_F(Tools, SaveLeavesTheWindowAndSettingsFileAgreeing) {
  unlock();
  show("settings");
  GtkWidget* p = page("settings");
  GtkWidget* custom = entry_with_placeholder(p, "Custom RPC URL (optional)");
  GtkDropDown* selector = shell_widgets().cluster_selector.get();
  const auto selected = [&] {
    return std::string(gtk_string_list_get_string(GTK_STRING_LIST(gtk_drop_down_get_model(selector)),
                                                  gtk_drop_down_get_selected(selector)));
  };
  // What Save says under itself, when anything, once it has run.
  GtkWidget* save = button_labelled(p, "Save");
  ASSERT_NE(save, nullptr);
  const auto said_under_save = [&] {
    EXPECT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(save); }));
    for (GtkWidget* w = gtk_widget_get_next_sibling(save); w; w = gtk_widget_get_next_sibling(w)) {
      if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w)) return std::string(gtk_label_get_text(GTK_LABEL(w)));
    }
    return std::string();
  };
  struct Case {
    std::filesystem::path blocked;  // made a folder: no file can be written there
    std::string said;               // under Save
    std::string toast;
    std::string cluster;  // of the window and of settings.json after Save
  } cases[] = {
      {store::settings_path(), "Could not save settings.json. The settings stay as they were.", "", "Devnet"},
      {store::contacts_path(), "", "Settings saved", "Custom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked.filename().string());
    const std::string kept = tarn_test::read_text(store::settings_path());
    std::filesystem::remove(c.blocked);
    std::filesystem::create_directories(c.blocked / "in-the-way");
    type(custom, chain_.url());
    click(save);
    EXPECT_EQ(said_under_save(), c.said);
    if (!c.toast.empty()) {
      EXPECT_EQ(toast(), c.toast);
    } else {
      // No toast says it over the buttons below Save.
      drain();
      EXPECT_EQ(find(GTK_WIDGET(toasts()), [&](GtkWidget* w) {
                  const auto words = is_toast(w) ? texts(w) : std::vector<std::string>{};
                  return std::find(words.begin(), words.end(), c.said) != words.end();
                }),
                nullptr);
    }
    std::filesystem::remove_all(c.blocked);
    if (c.blocked == store::settings_path()) tarn_test::write_text(store::settings_path(), kept);
    EXPECT_EQ(context().state->settings.cluster, c.cluster);
    EXPECT_EQ(store::load_settings(store::settings_path()).cluster, c.cluster);
    EXPECT_EQ(selected(), c.cluster);
  }
}

// Adding a contact writes the contacts files and no other: a wallets file
// that cannot be written is no failure of it, and a contacts file that
// cannot be written is the one the failure names.
TEST_F(Tools, AFailedContactSaveNamesTheContactsFile) {
  unlock();
  show("addressbook");
  GtkWidget* p = page("addressbook");
  struct Case {
    std::filesystem::path blocked;  // made a folder: no file can be written there
    const char* name;
    std::string toast;
    bool in_the_file;  // the contact is in the contacts file afterwards
  } cases[] = {
      {store::wallets_path(), "Alice", "Contact saved", true},
      {store::contacts_path(), "Bob", "Contact kept, but not saved: Could not save contacts.json.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked.filename().string());
    const bool existed = std::filesystem::exists(c.blocked);
    const std::string kept = existed ? tarn_test::read_text(c.blocked) : "";
    std::filesystem::remove(c.blocked);
    std::filesystem::create_directories(c.blocked / "in-the-way");
    type(entry_with_placeholder(p, "Name"), c.name);
    type(entry_with_placeholder(p, "Solana address"), chain_.keypair());
    click(button_labelled(p, "Add contact"));
    EXPECT_EQ(toast(), c.toast);
    std::filesystem::remove_all(c.blocked);
    if (existed) tarn_test::write_text(c.blocked, kept);
    const auto book = store::load_contacts(store::contacts_path());
    const bool found = std::any_of(book.begin(), book.end(), [&](const store::Contact& k) { return k.name == c.name; });
    EXPECT_EQ(found, c.in_the_file);
    // Shown in the book either way.
    const auto shown = texts(p);
    EXPECT_NE(std::find(shown.begin(), shown.end(), c.name), shown.end());
  }
}

TEST_F(Tools, TheDeskStartsWhenItIsInstalled) {
  TempDir bin;
  const auto marker = bin.path() / "started";
  tarn_test::write_text(bin.path() / "tarn-wallet", "#!/bin/sh\necho \"$#\" > \"" + marker.string() + ".tmp\"\n"
                                                    "mv \"" + marker.string() + ".tmp\" \"" + marker.string() + "\"\n");
  std::filesystem::permissions(bin.path() / "tarn-wallet", std::filesystem::perms::owner_all);
  unlock();
  show("desk");
  GtkWidget* open = button_labelled(page("desk"), "Open net worth desk");
  save_shot(window_.get(), "desk");
  {
    ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
    click(open);
  }
  ASSERT_TRUE(iterate_until([&] { return std::filesystem::exists(marker); }));
  EXPECT_EQ(tarn_test::read_text(marker), "0\n");  // started with no arguments

  const auto says_missing = [&] {
    return find(page("desk"), [](GtkWidget* w) {
             return GTK_IS_LABEL(w) && gtk_widget_get_visible(w) &&
                    std::string(gtk_label_get_text(GTK_LABEL(w))).find("\u201ctarn-wallet\u201d is not installed") !=
                        std::string::npos;
           }) != nullptr;
  };
  EXPECT_FALSE(says_missing());

  // Without it the page says so, and says it no more once it starts.
  TempDir empty;
  {
    ScopedEnv path("PATH", empty.path().string());
    click(open);
  }
  EXPECT_TRUE(says_missing());
  save_shot(window_.get(), "desk-missing");
  std::filesystem::remove(marker);
  {
    ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
    click(open);
  }
  EXPECT_FALSE(says_missing());
  ASSERT_TRUE(iterate_until([&] { return std::filesystem::exists(marker); }));
}

}  // namespace
}  // namespace tarn_vault
