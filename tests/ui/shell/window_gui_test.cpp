// The wallet window on a temporary store, built in this process under Xvfb.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/store/store.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/drive.hpp"
#include "tests/ui/support/keys.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "tests/ui/support/pointer.hpp"
#include "tests/ui/support/wallet_window.hpp"
#include "ui/app/app.hpp"
#include "ui/dialogs/create.hpp"
#include "ui/dialogs/import.hpp"
#include "ui/dialogs/swap_confirm.hpp"
#include "ui/base/task.hpp"
#include "ui/session/ctx.hpp"
#include "ui/widgets/donut.hpp"
#include "ui/widgets/qr.hpp"
#include "ui/shell/refresh.hpp"
#include "ui/shell/capture.hpp"
#include "ui/shell/window.hpp"

// Full stacks through GLib's allocator, so the leak suppressions can see the callers.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tarn_vault {
namespace {

using nlohmann::json;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;
using tarn_test::ui::find;
using tarn_test::ui::texts;
namespace store = tarn_core::store;

bool wait_until(const std::function<bool()>& done) { return tarn_test::ui::iterate_until(done); }

GtkWidget* by_class(GtkWidget* root, const char* css_class) {
  return find(root, [css_class](GtkWidget* w) { return gtk_widget_has_css_class(w, css_class); });
}

std::string label_text(GtkLabel* label) { return gtk_label_get_text(label); }

bool contains(const std::vector<std::string>& all, const std::string& text) {
  return std::find(all.begin(), all.end(), text) != all.end();
}

store::WalletRecord watch_record(const std::string& id, const std::string& address) {
  store::WalletRecord r;
  r.id = id;
  r.name = "Watch " + id;
  r.address = address;
  r.key_type = "watch";
  return r;
}

ctx::Unlocked watch_row(const store::WalletRecord& r) {
  ctx::Unlocked u;
  u.id = r.id;
  u.name = r.name;
  u.address = r.address;
  u.key_type = r.key_type;
  return u;
}

// The window in GTK's own look, opened by each test when its store is written.
class WindowTest : public tarn_test::ui::WalletWindowTest {
 protected:
  static void SetUpTestSuite() {
    tarn_test::ui::start_gtk();
  }

  void SetUp() override {
    app_ = gtk::adopt(gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE));
    ASSERT_TRUE(g_application_register(G_APPLICATION(app_.get()), nullptr, nullptr));
  }

  void TearDown() override {
    if (window_) gtk_window_destroy(window_.get());
    window_.reset();
    tarn_test::ui::drain();
  }

  void write_store(const std::vector<store::WalletRecord>& records) {
    std::filesystem::create_directories(store::wallets_path().parent_path());
    store::WalletStore s;
    s.wallets = records;
    ASSERT_TRUE(store::save_store(store::wallets_path(), s));
  }

  void open() {
    window_ = gtk::share(window::build(app_.get(), paths::coin_asset("solana.png")));
    ASSERT_TRUE(window_);
    gtk_window_present(window_.get());
  }

  GtkStack* content_stack() {
    return GTK_STACK(find(root(), [](GtkWidget* w) {
      return GTK_IS_STACK(w) && gtk_stack_get_child_by_name(GTK_STACK(w), "dashboard") != nullptr;
    }));
  }
  GtkListBox* sidebar() { return GTK_LIST_BOX(by_class(root(), "mb-nav")); }
  // The header bar's title; pages have headings of the same class.
  std::string header_title() {
    GtkWidget* header =
        find(root(), [](GtkWidget* w) { return ADW_IS_HEADER_BAR(w) && by_class(w, "mb-heading") != nullptr; });
    return label_text(GTK_LABEL(by_class(header, "mb-heading")));
  }
  GtkWidget* nav_row(const char* id) {
    return find(GTK_WIDGET(sidebar()), [id](GtkWidget* w) {
      return GTK_IS_LIST_BOX_ROW(w) && g_strcmp0(gtk_widget_get_name(w), id) == 0;
    });
  }
  std::string shown_page() { return gtk_stack_get_visible_child_name(content_stack()); }
  std::string focused_row() {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_.get()));
    GtkWidget* row = focus ? gtk_widget_get_ancestor(focus, GTK_TYPE_LIST_BOX_ROW) : nullptr;
    return row && gtk_widget_is_ancestor(row, GTK_WIDGET(sidebar())) ? gtk_widget_get_name(row) : "";
  }
  std::string selected_row() {
    GtkListBoxRow* row = gtk_list_box_get_selected_row(sidebar());
    return row ? gtk_widget_get_name(GTK_WIDGET(row)) : "";
  }
};

const std::string kAddressA = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";

TEST_F(WindowTest, StartPageFollowsTheStore) {
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nullopt: no wallets file
    std::string page;
  } cases[] = {
      {"no file", std::nullopt, "welcome"},
      {"blank file", "  \n", "welcome"},
      {"one wallet", "", "lock"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(home_.path() / ".local");
    if (c.file && c.file->empty()) {
      write_store({watch_record("w1", kAddressA)});
    } else if (c.file) {
      std::filesystem::create_directories(store::wallets_path().parent_path());
      tarn_test::write_text(store::wallets_path(), *c.file);
    }
    open();
    EXPECT_EQ(outer_page(), c.page) << c.what;
    gtk_window_destroy(window_.get());
    window_.reset();
  }
}

// A wallets file that cannot be read is shown as such and left as it is;
// it never opens the welcome page, whose first save would replace it.
TEST_F(WindowTest, UnreadableWalletsFileShowsTheErrorAndWritesNothing) {
  const auto path = store::wallets_path();
  std::filesystem::create_directories(path.parent_path());
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"unparsable", [&] { tarn_test::write_text(path, "{\"version\":1,\"wallets\":[{\"id\""); }},
      {"a folder", [&] { std::filesystem::create_directories(path); }},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(path);
    c.make();
    const auto before = std::filesystem::last_write_time(path);
    const std::string bytes = std::filesystem::is_regular_file(path) ? tarn_test::read_text(path) : "";
    open();
    EXPECT_EQ(window::context_of(window_.get()), nullptr) << c.what;
    auto* page = ADW_STATUS_PAGE(find(root(), [](GtkWidget* w) { return ADW_IS_STATUS_PAGE(w); }));
    ASSERT_NE(page, nullptr) << c.what;
    const std::string description = adw_status_page_get_description(page);
    EXPECT_NE(description.find(path.string()), std::string::npos) << description;
    EXPECT_EQ(find(root(), [](GtkWidget* w) { return GTK_IS_BUTTON(w) && !GTK_IS_WINDOW(w) && gtk_widget_get_visible(w) &&
                                                      ADW_IS_STATUS_PAGE(gtk_widget_get_ancestor(w, ADW_TYPE_STATUS_PAGE)); }),
              nullptr)
        << "nothing on the page may create a wallet";
    // The lock accelerator's action does not exist here: nothing can start a save.
    EXPECT_FALSE(g_action_map_lookup_action(G_ACTION_MAP(app_.get()), "lock")) << c.what;
    gtk_window_destroy(window_.get());
    window_.reset();
    EXPECT_EQ(std::filesystem::last_write_time(path), before) << c.what;
    if (!bytes.empty()) {
      EXPECT_EQ(tarn_test::read_text(path), bytes);
    }
  }
}

TEST_F(WindowTest, SidebarAndPagesStayInStep) {
  write_store({watch_record("w1", kAddressA)});
  open();
  EXPECT_EQ(selected_row(), "dashboard");
  EXPECT_EQ(header_title(), "Dashboard");

  g_signal_emit_by_name(nav_row("staking"), "activate");
  EXPECT_STREQ(gtk_stack_get_visible_child_name(content_stack()), "staking");
  EXPECT_EQ(selected_row(), "staking");
  EXPECT_EQ(header_title(), "Staking");

  // A page's own button switches the stack; the sidebar follows.
  gtk_stack_set_visible_child_name(content_stack(), "send");
  EXPECT_EQ(selected_row(), "send");
  EXPECT_EQ(header_title(), "Send / Receive");

  // The dashboard's Receive and Send buttons lead to their own views of the
  // Send / Receive page.
  GtkWidget* views = find(gtk_stack_get_child_by_name(content_stack(), "send"),
                          [](GtkWidget* w) { return ADW_IS_VIEW_STACK(w); });
  ASSERT_NE(views, nullptr);
  gtk_stack_set_visible_child_name(context().stack.get(), "main");
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(content_stack())) != FALSE; }));
  for (const char* view : {"receive", "send", "receive"}) {
    gtk_stack_set_visible_child_name(content_stack(), "dashboard");
    const std::string text = view == std::string("send") ? "Send" : "Receive";
    GtkWidget* action = find(gtk_stack_get_child_by_name(content_stack(), "dashboard"), [&](GtkWidget* w) {
      return GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), text.c_str()) == 0;
    });
    ASSERT_NE(action, nullptr) << text;
    gtk_widget_grab_focus(action);
    g_signal_emit_by_name(action, "clicked");
    EXPECT_EQ(selected_row(), "send") << text;
    EXPECT_STREQ(adw_view_stack_get_visible_child_name(ADW_VIEW_STACK(views)), view) << text;
    // The button pressed is gone from the screen: the keyboard goes on in
    // the view it opened, not back at the header bar.
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_.get()));
    EXPECT_TRUE(focus && gtk_widget_get_mapped(focus) &&
                gtk_widget_is_ancestor(focus, adw_view_stack_get_visible_child(ADW_VIEW_STACK(views))))
        << text << ": " << (focus ? G_OBJECT_TYPE_NAME(focus) : "no focus");
  }

  // Selecting a row is no choice of the user's: the page stays, and so does
  // the highlight on it.
  gtk_list_box_select_row(sidebar(), GTK_LIST_BOX_ROW(nav_row("settings")));
  EXPECT_STREQ(gtk_stack_get_visible_child_name(content_stack()), "send");
  EXPECT_EQ(selected_row(), "send");

  // The header's toggle hides and shows the sidebar.
  auto* flap = ADW_FLAP(find(root(), [](GtkWidget* w) { return ADW_IS_FLAP(w); }));
  GtkWidget* header =
      find(root(), [](GtkWidget* w) { return ADW_IS_HEADER_BAR(w) && by_class(w, "mb-heading") != nullptr; });
  GtkWidget* toggle = find(header, [](GtkWidget* w) { return GTK_IS_TOGGLE_BUTTON(w); });
  ASSERT_TRUE(flap && toggle);
  EXPECT_TRUE(adw_flap_get_reveal_flap(flap));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), FALSE);
  EXPECT_FALSE(adw_flap_get_reveal_flap(flap));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), TRUE);
  EXPECT_TRUE(adw_flap_get_reveal_flap(flap));
}

// Keys as a person presses them: focus never changes the page. The sidebar
// is one Tab stop; the arrows move along it and Enter opens a page.
TEST_F(WindowTest, OnlyEnterOpensAPageFromTheSidebar) {
  write_store({watch_record("w1", kAddressA)});
  open();
  gtk_stack_set_visible_child_name(window::context_of(window_.get())->stack.get(), "main");
  GtkWindow* window = window_.get();
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(nav_row("dashboard"))) != FALSE; }));
  ASSERT_EQ(shown_page(), "dashboard");

  // From the dashboard's row, Tab leaves the sidebar for the page, and
  // Shift+Tab leaves it for the header bar; the page stays.
  for (const char* key : {"Tab", "shift+Tab"}) {
    gtk_widget_grab_focus(nav_row("dashboard"));
    ASSERT_EQ(focused_row(), "dashboard");
    ASSERT_EQ(tarn_test::ui::press_key(window, key), "");
    ASSERT_TRUE(wait_until([&] { return focused_row().empty(); })) << key << " stayed on " << focused_row();
    EXPECT_EQ(shown_page(), "dashboard") << key;
  }
  // Back on the dashboard's row, the arrows and Enter choose.
  gtk_widget_grab_focus(nav_row("dashboard"));
  ASSERT_EQ(focused_row(), "dashboard");

  // The arrows move the focus along the rows; the page and its highlight stay.
  ASSERT_EQ(tarn_test::ui::press_key(window, "Down"), "");
  ASSERT_TRUE(wait_until([&] { return focused_row() == "wallets"; })) << focused_row();
  ASSERT_EQ(tarn_test::ui::press_key(window, "Down"), "");
  ASSERT_TRUE(wait_until([&] { return focused_row() == "activity"; })) << focused_row();
  EXPECT_EQ(shown_page(), "dashboard");
  EXPECT_EQ(selected_row(), "dashboard");
  EXPECT_EQ(header_title(), "Dashboard");
  // Enter opens the focused row's page.
  ASSERT_EQ(tarn_test::ui::press_key(window, "Return"), "");
  ASSERT_TRUE(wait_until([&] { return shown_page() == "activity"; })) << shown_page();
  EXPECT_EQ(selected_row(), "activity");
  EXPECT_EQ(header_title(), "Activity");
}

TEST_F(WindowTest, LockActionShowsTheLockPage) {
  open();
  EXPECT_EQ(outer_page(), "welcome");
  g_action_group_activate_action(G_ACTION_GROUP(app_.get()), "lock", nullptr);
  EXPECT_EQ(outer_page(), "lock");
}

// libadwaita shows one toast at a time: a confirmed swap's toast goes by
// itself, so a failure after it reaches the screen while nobody touches it.
TEST_F(WindowTest, AFailureAfterAConfirmedSwapIsShownWithoutDismissingIt) {
  open();
  const std::string sig = "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";
  dialogs::notify_swap(context(), sig, "1 SOL \u2192 150 USDC", "swap-" + sig);
  AdwToastOverlay* toasts = context().toasts.get();
  const auto shown = [&](const std::string& text) {
    return find(GTK_WIDGET(toasts), [&](GtkWidget* w) {
             return tarn_test::ui::is_toast(w) && !texts(w).empty() && texts(w).front() == text;
           }) != nullptr;
  };
  ASSERT_TRUE(wait_until([&] { return shown("1 SOL \u2192 150 USDC  confirmed"); }));
  task::toast(toasts, "Refresh failed: could not reach the network.");
  EXPECT_TRUE(wait_until([&] { return shown("Refresh failed: could not reach the network."); }));
}

TEST_F(WindowTest, AboutOpensOverTheWindow) {
  app::install_actions(app_.get());
  open();
  g_action_group_activate_action(G_ACTION_GROUP(app_.get()), "about", nullptr);
  GtkWindow* about = nullptr;
  ASSERT_TRUE(wait_until([&] {
    for (GList* l = gtk_application_get_windows(app_.get()); l; l = l->next)
      if (ADW_IS_ABOUT_WINDOW(l->data)) about = GTK_WINDOW(l->data);
    return about != nullptr;
  }));
  EXPECT_EQ(gtk_window_get_transient_for(about), window_.get());
  EXPECT_STREQ(adw_about_window_get_application_name(ADW_ABOUT_WINDOW(about)), "TARN Wallet");
  EXPECT_STREQ(adw_about_window_get_version(ADW_ABOUT_WINDOW(about)), "1.9.0");
  EXPECT_EQ(adw_about_window_get_license_type(ADW_ABOUT_WINDOW(about)), GTK_LICENSE_GPL_3_0_ONLY);
  // Legal names the notices file where the install puts it: the source
  // tree's file, in the doc folder under the install prefix.
  const std::string folder = std::string(TARN_INSTALL_PREFIX) + "/share/doc/tarn-wallet/";
  std::string named;
  for (const auto& text : texts(GTK_WIDGET(about))) {
    if (auto at = text.find(folder); at != std::string::npos) named = text.substr(at + folder.size());
  }
  EXPECT_EQ(named, "THIRD-PARTY-NOTICES");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(TARN_SOURCE_DATA_DIR).parent_path() / named));
  gtk_window_destroy(about);
}

TEST_F(WindowTest, ClusterSelectorShowsCustomUntilAnotherClusterIsChosen) {
  store::Settings settings;
  settings.cluster = "Custom";
  settings.custom_rpc = "https://rpc.example.org";
  std::filesystem::create_directories(store::settings_path().parent_path());
  ASSERT_TRUE(store::save_settings(store::settings_path(), settings));
  open();
  auto* selector = GTK_DROP_DOWN(shell_widgets().cluster_selector.get());
  auto* model = G_LIST_MODEL(gtk_drop_down_get_model(selector));
  EXPECT_EQ(g_list_model_get_n_items(model), 4u);
  EXPECT_STREQ(gtk_string_list_get_string(GTK_STRING_LIST(model), gtk_drop_down_get_selected(selector)), "Custom");
  EXPECT_EQ(label_text(shell_widgets().cluster_chip.get()), "Custom");

  gtk_drop_down_set_selected(selector, 0);
  EXPECT_EQ(context().state->settings.cluster, "Mainnet");
  EXPECT_EQ(store::load_settings(store::settings_path()).cluster, "Mainnet");
  EXPECT_EQ(store::load_settings(store::settings_path()).custom_rpc, "https://rpc.example.org");
  ASSERT_TRUE(wait_until([&] { return g_list_model_get_n_items(gtk_drop_down_get_model(selector)) == 3; }));
  EXPECT_EQ(gtk_drop_down_get_selected(selector), 0u);

  gtk_drop_down_set_selected(selector, 2);
  EXPECT_EQ(store::load_settings(store::settings_path()).cluster, "Testnet");
}

TEST_F(WindowTest, ClusterFromTheEnvironment) {
  struct Case {
    const char* env;
    guint selected;
  } cases[] = {{" DevNet ", 1}, {"localnet", 0}, {"TESTNET", 2}};
  for (const auto& c : cases) {
    ScopedEnv cluster("TARN_CLUSTER", c.env);
    open();
    EXPECT_EQ(gtk_drop_down_get_selected(shell_widgets().cluster_selector.get()), c.selected) << c.env;
    gtk_window_destroy(window_.get());
    window_.reset();
  }
}

// The name a screen reader reads for `w`, given to it; empty when none is.
std::string accessible_label(GtkWidget* w);

// Painting a real snapshot: the local chain holds the balance and history,
// the market-data stand-in prices SOL at $20.
class PaintTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    chain_.control("reset");
    services_.control("reset");
    address_ = chain_.keypair();
    chain_.control("airdrop", {{"address", address_}, {"lamports", 500'000'000}});
    chain_.control("fund", {{"address", address_}, {"lamports", 2'500'000'000}});
    services_.control("setMarkets",
                      {{"coins", json::array({{{"id", "solana"}, {"symbol", "sol"}, {"name", "Solana"},
                                               {"current_price", 20}, {"price_change_percentage_24h", -2.5}}})}});
    services_.control("setPrice", {{"usd", 20}});
    store::Settings settings;
    settings.cluster = "Custom";
    settings.custom_rpc = chain_.url();
    std::filesystem::create_directories(store::settings_path().parent_path());
    ASSERT_TRUE(store::save_settings(store::settings_path(), settings));
    record_ = watch_record("w1", address_);
    write_store({record_});
    open();
    unlock({watch_row(record_)});
  }

  void unlock(std::vector<ctx::Unlocked> rows, std::size_t active = 0) {
    context().state->session = ctx::Session{std::move(rows), active};
    gtk_stack_set_visible_child_name(context().stack.get(), "main");
  }

  // A second watched wallet beside the first, the first active, on the
  // Wallets page; the second's "Use" button, or none.
  GtkWidget* second_wallet_on_the_wallets_page(const std::string& other) {
    auto second = watch_record("w2", other);
    write_store({record_, second});
    context().state->store = *store::load_store(store::wallets_path());
    unlock({watch_row(record_), watch_row(second)}, 0);
    gtk_stack_set_visible_child_name(content_stack(), "wallets");
    context().refresh_wallets_list();
    return find(GTK_WIDGET(shell().wallets_list.get()), [](GtkWidget* w) {
      return GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), "Use") == 0;
    });
  }

  const ctx::ShellWidgets& shell() { return shell_widgets(); }
  std::string balance() { return label_text(shell().balance_label.get()); }
  // The dashboard's line on what could not be reached; empty while hidden.
  std::string notice() {
    GtkLabel* l = shell().notice_label.get();
    return gtk_widget_get_visible(GTK_WIDGET(l)) ? label_text(l) : "";
  }

  tarn_test::LocalChain& chain_ = tarn_test::shared_chain();
  tarn_test::LocalServices& services_ = tarn_test::shared_services();
  ScopedEnv market_env_{"TARN_TEST_MARKET_HOST", services_.url()};
  std::string address_;
  store::WalletRecord record_;
};

TEST_F(PaintTest, SnapshotPaintsTheDashboard) {
  EXPECT_EQ(balance(), "—");
  context().refresh();
  ASSERT_TRUE(wait_until([&] { return balance() == "$50.00"; })) << balance();
  // The address once, on its own line.
  const std::string short_address = address_.substr(0, 4) + "…" + address_.substr(address_.size() - 4);
  EXPECT_EQ(label_text(shell().summary_label.get()), "2.5 SOL");
  EXPECT_EQ(label_text(shell().address_label.get()), short_address);
  int shown = 0;
  for (const auto& text : texts(gtk_widget_get_parent(GTK_WIDGET(shell().address_label.get())))) {
    if (text.find(short_address) != std::string::npos) ++shown;
  }
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(label_text(shell().sol_metric.get()), "2.5 SOL");
  EXPECT_EQ(label_text(shell().change_label.get()), "▼ -2.50%  24h");
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(shell().market_metric.get()), "mb-down"));
  EXPECT_EQ(label_text(shell().market_metric.get()), "▼ -2.50%");
  EXPECT_EQ(label_text(shell().cluster_chip.get()), "Custom");
  EXPECT_TRUE(contains(texts(GTK_WIDGET(shell().legend.get())), "SOL  100%"));
  ASSERT_EQ(shell().slices->size(), 1u);

  auto holdings = texts(GTK_WIDGET(shell().holdings_list.get()));
  EXPECT_TRUE(contains(holdings, "Coin"));
  EXPECT_TRUE(contains(holdings, "Solana"));
  EXPECT_TRUE(contains(holdings, "$20.0000"));
  EXPECT_TRUE(contains(holdings, "2.5 SOL"));
  EXPECT_EQ(texts(GTK_WIDGET(shell().assets_list.get())), holdings);

  auto activity = texts(GTK_WIDGET(shell().activity_list.get()));
  ASSERT_GE(activity.size(), 2u);
  EXPECT_EQ(activity[1].rfind("confirmed · slot ", 0), 0u) << activity[1];
  EXPECT_EQ(label_text(shell().receive_label.get()), address_);
  EXPECT_EQ(*shell().qr_address, address_);

  auto wallets = texts(GTK_WIDGET(shell().wallets_list.get()));
  EXPECT_TRUE(contains(wallets, "Active"));
}

TEST_F(PaintTest, FailedRefreshKeepsThePaintedSnapshot) {
  context().refresh();
  ASSERT_TRUE(wait_until([&] { return balance() == "$50.00"; }));
  chain_.fault("main", {{"method", "getBalance"}, {"kind", "status"}, {"status", 500}});
  context().refresh();
  ASSERT_TRUE(wait_until([&] { return chain_.count("main", "getBalance") >= 2; }));
  // The figures stay, and the page says they are from the last answer.
  ASSERT_TRUE(wait_until([&] { return !notice().empty(); }));
  EXPECT_EQ(notice(), "The network answered with an error. The figures below are from the last refresh that answered.");
  EXPECT_EQ(label_text(shell().notice_details_text.get()), "rpc: HTTP 500");
  EXPECT_EQ(balance(), "$50.00");
  EXPECT_EQ(context().state->snapshot.lamports, 2'500'000'000u);
  chain_.control("clearFaults");
  // The next answer takes the notice away.
  context().refresh();
  ASSERT_TRUE(wait_until([&] { return notice().empty(); })) << notice();
  EXPECT_EQ(balance(), "$50.00");
}

// Offline: the wallet is still shown by its address (the receive code needs
// no network), the page says plainly that nothing could be reached, and no
// figure is claimed.
TEST_F(PaintTest, OfflineTheWalletIsShownAndThePageSaysWhy) {
  ScopedEnv market("TARN_TEST_MARKET_HOST", "http://127.0.0.1:9");
  context().state->settings.custom_rpc = "http://127.0.0.1:9";
  context().refresh();
  ASSERT_TRUE(wait_until([&] { return !notice().empty(); }));
  EXPECT_EQ(notice(), "Could not reach the network. Balances are unknown until it answers; press Refresh to try again.");
  // The library's words are there for whoever wants them, folded away, under
  // a fold a screen reader reads by its title.
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(shell().notice_details.get())));
  EXPECT_FALSE(gtk_expander_get_expanded(shell().notice_details.get()));
  EXPECT_EQ(accessible_label(GTK_WIDGET(shell().notice_details.get())), "Details");
  EXPECT_EQ(label_text(shell().notice_details_text.get()).rfind("rpc: ", 0), 0u);
  EXPECT_EQ(balance(), "\u2014");
  const std::string short_address = address_.substr(0, 4) + "\u2026" + address_.substr(address_.size() - 4);
  EXPECT_EQ(label_text(shell().summary_label.get()), "Balances unknown");
  EXPECT_EQ(label_text(shell().address_label.get()), short_address);
  EXPECT_EQ(label_text(shell().sol_metric.get()), "\u2014");
  EXPECT_EQ(label_text(shell().receive_label.get()), address_);
  EXPECT_EQ(*shell().qr_address, address_);
  const auto shown = texts(GTK_WIDGET(content_stack()));
  for (const char* never : {"Unlock a wallet to load holdings", "$0.00", "Live prices from CoinGecko"}) {
    EXPECT_FALSE(contains(shown, never)) << never;
  }
  EXPECT_TRUE(contains(texts(GTK_WIDGET(shell().holdings_list.get())),
                       "Not loaded: the network could not be reached."));
  tarn_test::ui::save_shot(window_.get(), "dashboard-offline");
}

// Prices unreachable: the balances are known and shown; every dollar value
// is a dash, never $0.00, and the page says why.
TEST_F(PaintTest, WithoutPricesTheBalancesShowAndValuesAreUnknown) {
  ScopedEnv market("TARN_TEST_MARKET_HOST", "http://127.0.0.1:9");
  context().refresh();
  ASSERT_TRUE(wait_until([&] { return label_text(shell().sol_metric.get()) == "2.5 SOL"; }));
  EXPECT_EQ(balance(), "\u2014");
  EXPECT_EQ(notice().rfind("Prices could not be reached", 0), 0u) << notice();
  EXPECT_EQ(label_text(shell().change_label.get()), "Prices unavailable");
  EXPECT_EQ(label_text(shell().market_metric.get()), "\u2014");
  EXPECT_EQ(label_text(shell().tokens_metric.get()), "\u2014");
  EXPECT_EQ(label_text(shell().info_label.get()).rfind("1 coin \u00b7 ", 0), 0u) << label_text(shell().info_label.get());
  const auto holdings = texts(GTK_WIDGET(shell().holdings_list.get()));
  EXPECT_TRUE(contains(holdings, "2.5 SOL"));
  EXPECT_FALSE(contains(holdings, "$0.00"));
  const auto shown = texts(GTK_WIDGET(content_stack()));
  EXPECT_FALSE(contains(shown, "$0.00"));
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "Live prices from CoinGecko"), 0);
  tarn_test::ui::save_shot(window_.get(), "dashboard-no-prices");
}

// Tab reaches the dashboard's selectable texts, which stay as they are: not
// one selected block.
TEST_F(PaintTest, TabOntoTheDashboardsTextsSelectsNothing) {
  struct Case {
    const char* what;
    const char* market;  // where prices are read
    GtkLabel* label;
  } cases[] = {
      {"the banner that prices could not be reached", "http://127.0.0.1:9", shell().notice_label.get()},
      {"the wallet's address", nullptr, shell().address_label.get()},
  };
  // The window has the keyboard before the focus is put on the sidebar.
  ASSERT_EQ(tarn_test::ui::press_key(window_.get(), "shift"), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::optional<ScopedEnv> market;
      if (c.market) market.emplace("TARN_TEST_MARKET_HOST", c.market);
      context().refresh();
      ASSERT_TRUE(wait_until([&] { return refresh::running_count() == 0; }));
    }
    GtkWidget* text = GTK_WIDGET(c.label);
    GtkWidget* row = nav_row("dashboard");
    gtk_widget_grab_focus(row);
    ASSERT_TRUE(wait_until([&] { return gtk_widget_has_focus(row) && gtk_widget_get_mapped(text); }));
    // Tab by Tab from the sidebar until the focus is on the text.
    for (int press = 0; press < 12 && !gtk_widget_has_focus(text); ++press) {
      GtkWidget* before = gtk_root_get_focus(GTK_ROOT(window_.get()));
      ASSERT_EQ(tarn_test::ui::press_key(window_.get(), "Tab"), "");
      ASSERT_TRUE(wait_until([&] { return gtk_root_get_focus(GTK_ROOT(window_.get())) != before; }));
    }
    ASSERT_TRUE(gtk_widget_has_focus(text));
    tarn_test::ui::drain();
    int start = 0, end = 0;
    EXPECT_FALSE(gtk_label_get_selection_bounds(c.label, &start, &end)) << start << " to " << end;
    tarn_test::ui::save_shot(window_.get(), std::string("dashboard-focused-") + (c.market ? "banner" : "address"));
  }
}

TEST_F(PaintTest, AnswersForAnotherWalletOrAfterLockAreDropped) {
  const std::string other = chain_.keypair();
  const auto rows = [&] { return std::vector<ctx::Unlocked>{watch_row(record_), watch_row(watch_record("w2", other))}; };
  const std::uint64_t dropped = refresh::dropped_count();
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
  } cases[] = {
      {"another wallet made active", [&] { unlock(rows(), 1); }},
      {"the vault locked", [&] { g_action_group_activate_action(G_ACTION_GROUP(app_.get()), "lock", nullptr); }},
      {"locked and unlocked again", [&] {
         g_action_group_activate_action(G_ACTION_GROUP(app_.get()), "lock", nullptr);
         unlock(rows(), 0);
       }},
  };
  std::uint64_t expected = dropped;
  for (const auto& c : cases) {
    unlock(rows(), 0);
    context().refresh();
    c.meanwhile();
    ++expected;
    ASSERT_TRUE(wait_until([&] { return refresh::dropped_count() == expected; })) << c.what;
    EXPECT_EQ(balance(), "—") << c.what;
    EXPECT_EQ(*shell().qr_address, "") << c.what;
    EXPECT_EQ(context().state->snapshot.address, "") << c.what;
  }
  // Of two refreshes of one wallet only the later one paints, whichever answers last.
  unlock(rows(), 0);
  context().refresh();
  context().refresh();
  ASSERT_TRUE(wait_until([&] { return refresh::dropped_count() == expected + 1 && balance() == "$50.00"; }));
  EXPECT_EQ(*shell().qr_address, address_);
}

TEST_F(PaintTest, WalletCardsOfferUseOnlyWhileUnlocked) {
  const std::string other = chain_.keypair();
  auto twin = watch_record("w2", address_);  // a second record of the active address
  twin.key_type = "ledger";
  auto third = watch_record("w3", other);
  write_store({record_, twin, third});
  context().state->store = *store::load_store(store::wallets_path());
  auto buttons = [&](const char* text) {
    int n = 0;
    find(GTK_WIDGET(shell().wallets_list.get()), [&](GtkWidget* w) {
      if (GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), text) == 0) ++n;
      return false;
    });
    return n;
  };
  auto labels = [&](const char* text) {
    auto all = texts(GTK_WIDGET(shell().wallets_list.get()));
    return std::count(all.begin(), all.end(), std::string(text));
  };

  unlock({watch_row(record_), watch_row(twin), watch_row(third)}, 0);
  context().refresh_wallets_list();
  EXPECT_EQ(labels("Active"), 2);
  EXPECT_EQ(buttons("Use"), 1);
  EXPECT_EQ(buttons("Copy"), 3);
  // The watched addresses say so; the device's wallet does not.
  EXPECT_EQ(labels("Watch-only"), 2);

  // Use makes the third wallet active, saves it and paints its snapshot.
  GtkWidget* use = find(GTK_WIDGET(shell().wallets_list.get()), [](GtkWidget* w) {
    return GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), "Use") == 0;
  });
  g_signal_emit_by_name(use, "clicked");
  EXPECT_EQ(store::load_store(store::wallets_path())->active_id, "w3");
  EXPECT_EQ(context().active_address(), other);
  ASSERT_TRUE(wait_until([&] { return *shell().qr_address == other; }));
  EXPECT_EQ(labels("Active"), 1);
  EXPECT_EQ(buttons("Use"), 2);

  g_action_group_activate_action(G_ACTION_GROUP(app_.get()), "lock", nullptr);
  context().refresh_wallets_list();
  EXPECT_EQ(labels("Active"), 0);
  EXPECT_EQ(buttons("Use"), 0);
  EXPECT_EQ(buttons("Copy"), 3);
}

// "Use" pressed from the keyboard: the list is rebuilt once the button's own
// handler has returned (a rebuild inside it is a GTK critical, fatal here),
// and the focus goes to the same wallet's card, now the active one, not to
// another card's address.
TEST_F(PaintTest, UseFromTheKeyboardKeepsTheFocusOnThatWallet) {
  const std::string other = chain_.keypair();
  GtkWidget* use = second_wallet_on_the_wallets_page(other);
  ASSERT_TRUE(use);
  const auto held = gtk::share(use);  // the rebuild drops it from the list
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(use); }));
  gtk_widget_grab_focus(use);
  ASSERT_EQ(tarn_test::ui::press_key(GTK_WINDOW(root()), "space"), "");
  ASSERT_TRUE(wait_until([&] { return context().active_address() == other && !gtk_widget_get_parent(held.get()); }));
  ASSERT_TRUE(wait_until([&] {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(root()));
    return focus && GTK_IS_BUTTON(focus) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(focus)), "Copy") == 0;
  }));
  GtkWidget* card = gtk_root_get_focus(GTK_ROOT(root()));
  while (card && !gtk_widget_has_css_class(card, "mb-card")) card = gtk_widget_get_parent(card);
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(contains(texts(card), other));
  EXPECT_TRUE(contains(texts(card), "Active"));
}

// "Use" clicked with the mouse: the press gives the button the focus, and
// the list it sits in is rebuilt after the click. The focus leaving a card
// that is gone logs no GTK critical (fatal here), then or at the next Tab.
TEST_F(PaintTest, UseWithThePointerMakesThatWalletActive) {
  const std::string other = chain_.keypair();
  GtkWidget* use = second_wallet_on_the_wallets_page(other);
  ASSERT_TRUE(use);
  const auto held = gtk::share(use);  // the rebuild drops it from the list
  ASSERT_EQ(tarn_test::ui::click_with_pointer(use), "");
  ASSERT_TRUE(wait_until([&] { return context().active_address() == other && !gtk_widget_get_parent(held.get()); }));
  EXPECT_EQ(store::load_store(store::wallets_path())->active_id, "w2");
  ASSERT_TRUE(wait_until([&] { return refresh::running_count() == 0; }));
  tarn_test::ui::drain();
  // The keyboard goes on from where the focus was left.
  ASSERT_EQ(tarn_test::ui::press_key(GTK_WINDOW(root()), "Tab"), "");
  ASSERT_EQ(tarn_test::ui::press_key(GTK_WINDOW(root()), "shift+Tab"), "");
  tarn_test::ui::drain();
  const auto cards = texts(GTK_WIDGET(shell().wallets_list.get()));
  EXPECT_EQ(std::count(cards.begin(), cards.end(), "Active"), 1);
  EXPECT_EQ(std::count(cards.begin(), cards.end(), "Use"), 1);
}

// A failed refresh is said once: by the dashboard's notice when it is in
// view, else by one toast, which goes as soon as a refresh answers again.
TEST_F(PaintTest, ARefreshFailureIsSaidOnceAndNotAfterTheNetworkIsBack) {
  context().refresh();
  ASSERT_TRUE(wait_until([&] { return balance() == "$50.00"; }));
  auto settled = [] { return wait_until([] { return refresh::running_count() == 0; }); };
  chain_.fault("main", {{"method", "getBalance"}, {"kind", "status"}, {"status", 500}});

  // On the dashboard the notice says it; no toast says it again.
  context().refresh();
  ASSERT_TRUE(settled());
  ASSERT_TRUE(wait_until([&] { return !notice().empty(); }));
  tarn_test::ui::drain();
  EXPECT_TRUE(tarn_test::ui::no_toast(context().toasts.get()));

  // Elsewhere a toast says it, one for several failures.
  gtk_stack_set_visible_child_name(content_stack(), "settings");
  ASSERT_TRUE(wait_until([&] { return !gtk_widget_get_mapped(GTK_WIDGET(shell().notice_label.get())); }));
  for (int i = 0; i < 3; ++i) {
    context().refresh();
    ASSERT_TRUE(settled());
  }
  ASSERT_TRUE(wait_until([&] { return !tarn_test::ui::no_toast(context().toasts.get()); }));
  // Back online: the toast is no longer true and goes, and none waits behind it.
  chain_.control("clearFaults");
  context().refresh();
  ASSERT_TRUE(settled());
  ASSERT_TRUE(wait_until([&] { return tarn_test::ui::no_toast(context().toasts.get()); }));
  tarn_test::ui::drain();
  EXPECT_TRUE(tarn_test::ui::no_toast(context().toasts.get()));
  EXPECT_TRUE(notice().empty());
}

// Against a node that does not answer, the dashboard shows that it is
// refreshing and holds Refresh, so more presses start no other refresh; when
// the node gives up, the page says so in one sentence, the library's words
// under Details, and Refresh can be pressed again.
TEST_F(PaintTest, ARefreshInProgressIsShownAndRefreshIsHeld) {
  context().refresh();
  ASSERT_TRUE(wait_until([&] { return balance() == "$50.00" && refresh::running_count() == 0; }));
  GtkWidget* dashboard = gtk_stack_get_child_by_name(content_stack(), "dashboard");
  GtkWidget* button = tarn_test::ui::button_labelled(dashboard, "Refresh");
  ASSERT_TRUE(button);
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(button); }));
  chain_.control("clearLog");
  chain_.fault("main", {{"method", "getBalance"}, {"kind", "hang"}, {"ms", 6000}});

  ASSERT_EQ(tarn_test::ui::click_with_pointer(button), "");
  ASSERT_TRUE(wait_until([&] { return chain_.count("main", "getBalance") == 1; }));
  EXPECT_FALSE(gtk_widget_is_sensitive(button));
  EXPECT_EQ(texts(button), std::vector<std::string>{"Refreshing\u2026"});
  EXPECT_NE(find(button, [](GtkWidget* w) { return GTK_IS_SPINNER(w); }), nullptr);
  EXPECT_EQ(balance(), "$50.00");
  tarn_test::ui::save_shot(window_.get(), "dashboard-refreshing");
  // More presses, with the mouse and past the button's sensitivity, start nothing.
  ASSERT_EQ(tarn_test::ui::click_with_pointer(button), "");
  g_signal_emit_by_name(button, "clicked");
  EXPECT_EQ(refresh::running_count(), 1u);

  ASSERT_TRUE(wait_until([&] { return refresh::running_count() == 0; }));
  EXPECT_TRUE(gtk_widget_is_sensitive(button));
  EXPECT_EQ(texts(button), std::vector<std::string>{"Refresh"});
  EXPECT_EQ(chain_.count("main", "getBalance"), 1u);
  EXPECT_EQ(notice(), "Could not reach the network. The figures below are from the last refresh that answered.");
  GtkExpander* details = shell().notice_details.get();
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(details)));
  EXPECT_EQ(label_text(shell().notice_details_text.get()).rfind("rpc: ", 0), 0u);
  EXPECT_EQ(balance(), "$50.00");
  chain_.control("clearFaults");
}

GtkWidget* mapped_label(GtkWidget* root, const std::string& text) {
  return find(root, [&](GtkWidget* w) {
    return GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) && text == gtk_label_get_text(GTK_LABEL(w));
  });
}

// Saving a custom endpoint is one change: one toast, one refresh against
// that endpoint, and the page's own lines say where the wallet now talks.
TEST_F(PaintTest, SavingACustomEndpointSwitchesOnceAndThePageSaysSo) {
  context().state->settings.cluster = "Mainnet";
  context().state->settings.custom_rpc.clear();
  window::show_cluster(shell().cluster_selector.get(), "Mainnet");
  gtk_stack_set_visible_child_name(content_stack(), "settings");
  GtkWidget* page = gtk_stack_get_child_by_name(content_stack(), "settings");
  ASSERT_TRUE(wait_until([&] { return mapped_label(page, "Cluster: Mainnet") != nullptr; }));
  ASSERT_TRUE(tarn_test::ui::no_toast(context().toasts.get()));

  tarn_test::ui::type(tarn_test::ui::entry_with_placeholder(page, "Custom RPC URL (optional)"), chain_.url());
  const std::size_t balances_before = chain_.count("main", "getBalance");
  tarn_test::ui::click(tarn_test::ui::button_labelled(page, "Save"));

  EXPECT_EQ(tarn_test::ui::take_toast(context().toasts.get()), "Settings saved");
  EXPECT_TRUE(tarn_test::ui::no_toast(context().toasts.get()));
  ASSERT_TRUE(wait_until([&] { return balance() == "$50.00"; })) << balance();
  EXPECT_EQ(chain_.count("main", "getBalance"), balances_before + 1);
  EXPECT_TRUE(tarn_test::ui::no_toast(context().toasts.get()));
  EXPECT_EQ(store::load_settings(store::settings_path()).cluster, "Custom");
  auto* selector = shell().cluster_selector.get();
  EXPECT_STREQ(gtk_string_list_get_string(GTK_STRING_LIST(gtk_drop_down_get_model(selector)),
                                          gtk_drop_down_get_selected(selector)),
               "Custom");
  EXPECT_NE(mapped_label(page, "Cluster: Custom"), nullptr);
  const auto lines = texts(page);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& t) {
    return t.rfind("Active RPC: 127.0.0.1", 0) == 0;
  })) << "the endpoint line names the custom endpoint";

  // A switch in the header shows on the page at once (locked first, so that
  // nothing asks the public cluster for a balance).
  context().state->session.reset();
  gtk_drop_down_set_selected(selector, 1);
  EXPECT_EQ(tarn_test::ui::take_toast(context().toasts.get()), "Cluster: Devnet");
  EXPECT_NE(mapped_label(page, "Cluster: Devnet"), nullptr);

  // "Custom" has left the header's list: the page says how the custom node
  // comes back, and Save brings it back.
  const auto says = [&](const std::string& start) {
    return find(page, [&](GtkWidget* w) {
             return GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) &&
                    std::string(gtk_label_get_text(GTK_LABEL(w))).rfind(start, 0) == 0;
           }) != nullptr;
  };
  ASSERT_TRUE(wait_until([&] { return g_list_model_get_n_items(gtk_drop_down_get_model(selector)) == 3; }));
  EXPECT_TRUE(says("Use the header cluster switch. Save brings the custom node " + chain_.url() + " back. Jupiter"));
  tarn_test::ui::click(tarn_test::ui::button_labelled(page, "Save"));
  EXPECT_EQ(tarn_test::ui::take_toast(context().toasts.get()), "Settings saved");
  EXPECT_EQ(store::load_settings(store::settings_path()).cluster, "Custom");
  EXPECT_NE(mapped_label(page, "Cluster: Custom"), nullptr);
  EXPECT_TRUE(says("Use the header cluster switch. Jupiter"));
}

// Settings keeps showing the endpoint in use when a typed one is refused,
// with the refusal under the field; Enter in a field presses Save.
TEST_F(PaintTest, ARefusedEndpointLeavesTheOneInUseWithTheRefusalUnderIt) {
  gtk_stack_set_visible_child_name(content_stack(), "settings");
  GtkWidget* page = gtk_stack_get_child_by_name(content_stack(), "settings");
  ASSERT_TRUE(wait_until([&] { return mapped_label(page, "Cluster: Custom") != nullptr; }));
  GtkWidget* field = tarn_test::ui::entry_with_placeholder(page, "Custom RPC URL (optional)");
  auto shown = [&] { return std::string(gtk_editable_get_text(GTK_EDITABLE(field))); };
  EXPECT_EQ(shown(), chain_.url());
  tarn_test::ui::type(field, " http://rpc.example.com ");
  gtk_widget_grab_focus(field);
  ASSERT_EQ(tarn_test::ui::press_key(GTK_WINDOW(root()), "Return"), "");
  const std::string refusal =
      "Not used: \u201chttp://rpc.example.com\u201d. Custom RPC must be an https:// URL (plain http:// only to this "
      "machine).";
  ASSERT_TRUE(wait_until([&] { return mapped_label(page, refusal) != nullptr; }));
  EXPECT_EQ(shown(), chain_.url());
  EXPECT_EQ(context().state->settings.custom_rpc, chain_.url());
  EXPECT_EQ(store::load_settings(store::settings_path()).custom_rpc, chain_.url());
  EXPECT_TRUE(tarn_test::ui::no_toast(context().toasts.get()));
  tarn_test::ui::save_shot(window_.get(), "settings-refused");

  // A save that is taken clears the line; each field shows what was stored.
  GtkWidget* slippage = tarn_test::ui::entry_with_placeholder(page, "Jupiter slippage bps (0 = auto / V2 ultra)");
  tarn_test::ui::type(slippage, "9000");
  tarn_test::ui::click(tarn_test::ui::button_labelled(page, "Save"));
  EXPECT_EQ(tarn_test::ui::take_toast(context().toasts.get()), "Settings saved");
  EXPECT_EQ(mapped_label(page, refusal), nullptr);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(slippage)), "5000");
}

// The accessible name GTK gives a widget's label property; empty for none.
std::string accessible_label(GtkWidget* w) {
  if (!gtk_test_accessible_has_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL)) return "";
  // The check answers with the value it found when it differs.
  char* found = gtk_test_accessible_check_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, "\x01");
  std::string text = found ? found : "";
  g_free(found);
  return text;
}

// What a screen reader meets in the window: every control and picture has a
// name of its own or a visible label that names it, and never a class name
// such as "GtkToggleButton"; the sidebar's headings are no rows.
TEST_F(PaintTest, EveryControlHasAName) {
  context().refresh();
  ASSERT_TRUE(wait_until([&] { return balance() == "$50.00"; }));
  const auto is_control = [](GtkWidget* w) {
    return GTK_IS_BUTTON(w) || GTK_IS_ENTRY(w) || GTK_IS_PASSWORD_ENTRY(w) || GTK_IS_TEXT_VIEW(w) ||
           GTK_IS_DROP_DOWN(w) || GTK_IS_MENU_BUTTON(w) || GTK_IS_SPIN_BUTTON(w) || GTK_IS_SWITCH(w) ||
           GTK_IS_LIST_BOX(w) || GTK_IS_LIST_BOX_ROW(w) || GTK_IS_DRAWING_AREA(w) || GTK_IS_CHECK_BUTTON(w);
  };
  std::vector<std::string> nameless;
  std::map<std::string, int> met;
  std::function<void(GtkWidget*, const std::string&)> walk = [&](GtkWidget* w, const std::string& where) {
    std::string here = where;
    if (GtkWidget* parent = gtk_widget_get_parent(w); parent && GTK_IS_STACK(parent)) {
      if (const char* name = gtk_stack_page_get_name(gtk_stack_get_page(GTK_STACK(parent), w))) here = name;
    }
    // An entry's text part and icons are the entry's.
    if (is_control(w) && !GTK_IS_TEXT(w)) {
      ++met[G_OBJECT_TYPE_NAME(w)];
      const std::string label = accessible_label(w);
      const bool named = !label.empty() ||
                         gtk_test_accessible_has_relation(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
      if (!named || label.rfind("Gtk", 0) == 0) nameless.push_back(here + ": " + G_OBJECT_TYPE_NAME(w));
    }
    if (GTK_IS_LIST_BOX_ROW(w) && !gtk_widget_get_sensitive(w)) nameless.push_back(here + ": a dimmed row");
    if (GTK_IS_ENTRY(w) || GTK_IS_PASSWORD_ENTRY(w) || GTK_IS_SPIN_BUTTON(w)) return;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c, here);
  };
  walk(root(), "window");
  EXPECT_TRUE(nameless.empty()) << [&] {
    std::string all;
    for (const auto& n : nameless) all += n + "\n";
    return all;
  }();
  // The walk met what a person meets: the sidebar, the pictures and the pickers.
  for (const char* kind : {"GtkListBox", "GtkListBoxRow", "GtkDrawingArea", "GtkDropDown", "GtkToggleButton",
                           "GtkMenuButton", "GtkButton", "GtkEntry"}) {
    EXPECT_GT(met[kind], 0) << kind;
  }
  // The arrows of a change are words to a screen reader.
  EXPECT_EQ(accessible_label(GTK_WIDGET(shell().change_label.get())), "Down 2.50% in 24 hours");
}

// The widgets `w` is labelled by, found by the addresses GTK's test API
// prints for them ("GtkLabel<0x…>"), among the widgets of w's window.
std::vector<GtkWidget*> labelled_by_widgets(GtkWidget* w) {
  std::vector<GtkWidget*> out;
  char* printed = gtk_test_accessible_check_relation(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_RELATION_LABELLED_BY, nullptr);
  const std::string targets = printed ? printed : "";
  g_free(printed);
  find(GTK_WIDGET(gtk_widget_get_root(w)), [&](GtkWidget* candidate) {
    char address[32];
    std::snprintf(address, sizeof address, "<%p>", static_cast<void*>(candidate));
    if (targets.find(address) != std::string::npos) out.push_back(candidate);
    return false;
  });
  return out;
}

// What a screen reader would meet under `root` that it should not: a name
// said twice (a name of the widget's own and a caption, which GTK reads one
// after the other), a picture with no name that is not out of the tree, an
// empty label (read by its class name), and a sidebar heading that is not
// just before the row it heads. Only what is on screen is in the tree.
std::vector<std::string> screen_reader_faults(GtkWidget* root) {
  std::vector<std::string> faults;
  const auto has = [](GtkWidget* w, GtkAccessibleProperty p) {
    return gtk_test_accessible_has_property(GTK_ACCESSIBLE(w), p) != FALSE;
  };
  const auto labelled_by = [](GtkWidget* w) {
    return gtk_test_accessible_has_relation(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_RELATION_LABELLED_BY) != FALSE;
  };
  const auto out_of_tree = [](GtkWidget* w) {
    return gtk_test_accessible_has_role(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_ROLE_PRESENTATION) ||
           gtk_test_accessible_has_state(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_STATE_HIDDEN);
  };
  std::function<void(GtkWidget*, bool)> walk = [&](GtkWidget* w, bool in_control) {
    if (!gtk_widget_get_mapped(w)) return;
    const std::string type = G_OBJECT_TYPE_NAME(w);
    if (has(w, GTK_ACCESSIBLE_PROPERTY_LABEL) && labelled_by(w)) {
      for (GtkWidget* by : labelled_by_widgets(w)) {
        if (has(by, GTK_ACCESSIBLE_PROPERTY_LABEL))
          faults.push_back("named twice: " + type + " \"" + accessible_label(w) + "\" and \"" + accessible_label(by) + "\"");
      }
    }
    if ((GTK_IS_IMAGE(w) || GTK_IS_PICTURE(w)) && !in_control && !out_of_tree(w) &&
        !has(w, GTK_ACCESSIBLE_PROPERTY_LABEL) && !labelled_by(w))
      faults.push_back("unnamed picture: " + type + " in " + G_OBJECT_TYPE_NAME(gtk_widget_get_parent(w)));
    if (GTK_IS_LABEL(w) && *gtk_label_get_text(GTK_LABEL(w)) == '\0' && !out_of_tree(w))
      faults.push_back("empty label in " + std::string(G_OBJECT_TYPE_NAME(gtk_widget_get_parent(w))));
    if (GTK_IS_LIST_BOX_ROW(w)) {
      GtkWidget* header = gtk_list_box_row_get_header(GTK_LIST_BOX_ROW(w));
      if (header && gtk_widget_get_next_sibling(header) != w)
        faults.push_back(std::string("heading \"") + gtk_label_get_text(GTK_LABEL(header)) + "\" not before its row " +
                         gtk_widget_get_name(w));
    }
    // A control's icons and text parts are read as the control.
    const bool control = in_control || GTK_IS_BUTTON(w) || GTK_IS_DROP_DOWN(w) || GTK_IS_MENU_BUTTON(w) ||
                         GTK_IS_ENTRY(w) || GTK_IS_PASSWORD_ENTRY(w) || GTK_IS_SPIN_BUTTON(w);
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c, control);
  };
  walk(root, false);
  return faults;
}

std::string lines(const std::vector<std::string>& all) {
  std::string out;
  for (const auto& line : all) out += line + "\n";
  return out;
}

// The texts of the widgets `w` relates to by `relation`, found by the
// addresses GTK's test API prints for them, among the widgets of w's window.
std::string related_text(GtkWidget* w, GtkAccessibleRelation relation) {
  char* printed = gtk_test_accessible_check_relation(GTK_ACCESSIBLE(w), relation, nullptr);
  const std::string targets = printed ? printed : "";
  g_free(printed);
  std::string out;
  find(GTK_WIDGET(gtk_widget_get_root(w)), [&](GtkWidget* candidate) {
    char address[32];
    std::snprintf(address, sizeof address, "<%p>", static_cast<void*>(candidate));
    if (GTK_IS_LABEL(candidate) && targets.find(address) != std::string::npos)
      out += gtk_label_get_text(GTK_LABEL(candidate));
    return false;
  });
  return out;
}

// The mapped widgets under `root` with `role`.
std::vector<GtkWidget*> with_role(GtkWidget* root, GtkAccessibleRole role) {
  std::vector<GtkWidget*> out;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    if (!gtk_widget_get_mapped(w)) return;
    if (gtk_test_accessible_has_role(GTK_ACCESSIBLE(w), role)) out.push_back(w);
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c);
  };
  walk(root);
  return out;
}

std::string description(GtkWidget* w) {
  if (!gtk_test_accessible_has_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION)) return "";
  char* found = gtk_test_accessible_check_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, "\x01");
  std::string text = found ? found : "";
  g_free(found);
  return text;
}

// The header's cluster list is read by its entries' names, and every pane
// that scrolls (each page's, the sidebar's, the list's) has a name of its
// own; the cluster button shows its cluster with no tooltip over it.
TEST_F(PaintTest, TheClusterListAndTheScrollingPanesAreNamed) {
  GtkWidget* selector = GTK_WIDGET(shell().cluster_selector.get());
  GtkWidget* toggle = find(selector, [](GtkWidget* w) { return GTK_IS_TOGGLE_BUTTON(w); });
  GtkWidget* list = find(selector, [](GtkWidget* w) { return GTK_IS_LIST_VIEW(w); });
  ASSERT_TRUE(toggle && list);
  EXPECT_EQ(accessible_label(selector), "Solana cluster");
  EXPECT_FALSE(gtk_widget_get_has_tooltip(selector));
  EXPECT_FALSE(gtk_widget_get_has_tooltip(toggle));

  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), TRUE);
  const auto entries = [&] {
    std::vector<std::string> named;
    for (GtkWidget* row = gtk_widget_get_first_child(list); row; row = gtk_widget_get_next_sibling(row)) {
      if (gtk_widget_get_mapped(row) && gtk_test_accessible_has_role(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_ROLE_LIST_ITEM))
        named.push_back(accessible_label(row));
    }
    return named;
  };
  const std::vector<std::string> clusters = {"Mainnet", "Devnet", "Testnet", "Custom"};
  EXPECT_TRUE(wait_until([&] { return entries() == clusters; })) << lines(entries());
  EXPECT_EQ(accessible_label(list), "Solana cluster");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), FALSE);

  // The panes of the window's own: each page's, the sidebar's, the header's
  // lists'. (A page's pickers are its own.)
  std::vector<std::string> nameless;
  find(root(), [&](GtkWidget* w) {
    GtkWidget* picker = gtk_widget_get_ancestor(w, GTK_TYPE_DROP_DOWN);
    if (picker && gtk_widget_is_ancestor(picker, GTK_WIDGET(content_stack()))) return false;
    if (GTK_IS_SCROLLED_WINDOW(w) && accessible_label(w).empty()) {
      std::string where = G_OBJECT_TYPE_NAME(gtk_widget_get_parent(w));
      for (GtkWidget* a = w; a; a = gtk_widget_get_parent(a)) {
        GtkWidget* parent = gtk_widget_get_parent(a);
        if (parent == GTK_WIDGET(content_stack())) where = gtk_stack_page_get_name(gtk_stack_get_page(content_stack(), a));
      }
      nameless.push_back("a pane in " + where);
    }
    return false;
  });
  EXPECT_EQ(lines(nameless), "");
  GtkWidget* dashboard = gtk_stack_get_child_by_name(content_stack(), "dashboard");
  EXPECT_EQ(accessible_label(find(dashboard, [](GtkWidget* w) { return GTK_IS_SCROLLED_WINDOW(w); })), "Dashboard");
}

// The screens a person goes through first, as a screen reader reads them:
// the dashboard before and after its first refresh, the wallets, the
// tokens, Send / Receive, and the create and import dialogs. Each page has
// a heading; layout is no table, the holdings are one; each wallet's
// buttons say which wallet; a refusal is tied to its field.
TEST_F(PaintTest, AScreenReaderHearsEachNameOnceAndHeadingsFirst) {
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(shell().balance_label.get())); }));
  EXPECT_EQ(lines(screen_reader_faults(root())), "") << "before the first refresh";
  context().refresh();
  ASSERT_TRUE(wait_until([&] { return balance() == "$50.00"; }));
  context().refresh_wallets_list();
  const std::map<std::string, std::string> page_heading = {
      {"dashboard", ""}, {"wallets", "Wallets"}, {"assets", "Tokens"}, {"send", "Send"}};
  for (const char* name : {"dashboard", "wallets", "assets", "send"}) {
    gtk_stack_set_visible_child_name(content_stack(), name);
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(gtk_stack_get_child_by_name(content_stack(), name)); }));
    EXPECT_EQ(lines(screen_reader_faults(root())), "") << name;
    // The header's title is the page's first heading, then the page's own.
    std::vector<std::string> headings;
    for (GtkWidget* h : with_role(root(), GTK_ACCESSIBLE_ROLE_HEADING)) {
      if (gtk_widget_is_ancestor(h, GTK_WIDGET(sidebar()))) continue;
      EXPECT_TRUE(gtk_test_accessible_has_property(GTK_ACCESSIBLE(h), GTK_ACCESSIBLE_PROPERTY_LEVEL)) << name;
      headings.emplace_back(gtk_label_get_text(GTK_LABEL(h)));
    }
    ASSERT_FALSE(headings.empty()) << name;
    EXPECT_EQ(headings[0], header_title()) << name;
    if (!page_heading.at(name).empty()) {
      EXPECT_TRUE(contains(headings, page_heading.at(name))) << name;
    }
    // The reflowing rows are layout: never a grid of cells named by a class.
    EXPECT_TRUE(with_role(root(), GTK_ACCESSIBLE_ROLE_GRID).empty()) << name;
    EXPECT_TRUE(with_role(root(), GTK_ACCESSIBLE_ROLE_GRID_CELL).empty()) << name;
  }
  // The holdings are a table: column headers, then a row per coin.
  gtk_stack_set_visible_child_name(content_stack(), "dashboard");
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(shell().holdings_list.get())); }));
  GtkWidget* table = GTK_WIDGET(shell().holdings_list.get());
  EXPECT_TRUE(gtk_test_accessible_has_role(GTK_ACCESSIBLE(table), GTK_ACCESSIBLE_ROLE_TABLE));
  std::vector<std::string> headers;
  for (GtkWidget* h : with_role(table, GTK_ACCESSIBLE_ROLE_COLUMN_HEADER)) headers.emplace_back(gtk_label_get_text(GTK_LABEL(h)));
  EXPECT_EQ(headers, (std::vector<std::string>{"Coin", "Price", "24h", "Holdings"}));
  EXPECT_GE(with_role(table, GTK_ACCESSIBLE_ROLE_ROW).size(), 3u);  // header, group, SOL
  EXPECT_GE(with_role(table, GTK_ACCESSIBLE_ROLE_CELL).size(), 4u);
  // The table, each row and each cell is read by its words, never by its
  // class name ("GtkBox"); the coin's cell by the coin's name.
  EXPECT_EQ(accessible_label(table), "Holdings");
  std::vector<std::string> unnamed;
  for (GtkAccessibleRole role : {GTK_ACCESSIBLE_ROLE_ROW, GTK_ACCESSIBLE_ROLE_CELL}) {
    for (GtkWidget* w : with_role(table, role)) {
      const std::string words = GTK_IS_LABEL(w) ? gtk_label_get_text(GTK_LABEL(w)) : accessible_label(w);
      if (words.empty()) unnamed.push_back(std::string(G_OBJECT_TYPE_NAME(w)) + " " + gtk_widget_get_css_name(w));
    }
  }
  EXPECT_EQ(lines(unnamed), "");
  GtkWidget* coin = by_class(table, "mb-cg-coin");
  ASSERT_NE(coin, nullptr);
  EXPECT_EQ(accessible_label(coin), "Solana SOL");
  EXPECT_EQ(accessible_label(gtk_widget_get_parent(coin)),
            "Solana SOL, Price $20.0000, 24h Down 2.50%, Holdings $50.00, 2.5 SOL");

  // The header's buttons are named once, not again as their description,
  // nor are the buttons inside them.
  for (const char* named : {"Main menu", "Solana cluster", "Toggle sidebar"}) {
    GtkWidget* w = find(root(), [&](GtkWidget* c) { return accessible_label(c) == named; });
    ASSERT_TRUE(w) << named;
    EXPECT_EQ(description(w), "") << named;
    find(w, [&](GtkWidget* inner) {
      if (gtk_widget_get_mapped(inner)) {
        EXPECT_EQ(description(inner), "") << named << " " << G_OBJECT_TYPE_NAME(inner);
        // Nor described by the button itself (GTK ties a menu button's own button so).
        EXPECT_FALSE(gtk_test_accessible_has_relation(GTK_ACCESSIBLE(inner), GTK_ACCESSIBLE_RELATION_DESCRIBED_BY))
            << named << " " << G_OBJECT_TYPE_NAME(inner);
      }
      return false;
    });
  }

  // Each wallet's buttons say which wallet they act on.
  const std::string other = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
  GtkWidget* use = second_wallet_on_the_wallets_page(other);
  ASSERT_TRUE(use);
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(use); }));
  EXPECT_EQ(accessible_label(use), "Use wallet Watch w2");
  std::vector<std::string> copies;
  find(GTK_WIDGET(shell().wallets_list.get()), [&](GtkWidget* w) {
    if (GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), "Copy") == 0)
      copies.push_back(accessible_label(w));
    return false;
  });
  EXPECT_EQ(copies, (std::vector<std::string>{"Copy the address of Watch w1", "Copy the address of Watch w2"}));

  dialogs::create_wallet(context());
  GtkWindow* dialog = nullptr;
  ASSERT_TRUE(wait_until([&] { return (dialog = tarn_test::ui::window_titled("Create wallet")) != nullptr; }));
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));
  GtkWidget* password = tarn_test::ui::entry_with_placeholder(GTK_WIDGET(dialog), "Password (min 8 characters)");
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(lines(screen_reader_faults(GTK_WIDGET(dialog))), "") << "the create dialog";
  // A refusal is read with the field it is about.
  tarn_test::ui::type(password, "short");
  tarn_test::ui::click(tarn_test::ui::button_labelled(GTK_WIDGET(dialog), "Generate seed"));
  EXPECT_TRUE(gtk_test_accessible_has_state(GTK_ACCESSIBLE(password), GTK_ACCESSIBLE_STATE_INVALID));
  EXPECT_EQ(related_text(password, GTK_ACCESSIBLE_RELATION_DESCRIBED_BY), "Password must be at least 8 characters");
  EXPECT_EQ(related_text(password, GTK_ACCESSIBLE_RELATION_ERROR_MESSAGE), "Password must be at least 8 characters");
  gtk_window_destroy(dialog);

  dialogs::import_wallet(context());
  ASSERT_TRUE(wait_until([&] { return (dialog = tarn_test::ui::window_titled("Import wallet")) != nullptr; }));
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));
  EXPECT_EQ(lines(screen_reader_faults(GTK_WIDGET(dialog))), "") << "the import dialog";
  // The phrase field is named by its caption alone.
  GtkWidget* box = find(GTK_WIDGET(dialog), [](GtkWidget* w) {
    return GTK_IS_PASSWORD_ENTRY(w) &&
           related_text(w, GTK_ACCESSIBLE_RELATION_LABELLED_BY) == "Seed phrase or secret key";
  });
  ASSERT_TRUE(box);
  EXPECT_EQ(accessible_label(box), "");
  gtk_window_destroy(dialog);

  // A confirmation's answers are each read once, by their words ("Cancel",
  // never "Cancel Cancel"), and only from the layout on screen: the dialog's
  // other layout of the same buttons is not in a screen reader's tree.
  const std::vector<dialogs::ReviewRow> rows = {{"To", other, true}};
  // The buttons showing `answer` that a screen reader meets under `dialog`:
  // what GTK leaves out are widgets not visible and those marked hidden, with
  // everything under them.
  const auto read_as = [](GtkWidget* dialog, const std::string& answer) {
    int met = 0;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
      if (!gtk_widget_get_visible(w)) return;
      if (gtk_test_accessible_has_state(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_STATE_HIDDEN)) {
        char* differs = gtk_test_accessible_check_state(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE);
        const bool hidden = differs == nullptr;
        g_free(differs);
        if (hidden) return;
      }
      if (GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), answer.c_str()) == 0) ++met;
      for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c);
    };
    walk(dialog);
    return met;
  };
  struct Confirmation {
    const char* heading;
    std::function<void()> open;
    std::vector<std::string> answers;
  } confirmations[] = {
      {"Review send", [&] { dialogs::confirm_send(context(), rows, [](bool) {}); }, {"Cancel", "Simulate and send"}},
      {"Review stake", [&] { dialogs::confirm_generic(context(), "Review stake", rows, "A note.", "Stake", {}); },
       {"Cancel", "Stake"}},
      {"Confirm swap", [&] { dialogs::confirm_swap(context(), {"Pay 1 SOL", other, other, false}, {}); },
       {"Cancel", "Sign and swap"}},
      {"Swap confirmed", [&] { dialogs::swap_landed(context(), std::string(88, '5'), "1 SOL", "20 USDC"); },
       {"Close", "Open Solscan"}},
  };
  for (const auto& c : confirmations) {
    SCOPED_TRACE(c.heading);
    c.open();
    GtkWindow* confirm = nullptr;
    ASSERT_TRUE(wait_until([&] {
      GListModel* tops = gtk_window_get_toplevels();
      for (guint i = 0; i < g_list_model_get_n_items(tops); ++i) {
        auto* top = static_cast<GtkWindow*>(g_list_model_get_item(tops, i));
        if (ADW_IS_MESSAGE_DIALOG(top) && gtk_widget_get_mapped(GTK_WIDGET(top))) confirm = top;
        g_object_unref(top);
      }
      return confirm != nullptr;
    }));
    EXPECT_EQ(lines(screen_reader_faults(GTK_WIDGET(confirm))), "");
    for (const auto& answer : c.answers) {
      GtkWidget* button = tarn_test::ui::button_labelled(GTK_WIDGET(confirm), answer);
      ASSERT_NE(button, nullptr) << answer;
      EXPECT_EQ(accessible_label(button), "") << answer;
      EXPECT_EQ(related_text(button, GTK_ACCESSIBLE_RELATION_LABELLED_BY), answer);
      // Once laid out: the dialog picks its layout as it gets its size.
      EXPECT_TRUE(wait_until([&] { return read_as(GTK_WIDGET(confirm), answer) == 1; }))
          << answer << " is read " << read_as(GTK_WIDGET(confirm), answer) << " times";
    }
    gtk_window_destroy(confirm);
    tarn_test::ui::drain();
  }
}

// Whether Pango is told not to add a hyphen where the label breaks a word.
bool unhyphenated(GtkLabel* label) {
  PangoAttrList* attrs = gtk_label_get_attributes(label);
  if (attrs == nullptr) return false;
  bool off = false;
  GSList* all = pango_attr_list_get_attributes(attrs);
  for (GSList* i = all; i; i = i->next) {
    auto* attr = static_cast<PangoAttribute*>(i->data);
    if (attr->klass->type == PANGO_ATTR_INSERT_HYPHENS && reinterpret_cast<PangoAttrInt*>(attr)->value == 0) off = true;
    pango_attribute_destroy(attr);
  }
  g_slist_free(all);
  return off;
}

// An address where a wrapping label breaks it gains no hyphen, which would
// read as part of it; every such label in the window says so to Pango.
TEST_F(PaintTest, NoAddressIsHyphenatedWhereItWraps) {
  context().refresh();
  ASSERT_TRUE(wait_until([&] { return balance() == "$50.00"; }));
  const auto holds_address = [](const std::string& text) {
    static const std::string base58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    std::size_t run = 0;
    for (char c : text) {
      run = base58.find(c) != std::string::npos ? run + 1 : 0;
      if (run >= 32) return true;
    }
    return false;
  };
  int wrapping = 0;
  std::vector<std::string> hyphenated;
  // The pages (GTK's own tooltip, one line for an address, is left out).
  find(GTK_WIDGET(content_stack()), [&](GtkWidget* w) {
    if (!GTK_IS_LABEL(w) || !gtk_label_get_wrap(GTK_LABEL(w))) return false;
    const std::string text = gtk_label_get_text(GTK_LABEL(w));
    if (!holds_address(text)) return false;
    ++wrapping;
    if (!unhyphenated(GTK_LABEL(w))) {
      std::string where;
      for (GtkWidget* a = w; a; a = gtk_widget_get_parent(a)) {
        where += std::string(G_OBJECT_TYPE_NAME(a)) + " ";
        if (GtkWidget* p = gtk_widget_get_parent(a); p && GTK_IS_STACK(p)) {
          if (const char* name = gtk_stack_page_get_name(gtk_stack_get_page(GTK_STACK(p), a))) where += name;
          break;
        }
      }
      hyphenated.push_back(where + ": " + text);
    }
    return false;
  });
  EXPECT_GT(wrapping, 0) << "the receive address wraps";
  EXPECT_TRUE(hyphenated.empty()) << hyphenated.front();
}

TEST_F(PaintTest, ReceiveQrDecodesToTheActiveAddress) {
  context().refresh();
  ASSERT_TRUE(wait_until([&] { return balance() == "$50.00"; }));
  gtk_stack_set_visible_child_name(content_stack(), "send");
  // The code is on the page's Receive view.
  GtkWidget* views = find(gtk_stack_get_child_by_name(content_stack(), "send"),
                          [](GtkWidget* w) { return ADW_IS_VIEW_STACK(w); });
  if (views) adw_view_stack_set_visible_child_name(ADW_VIEW_STACK(views), "receive");
  TempDir shots;
  const auto png = shots / "receive.png";
  // The screenshot hook's capture, once the page is drawn.
  ASSERT_TRUE(wait_until([&] {
    GtkWidget* area = GTK_WIDGET(shell().qr_area.get());
    return gtk_widget_get_mapped(area) && gtk_widget_get_width(area) >= qr::kAreaSize &&
           !gtk_stack_get_transition_running(content_stack()) &&
           !gtk_stack_get_transition_running(context().stack.get());
  }));
  ASSERT_TRUE(wait_until([&] { return !window::capture_window(window_.get(), png.string()); }));
  auto decoded = tarn_test::run_process({"zbarimg", "-q", "--raw", "--nodbus", png.string()});
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_EQ(decoded.out, address_ + "\n");
}

}  // namespace
}  // namespace tarn_vault
