// Unlock and send as a person would, in the real window on the local chain:
// the lock page, the dashboard, the Send page and its confirmation, the
// address book and the explorer. Screenshots go to TARN_TEST_SHOTS when set.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/keys/keypair.hpp"
#include "core/model/format.hpp"
#include "core/model/signer_vars.hpp"
#include "core/net/rpc.hpp"
#include "core/outbound/settle.hpp"
#include "core/outbound/words.hpp"
#include "core/store/store.hpp"
#include "core/tx/tx.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/drive.hpp"
#include "tests/ui/support/glyphs.hpp"
#include "tests/ui/support/keys.hpp"
#include "tests/ui/support/lost_swap.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "tests/ui/support/wallet_window.hpp"
#include "ui/app/app.hpp"
#include "ui/dialogs/import.hpp"
#include "ui/session/ctx.hpp"
#include "ui/dialogs/unlock.hpp"
#include "ui/shell/refresh.hpp"
#include "ui/app/fonts.hpp"
#include "ui/base/paths.hpp"
#include "ui/shell/capture.hpp"
#include "ui/shell/window.hpp"
#include "ui/pages/page_note.hpp"
#include "ui/pages/send/send_model.hpp"

namespace sv = tarn_core::signer_vars;

namespace tarn_vault {
namespace {

using nlohmann::json;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;
using namespace tarn_test::ui;
namespace store = tarn_core::store;

constexpr const char* kLedgerAddr = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";

unsigned mode_of(const std::filesystem::path& p) { return tarn_test::file_mode(p); }

class SendFlow : public ChainWindowTest {
 protected:
  void SetUp() override {
    reset_servers();
    services_.control("setMarkets",
                      {{"coins", json::array({{{"id", "solana"}, {"symbol", "sol"}, {"name", "Solana"},
                                               {"current_price", 20}, {"price_change_percentage_24h", 1.5}}})}});
    use_local_chain();

    // [Ledger, software, watch] with the Ledger active: the session lists the
    // software wallet first.
    store::WalletStore s;
    ASSERT_TRUE(store::add_hardware_wallet(s, "Ledger", kLedgerAddr, "ledger", "", "").ok());
    add_main_wallet(s);
    ASSERT_TRUE(store::add_watch_wallet(s, "Watched", chain_.keypair()).ok());
    s.active_id = s.wallets[1].id;
    ledger_id_ = s.wallets[0].id;
    save_wallets(s);
    chain_.control("fund", {{"address", address_}, {"lamports", 2'500'000'000}});

    open_window();
  }

  // The lock page's line under the password field; empty while hidden.
  std::string lock_error() {
    GtkWidget* l = tarn_test::ui::find(lock_page(), [](GtkWidget* w) {
      return GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "mb-field-error");
    });
    return l && gtk_widget_get_visible(l) ? gtk_label_get_text(GTK_LABEL(l)) : "";
  }

  // The widget with the keyboard focus when it is on screen in the window;
  // null when the focus is nowhere or on a widget that is not shown.
  GtkWidget* focus_on_screen() {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_.get()));
    return focus && gtk_widget_get_mapped(focus) ? focus : nullptr;
  }

  void unlock_with(const std::string& password) {
    type(entry_with_placeholder(lock_page(), "Password"), password);
    click(button_labelled(lock_page(), "Unlock"));
  }

  void unlock() {
    unlock_with(kPassword);
    ASSERT_EQ(outer_page(), "main");
    ASSERT_EQ(take_toast(), "Unlocked");
  }

  std::string balance() { return gtk_label_get_text(shell_widgets().balance_label.get()); }

  // The Send card's button: "Review send", or a spinner and "Sending…" while a send runs.
  GtkWidget* review_button() {
    return find(page("send"), [](GtkWidget* w) { return GTK_IS_BUTTON(w) && gtk_widget_has_css_class(w, "mb-primary"); });
  }
  // Under the button: the status line, the signature of an accepted send and
  // the node's words under "Details".
  GtkLabel* send_status() { return GTK_LABEL(gtk_widget_get_next_sibling(review_button())); }
  GtkLabel* sent_signature() { return GTK_LABEL(gtk_widget_get_next_sibling(GTK_WIDGET(send_status()))); }
  GtkExpander* send_details() {
    return GTK_EXPANDER(gtk_widget_get_next_sibling(GTK_WIDGET(sent_signature())));
  }
  std::string details_text() {
    return gtk_label_get_text(GTK_LABEL(gtk_expander_get_child(send_details())));
  }
  std::string status_text() { return gtk_label_get_text(send_status()); }
  bool sent() { return status_text().rfind("Sent.", 0) == 0; }

  // The review dialog's lines, name and value.
  std::vector<std::pair<std::string, std::string>> review_lines(AdwMessageDialog* dialog) {
    std::vector<std::pair<std::string, std::string>> out;
    GtkWidget* grid = adw_message_dialog_get_extra_child(dialog);
    for (int row = 0;; ++row) {
      GtkWidget* name = gtk_grid_get_child_at(GTK_GRID(grid), 0, row);
      GtkWidget* value = gtk_grid_get_child_at(GTK_GRID(grid), 1, row);
      if (!name || !value) break;
      out.emplace_back(gtk_label_get_text(GTK_LABEL(name)), gtk_label_get_text(GTK_LABEL(value)));
    }
    return out;
  }

  // `from_keyboard`: the button is focused and activated as Enter or Space would.
  void review_send(const std::string& destination, const std::string& amount, bool from_keyboard = false) {
    type(entry_with_placeholder(page("send"), "Destination address"), destination);
    GtkWidget* amount_entry = find(page("send"), [](GtkWidget* w) {
      if (!GTK_IS_ENTRY(w)) return false;
      const char* p = gtk_entry_get_placeholder_text(GTK_ENTRY(w));
      return p && std::string(p).rfind("Amount", 0) == 0;
    });
    type(amount_entry, amount);
    GtkWidget* button = button_labelled(page("send"), "Review send");
    if (!from_keyboard) return click(button);
    gtk_widget_grab_focus(button);
    ASSERT_EQ(focus_on_screen(), button);
    g_signal_emit_by_name(button, "activate");
  }

  json sent_ledger() {
    return json::parse(tarn_test::read_text(store::config_dir() / "sent.json"));
  }

  std::string ledger_id_;
};

TEST_F(SendFlow, WrongPasswordKeepsTheTextThenTheRightOneOpensTheSessionInItsOrder) {
  ASSERT_EQ(outer_page(), "lock");
  GtkWidget* entry = entry_with_placeholder(lock_page(), "Password");
  GtkWidget* card = find(lock_page(), [](GtkWidget* w) { return gtk_widget_has_css_class(w, "mb-card"); });
  ASSERT_NE(card, nullptr);
  const auto card_top = [&] {
    graphene_rect_t bounds;
    return gtk_widget_compute_bounds(card, root(), &bounds) ? bounds.origin.y : -1.0f;
  };
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(card) && card_top() > 0; }));
  const float top = card_top();
  // Enter in the field does what the button does.
  type(entry, "not the password");
  g_signal_emit_by_name(entry, "activate");
  // Said at the field, which is marked, read with the sentence by a screen
  // reader, and holds the text selected for the next try.
  EXPECT_EQ(lock_error(), "Wrong password.");
  // The card, centred in the page, stays where it was as the line comes.
  GtkWidget* line = find(lock_page(), [](GtkWidget* w) { return gtk_widget_has_css_class(w, "mb-field-error"); });
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(line) && gtk_widget_get_height(line) > 0; }));
  tarn_test::ui::drain();
  EXPECT_EQ(card_top(), top);
  EXPECT_TRUE(gtk_widget_has_css_class(entry, "error"));
  EXPECT_EQ(said_at(entry), "Wrong password.");
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(entry))), "not the password");
  int start = 0, end = 0;
  ASSERT_TRUE(tarn_test::ui::iterate_until([&] {
    return gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end);
  }));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 16);
  EXPECT_EQ(outer_page(), "lock");
  EXPECT_FALSE(context().state->session.has_value());
  type(entry, "");
  unlock_with("");
  EXPECT_EQ(lock_error(), "Wrong password.");
  save_shot(window_.get(), "lock-page");

  unlock();
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(entry))), "");
  const auto& session = *context().state->session;
  ASSERT_EQ(session.unlocked.size(), 3u);
  EXPECT_EQ(session.unlocked[0].name, "Main");
  EXPECT_TRUE(session.unlocked[0].keypair.has_value());
  EXPECT_EQ(session.unlocked[1].name, "Ledger");
  EXPECT_EQ(session.unlocked[2].name, "Watched");
  EXPECT_EQ(session.active, 0u);

  // Locked again, with the Ledger preferred: a wrong password still opens nothing.
  context().lock();
  ASSERT_EQ(outer_page(), "lock");
  ScopedEnv preferred(sv::kActiveId, ledger_id_);
  unlock_with("not the password");
  EXPECT_EQ(lock_error(), "Wrong password.");
  EXPECT_FALSE(context().state->session.has_value());
  unlock();
  EXPECT_EQ(context().state->session->active, 1u);
}

TEST_F(SendFlow, InSignerModeUnlockingChangesOnlyTheSession) {
  ScopedEnv signer(sv::kSigner, std::string("1"));
  EXPECT_EQ(dialogs::try_unlock(context(), kPassword), std::nullopt);
  ASSERT_TRUE(context().state->session.has_value());
  EXPECT_EQ(context().state->session->unlocked.size(), 3u);
  tarn_test::ui::drain();
  EXPECT_EQ(outer_page(), "lock");
  EXPECT_EQ(find(GTK_WIDGET(context().toasts.get()),
                 [](GtkWidget* w) { return std::string(G_OBJECT_TYPE_NAME(w)) == "AdwToastWidget"; }),
            nullptr);
  EXPECT_EQ(chain_.count("main", "getBalance"), 0u);  // no refresh

  // A keyless wallet preferred and no password typed: the keyless wallets alone.
  context().lock();
  ScopedEnv preferred(sv::kActiveId, std::string(kLedgerAddr));
  EXPECT_EQ(dialogs::try_unlock(context(), ""), std::nullopt);
  ASSERT_EQ(context().state->session->unlocked.size(), 2u);
  EXPECT_EQ(context().state->session->unlocked[context().state->session->active].name, "Ledger");
  EXPECT_FALSE(context().state->session->unlocked[0].keypair.has_value());
}

TEST_F(SendFlow, HalfASolReachesANewAddressAndIsRecorded) {
  unlock();
  ASSERT_TRUE(iterate_until([&] { return balance() == "$50.00"; })) << balance();
  save_shot(window_.get(), "dashboard-before-send");

  show("send");
  auto rows = texts(page("send"));
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Balance: 2.5 SOL"), rows.end());
  const std::string to = tarn_core::keypair::Keypair::generate().address();
  // The amount as read, not as typed.
  review_send(to, " 0.50 ");
  ASSERT_TRUE(iterate_until([&] { return dialogs().size() == 1; }));
  save_shot(window_.get(), "send-page");
  AdwMessageDialog* dialog = ADW_MESSAGE_DIALOG(dialogs()[0]);
  EXPECT_EQ(std::string(adw_message_dialog_get_body(dialog)), "This will be simulated, then sent if you confirm.");
  using Line = std::pair<std::string, std::string>;
  EXPECT_EQ(review_lines(dialog), (std::vector<Line>{{"From", address_},
                                                      {"To", to},
                                                      {"Amount", "0.5 SOL"},
                                                      {"Network fee", "0.000005 SOL"},
                                                      {"Cluster", "Custom"}}));
  EXPECT_EQ(adw_message_dialog_get_response_appearance(dialog, "send"), ADW_RESPONSE_SUGGESTED);
  save_shot(GTK_WINDOW(dialog), "send-dialog");
  answer(GTK_WINDOW(dialog), "send");

  ASSERT_TRUE(iterate_until([&] { return sent(); })) << status_text();
  EXPECT_EQ(status_text(), "Sent.");
  save_shot(window_.get(), "send-done");
  // One short line; on the wallet's own node no public explorer is offered.
  GtkWidget* toasts = GTK_WIDGET(context().toasts.get());
  ASSERT_TRUE(iterate_until([&] { return find(toasts, is_toast) != nullptr; }));
  EXPECT_EQ(button_labelled(toasts, "Solscan"), nullptr);
  const std::string toast = take_toast();
  EXPECT_EQ(toast, "Sent " + tarn_core::format::shorten_address(gtk_label_get_text(sent_signature())));
  EXPECT_EQ(*rpc_.get_balance(to), 500'000'000u);
  EXPECT_EQ(*rpc_.get_balance(address_), 2'000'000'000u - 5'000u);

  const auto contacts = store::contacts_path();
  EXPECT_EQ(mode_of(contacts), 0600u);
  EXPECT_EQ(mode_of(store::config_dir() / "sent.json"), 0600u);
  EXPECT_EQ(mode_of(store::desk_contacts_path()), 0600u);
  json ledger = sent_ledger()["sent"];
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0]["address"], to);
  EXPECT_EQ(ledger[0]["mint"], "SOL");
  EXPECT_EQ(ledger[0]["amount"], "0.5");
  auto book = store::load_contacts(contacts);
  ASSERT_EQ(book.size(), 1u);
  EXPECT_EQ(book[0].address, to);
  EXPECT_TRUE(book[0].trusted);

  // The dashboard follows the chain after the send.
  gtk_stack_set_visible_child_name(content(), "dashboard");
  ASSERT_TRUE(iterate_until([&] { return balance() == "$40.00"; })) << balance();
  save_shot(window_.get(), "dashboard-after-send");

  // The explorer shows the node's transaction, and null for one it does not know.
  const std::string sig = gtk_label_get_text(sent_signature());
  EXPECT_TRUE(tarn_core::format::looks_like_signature(sig)) << sig;
  EXPECT_TRUE(gtk_label_get_selectable(sent_signature()));
  show("explorer");
  GtkWidget* sig_entry = entry_with_placeholder(page("explorer"), "Paste a signature");
  GtkTextBuffer* out = gtk_text_view_get_buffer(GTK_TEXT_VIEW(find(page("explorer"), [](GtkWidget* w) {
    return GTK_IS_TEXT_VIEW(w);
  })));
  auto output = [&] {
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(out, &a, &b);
    gchar* t = gtk_text_buffer_get_text(out, &a, &b, FALSE);
    std::string s = t;
    g_free(t);
    return s;
  };
  type(sig_entry, sig);
  click(button_labelled(page("explorer"), "Lookup"));
  ASSERT_TRUE(iterate_until([&] { return output() != "Fetching\u2026" && !output().empty(); }));
  json shown = json::parse(output());
  EXPECT_EQ(shown["transaction"]["signatures"][0], sig);
  EXPECT_EQ(output(), shown.dump(2));
  save_shot(window_.get(), "explorer");

  const std::string unknown(88, '2');
  type(sig_entry, unknown);
  click(button_labelled(page("explorer"), "Lookup"));
  ASSERT_TRUE(iterate_until([&] { return output() == "null"; })) << output();
  type(sig_entry, "not a signature");
  click(button_labelled(page("explorer"), "Lookup"));
  EXPECT_EQ(take_toast(), "Paste a transaction signature");
}

TEST_F(SendFlow, AFailedSaveAfterASendIsShownWithTheSuccess) {
  unlock();
  show("send");
  // Something that is not a file where contacts.json belongs fails for every user, root included.
  std::filesystem::create_directories(store::contacts_path() / "in-the-way");
  const std::string to = tarn_core::keypair::Keypair::generate().address();
  review_send(to, "0.25");
  ASSERT_TRUE(iterate_until([&] { return dialogs().size() == 1; }));
  answer(dialogs()[0], "send");
  ASSERT_TRUE(iterate_until([&] { return sent(); })) << status_text();
  EXPECT_EQ(*rpc_.get_balance(to), 250'000'000u);
  const std::string status = status_text();
  EXPECT_EQ(status, "Sent. Could not save contacts.json.");
  // The library's words are under "Details".
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(send_details())));
  EXPECT_EQ(details_text().rfind("io: ", 0), 0u) << details_text();
  const std::string toast = take_toast();
  EXPECT_EQ(toast.rfind("Sent ", 0), 0u) << toast;
  EXPECT_TRUE(toast.ends_with(" \u2014 Could not save contacts.json.")) << toast;
  // The ledger still has the payment.
  EXPECT_EQ(sent_ledger()["sent"][0]["amount"], "0.25");
}

TEST_F(SendFlow, AFailingSimulationSubmitsNothingAndRecordsNothing) {
  unlock();
  ASSERT_TRUE(iterate_until([&] { return balance() == "$50.00"; })) << balance();
  show("send");
  // The chain moved on since the snapshot: the check before the dialog
  // passes, the simulation does not.
  chain_.control("fund", {{"address", address_}, {"lamports", 100'000'000}});
  chain_.control("clearLog");
  const std::string to = tarn_core::keypair::Keypair::generate().address();
  review_send(to, "1");
  ASSERT_TRUE(iterate_until([&] { return dialogs().size() == 1; }));
  answer(dialogs()[0], "send");
  ASSERT_TRUE(iterate_until([&] { return !status_text().empty() && status_text() != "Simulating\u2026"; }));
  const std::string status = status_text();
  // A plain sentence that names SOL; the node's words only under "Details".
  EXPECT_EQ(status, "Not enough SOL in this wallet for this amount plus fees. Nothing was sent.");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(send_details())));
  EXPECT_EQ(details_text(), "Program 11111111111111111111111111111111 failed: custom program error: 0x1");
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(sent_signature())));
  EXPECT_EQ(take_toast(), status);
  gtk_expander_set_expanded(send_details(), TRUE);
  save_shot(window_.get(), "send-failed");
  EXPECT_GE(chain_.count("main", "simulateTransaction"), 1u);
  EXPECT_EQ(chain_.count("main", "sendTransaction"), 0u);
  EXPECT_EQ(*rpc_.get_balance(to), 0u);
  EXPECT_FALSE(std::filesystem::exists(store::config_dir() / "sent.json"));
  // The form is free again.
  EXPECT_TRUE(gtk_widget_is_sensitive(review_button()));

  // Cancel sends nothing either.
  review_send(to, "0.01");
  ASSERT_TRUE(iterate_until([&] { return dialogs().size() == 1; }));
  answer(dialogs()[0], "cancel");
  tarn_test::ui::drain();
  EXPECT_EQ(chain_.count("main", "simulateTransaction"), 1u);
  EXPECT_EQ(status_text(), status);
}

// Each refusal is a sentence at the field it is about, which a screen reader
// reads with the field; the other fields are not marked, and nothing opens.
TEST_F(SendFlow, EachRefusalIsReadAtItsField) {
  unlock();
  ASSERT_TRUE(iterate_until([&] { return balance() == "$50.00"; })) << balance();
  show("send");
  chain_.control("clearLog");
  GtkWidget* destination = entry_with_placeholder(page("send"), "Destination address");
  GtkWidget* amount = find(page("send"), [&](GtkWidget* w) { return GTK_IS_ENTRY(w) && w != destination; });
  ASSERT_TRUE(destination && amount);
  const std::string to = tarn_core::keypair::Keypair::generate().address();
  enum Where { Destination, Amount };
  struct Case {
    std::string destination;
    std::string amount;
    Where where;
    const char* sentence;
  } cases[] = {
      {"", "1", Destination, "Enter the address to send to."},
      {" " + to, "1", Destination, "That does not look like a Solana address"},
      {to.substr(0, 40), "1", Destination,
       "This address is cut short or mistyped: it is not a Solana address. Copy it again in full."},
      {to, "", Amount, "Enter the amount to send."},
      {to, "0,5", Amount, "Write 0.5 with a point: a comma only separates thousands, as in 1,000."},
      {to, "1e3", Amount, "Write the amount as a number, such as 0.5 or 1,000."},
      {to, "0", Amount, "Enter an amount greater than 0"},
      {to, "1.0000000001", Amount, "SOL has at most 9 decimal places."},
      {to, "5", Amount,
       "Not enough SOL: this wallet holds 2.5 SOL, and sending 5 SOL with the 0.000005 SOL network fee needs "
       "5.000005 SOL."},
      {to, "2.4999", Amount,
       "That would leave 0.000095 SOL, and a Solana account must keep at least 0.00089088 SOL or be emptied. Send "
       "2.499995 SOL to empty it, or at most 2.49910412 SOL."},
  };
  for (const auto& c : cases) {
    review_send(c.destination, c.amount);
    GtkWidget* marked = c.where == Destination ? destination : amount;
    GtkWidget* other = c.where == Destination ? amount : destination;
    EXPECT_EQ(said_at(marked), c.sentence) << c.destination << " / " << c.amount;
    EXPECT_EQ(said_at(other), "") << c.destination << " / " << c.amount;
    EXPECT_TRUE(gtk_widget_has_css_class(marked, "error"));
    EXPECT_EQ(status_text(), "");
    EXPECT_TRUE(dialogs().empty());
    if (c.where == Amount) save_shot(window_.get(), "send-refused");
  }
  EXPECT_EQ(chain_.count("main", "simulateTransaction"), 0u);
  // A review that passes says nothing at either field.
  review_send(to, "0.5");
  ASSERT_TRUE(iterate_until([&] { return dialogs().size() == 1; }));
  EXPECT_EQ(said_at(destination), "");
  EXPECT_EQ(said_at(amount), "");
  const auto shown = texts(page("send"));
  EXPECT_EQ(std::find(shown.begin(), shown.end(), "Enter the amount to send."), shown.end());
  answer(dialogs()[0], "cancel");
}

TEST_F(SendFlow, ASecondPressWhileASendRunsSendsNothingMore) {
  unlock();
  ASSERT_TRUE(iterate_until([&] { return balance() == "$50.00"; })) << balance();
  show("send");
  const std::string to = tarn_core::keypair::Keypair::generate().address();
  review_send(to, "0.5");
  ASSERT_TRUE(iterate_until([&] { return dialogs().size() == 1; }));
  // A chain that answers slowly keeps the send running.
  chain_.control("setLatency", {{"ms", 700}});
  chain_.control("clearLog");
  GtkWindow* dialog = dialogs()[0];
  adw_message_dialog_response(ADW_MESSAGE_DIALOG(dialog), "send");
  // The same confirmation answered twice sends once.
  adw_message_dialog_response(ADW_MESSAGE_DIALOG(dialog), "send");
  gtk_window_close(dialog);
  ASSERT_TRUE(iterate_until([&] { return dialogs().empty(); }));

  // While it runs the form is locked and says so.
  EXPECT_FALSE(gtk_widget_is_sensitive(review_button()));
  const auto shown = texts(review_button());
  EXPECT_EQ(shown, std::vector<std::string>{"Sending\u2026"});
  EXPECT_NE(find(review_button(), [](GtkWidget* w) { return GTK_IS_SPINNER(w); }), nullptr);
  for (const char* placeholder : {"Destination address", "Amount in SOL"}) {
    EXPECT_FALSE(gtk_widget_is_sensitive(entry_with_placeholder(page("send"), placeholder))) << placeholder;
  }
  save_shot(window_.get(), "send-running");
  // A press that reaches the button anyway opens no second review.
  g_signal_emit_by_name(review_button(), "clicked");
  tarn_test::ui::drain();
  EXPECT_TRUE(dialogs().empty());

  ASSERT_TRUE(iterate_until([&] { return sent(); })) << status_text();
  chain_.control("setLatency", {{"ms", 0}});
  EXPECT_TRUE(gtk_widget_is_sensitive(review_button()));
  EXPECT_NE(button_labelled(page("send"), "Review send"), nullptr);
  EXPECT_EQ(chain_.count("main", "sendTransaction"), 1u);
  EXPECT_EQ(*rpc_.get_balance(to), 500'000'000u);
  EXPECT_EQ(sent_ledger()["sent"].size(), 1u);
  const auto book = store::load_contacts(store::contacts_path());
  ASSERT_EQ(book.size(), 1u);
  EXPECT_EQ(book[0].sent_count, 1u);

  // After the send the pages show it: the Send card's balance, the address book.
  ASSERT_TRUE(iterate_until([&] {
    const auto rows = texts(page("send"));
    return std::find(rows.begin(), rows.end(), "Balance: 1.999995 SOL") != rows.end();
  }));
  show("addressbook");
  const auto cards = texts(page("addressbook"));
  EXPECT_NE(std::find(cards.begin(), cards.end(), to), cards.end());
  EXPECT_EQ(std::find(cards.begin(), cards.end(), "No contacts yet."), cards.end());
}

TEST_F(SendFlow, ComingBackFromAnotherWindowShowsTheChainAsItIsNow) {
  // Without a window manager the X server gives the focus to a window only
  // once it is on screen: present, wait, present again.
  auto focus = [](GtkWindow* w) {
    gtk_window_present(w);
    EXPECT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(w)); }));
    gtk_window_present(w);
    EXPECT_TRUE(iterate_until([&] { return gtk_window_is_active(w); }));
  };
  unlock();
  ASSERT_TRUE(iterate_until([&] { return balance() == "$50.00"; })) << balance();
  focus(window_.get());
  // Another program's window (a signer window sending from this wallet) takes the focus.
  GtkWidget* other = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(other), "Another program");
  focus(GTK_WINDOW(other));
  ASSERT_FALSE(gtk_window_is_active(window_.get()));
  chain_.control("fund", {{"address", address_}, {"lamports", 1'000'000'000}});
  gtk_window_destroy(GTK_WINDOW(other));
  focus(window_.get());
  ASSERT_TRUE(iterate_until([&] { return balance() == "$20.00"; })) << balance();
  const auto balances = chain_.count("main", "getBalance");

  // The window's own dialog coming and going is no reason to fetch again.
  show("send");
  review_send(tarn_core::keypair::Keypair::generate().address(), "0.1");
  ASSERT_TRUE(iterate_until([&] { return dialogs().size() == 1; }));
  focus(dialogs()[0]);
  EXPECT_FALSE(gtk_window_is_active(window_.get()));
  answer(dialogs()[0], "cancel");
  focus(window_.get());
  tarn_test::ui::drain();
  EXPECT_EQ(chain_.count("main", "getBalance"), balances);
}

// The rows a picker offers, as a person reads them.
std::vector<std::string> picker_texts(GtkDropDown* picker) {
  std::vector<std::string> out;
  GListModel* model = gtk_drop_down_get_model(picker);
  for (guint i = 0; i < g_list_model_get_n_items(model); ++i)
    out.emplace_back(gtk_string_list_get_string(GTK_STRING_LIST(model), i));
  return out;
}

// The first picker under `root` with a row that begins with `start`.
GtkDropDown* picker_offering(GtkWidget* root, const std::string& start) {
  return GTK_DROP_DOWN(find(root, [&](GtkWidget* w) {
    if (!GTK_IS_DROP_DOWN(w)) return false;
    for (const auto& row : picker_texts(GTK_DROP_DOWN(w))) {
      if (row.rfind(start, 0) == 0) return true;
    }
    return false;
  }));
}

// The address of the store's wallet `name`.
std::string address_of(const ctx::Ctx& ctx, const std::string& name) {
  for (const auto& r : ctx.state->store.wallets) {
    if (r.name == name) return r.address;
  }
  return "";
}

// "Use" pressed on the wallet card of `name`, as a person does it.
void use_wallet(GtkWidget* wallets_page, const std::string& name) {
  GtkWidget* card = find(wallets_page, [&](GtkWidget* w) {
    if (!gtk_widget_has_css_class(w, "mb-card")) return false;
    const auto shown = texts(w);
    return std::find(shown.begin(), shown.end(), name) != shown.end();
  });
  ASSERT_NE(card, nullptr) << name;
  click(button_labelled(card, "Use"));
}

// "Use" on another wallet while the node is down: the refresh fails and the
// last wallet's snapshot stays painted, but Send and Swap offer none of its
// tokens and no balance to the wallet now active.
TEST_F(SendFlow, AfterASwitchWithTheNodeDownNoOtherWalletsTokenIsOffered) {
  const std::string watched = address_of(context(), "Watched");
  const std::string mint = chain_.control("createMint", {{"decimals", 6}})["mint"];
  chain_.control("mintTo", {{"mint", mint}, {"owner", watched}, {"amount", 9'876'543'120}});
  unlock();
  show("wallets");
  ASSERT_NO_FATAL_FAILURE(use_wallet(page("wallets"), "Watched"));
  ASSERT_TRUE(iterate_until([&] {
    return refresh::running_count() == 0 && context().state->snapshot.address == watched;
  }));
  show("send");
  GtkDropDown* assets = picker_offering(page("send"), "SOL \u00b7 ");
  ASSERT_NE(assets, nullptr);
  ASSERT_EQ(picker_texts(assets).size(), 2u) << "the watched wallet's token is offered while it is active";

  // The node down, on the same network: another endpoint in the settings
  // would be another network, whose balances no page shows.
  ScopedEnv node_down("TARN_RPC_URL", std::string("http://127.0.0.1:9"));
  show("wallets");
  ASSERT_NO_FATAL_FAILURE(use_wallet(page("wallets"), "Main"));
  ASSERT_TRUE(iterate_until([&] { return refresh::running_count() == 0; }));
  ASSERT_EQ(context().active_address(), address_);
  ASSERT_EQ(context().state->snapshot.address, watched) << "the failed refresh keeps the last snapshot";

  show("send");
  EXPECT_EQ(picker_texts(assets), std::vector<std::string>{"SOL \u00b7 \u2014"});
  const auto send_shown = texts(page("send"));
  EXPECT_NE(std::find(send_shown.begin(), send_shown.end(), "Balance: \u2014"), send_shown.end());
  save_shot(window_.get(), "send-after-switch-offline");
  show("swap");
  GtkDropDown* pay = picker_offering(page("swap"), "SOL  ");
  ASSERT_NE(pay, nullptr);
  EXPECT_EQ(picker_texts(pay), std::vector<std::string>{"SOL  \u2014"});
  const auto swap_shown = texts(page("swap"));
  EXPECT_NE(std::find(swap_shown.begin(), swap_shown.end(), "Balance: \u2014"), swap_shown.end());
}

// A modal dialog takes every key while it is open; Ctrl+L still locks, from
// a review as from a form with a secret typed in, and Lock closes it.
TEST_F(SendFlow, CtrlLLocksFromTheWindowsDialogs) {
  app::install_accels(app_.get());
  struct Case {
    const char* what;
    std::function<void()> open;
  } cases[] = {
      {"the send review", [&] {
         show("send");
         review_send(tarn_core::keypair::Keypair::generate().address(), "0.1");
       }},
      {"the import dialog", [&] {
         dialogs::import_wallet(context());
         GtkWindow* form = nullptr;
         ASSERT_TRUE(iterate_until([&] { return (form = window_titled("Import wallet")) != nullptr; }));
         GtkWidget* secret = find(GTK_WIDGET(form), [](GtkWidget* w) { return GTK_IS_PASSWORD_ENTRY(w); });
         ASSERT_NE(secret, nullptr);
         type(secret, kPhrase);
         gtk_widget_grab_focus(secret);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (outer_page() != "main") unlock_with(kPassword);
    ASSERT_EQ(outer_page(), "main");
    chain_.control("clearLog");
    c.open();
    GtkWindow* dialog = nullptr;
    ASSERT_TRUE(iterate_until([&] {
      GListModel* tops = gtk_window_get_toplevels();
      for (guint i = 0; i < g_list_model_get_n_items(tops); ++i) {
        auto* top = static_cast<GtkWindow*>(g_list_model_get_item(tops, i));
        if (gtk_window_get_transient_for(top) == window_.get() && gtk_widget_get_mapped(GTK_WIDGET(top))) dialog = top;
        g_object_unref(top);
      }
      return dialog != nullptr;
    }));
    const auto held = gtk::share(dialog);
    ASSERT_EQ(press_key(dialog, "ctrl+l"), "");
    ASSERT_TRUE(iterate_until([&] { return outer_page() == "lock"; }));
    EXPECT_FALSE(context().state->session.has_value());
    EXPECT_TRUE(iterate_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(held.get())); }));
    tarn_test::ui::drain();
    EXPECT_EQ(chain_.count("main", "sendTransaction"), 0u);
  }
}

// An open drop-down list takes every key, the application's accelerators
// included; Ctrl+L still locks from it, and the list goes. Unlocked again by
// the keyboard, the window has the keyboard: Tab reaches a control on screen,
// and Ctrl+L locks again.
TEST_F(SendFlow, CtrlLLocksFromAnOpenDropDownListAndTheKeyboardWorksAfterUnlock) {
  app::install_accels(app_.get());
  struct Case {
    const char* what;
    std::function<GtkWidget*()> drop_down;
  } cases[] = {
      {"the Send page's asset", [&] {
         show("send");
         return find(page("send"), [](GtkWidget* w) { return GTK_IS_DROP_DOWN(w); });
       }},
      {"the cluster selector", [&] { return GTK_WIDGET(shell_widgets().cluster_selector.get()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (outer_page() != "main") unlock_with(kPassword);
    ASSERT_EQ(outer_page(), "main");
    GtkWidget* drop_down = c.drop_down();
    ASSERT_NE(drop_down, nullptr);
    // The window has the keyboard before the list opens over it.
    ASSERT_EQ(press_key(window_.get(), "shift"), "");
    GtkWidget* toggle = find(drop_down, [](GtkWidget* w) { return GTK_IS_TOGGLE_BUTTON(w); });
    GtkWidget* list = find(drop_down, [](GtkWidget* w) { return GTK_IS_POPOVER(w); });
    ASSERT_TRUE(toggle && list);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), TRUE);
    ASSERT_TRUE(iterate_until([&] {
      GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_.get()));
      return gtk_widget_get_mapped(list) && focus && gtk_widget_is_ancestor(focus, list);
    }));
    // Into the list, which has the keyboard now.
    auto pressed = tarn_test::run_process({"xdotool", "key", "--clearmodifiers", "ctrl+l"});
    ASSERT_EQ(pressed.status, 0) << pressed.err;
    ASSERT_TRUE(iterate_until([&] { return outer_page() == "lock"; }));
    EXPECT_FALSE(context().state->session.has_value());
    EXPECT_TRUE(iterate_until([&] { return !gtk_widget_get_visible(list); }));

    GtkWidget* password = entry_with_placeholder(lock_page(), "Password");
    ASSERT_TRUE(iterate_until([&] {
      GtkWidget* focus = focus_on_screen();
      return focus && (focus == password || gtk_widget_is_ancestor(focus, password));
    }));
    type(password, kPassword);
    ASSERT_EQ(press_key(window_.get(), "Return"), "");
    ASSERT_TRUE(iterate_until([&] { return outer_page() == "main"; }));
    tarn_test::ui::drain();
    GtkWidget* before = gtk_root_get_focus(GTK_ROOT(window_.get()));
    ASSERT_EQ(press_key(window_.get(), "Tab"), "");
    EXPECT_TRUE(iterate_until([&] { return focus_on_screen() != nullptr && focus_on_screen() != before; }))
        << "the focus is on " << (before ? G_OBJECT_TYPE_NAME(before) : "nothing");
    ASSERT_EQ(press_key(window_.get(), "ctrl+l"), "");
    EXPECT_TRUE(iterate_until([&] { return outer_page() == "lock"; }));
  }
}

// Keyboard only in a small window: Tab goes on from the dashboard's buttons
// to each coin's row, the row it reaches is scrolled into view, and Page Up
// and Page Down scroll the page.
TEST_F(SendFlow, InASmallWindowTabReachesEveryHoldingsRowAndShowsIt) {
  const std::string watched = address_of(context(), "Watched");
  for (int i = 1; i <= 4; ++i) {
    const std::string mint = chain_.control("createMint", {{"decimals", 6}})["mint"];
    chain_.control("mintTo", {{"mint", mint}, {"owner", watched}, {"amount", 1'000'000 * i}});
  }
  GtkWindow* window = window_.get();
  gtk_window_set_default_size(window, 600, 500);
  unlock();
  show("wallets");
  ASSERT_NO_FATAL_FAILURE(use_wallet(page("wallets"), "Watched"));
  show("dashboard");
  GtkWidget* table = GTK_WIDGET(shell_widgets().holdings_list.get());
  const auto rows = [&] {
    std::vector<GtkWidget*> out;
    find(table, [&](GtkWidget* w) {
      if (gtk_widget_has_css_class(w, "mb-cg-row")) out.push_back(w);
      return false;
    });
    return out;
  };
  ASSERT_TRUE(iterate_until([&] { return rows().size() == 5; })) << rows().size();
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  ASSERT_TRUE(iterate_until([&] { return gdk_surface_get_width(surface) == 600 && gdk_surface_get_height(surface) == 500; }));
  drain();
  auto* scroller = GTK_SCROLLED_WINDOW(gtk_widget_get_ancestor(table, GTK_TYPE_SCROLLED_WINDOW));
  const auto in_view = [&](GtkWidget* w) {
    graphene_rect_t b;
    if (!gtk_widget_compute_bounds(w, GTK_WIDGET(scroller), &b)) return false;
    return b.origin.y >= 0 && b.origin.y + b.size.height <= gtk_widget_get_height(GTK_WIDGET(scroller)) + 0.5f;
  };
  const std::vector<GtkWidget*> coins = rows();
  ASSERT_FALSE(in_view(coins.back())) << "every row fits the window: nothing to check";

  GtkWidget* refresh = button_labelled(page("dashboard"), "Refresh");
  ASSERT_NE(refresh, nullptr);
  gtk_widget_grab_focus(refresh);
  const auto focus = [&] { return gtk_root_get_focus(GTK_ROOT(window)); };
  std::vector<GtkWidget*> reached;
  for (int press = 0; press < 24 && focus() != coins.back(); ++press) {
    GtkWidget* before = focus();
    ASSERT_EQ(press_key(window, "Tab"), "");
    ASSERT_TRUE(iterate_until([&] { return focus() != before; }));
    if (std::find(coins.begin(), coins.end(), focus()) != coins.end()) reached.push_back(focus());
    // Whatever the focus reaches on the page is scrolled into view.
    if (gtk_widget_is_ancestor(focus(), GTK_WIDGET(scroller))) {
      EXPECT_TRUE(iterate_until([&] { return in_view(focus()); })) << G_OBJECT_TYPE_NAME(focus());
    }
    if (press == 0) save_shot(window, "dashboard-focus-copy");
    if (GTK_IS_BUTTON(focus()) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(focus())), "Stake") == 0)
      save_shot(window, "dashboard-focus-stake");
  }
  EXPECT_EQ(reached, coins) << "Tab passes the rows by or takes them out of order";
  ASSERT_EQ(focus(), coins.back());
  save_shot(window, "dashboard-focus-last-row");

  // Page Up and Page Down scroll the page, wherever the focus is.
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(scroller);
  GtkWidget* menu = find(root(), [](GtkWidget* w) { return GTK_IS_MENU_BUTTON(w); });
  ASSERT_NE(menu, nullptr);
  struct Case {
    const char* what;
    GtkWidget* focus;
    const char* key;
    bool from_top;
  } cases[] = {
      {"Page Up on a coin's row", coins.back(), "Prior", false},
      {"Page Down on the address", GTK_WIDGET(shell_widgets().address_label.get()), "Next", true},
      {"Page Down in the header bar", menu, "Next", true},
  };
  for (const auto& c : cases) {
    gtk_widget_grab_focus(c.focus);
    drain();
    gtk_adjustment_set_value(v, c.from_top ? 0 : gtk_adjustment_get_upper(v));
    const double before = gtk_adjustment_get_value(v);
    ASSERT_EQ(press_key(window, c.key), "");
    EXPECT_TRUE(iterate_until([&] { return gtk_adjustment_get_value(v) != before; })) << c.what;
    EXPECT_TRUE(focus() == c.focus || gtk_widget_is_ancestor(focus(), c.focus)) << c.what << ": the focus moved";
  }
}

TEST_F(SendFlow, TokenSendCreatesTheRecipientsAccount) {
  const std::string mint = chain_.control("createMint", {{"decimals", 6}})["mint"];
  chain_.control("mintTo", {{"mint", mint}, {"owner", address_}, {"amount", 5'000'000}});
  unlock();
  ASSERT_TRUE(iterate_until([&] { return context().state->snapshot.tokens.size() == 1; }));
  show("send");
  GtkDropDown* picker = GTK_DROP_DOWN(find(page("send"), [](GtkWidget* w) { return GTK_IS_DROP_DOWN(w); }));
  ASSERT_EQ(g_list_model_get_n_items(gtk_drop_down_get_model(picker)), 2u);
  gtk_drop_down_set_selected(picker, 1);
  const std::string to = tarn_core::keypair::Keypair::generate().address();
  review_send(to, "1.5");
  ASSERT_TRUE(iterate_until([&] { return dialogs().size() == 1; }));
  answer(dialogs()[0], "send");
  ASSERT_TRUE(iterate_until([&] { return sent(); })) << status_text();
  auto received = rpc_.get_tokens(to);
  ASSERT_TRUE(received.ok());
  ASSERT_EQ(received->size(), 1u);
  EXPECT_EQ((*received)[0].amount_raw, "1500000");
  EXPECT_EQ((*received)[0].account,
            *tarn_core::tx::associated_token_address(to, mint, "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"));
  json ledger = sent_ledger()["sent"];
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0]["mint"], mint);
  EXPECT_EQ(ledger[0]["amount"], "1.5");
}

TEST_F(SendFlow, ReceiveShowsTheActiveAddressAsTextAndCode) {
  unlock();
  ASSERT_TRUE(iterate_until([&] { return balance() == "$50.00"; })) << balance();
  show("send");
  GtkWidget* views = find(page("send"), [](GtkWidget* w) { return ADW_IS_VIEW_STACK(w); });
  adw_view_stack_set_visible_child_name(ADW_VIEW_STACK(views), "receive");
  const auto& shell = shell_widgets();
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(shell.qr_area.get())); }));
  EXPECT_EQ(std::string(gtk_label_get_text(shell.receive_label.get())), address_);
  TempDir shots;
  const auto png = shots / "receive.png";
  iterate_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(5));
  ASSERT_TRUE(iterate_until([&] { return !window::capture_window(window_.get(), png.string()); }));
  auto decoded = tarn_test::run_process({"zbarimg", "-q", "--raw", "--nodbus", png.string()});
  EXPECT_EQ(decoded.out, address_ + "\n") << decoded.err;
  save_shot(window_.get(), "receive");

  click(button_labelled(page("send"), "Copy address"));
  EXPECT_EQ(take_toast(), "Address copied");
  context().lock();
  click(button_labelled(page("send"), "Copy address"));  // locked: nothing, not even a toast
  tarn_test::ui::drain();
  EXPECT_TRUE(texts(GTK_WIDGET(context().toasts.get())).empty() ||
              find(GTK_WIDGET(context().toasts.get()), [](GtkWidget* w) {
                return std::string(G_OBJECT_TYPE_NAME(w)) == "AdwToastWidget";
              }) == nullptr);
}

TEST_F(SendFlow, AddressBookKeepsWhatIsTyped) {
  unlock();
  // Enter in the explorer's field looks up, as Lookup does.
  show("explorer");
  GtkWidget* sig_entry = entry_with_placeholder(page("explorer"), "Paste a signature");
  type(sig_entry, "not a signature");
  gtk_widget_grab_focus(sig_entry);
  ASSERT_EQ(press_key(GTK_WINDOW(root()), "Return"), "");
  EXPECT_EQ(take_toast(), "Paste a transaction signature");

  show("addressbook");
  GtkWidget* name = entry_with_placeholder(page("addressbook"), "Name");
  GtkWidget* address = entry_with_placeholder(page("addressbook"), "Solana address");
  auto cards = [&] { return texts(page("addressbook")); };
  EXPECT_NE(std::find(cards().begin(), cards().end(), "No contacts yet."), cards().end());
  // A refusal is the field's own: said under it, read with it by a screen
  // reader, the field focused; no toast, and what was typed stays.
  struct Refused {
    const char* name;
    const char* address;
    GtkWidget* field;
    const char* said;
  } refusals[] = {
      {"   ", kLedgerAddr, name, "Give this contact a name."},
      {"Alice", "9xQeWvG816bUx9EPjHmaT23yvVM2Z0brrpZb9PusVFin",  // a 0, which base58 has not
       address, "This address is cut short or mistyped: it is not a Solana address. Copy it again in full."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.said);
    type(name, r.name);
    type(address, r.address);
    click(button_labelled(page("addressbook"), "Add contact"));
    EXPECT_EQ(said_at(r.field), r.said);
    GtkWidget* other = r.field == name ? address : name;
    EXPECT_EQ(said_at(other), "");
    EXPECT_TRUE(iterate_until([&] {
      GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(root()));
      return focus && (focus == r.field || gtk_widget_is_ancestor(focus, r.field));
    }));
    EXPECT_TRUE(no_toast(context().toasts.get()));
    EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(address))), r.address);
    save_shot(window_.get(), r.field == name ? "address-book-no-name" : "address-book-bad-address");
  }
  for (int i = 0; i < 2; ++i) {  // the same address twice makes two cards
    type(name, " Alice ");
    type(address, kLedgerAddr);
    if (i == 0) {
      click(button_labelled(page("addressbook"), "Add contact"));
    } else {  // Enter in a field adds it too
      gtk_widget_grab_focus(address);
      ASSERT_EQ(press_key(GTK_WINDOW(root()), "Return"), "");
    }
    EXPECT_EQ(take_toast(), "Contact saved");
  }
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(name))), "");
  auto shown = cards();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), " Alice "), 2);
  EXPECT_EQ(std::find(shown.begin(), shown.end(), "No contacts yet."), shown.end());
  auto book = store::load_contacts(store::contacts_path());
  ASSERT_EQ(book.size(), 2u);
  EXPECT_EQ(book[0], (store::Contact{" Alice ", kLedgerAddr, false, "manual", 0, ""}));
  EXPECT_EQ(mode_of(store::contacts_path()), 0600u);
  EXPECT_EQ(tarn_test::read_text(store::desk_contacts_path()), tarn_test::read_text(store::contacts_path()));
  save_shot(window_.get(), "address-book");

  // A save that fails is said; the contact stays in the list.
  std::filesystem::remove(store::contacts_path());
  std::filesystem::create_directories(store::contacts_path() / "in-the-way");
  type(name, "Bob");
  type(address, kLedgerAddr);
  click(button_labelled(page("addressbook"), "Add contact"));
  const std::string toast = take_toast();
  EXPECT_EQ(toast.rfind("Contact kept, but not saved: Could not save contacts.json", 0), 0u) << toast;
  shown = cards();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Bob"), shown.end());
}

// (Last: a key pressed through the X server moves the focus that the test
// above needs as a window manager would give it.)
// Enter in the amount field opens the review, whose default answer stays
// Cancel. A send that landed empties the amount; the same transfer typed
// again within one blockhash is the same signed bytes, and the page says
// nothing new was paid instead of "Sent.".
TEST_F(SendFlow, EnterReviewsAndTheSameTransferAgainPaysNothing) {
  unlock();
  ASSERT_TRUE(iterate_until([&] { return balance() == "$50.00"; })) << balance();
  show("send");
  const std::string to = tarn_core::keypair::Keypair::generate().address();
  GtkWidget* amount = find(page("send"), [](GtkWidget* w) {
    const char* p = GTK_IS_ENTRY(w) ? gtk_entry_get_placeholder_text(GTK_ENTRY(w)) : nullptr;
    return p && std::string(p).rfind("Amount", 0) == 0;
  });
  ASSERT_TRUE(amount);
  auto amount_text = [&] { return std::string(gtk_editable_get_text(GTK_EDITABLE(amount))); };
  const struct {
    const char* status;
    const char* toast_start;
  } rounds[] = {{"Sent.", "Sent "},
                {"This exact transfer was already sent; nothing new was paid.",
                 "This exact transfer was already sent; nothing new was paid."}};
  std::string first_signature;
  for (const auto& r : rounds) {
    type(entry_with_placeholder(page("send"), "Destination address"), to);
    type(amount, "0.25");
    gtk_widget_grab_focus(amount);
    ASSERT_EQ(press_key(GTK_WINDOW(root()), "Return"), "");
    ASSERT_TRUE(iterate_until([&] { return dialogs().size() == 1; })) << r.status;
    EXPECT_STREQ(adw_message_dialog_get_default_response(ADW_MESSAGE_DIALOG(dialogs()[0])), "cancel");
    answer(dialogs()[0], "send");
    ASSERT_TRUE(iterate_until([&] {
      return gtk_widget_is_sensitive(review_button()) && status_text() != "Simulating\u2026";
    })) << status_text();
    EXPECT_EQ(status_text(), r.status);
    const std::string toast = take_toast();
    EXPECT_EQ(toast.rfind(r.toast_start, 0), 0u) << toast;
    if (first_signature.empty()) {
      first_signature = gtk_label_get_text(sent_signature());
      EXPECT_EQ(amount_text(), "");
    } else {
      EXPECT_EQ(details_text(), "The network already has this transaction: " + first_signature);
      EXPECT_EQ(amount_text(), "0.25");
      save_shot(window_.get(), "send-already-sent");
    }
  }
  EXPECT_EQ(*rpc_.get_balance(to), 250'000'000u);
  EXPECT_EQ(sent_ledger()["sent"].size(), 1u);
}

// A window killed after its send landed but lost the node's answer left a
// note saying the send may have gone. The same send from this window looks
// it up before anything is signed, saying so, finds it landed and shows it
// as this send's success: no review opens, nothing is paid twice. Review
// pressed from the keyboard keeps a focused widget through the wait: the
// status line, which a screen reader reads by its name, the wait's words and
// then its end's.
TEST_F(SendFlow, TheSameSendAfterALostAnswerIsLookedUpFirstAndPaidOnce) {
  unlock();
  show("send");
  const std::string to = tarn_core::keypair::Keypair::generate().address();
  {
    const auto wallet = *context().active_wallet();
    const auto order = pages::send::parse_send(address_, to, 250'000'000, pages::send::fallback_sol());
    ASSERT_TRUE(order.ok());
    const pages::PageNote killed(tarn_vault::pages::kSendPage, pages::send::request_key(*order), rpc_,
                                 tarn_core::cluster::Cluster::custom(chain_.url()), address_);
    chain_.fault("main", {{"kind", "drop"}, {"method", "sendTransaction"}, {"process", true}, {"times", 1}});
    ASSERT_FALSE(pages::send::run_send(rpc_, *order,
                                       [&wallet](std::span<const std::uint8_t> m) { return wallet.sign_message(m); },
                                       killed)
                     .ok());
  }
  ASSERT_EQ(*rpc_.get_balance(to), 250'000'000u);
  auto notes = tarn_core::outbound::load_notes();
  ASSERT_TRUE(notes.ok() && notes->size() == 1u);
  const tarn_core::outbound::Note noted = (*notes)[0];
  const std::string waiting = tarn_core::outbound::words::waiting({noted});

  chain_.control("clearLog");
  // A slow node keeps the look-up on screen long enough to be read.
  chain_.control("setLatency", {{"ms", 300}});
  // Pressed from the keyboard: the button has the focus, then turns insensitive.
  review_send(to, "0.25", true);
  ASSERT_TRUE(iterate_until([&] { return status_text() == waiting; })) << status_text();
  EXPECT_FALSE(gtk_widget_is_sensitive(review_button()));
  EXPECT_EQ(focus_on_screen(), GTK_WIDGET(send_status())) << "the wait dropped the focus";
  EXPECT_EQ(gtk_test_accessible_check_property(GTK_ACCESSIBLE(send_status()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                               waiting.c_str()),
            nullptr);
  save_shot(window_.get(), "send-looking-up-first");
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(review_button()); })) << status_text();
  chain_.control("setLatency", {{"ms", 0}});
  const tarn_core::outbound::Note landed = **tarn_core::outbound::find_note(noted.id);
  EXPECT_EQ(landed.end, tarn_core::outbound::End::Landed);
  EXPECT_TRUE(landed.told);
  const std::string done = tarn_core::outbound::words::already_landed(landed);
  EXPECT_EQ(status_text(), done);
  EXPECT_EQ(std::string(gtk_label_get_text(sent_signature())), noted.sent.signature);
  // The end is said where the focus stayed.
  EXPECT_EQ(focus_on_screen(), GTK_WIDGET(send_status()));
  EXPECT_EQ(gtk_test_accessible_check_property(GTK_ACCESSIBLE(send_status()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                               done.c_str()),
            nullptr);
  EXPECT_TRUE(dialogs().empty());
  EXPECT_EQ(take_toast(), "Sent " + tarn_core::format::shorten_address(noted.sent.signature));
  save_shot(window_.get(), "send-found-landed");
  EXPECT_EQ(chain_.count("main", "sendTransaction"), 0u);
  EXPECT_EQ(*rpc_.get_balance(to), 250'000'000u);
  EXPECT_EQ(sent_ledger()["sent"].size(), 1u);

  // Asked again, it is still done, and told no second time.
  click(review_button());
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(review_button()) && status_text() == done; }))
      << status_text();
  tarn_test::ui::drain();
  EXPECT_TRUE(dialogs().empty());
  EXPECT_TRUE(tarn_test::ui::no_toast(context().toasts.get()));
  EXPECT_EQ(chain_.count("main", "sendTransaction"), 0u);
  EXPECT_EQ(sent_ledger()["sent"].size(), 1u);
}

// A swap another window left unsettled (its gasless answer lost, the window
// killed), then a stranger's flood of transfers to the wallet after its
// lifetime: the Send page's Review looks the swap up first through a few
// pages of history, finds it landed and says so, then reviews this send,
// which is paid once; the swap's line is written once.
TEST_F(SendFlow, AStrangersFloodBehindALostSwapHoldsASendOnlyUntilItIsLookedUp) {
  unlock();
  show("send");
  namespace outbound = tarn_core::outbound;
  const outbound::Note noted =
      lost_gasless_swap(chain_, services_, rpc_, *context().active_wallet(),
                        tarn_core::cluster::Cluster::custom(chain_.url()), 60'000'000, "0.06 SOL", "120 USDC");
  ASSERT_FALSE(noted.id.empty());
  const std::uint64_t before = *rpc_.get_balance(address_);
  const std::uint64_t dust = flood_after_lifetime(chain_, address_);
  chain_.control("clearLog");
  const std::string to = tarn_core::keypair::Keypair::generate().address();
  review_send(to, "0.25");
  // The swap is told as a landed swap is, and this send is reviewed.
  const auto headed = [&](const std::string& heading) -> GtkWindow* {
    for (GtkWindow* d : dialogs()) {
      if (heading == adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(d))) return d;
    }
    return nullptr;
  };
  ASSERT_TRUE(iterate_until([&] { return headed("Swap confirmed") && headed("Review send"); })) << status_text();
  save_shot(headed("Swap confirmed"), "send-flood-swap-told");
  const outbound::Note landed = **outbound::find_note(noted.id);
  EXPECT_EQ(landed.end, outbound::End::Landed);
  EXPECT_TRUE(landed.told);
  EXPECT_LE(chain_.count("main", "getSignaturesForAddress"), kFloodHistoryPages);
  EXPECT_LE(chain_.count("main", "getTransaction"), kFloodTransactionsRead);
  adw_message_dialog_response(ADW_MESSAGE_DIALOG(headed("Swap confirmed")), "close");
  gtk_window_close(headed("Swap confirmed"));
  EXPECT_EQ(take_toast(), "0.06 SOL \u2192 120 USDC  confirmed");
  answer(headed("Review send"), "send");
  ASSERT_TRUE(iterate_until([&] { return sent(); })) << status_text();
  EXPECT_EQ(*rpc_.get_balance(to), 250'000'000u);
  EXPECT_EQ(*rpc_.get_balance(address_), before + dust - 250'000'000u - 5'000u);
  std::size_t lines = 0;
  std::ifstream events(store::config_dir() / "swap-events.jsonl");
  for (std::string line; std::getline(events, line);) ++lines;
  EXPECT_EQ(lines, 1u);
}

// The network switched while the look-up runs: its answer is the old
// network's, and nothing of it is painted on the new one; the review opens
// only after a look-up of the network shown.
TEST_F(SendFlow, ALookUpThatEndsAfterANetworkSwitchPaintsNothing) {
  unlock();
  show("send");
  const std::string to = tarn_core::keypair::Keypair::generate().address();
  {
    // Its answer lost and the transaction never taken: past its lifetime
    // the look-up finds it can no longer land, and would go on to the review.
    const auto wallet = *context().active_wallet();
    const auto order = pages::send::parse_send(address_, to, 250'000'000, pages::send::fallback_sol());
    ASSERT_TRUE(order.ok());
    const pages::PageNote killed(tarn_vault::pages::kSendPage, pages::send::request_key(*order), rpc_,
                                 tarn_core::cluster::Cluster::custom(chain_.url()), address_);
    chain_.fault("main", {{"kind", "drop"}, {"method", "sendTransaction"}, {"times", 1}});
    ASSERT_FALSE(pages::send::run_send(rpc_, *order,
                                       [&wallet](std::span<const std::uint8_t> m) { return wallet.sign_message(m); },
                                       killed)
                     .ok());
  }
  chain_.control("warp", {{"slots", 300}});
  chain_.control("setLatency", {{"ms", 300}});
  review_send(to, "0.25");
  ASSERT_TRUE(iterate_until([&] { return !gtk_widget_is_sensitive(review_button()) && !status_text().empty(); }));
  {
    // Another network, whose node cannot be reached.
    ScopedEnv offline("TARN_RPC_URL", std::string("http://127.0.0.1:9"));
    gtk_drop_down_set_selected(shell_widgets().cluster_selector.get(), 1);
    ASSERT_EQ(context().state->settings.cluster, "Devnet");
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(review_button()); })) << status_text();
    tarn_test::ui::drain();
    EXPECT_EQ(status_text(), "");
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(send_status())));
    EXPECT_TRUE(dialogs().empty());
    // The look-up's end was not told on the wrong network.
    auto notes = tarn_core::outbound::load_notes();
    ASSERT_TRUE(notes.ok() && notes->size() == 1u);
    EXPECT_EQ((*notes)[0].end, tarn_core::outbound::End::Expired);
    EXPECT_FALSE((*notes)[0].told);

    // Review here looks up this network first; it cannot be asked, so
    // nothing opens.
    chain_.control("setLatency", {{"ms", 0}});
    click(review_button());
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(review_button()) && !status_text().empty(); }));
    tarn_test::ui::drain();
    EXPECT_TRUE(dialogs().empty());
  }
  EXPECT_EQ(chain_.count("main", "sendTransaction"), 1u);
  EXPECT_EQ(*rpc_.get_balance(to), 0u);
}

// A record of what left that cannot be read is named on the page and in a
// dialog whose safe answer is the default; nothing is reviewed or signed
// until the person sets it aside, which keeps it beside the new one.
TEST_F(SendFlow, ADamagedRecordIsSetAsideOnlyByThePersonsChoice) {
  unlock();
  show("send");
  namespace outbound = tarn_core::outbound;
  const std::filesystem::path record = outbound::notes_path();
  std::filesystem::create_directories(record.parent_path());
  { std::ofstream(record) << "[{\"id\": "; }
  const auto damaged = outbound::load_notes();
  ASSERT_FALSE(damaged.ok());
  const std::string named = outbound::words::damaged_record(damaged.error().text());
  const auto asked = [&]() -> GtkWindow* {
    for (GtkWindow* d : dialogs()) {
      if (adw_message_dialog_has_response(ADW_MESSAGE_DIALOG(d), "set-aside")) return d;
    }
    return nullptr;
  };
  const std::string to = tarn_core::keypair::Keypair::generate().address();
  for (const char* choice : {"cancel", "set-aside"}) {
    SCOPED_TRACE(choice);
    if (std::string(choice) == "cancel") {
      review_send(to, "0.1");
    } else {
      click(review_button());
    }
    ASSERT_TRUE(iterate_until([&] { return asked() != nullptr; })) << status_text();
    EXPECT_EQ(status_text(), named);
    EXPECT_STREQ(adw_message_dialog_get_default_response(ADW_MESSAGE_DIALOG(asked())), "cancel");
    EXPECT_EQ(std::string(adw_message_dialog_get_response_label(ADW_MESSAGE_DIALOG(asked()), "set-aside")),
              outbound::words::set_aside_button());
    GtkWindow* dialog = asked();
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(dialog), choice);
    gtk_window_close(dialog);
    ASSERT_TRUE(iterate_until([&] { return asked() == nullptr; }));
  }
  // Set aside: the damaged file is kept beside the record, and the review opens.
  ASSERT_TRUE(iterate_until([&] { return dialogs().size() == 1; }));
  EXPECT_STREQ(adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(dialogs()[0])), "Review send");
  EXPECT_FALSE(std::filesystem::exists(record));
  std::size_t kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(record.parent_path())) {
    if (entry.path().filename().string().rfind("outbound.json.damaged-", 0) == 0) ++kept;
  }
  EXPECT_EQ(kept, 1u);
  answer(dialogs()[0], "cancel");
  EXPECT_EQ(chain_.count("main", "sendTransaction"), 0u);
}

// An address is drawn as typed in the field and in the review ("1x3", not
// "1×3"); and Lock with the review open closes it as Cancel would: its copy
// of the key goes, nothing can be sent from it, and the form is free again.
TEST_F(SendFlow, TheReviewShowsTheAddressAsTypedAndLockClosesIt) {
  unlock();
  ASSERT_TRUE(iterate_until([&] { return balance() == "$50.00"; })) << balance();
  show("send");
  ASSERT_TRUE(font_alternates_x(root())) << "the window's font draws 1x3 as typed anyway: nothing to check";
  review_send(kDigitXAddress, "0.5");
  ASSERT_TRUE(iterate_until([&] { return dialogs().size() == 1; }));
  GtkWidget* typed = entry_with_placeholder(page("send"), "Destination address");
  EXPECT_TRUE(widget_draws_as_typed(find(typed, [](GtkWidget* w) { return GTK_IS_TEXT(w); })));
  GtkWindow* dialog = dialogs()[0];
  GtkWidget* shown = find(GTK_WIDGET(dialog), [](GtkWidget* w) {
    return GTK_IS_LABEL(w) && g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), kDigitXAddress) == 0;
  });
  ASSERT_NE(shown, nullptr) << "the review reads the address whole";
  EXPECT_TRUE(x_drawn_as_typed(gtk_label_get_layout(GTK_LABEL(shown))));
  save_shot(dialog, "send-review-digit-x");

  bool finalized = false;
  const GWeakNotify notify = [](gpointer done, GObject*) { *static_cast<bool*>(done) = true; };
  g_object_weak_ref(G_OBJECT(dialog), notify, &finalized);
  chain_.control("clearLog");
  g_action_group_activate_action(G_ACTION_GROUP(app_.get()), "lock", nullptr);
  EXPECT_EQ(outer_page(), "lock");
  EXPECT_TRUE(dialogs().empty());
  EXPECT_TRUE(iterate_until([&] { return finalized; }, std::chrono::seconds(10))) << "the review outlived Lock";
  if (!finalized) g_object_weak_unref(G_OBJECT(dialog), notify, &finalized);
  EXPECT_TRUE(gtk_widget_is_sensitive(review_button()));
  tarn_test::ui::drain();
  EXPECT_EQ(chain_.count("main", "sendTransaction"), 0u);
  EXPECT_EQ(chain_.count("main", "simulateTransaction"), 0u);
}

}  // namespace
}  // namespace tarn_vault
