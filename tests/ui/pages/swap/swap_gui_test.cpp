// A swap as a person makes it, in the real window: the pickers, Max, Flip, a
// quote, a changed amount, a second quote, the review with its
// acknowledgement, and the swap landing on the local chain through the
// swap-service stand-in. The desktop notification is watched on a private
// session bus started here. Screenshots go to TARN_TEST_SHOTS when set.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/inspect/swap_order.hpp"
#include "core/outbound/settle.hpp"
#include "core/outbound/swap_run.hpp"
#include "core/outbound/words.hpp"
#include "core/model/codec.hpp"
#include "core/model/signer_vars.hpp"
#include "core/model/cluster.hpp"
#include "core/net/rpc.hpp"
#include "core/store/store.hpp"
#include "core/tx/tx.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/child.hpp"
#include "tests/support/services.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/drive.hpp"
#include "tests/ui/support/lost_swap.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "tests/ui/support/wallet_window.hpp"
#include "ui/pages/swap/swap_model.hpp"
#include "ui/session/ctx.hpp"
#include "ui/shell/refresh.hpp"
#include "ui/shell/startup_settle.hpp"
#include "ui/shell/window.hpp"

namespace tarn_vault {
namespace {

using nlohmann::json;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;
using namespace tarn_test::ui;
namespace store = tarn_core::store;
namespace swap = pages::swap;

constexpr const char* kMainnetGenesis = "5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d";
constexpr const char* kJupMint = "JUPyiwrYJFskUPiHa7hkeR8VUtAeFoSYbKedZNsDvCN";

// A session bus of this program's own, and a notification server on it that
// records what it is asked to show.
struct Note {
  std::string summary;
  std::string body;
};

class PrivateBus {
 public:
  // Before GTK starts: every connection of the program goes to this bus.
  void start() {
    // A bus that starts no service of its own: only what this program puts on it.
    folder_.emplace();
    const auto config = folder_->path() / "bus.conf";
    tarn_test::write_text(config,
                          "<busconfig><type>session</type><listen>unix:tmpdir=" + folder_->path().string() +
                              "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                              "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    daemon_.pid = ::fork();
    if (daemon_.pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(out[1], STDOUT_FILENO);
      // It complains about the file limit it may not raise; nothing else to say.
      const int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
      ::close(out[0]);
      ::execlp("dbus-daemon", "dbus-daemon", ("--config-file=" + config.string()).c_str(), "--nofork",
               "--print-address=1", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    ASSERT_FALSE(line.empty()) << "dbus-daemon gave no address";
    address_ = line;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    // The freedesktop interface is the one a desktop without a portal speaks.
    ::setenv("GNOTIFICATION_BACKEND", "freedesktop", 1);
  }

  // After GTK starts: owns the notification name on a connection of its own.
  void serve() {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_TRUE(connection_) << (error ? error->message : "");
    static const char* kXml =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
        "</interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, &error);
    ASSERT_TRUE(info) << (error ? error->message : "");
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto* bus = static_cast<PrivateBus*>(self);
          if (std::string(method) == "Notify") {
            const char* summary = nullptr;
            const char* body = nullptr;
            g_variant_get_child(params, 3, "&s", &summary);
            g_variant_get_child(params, 4, "&s", &body);
            bus->notes.push_back(Note{summary, body});
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", static_cast<guint32>(bus->notes.size())));
          } else if (std::string(method) == "GetCapabilities") {
            const char* caps[] = {"body", "actions", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
          } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
          }
        },
        nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                      info->interfaces[0], &vtable, this, nullptr, &error);
    g_dbus_node_info_unref(info);
    ASSERT_NE(registration_, 0u) << (error ? error->message : "");
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, &error);
    ASSERT_TRUE(reply) << (error ? error->message : "");
    g_variant_unref(reply);
  }

  // Once nobody connects any more.
  void forget_folder() { folder_.reset(); }

  ~PrivateBus() {
    if (connection_) {
      if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }

  std::vector<Note> notes;

 private:
  // The socket's folder; the daemon itself ends with this program.
  std::optional<TempDir> folder_;
  tarn_test::Child daemon_;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
};

PrivateBus& bus() {
  static PrivateBus* b = new PrivateBus();  // lives as long as the program's connections
  return *b;
}

class SwapFlow : public ChainWindowTest {
 protected:
  static void SetUpTestSuite() {
    bus().start();
    start_gtk();
    use_app_theme();
    bus().serve();
  }
  static void TearDownTestSuite() { bus().forget_folder(); }

  void SetUp() override {
    reset_servers();
    chain_.control("setNode", {{"node", "main"}, {"genesis", kMainnetGenesis}});
    store::Settings settings;
    settings.cluster = "Mainnet";
    settings.slippage_bps = 50;
    write_settings(settings);
    main_wallet_with(2'500'000'000);
    services_.control("setOrder", {{"shape", "swap"}});
    // The mints the tests quote, as the cluster has them: their decimals are
    // read from there.
    put_mint(std::string(swap::kUsdcMint), 6);
    put_mint(kJupMint, 6);

    // An application on the bus, as the installed program is; one for the
    // program, since its object path on the bus is taken until it ends.
    static GtkApplication* app = [] {
      GtkApplication* a = gtk_application_new("app.tarnwallet.VaultSwapTest", G_APPLICATION_NON_UNIQUE);
      g_application_register(G_APPLICATION(a), nullptr, nullptr);
      return a;
    }();
    app_ = gtk::share(app);
    ASSERT_NE(g_application_get_dbus_connection(G_APPLICATION(app_.get())), nullptr);
    window_ = gtk::share(window::build(app_.get(), paths::coin_asset("solana.png")));
    ASSERT_TRUE(window_);
    gtk_window_present(window_.get());
    bus().notes.clear();
  }

  GtkWidget* page() { return gtk_stack_get_child_by_name(content(), "swap"); }
  void show_swap() {
    gtk_stack_set_visible_child_name(content(), "swap");
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(page()); }));
  }

  AdwMessageDialog* dialog_headed(const std::string& heading) {
    for (GtkWindow* d : dialogs()) {
      if (heading == adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(d))) return ADW_MESSAGE_DIALOG(d);
    }
    return nullptr;
  }
  // A dialog without a heading, by its body, which says `body` whole.
  AdwMessageDialog* dialog_saying(const std::string& body) {
    gchar* escaped = g_markup_escape_text(body.c_str(), -1);
    const std::string markup = escaped;
    g_free(escaped);
    for (GtkWindow* d : dialogs()) {
      const char* text = adw_message_dialog_get_body(ADW_MESSAGE_DIALOG(d));
      if (text != nullptr && std::string(text).find(markup) != std::string::npos) return ADW_MESSAGE_DIALOG(d);
    }
    return nullptr;
  }
  void answer(AdwMessageDialog* dialog, const char* response) {
    GtkWindow* window = GTK_WINDOW(dialog);
    adw_message_dialog_response(dialog, response);
    gtk_window_close(window);
    // Compared as an address only: the dialog is gone.
    ASSERT_TRUE(iterate_until([&] {
      auto all = dialogs();
      return std::find(all.begin(), all.end(), window) == all.end();
    }));
  }

  void unlock() {
    type(entry_with_placeholder(lock_page(), "Password"), kPassword);
    click(button_labelled(lock_page(), "Unlock"));
    ASSERT_EQ(take_toast(), "Unlocked");
    ASSERT_TRUE(iterate_until([&] { return context().state->snapshot.lamports == 2'500'000'000u; }));
  }

  GtkDropDown* picker(int n) {
    int seen = 0;
    return GTK_DROP_DOWN(find(page(), [&](GtkWidget* w) { return GTK_IS_DROP_DOWN(w) && seen++ == n; }));
  }
  GtkWidget* amount() { return entry_with_placeholder(page(), "0.0"); }
  GtkWidget* review() { return button_labelled(page(), "Review swap"); }
  std::string label_after(const char* button) {
    return gtk_label_get_text(GTK_LABEL(gtk_widget_get_next_sibling(button_labelled(page(), button))));
  }
  std::string receive_text() {
    GtkWidget* quote = button_labelled(page(), "Get quote");
    return gtk_label_get_text(GTK_LABEL(gtk_widget_get_prev_sibling(quote)));
  }
  std::string details() { return label_after("Get quote"); }
  std::string amount_text() { return gtk_editable_get_text(GTK_EDITABLE(amount())); }

  void quote(const std::string& text) {
    type(amount(), text);
    ASSERT_FALSE(gtk_widget_is_sensitive(review()));
    click(button_labelled(page(), "Get quote"));
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(review()); })) << details();
  }

  void put_mint(const std::string& mint, std::uint8_t decimals) {
    tarn_core::bytes::Bytes data(82, 0);
    data[44] = decimals;
    data[45] = 1;  // initialised, no authorities
    chain_.control("setAccount", {{"address", mint},
                                  {"lamports", 10'000'000},
                                  {"owner", std::string(tarn_core::tx::kTokenProgram)},
                                  {"data", tarn_core::codec::base64_encode(data)}});
  }

  // The receive picker on the row showing `symbol`.
  void receive_symbol(const char* symbol) {
    GtkDropDown* receive = picker(1);
    GListModel* rows = gtk_drop_down_get_model(receive);
    for (guint i = 0; i < g_list_model_get_n_items(rows); ++i) {
      if (std::string(gtk_string_list_get_string(GTK_STRING_LIST(rows), i)) == symbol) {
        gtk_drop_down_set_selected(receive, i);
        return;
      }
    }
    ADD_FAILURE() << "no receive row " << symbol;
  }

  // The wallet's SOL with its token accounts' rent, which an earlier swap on
  // this chain may already have paid.
  std::uint64_t sol_held() {
    const std::string address = context().state->snapshot.address;
    std::uint64_t total = *rpc_.get_balance(address);
    for (std::string_view mint : {swap::kWrappedSolMint, swap::kUsdcMint}) {
      total += *rpc_.get_balance(*tarn_core::tx::associated_token_address(address, mint, tarn_core::tx::kTokenProgram));
    }
    return total;
  }

  // Review, the destination mint acknowledged, and "Sign and swap".
  void review_and_sign() {
    click(review());
    ASSERT_TRUE(iterate_until([&] { return dialog_headed("Confirm swap") != nullptr; }));
    AdwMessageDialog* confirm = dialog_headed("Confirm swap");
    click(button_labelled(GTK_WIDGET(confirm), "I verified the destination mint. Sign this swap."));
    answer(confirm, "sign");
  }

  std::filesystem::path events() { return store::config_dir() / "swap-events.jsonl"; }
  std::vector<std::string> event_lines() {
    std::vector<std::string> out;
    std::ifstream in(events());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  ScopedEnv key_env_{"TARN_JUPITER_API_KEY", std::nullopt};
  ScopedEnv key_env2_{"JUPITER_API_KEY", std::nullopt};
  ScopedEnv rpc_env_{"TARN_RPC_URL", chain_.url()};
  ScopedEnv swap_env_{"TARN_TEST_SWAP_HOST", services_.url()};
};

TEST_F(SwapFlow, AQuoteForTheAmountShownIsReviewedSignedLandedLoggedAndNotified) {
  unlock();
  show_swap();
  click(button_labelled(page(), "Refresh tokens"));
  EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(gtk_widget_get_next_sibling(
                gtk_widget_get_parent(amount()))))),
            "Balance: 2.5 SOL");
  GtkDropDown* pay = picker(0);
  GtkDropDown* receive = picker(1);
  EXPECT_EQ(gtk_drop_down_get_selected(pay), 0u);
  EXPECT_EQ(gtk_drop_down_get_selected(receive), 1u);  // USDC
  EXPECT_FALSE(gtk_widget_is_sensitive(review()));
  save_shot(window_.get(), "swap-empty");

  // The receive picker on the pay token moves on by itself.
  gtk_drop_down_set_selected(receive, 0);
  EXPECT_EQ(take_toast(), "Can't swap a token for itself");
  EXPECT_EQ(gtk_drop_down_get_selected(receive), 1u);
  click(button_labelled(page(), "Max"));
  EXPECT_EQ(amount_text(), "2.5");
  // Flip with a receive token that is not held: the pay token stays.
  click(button_labelled(page(), "\u2195 Flip"));
  EXPECT_EQ(take_toast(), "Can't swap a token for itself");
  EXPECT_EQ(gtk_drop_down_get_selected(pay), 0u);
  EXPECT_EQ(gtk_drop_down_get_selected(receive), 1u);

  quote("0.25");
  EXPECT_EQ(receive_text(), "You receive 500 USDC");
  EXPECT_EQ(details().rfind("Router: local \u00b7 Local Pool\nMode: ultra\nPrice impact: -0.0012%", 0), 0u)
      << details();
  save_shot(window_.get(), "swap-quote");

  // Any change of the amount drops the quote.
  type(amount(), "0.3");
  EXPECT_FALSE(gtk_widget_is_sensitive(review()));
  EXPECT_EQ(receive_text(), "You receive \u2014");
  // So does Max, Flip and a change of either token.
  quote("0.3");
  click(button_labelled(page(), "Max"));
  EXPECT_FALSE(gtk_widget_is_sensitive(review()));
  quote("0.3");
  gtk_drop_down_set_selected(receive, 2);
  EXPECT_FALSE(gtk_widget_is_sensitive(review()));
  gtk_drop_down_set_selected(receive, 1);
  quote("0.3");
  click(button_labelled(page(), "Refresh tokens"));
  EXPECT_FALSE(gtk_widget_is_sensitive(review()));

  quote("0.3");
  services_.control("clearLog");
  click(review());
  ASSERT_TRUE(iterate_until([&] { return dialog_headed("Confirm swap") != nullptr; }));
  AdwMessageDialog* confirm = dialog_headed("Confirm swap");
  EXPECT_EQ(std::string(adw_message_dialog_get_body(confirm)),
            "Pay 0.3 SOL\nReceive about 600 USDC\nAt least 597 USDC\nRoute local \u00b7 Local Pool\nPrice impact "
            "-0.0012%\nFees up to 0.0000102 SOL\nCluster Mainnet\n\nSigning stays in this vault. The swap cannot be "
            "reversed once it lands.");
  auto all = texts(GTK_WIDGET(confirm));
  EXPECT_NE(std::find(all.begin(), all.end(), "Receive mint  " + std::string(swap::kUsdcMint)), all.end());
  GtkWidget* ack = button_labelled(GTK_WIDGET(confirm), "I verified the destination mint. Sign this swap.");
  ASSERT_TRUE(ack);
  EXPECT_FALSE(adw_message_dialog_get_response_enabled(confirm, "sign"));
  click(ack);
  EXPECT_TRUE(adw_message_dialog_get_response_enabled(confirm, "sign"));
  click(ack);
  EXPECT_FALSE(adw_message_dialog_get_response_enabled(confirm, "sign"));
  click(ack);
  answer(confirm, "sign");

  ASSERT_TRUE(iterate_until([&] { return dialog_headed("Swap confirmed") != nullptr; }));
  AdwMessageDialog* done = dialog_headed("Swap confirmed");
  const std::string body = adw_message_dialog_get_body(done);
  save_shot(GTK_WINDOW(done), "swap-confirmed");
  // One log line, owner-only, naming the landed transaction.
  EXPECT_EQ(tarn_test::file_mode(events()), 0600u);
  auto lines = event_lines();
  ASSERT_EQ(lines.size(), 1u);
  const json event = json::parse(lines[0]);
  const std::string signature = event["signature"];
  EXPECT_EQ(body, "<span insert_hyphens=\"false\">0.3 SOL \u2192 600 USDC\n\n" +
                      tarn_core::cluster::Cluster::mainnet().explorer_tx_url(signature) + "</span>");
  EXPECT_EQ(event["solscan"], tarn_core::cluster::Cluster::mainnet().explorer_tx_url(signature));
  EXPECT_EQ(event["pay"], "0.3 SOL");
  EXPECT_EQ(event["recv"], "600 USDC");
  EXPECT_EQ(event["in_mint"], std::string(swap::kWrappedSolMint));
  EXPECT_EQ(event["out_mint"], std::string(swap::kUsdcMint));
  EXPECT_EQ(event["kind"], "swap");

  // The fresh order was for exactly the reviewed amount, and it landed.
  const json orders = services_.requests("swap", "/swap/v2/order");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]["params"]["amount"], "300000000");
  EXPECT_EQ(orders[0]["params"]["outputMint"], std::string(swap::kUsdcMint));
  auto landed = rpc_.get_transaction(signature);
  ASSERT_TRUE(landed.ok()) << signature;
  EXPECT_FALSE(landed->is_null()) << signature;

  // One desktop notification and a toast that stays.
  ASSERT_TRUE(iterate_until([&] { return bus().notes.size() == 1; }));
  EXPECT_EQ(bus().notes[0].summary, "TARN Wallet \u2014 swap confirmed");
  EXPECT_EQ(bus().notes[0].body, "0.3 SOL \u2192 600 USDC\nTap to open Solscan");
  EXPECT_EQ(take_toast(), "0.3 SOL \u2192 600 USDC  confirmed");

  // The dashboard follows the chain: the input gone to the pool through the
  // wallet's own wrapped-SOL account, two token accounts' rent (the wallet's
  // own), two signatures and the priority fee.
  ASSERT_TRUE(iterate_until([&] {
    return context().state->snapshot.lamports == 2'500'000'000u - 300'000'000u - 2 * 2'039'280u - 10'000u - 200u;
  }));
  answer(done, "close");

  // A swap the service refuses after it was handed over: a toast that says
  // it may have gone (it is then looked up), no log line, no notification.
  services_.control("setExecute", {{"body", {{"status", "Failed"}, {"code", -1}, {"error", "slippage"}}}});
  quote("0.1");
  click(review());
  ASSERT_TRUE(iterate_until([&] { return dialog_headed("Confirm swap") != nullptr; }));
  confirm = dialog_headed("Confirm swap");
  click(button_labelled(GTK_WIDGET(confirm), "I verified the destination mint. Sign this swap."));
  answer(confirm, "sign");
  EXPECT_EQ(take_toast(), "swap failed (code -1): slippage\n" + std::string(tarn_core::swap_run::kMayHaveGone));
  EXPECT_EQ(event_lines().size(), 1u);
  drain();
  EXPECT_EQ(bus().notes.size(), 1u);
  EXPECT_EQ(dialog_headed("Swap confirmed"), nullptr);
  // Its look-up ends once its lifetime is over: it never landed.
  chain_.control("warp", {{"slots", 300}});
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(review()); })) << details();
  EXPECT_NE(details().find("The transaction did not land and can no longer land; nothing moved."), std::string::npos)
      << details();
  EXPECT_EQ(event_lines().size(), 1u);
}

TEST_F(SwapFlow, AnOrderThatPaysAStrangerIsNotSignedAndThePageSaysWhy) {
  unlock();
  // Enough that, signed, the order would pay the stranger.
  chain_.control("fund", {{"address", context().state->snapshot.address}, {"lamports", 8'000'000'000}});
  context().refresh();
  ASSERT_TRUE(iterate_until([&] { return context().state->snapshot.lamports == 8'000'000'000u; }));
  const std::string stranger = services_.control("info")["stranger"];
  services_.control("setOrder", {{"shape", "stranger"}});
  show_swap();
  quote("0.25");
  click(review());
  ASSERT_TRUE(iterate_until([&] { return dialog_headed("Confirm swap") != nullptr; }));
  AdwMessageDialog* confirm = dialog_headed("Confirm swap");
  click(button_labelled(GTK_WIDGET(confirm), "I verified the destination mint. Sign this swap."));
  answer(confirm, "sign");
  const std::string why = "The swap service's transaction sends 5 SOL from your wallet to " + stranger +
                          ", outside the swap. Nothing was signed.";
  EXPECT_EQ(take_toast(), why);
  EXPECT_EQ(details(), why);
  save_shot(window_.get(), "swap-refused");
  EXPECT_EQ(services_.requests("swap", "/swap/v2/execute").size(), 0u);
  EXPECT_EQ(*rpc_.get_balance(stranger), 0u);
  EXPECT_EQ(*rpc_.get_balance(context().state->snapshot.address), 8'000'000'000u);
  EXPECT_EQ(event_lines().size(), 0u);
}

// The order asked at confirm costs one lamport more than the quote's: it is
// shown again with its own fees and nothing is signed; confirmed, that order
// lands and the chain took exactly its fees.
TEST_F(SwapFlow, AFreshOrderWithOtherFeesIsShownAgainAndSwapsOnceConfirmed) {
  unlock();
  show_swap();
  // The wallet's SOL with its token accounts' rent, which an earlier swap
  // on this chain may already have paid.
  const std::string address = context().state->snapshot.address;
  const auto sol_held = [&] {
    std::uint64_t total = *rpc_.get_balance(address);
    for (std::string_view mint : {swap::kWrappedSolMint, swap::kUsdcMint}) {
      total += *rpc_.get_balance(*tarn_core::tx::associated_token_address(address, mint, tarn_core::tx::kTokenProgram));
    }
    return total;
  };
  const std::uint64_t before = sol_held();
  quote("0.3");
  services_.control("setOrder", {{"unitPrice", 1'001}});
  services_.control("clearLog");
  click(review());
  ASSERT_TRUE(iterate_until([&] { return dialog_headed("Confirm swap") != nullptr; }));
  AdwMessageDialog* confirm = dialog_headed("Confirm swap");
  const std::string head =
      "Pay 0.3 SOL\nReceive about 600 USDC\nAt least 597 USDC\nRoute local \u00b7 Local Pool\nPrice impact -0.0012%\n";
  const std::string tail =
      "\nCluster Mainnet\n\nSigning stays in this vault. The swap cannot be reversed once it lands.";
  EXPECT_EQ(std::string(adw_message_dialog_get_body(confirm)), head + "Fees up to 0.0000102 SOL" + tail);
  click(button_labelled(GTK_WIDGET(confirm), "I verified the destination mint. Sign this swap."));
  answer(confirm, "sign");

  ASSERT_TRUE(iterate_until([&] { return dialog_headed("Confirm swap") != nullptr; }));
  confirm = dialog_headed("Confirm swap");
  EXPECT_EQ(std::string(adw_message_dialog_get_body(confirm)),
            head + "Fees up to 0.000010201 SOL" + tail +
                "\n\nThe fresh order's fees differ from the 0.0000102 SOL you confirmed before. Nothing was signed: "
                "confirm these to swap.");
  EXPECT_FALSE(adw_message_dialog_get_response_enabled(confirm, "sign"));
  save_shot(GTK_WINDOW(confirm), "swap-dialog-fees-again");
  EXPECT_EQ(services_.requests("swap", "/swap/v2/order").size(), 1u);
  EXPECT_EQ(services_.requests("swap", "/swap/v2/execute").size(), 0u);
  EXPECT_EQ(sol_held(), before);
  EXPECT_EQ(event_lines().size(), 0u);

  click(button_labelled(GTK_WIDGET(confirm), "I verified the destination mint. Sign this swap."));
  answer(confirm, "sign");
  ASSERT_TRUE(iterate_until([&] { return dialog_headed("Swap confirmed") != nullptr; }));
  answer(dialog_headed("Swap confirmed"), "close");
  EXPECT_EQ(take_toast(), "0.3 SOL \u2192 600 USDC  confirmed");
  // The order shown again is the one signed: none was asked after it.
  EXPECT_EQ(services_.requests("swap", "/swap/v2/order").size(), 1u);
  EXPECT_EQ(services_.requests("swap", "/swap/v2/execute").size(), 1u);
  EXPECT_EQ(event_lines().size(), 1u);
  // The input, two signatures and the priority fee of 201 lamports shown.
  EXPECT_EQ(sol_held(), before - 300'000'000u - 10'000u - 201u);
}

// A fresh order marked gasless whose bytes make the wallet pay, a lamport
// more than the quote: confirmed again with its own fees and no "Gasless:
// yes", and that order, confirmed, is signed and lands, not shown once more.
TEST_F(SwapFlow, AFreshOrderMarkedGaslessThatTheWalletPaysIsConfirmedAgainOnce) {
  unlock();
  show_swap();
  const std::uint64_t before = sol_held();
  quote("0.35");
  services_.control("setOrder", {{"merge", {{"gasless", true}}}, {"unitPrice", 1'001}});
  services_.control("clearLog");
  review_and_sign();
  ASSERT_TRUE(iterate_until([&] { return dialog_headed("Confirm swap") != nullptr; })) << details();
  AdwMessageDialog* again = dialog_headed("Confirm swap");
  EXPECT_EQ(std::string(adw_message_dialog_get_body(again)),
            "Pay 0.35 SOL\nReceive about 700 USDC\nAt least 696.5 USDC\nRoute local \u00b7 Local Pool\nPrice impact "
            "-0.0012%\nFees up to 0.000010201 SOL\nCluster Mainnet\n\nSigning stays in this vault. The swap cannot "
            "be reversed once it lands.\n\nThe fresh order's fees differ from the 0.0000102 SOL you confirmed before. "
            "Nothing was signed: confirm these to swap.");
  click(button_labelled(GTK_WIDGET(again), "I verified the destination mint. Sign this swap."));
  answer(again, "sign");
  ASSERT_TRUE(iterate_until([&] { return dialog_headed("Swap confirmed") != nullptr; })) << details();
  EXPECT_EQ(dialog_headed("Confirm swap"), nullptr);
  answer(dialog_headed("Swap confirmed"), "close");
  EXPECT_EQ(take_toast(), "0.35 SOL \u2192 700 USDC  confirmed");
  EXPECT_EQ(services_.requests("swap", "/swap/v2/order").size(), 1u);
  EXPECT_EQ(services_.requests("swap", "/swap/v2/execute").size(), 1u);
  EXPECT_EQ(event_lines().size(), 1u);
  // The wallet paid the fee it was shown: two signatures and 201 lamports.
  EXPECT_EQ(sol_held(), before - 350'000'000u - 10'000u - 201u);
}

// Review pressed while the page's own swap runs starts nothing: no second
// confirmation and no look-up of the same swap, so its landing is told and
// recorded once.
TEST_F(SwapFlow, ReviewWhileTheSwapRunsIsRefusedAndTheLandingRecordedOnce) {
  unlock();
  show_swap();
  const std::uint64_t before = sol_held();
  quote("0.15");
  // The service takes its time, so the swap is still running below.
  services_.control("setLatency", {{"ms", 1500}, {"service", "swap"}});
  services_.control("clearLog");
  review_and_sign();
  EXPECT_FALSE(gtk_widget_is_sensitive(review()));
  // A press that reaches the handler anyway (a queued activation).
  g_signal_emit_by_name(review(), "clicked");
  EXPECT_EQ(take_toast(), "The last swap is still under way.");
  EXPECT_EQ(dialog_headed("Confirm swap"), nullptr);
  ASSERT_TRUE(iterate_until([&] { return dialog_headed("Swap confirmed") != nullptr; })) << details();
  answer(dialog_headed("Swap confirmed"), "close");
  EXPECT_EQ(take_toast(), "0.15 SOL \u2192 300 USDC  confirmed");
  services_.control("setLatency", {{"ms", 0}, {"service", "swap"}});
  ASSERT_TRUE(iterate_until([&] { return bus().notes.size() == 1; }));
  drain();
  EXPECT_EQ(dialog_headed("Swap confirmed"), nullptr);
  EXPECT_EQ(services_.requests("swap", "/swap/v2/execute").size(), 1u);
  EXPECT_EQ(event_lines().size(), 1u);
  EXPECT_EQ(bus().notes.size(), 1u);
  EXPECT_EQ(sol_held(), before - 150'000'000u - 10'200u);
}

// A swap the record holds whose outcome this node cannot tell (noted by a
// window that ended during its look-up, before notes knew their lifetime):
// Review shows no confirmation but says it is not known, and offers the
// person the choice, which names the transaction, what it paid and the risk;
// Cancel, the safe answer, keeps the hold, and Review looks again. Going on
// lets it go (still looked up, recorded if it lands) and opens the review.
TEST_F(SwapFlow, ASwapTheRecordHoldsAsUnknownIsLetGoOnlyByThePersonsChoice) {
  unlock();
  show_swap();
  namespace outbound = tarn_core::outbound;
  outbound::Note note = swap::swap_note(
      swap::QuoteKey{std::string(swap::kWrappedSolMint), std::string(swap::kUsdcMint), 100'000'000},
      context().state->snapshot.address, context().rpc().url(), tarn_core::cluster::Cluster::mainnet(), "0.1 SOL",
      "200 USDC");
  note.sent.signature = tarn_core::codec::base58_encode(tarn_core::bytes::Bytes(64, 7));
  note.sent.blockhash = std::string(swap::kUsdcMint);
  auto id = outbound::add_note(note);
  ASSERT_TRUE(id) << id.error().text();
  note = **outbound::find_note(*id);
  EXPECT_EQ(note.paid, "0.1 SOL \u2192 200 USDC");
  const std::string choice = outbound::words::choice(note);
  quote("0.25");
  services_.control("clearLog");
  for (int press = 0; press < 2; ++press) {
    click(review());
    ASSERT_TRUE(iterate_until([&] { return dialog_saying(choice) != nullptr; })) << details();
    EXPECT_EQ(details().rfind(outbound::words::not_known({}), 0), 0u) << details();
    EXPECT_NE(details().find(note.sent.signature), std::string::npos) << details();
    EXPECT_TRUE(gtk_widget_is_sensitive(review()));
    EXPECT_EQ(dialog_headed("Confirm swap"), nullptr);
    AdwMessageDialog* asked = dialog_saying(choice);
    EXPECT_EQ(std::string(adw_message_dialog_get_default_response(asked)), "cancel");
    EXPECT_EQ(std::string(adw_message_dialog_get_response_label(asked, "go-on")),
              outbound::words::go_on_button());
    if (press == 0) save_shot(GTK_WINDOW(asked), "swap-not-known-choice");
    answer(asked, "cancel");
    EXPECT_EQ((**outbound::find_note(*id)).let_go, 0u);
  }
  save_shot(window_.get(), "swap-held");
  click(review());
  ASSERT_TRUE(iterate_until([&] { return dialog_saying(choice) != nullptr; })) << details();
  answer(dialog_saying(choice), "go-on");
  ASSERT_TRUE(iterate_until([&] { return dialog_headed("Confirm swap") != nullptr; }));
  EXPECT_EQ(details(), outbound::words::let_go_done());
  const outbound::Note let_go = **outbound::find_note(*id);
  EXPECT_NE(let_go.let_go, 0u);
  EXPECT_EQ(let_go.end, outbound::End::Open);
  answer(dialog_headed("Confirm swap"), "cancel");
  EXPECT_EQ(services_.requests("swap").size(), 0u);
}

// The same swap, its answer lost after it landed, settled by the next
// window's start, which tells nobody: Review finds it in the record, says it
// landed already and signs nothing, and tells it once (the notification, the
// toast and the dialog); asked again, it is still done and told no more.
TEST_F(SwapFlow, ASwapTheStartFoundLandedIsNotSignedAgainAndIsToldOnce) {
  unlock();
  show_swap();
  namespace outbound = tarn_core::outbound;
  const std::string address = context().state->snapshot.address;
  const std::uint64_t before = sol_held();
  {
    // An amount no other test swaps: on the local chain the same swap of the
    // same wallet would be the very transaction another test landed.
    const swap::QuoteKey key{std::string(swap::kWrappedSolMint), std::string(swap::kUsdcMint), 70'000'000};
    auto client = tarn_core::jupiter::Client::make(std::nullopt);
    client.base_url = services_.url() + "/swap/v2";
    client.referral_account.clear();
    auto quoted = swap::ask_quote(client, rpc_, key, address, std::uint16_t{50}, std::uint8_t{6});
    ASSERT_TRUE(quoted.ok() && quoted->shown.ok());
    const swap::SwapOrder order{key, address, std::uint16_t{50}, *quoted->shown, 6, std::nullopt};
    const outbound::Noter noter(
        swap::swap_note(key, address, rpc_.url(), tarn_core::cluster::Cluster::mainnet(), "0.07 SOL", "140 USDC"));
    const auto wallet = *context().active_wallet();
    services_.control("setExecute", {{"lostAfterLanding", "reset"}});
    auto outcome = swap::run_swap(client, order, rpc_, *wallet.public_bytes(),
                                  [&wallet](std::span<const std::uint8_t> m) { return wallet.sign_message(m); }, noter);
    services_.control("setExecute", {{"lostAfterLanding", nullptr}});
    ASSERT_TRUE(outcome.ok() && std::holds_alternative<swap::MayHaveGone>(*outcome));
    const auto settled = startup::settle_open_notes([this](const outbound::Note&) { return rpc_; },
                                                    outbound::Wait{std::chrono::milliseconds(1), {}});
    ASSERT_EQ(settled.landed, 1u);
  }
  ASSERT_EQ(event_lines().size(), 1u);
  const outbound::Note landed = outbound::untold(*outbound::load_notes(), address).at(0);
  const std::string done = outbound::words::already_landed(landed);
  quote("0.07");
  services_.control("clearLog");
  click(review());
  ASSERT_TRUE(iterate_until([&] { return dialog_headed("Swap confirmed") != nullptr; })) << details();
  answer(dialog_headed("Swap confirmed"), "close");
  EXPECT_EQ(take_toast(), "0.07 SOL \u2192 140 USDC  confirmed");
  ASSERT_TRUE(iterate_until([&] { return bus().notes.size() == 1; }));
  EXPECT_TRUE((**outbound::find_note(landed.id)).told);

  // The page follows the chain (the landing told fetches it) before the next quote.
  ASSERT_TRUE(iterate_until([&] { return context().state->snapshot.lamports == *rpc_.get_balance(address); }));
  quote("0.07");
  click(review());
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(review()) && details() == done; })) << details();
  drain();
  EXPECT_EQ(dialog_headed("Swap confirmed"), nullptr);
  EXPECT_EQ(dialog_headed("Confirm swap"), nullptr);
  EXPECT_EQ(bus().notes.size(), 1u);
  EXPECT_EQ(services_.requests("swap", "/swap/v2/execute").size(), 0u);
  EXPECT_EQ(event_lines().size(), 1u);
  EXPECT_EQ(sol_held(), before - 70'000'000u - 10'200u);
}

// A gasless swap whose answer was lost in a window killed before its
// look-up, then a stranger's 10,050 transfers to the wallet after the swap's
// lifetime: Review of the same swap searches the wallet's history only from
// the note's slot to where its lifetime ended, finds the swap landed, tells
// it once and signs nothing. The search costs a few history pages, not a
// request per transfer.
TEST_F(SwapFlow, ALostGaslessAnswerBehindAStrangersFloodIsFoundAndNotSignedAgain) {
  unlock();
  show_swap();
  namespace outbound = tarn_core::outbound;
  const std::string address = context().state->snapshot.address;
  const std::uint64_t before = sol_held();
  // An amount no other test swaps (the local chain keeps one blockhash).
  const outbound::Note noted = lost_gasless_swap(chain_, services_, rpc_, *context().active_wallet(),
                                                 tarn_core::cluster::Cluster::mainnet(), 50'000'000, "0.05 SOL",
                                                 "100 USDC");
  ASSERT_FALSE(noted.id.empty());
  const std::uint64_t dust = flood_after_lifetime(chain_, address);
  quote("0.05");
  chain_.control("clearLog");
  services_.control("clearLog");
  click(review());
  ASSERT_TRUE(iterate_until([&] { return dialog_headed("Swap confirmed") != nullptr; })) << details();
  answer(dialog_headed("Swap confirmed"), "close");
  EXPECT_EQ(take_toast(), "0.05 SOL \u2192 100 USDC  confirmed");
  const outbound::Note landed = **outbound::find_note(noted.id);
  EXPECT_EQ(landed.end, outbound::End::Landed);
  EXPECT_TRUE(landed.told);
  EXPECT_EQ(details(), outbound::words::already_landed(landed));
  EXPECT_EQ(dialog_headed("Confirm swap"), nullptr);
  EXPECT_LE(chain_.count("main", "getSignaturesForAddress"), kFloodHistoryPages);
  EXPECT_LE(chain_.count("main", "getTransaction"), kFloodTransactionsRead);
  EXPECT_EQ(services_.requests("swap", "/swap/v2/execute").size(), 0u);
  EXPECT_EQ(event_lines().size(), 1u);
  ASSERT_TRUE(iterate_until([&] { return bus().notes.size() == 1; }));
  EXPECT_EQ(sol_held(), before - 50'000'000u + dust);
}

// A gasless order: the quote and the confirmation say so and show no fee
// for the wallet, and it lands with the wallet paying none. Then an answer
// that names a made-up signature: the page says it was not confirmed, as the
// signer sheet does, and nothing is logged as landed.
TEST_F(SwapFlow, AGaslessOrderLandsFeeFreeAndAMadeUpAnswerIsNotALanding) {
  unlock();
  show_swap();
  const std::string address = context().state->snapshot.address;
  const auto sol_held = [&] {
    std::uint64_t total = *rpc_.get_balance(address);
    for (std::string_view mint : {swap::kWrappedSolMint, swap::kUsdcMint}) {
      total += *rpc_.get_balance(*tarn_core::tx::associated_token_address(address, mint, tarn_core::tx::kTokenProgram));
    }
    return total;
  };
  const auto sign_reviewed = [&](const std::string& amounts, const std::string& fees) {
    click(review());
    ASSERT_TRUE(iterate_until([&] { return dialog_headed("Confirm swap") != nullptr; }));
    AdwMessageDialog* confirm = dialog_headed("Confirm swap");
    EXPECT_EQ(std::string(adw_message_dialog_get_body(confirm)),
              amounts + "\nRoute local \u00b7 Local Pool\nPrice impact -0.0012%\n" + fees +
                  "\nCluster Mainnet\n\nSigning stays in this vault. The swap cannot be reversed once it lands.");
    if (fees.find("Gasless") != std::string::npos) save_shot(GTK_WINDOW(confirm), "swap-dialog-gasless");
    click(button_labelled(GTK_WIDGET(confirm), "I verified the destination mint. Sign this swap."));
    answer(confirm, "sign");
  };

  services_.control("setOrder", {{"feePayer", "service"}});
  const std::uint64_t before = sol_held();
  quote("0.3");
  EXPECT_NE(details().find("\nGasless: yes\n"), std::string::npos) << details();
  sign_reviewed("Pay 0.3 SOL\nReceive about 600 USDC\nAt least 597 USDC", "Fees up to 0 SOL\nGasless: yes");
  ASSERT_TRUE(iterate_until([&] { return dialog_headed("Swap confirmed") != nullptr; }));
  answer(dialog_headed("Swap confirmed"), "close");
  EXPECT_EQ(take_toast(), "0.3 SOL \u2192 600 USDC  confirmed");
  EXPECT_EQ(event_lines().size(), 1u);
  // The input alone: the service paid the fee.
  EXPECT_EQ(sol_held(), before - 300'000'000u);
  // The page follows the chain before the next quote.
  ASSERT_TRUE(iterate_until([&] { return context().state->snapshot.lamports == *rpc_.get_balance(address); }));

  const std::string not_confirmed(tarn_core::jupiter::kNotConfirmed);
  services_.control("setOrder", {{"feePayer", "taker"}});
  services_.control("setExecute", {{"madeUp", true}});
  quote("0.2");
  sign_reviewed("Pay 0.2 SOL\nReceive about 400 USDC\nAt least 398 USDC", "Fees up to 0.0000102 SOL");
  // Handed over, it may have gone: the page looks it up before anything is signed again.
  const std::string may_have_gone = not_confirmed + "\n" + std::string(tarn_core::swap_run::kMayHaveGone);
  EXPECT_EQ(take_toast(), may_have_gone);
  const auto open = tarn_core::outbound::holding(*tarn_core::outbound::load_notes(), {}, address);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(details(), may_have_gone + "\n" + tarn_core::outbound::words::waiting(open));
  EXPECT_FALSE(gtk_widget_is_sensitive(review()));
  save_shot(window_.get(), "swap-not-confirmed");
  EXPECT_EQ(services_.requests("swap", "/swap/v2/execute").size(), 2u);
  // Past its lifetime it can no longer land: the look-up says so and Review is back.
  chain_.control("warp", {{"slots", 300}});
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(review()); })) << details();
  EXPECT_EQ(details(), may_have_gone + "\nThe transaction did not land and can no longer land; nothing moved.");
  EXPECT_EQ(event_lines().size(), 1u);
  EXPECT_EQ(dialog_headed("Swap confirmed"), nullptr);
  EXPECT_EQ(sol_held(), before - 300'000'000u);
}

// An answer lost after the swap landed (HTTP 502, a reset connection): the
// page says the swap may have gone through, holds Review while it looks the
// swap up on the chain, and records the landing it finds, once. An order
// without a least output is never reviewable.
TEST_F(SwapFlow, ALostAnswerIsLookedUpBeforeAnythingIsSignedAgain) {
  unlock();
  show_swap();
  const std::string address = context().state->snapshot.address;
  // The wallet's USDC in raw units.
  const auto usdc = [&] {
    auto account = rpc_.get_account(*tarn_core::tx::associated_token_address(address, swap::kUsdcMint,
                                                                              tarn_core::tx::kTokenProgram));
    if (!account || !*account) return std::uint64_t{0};
    return tarn_core::bytes::load_le<std::uint64_t>((*account)->data.data() + 64);
  };
  const std::uint64_t usdc_before = usdc();
  // Each row swaps another amount: the local chain's blockhash stays, and the
  // same swap again would be the very transaction the row before landed.
  struct Row {
    nlohmann::json lost;
    const char* amount;
    std::uint64_t usdc;
    const char* toast;
  } rows[] = {{502, "0.1", 200'000'000, "0.1 SOL \u2192 200 USDC  confirmed"},
              {"reset", "0.2", 400'000'000, "0.2 SOL \u2192 400 USDC  confirmed"}};
  std::size_t landed = 0;
  std::uint64_t received = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lost.dump());
    services_.control("setExecute", {{"lostAfterLanding", row.lost}});
    quote(row.amount);
    click(review());
    ASSERT_TRUE(iterate_until([&] { return dialog_headed("Confirm swap") != nullptr; }));
    AdwMessageDialog* confirm = dialog_headed("Confirm swap");
    click(button_labelled(GTK_WIDGET(confirm), "I verified the destination mint. Sign this swap."));
    answer(confirm, "sign");
    const std::string toast = take_toast();
    EXPECT_NE(toast.find(tarn_core::swap_run::kMayHaveGone), std::string::npos) << toast;
    // Found on the chain: recorded and shown as any landed swap.
    ASSERT_TRUE(iterate_until([&] { return dialog_headed("Swap confirmed") != nullptr; })) << details();
    answer(dialog_headed("Swap confirmed"), "close");
    EXPECT_EQ(take_toast(), row.toast);
    EXPECT_EQ(event_lines().size(), ++landed);
    received += row.usdc;
    EXPECT_EQ(usdc(), usdc_before + received);
    EXPECT_EQ(services_.requests("swap", "/swap/v2/execute").size(), landed);
    services_.control("setExecute", {{"lostAfterLanding", nullptr}});
    // The page follows the chain before the next quote.
    ASSERT_TRUE(iterate_until([&] { return context().state->snapshot.lamports == *rpc_.get_balance(address); }));
  }

  services_.control("setOrder", {{"shape", "zero-least"}});
  type(amount(), "0.05");
  click(button_labelled(page(), "Get quote"));
  EXPECT_EQ(take_toast(), tarn_core::swap_order::kNoLeastOutput);
  EXPECT_FALSE(gtk_widget_is_sensitive(review()));
  EXPECT_NE(details().find(tarn_core::swap_order::kNoLeastOutput), std::string::npos) << details();
}

TEST_F(SwapFlow, TwoQuickPressesOfGetQuoteSendOneOrder) {
  unlock();
  show_swap();
  services_.control("setLatency", {{"ms", 400}, {"service", "swap"}});
  type(amount(), "0.25");
  GtkWidget* button = button_labelled(page(), "Get quote");
  click(button);
  EXPECT_FALSE(gtk_widget_is_sensitive(button));
  EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(button))), "Getting quote\u2026");
  // A second press that reaches the handler anyway (a queued activation).
  g_signal_emit_by_name(button, "clicked");
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(review()); })) << details();
  EXPECT_TRUE(gtk_widget_is_sensitive(button));
  EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(button))), "Get quote");
  drain();
  EXPECT_EQ(services_.requests("swap", "/swap/v2/order").size(), 1u);
}

TEST_F(SwapFlow, AHighPriceImpactIsWarnedAndTheButtonMarkedDestructive) {
  services_.control("setOrder", {{"merge", {{"priceImpact", "12.5"}}}});
  unlock();
  show_swap();
  click(button_labelled(page(), "Refresh tokens"));
  quote("1");
  EXPECT_NE(details().find("Price impact: 12.5000%"), std::string::npos) << details();
  click(review());
  ASSERT_TRUE(iterate_until([&] { return dialog_headed("Confirm swap") != nullptr; }));
  AdwMessageDialog* confirm = dialog_headed("Confirm swap");
  const std::string body = adw_message_dialog_get_body(confirm);
  EXPECT_NE(body.find("\nPrice impact 12.5000%\n"), std::string::npos) << body;
  const std::string warning = "\n\nPrice impact is very high. You may receive far less than expected.";
  ASSERT_GE(body.size(), warning.size());
  EXPECT_EQ(body.substr(body.size() - warning.size()), warning);
  EXPECT_EQ(adw_message_dialog_get_response_appearance(confirm, "sign"), ADW_RESPONSE_DESTRUCTIVE);
  click(button_labelled(GTK_WIDGET(confirm), "I verified the destination mint. Sign this swap."));
  save_shot(GTK_WINDOW(confirm), "swap-dialog-high-impact");
  answer(confirm, "cancel");
  drain();
  EXPECT_EQ(services_.requests("swap", "/swap/v2/execute").size(), 0u);
}

// Balances read on one network are not another's: switched while the new
// one cannot be reached, the page shows none; back where it can, the
// network's own.
TEST_F(SwapFlow, AfterASwitchOfNetworkOfflineNoOtherNetworksBalanceIsShown) {
  unlock();
  show_swap();
  GtkWidget* balance = gtk_widget_get_next_sibling(gtk_widget_get_parent(button_labelled(page(), "Max")));
  const auto balance_is = [&](const std::string& text) {
    return iterate_until([&] { return refresh::running_count() == 0 && gtk_label_get_text(GTK_LABEL(balance)) == text; });
  };
  ASSERT_TRUE(balance_is("Balance: 2.5 SOL")) << gtk_label_get_text(GTK_LABEL(balance));
  GtkDropDown* selector = shell_widgets().cluster_selector.get();
  {
    ScopedEnv offline("TARN_RPC_URL", std::string("http://127.0.0.1:9"));
    gtk_drop_down_set_selected(selector, 1);
    ASSERT_EQ(context().state->settings.cluster, "Devnet");
    EXPECT_TRUE(balance_is("Balance: \u2014")) << gtk_label_get_text(GTK_LABEL(balance));
    save_shot(window_.get(), "swap-switched-offline");
  }
  gtk_drop_down_set_selected(selector, 0);
  ASSERT_EQ(context().state->settings.cluster, "Mainnet");
  EXPECT_TRUE(balance_is("Balance: 2.5 SOL")) << gtk_label_get_text(GTK_LABEL(balance));
}

TEST_F(SwapFlow, OnDevnetNothingIsAsked) {
  store::Settings settings = store::load_settings(store::settings_path());
  settings.cluster = "Devnet";
  ASSERT_TRUE(store::save_settings(store::settings_path(), settings));
  close_wallet_window(window_);
  window_ = gtk::share(window::build(app_.get(), paths::coin_asset("solana.png")));
  gtk_window_present(window_.get());
  chain_.control("setNode", {{"node", "main"}, {"genesis", "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG"}});
  type(entry_with_placeholder(lock_page(), "Password"), kPassword);
  click(button_labelled(lock_page(), "Unlock"));
  ASSERT_EQ(take_toast(), "Unlocked");
  show_swap();
  type(amount(), "1");
  click(button_labelled(page(), "Get quote"));
  EXPECT_EQ(take_toast(), "Jupiter Swap V2 is mainnet-only. Switch the header to Mainnet.");
  EXPECT_FALSE(gtk_widget_is_sensitive(review()));
  EXPECT_EQ(services_.requests("swap").size(), 0u);
}

// JUP, not held, has 6 decimals on the chain: the quote, its least and the
// confirmation read in whole tokens, and what lands is what was read.
TEST_F(SwapFlow, ATokenNotHeldReadsInItsMintsOwnDecimals) {
  unlock();
  show_swap();
  receive_symbol("JUP");
  type(amount(), "0.25");
  // Nothing is shown before the mint has answered.
  chain_.control("setLatency", {{"ms", 300}});
  click(button_labelled(page(), "Get quote"));
  const auto shown = texts(page());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "You receive \u2014"), shown.end());
  EXPECT_FALSE(gtk_widget_is_sensitive(review()));
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(review()); })) << details();
  chain_.control("setLatency", {{"ms", 0}});
  EXPECT_EQ(receive_text(), "You receive 500 JUP");
  EXPECT_NE(details().find("\nMin received: 497.5 JUP"), std::string::npos) << details();
  save_shot(window_.get(), "swap-quote-jup");

  click(review());
  ASSERT_TRUE(iterate_until([&] { return dialog_headed("Confirm swap") != nullptr; }));
  AdwMessageDialog* confirm = dialog_headed("Confirm swap");
  const std::string body = adw_message_dialog_get_body(confirm);
  EXPECT_EQ(body.rfind("Pay 0.25 SOL\nReceive about 500 JUP\nAt least 497.5 JUP\n", 0), 0u) << body;
  click(button_labelled(GTK_WIDGET(confirm), "I verified the destination mint. Sign this swap."));
  answer(confirm, "sign");
  ASSERT_TRUE(iterate_until([&] { return dialog_headed("Swap confirmed") != nullptr; }));
  AdwMessageDialog* done = dialog_headed("Swap confirmed");
  EXPECT_NE(std::string(adw_message_dialog_get_body(done)).find("0.25 SOL \u2192 500 JUP"), std::string::npos);
  answer(done, "close");
  EXPECT_EQ(take_toast(), "0.25 SOL \u2192 500 JUP  confirmed");
  auto tokens = rpc_.get_tokens(context().state->snapshot.address);
  ASSERT_TRUE(tokens.ok());
  const auto jup = std::find_if(tokens->begin(), tokens->end(), [](const auto& t) { return t.mint == kJupMint; });
  ASSERT_NE(jup, tokens->end());
  EXPECT_EQ(jup->ui_amount, "500");
}

}  // namespace
}  // namespace tarn_vault
