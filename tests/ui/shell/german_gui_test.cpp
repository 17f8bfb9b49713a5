// The wallet window in German, read the way a screen reader reads it: no
// text of the window's own may be left in English.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/outbound/send_run.hpp"
#include "core/model/cluster.hpp"
#include "core/model/i18n.hpp"
#include "core/net/service_hosts.hpp"
#include "core/store/store.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/drive.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "tests/ui/support/wallet_window.hpp"
#include "ui/dialogs/create.hpp"
#include "ui/pages/send/send_model.hpp"
#include "ui/pages/staking/staking_model.hpp"
#include "ui/pages/tools/tools_model.hpp"
#include "ui/session/ctx.hpp"
#include "ui/shell/refresh.hpp"
#include "ui/shell/window.hpp"

extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tarn_vault {
namespace {

using nlohmann::json;
using tarn_test::ScopedEnv;
using namespace tarn_test::ui;
namespace store = tarn_core::store;

// The catalog is read once, at the first translation: the language is set
// before anything runs. The catalog comes from the build tree's share/locale.
const bool kGerman = [] {
  // LANGUAGE alone: a German C locale need not be installed for the catalog.
  ::setenv("LANGUAGE", "de", 1);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  return true;
}();

// A run of letters and digits is a word only without digits: an address or
// an amount ("3Fby7…") holds letters that are no word of any language.
std::set<std::string> words_of(const std::string& text) {
  std::set<std::string> out;
  std::string word;
  bool digits = false;
  for (char c : text + " ") {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u) || (c & 0x80)) {
      word += static_cast<char>(std::tolower(u));
    } else if (std::isdigit(u)) {
      digits = true;
    } else {
      if (word.size() > 1 && !digits) out.insert(word);
      word.clear();
      digits = false;
    }
  }
  return out;
}

// Words that are English only: in the catalog's English texts and in none
// of its German ones, and the small words every English sentence has.
std::set<std::string> english_words() {
  const std::string po = tarn_test::read_text(std::filesystem::path(TARN_SOURCE_DIR) / "po/vault/de.po");
  std::set<std::string> english, german;
  // Single-line entries are enough: the catalog writes each text on one line.
  std::set<std::string>* into = nullptr;
  std::size_t start = 0;
  while (start < po.size()) {
    std::size_t end = po.find('\n', start);
    if (end == std::string::npos) end = po.size();
    const std::string line = po.substr(start, end - start);
    start = end + 1;
    if (line.rfind("msgid \"", 0) == 0) into = &english;
    else if (line.rfind("msgstr \"", 0) == 0) into = &german;
    else continue;
    for (const auto& w : words_of(line.substr(line.find('"')))) into->insert(w);
  }
  std::set<std::string> out = {"the", "and", "of", "to", "your", "this", "is", "not", "no", "yet",
                               "with", "for", "from", "on", "be", "are", "could", "press"};
  for (const auto& w : english) {
    if (!german.count(w)) out.insert(w);
  }
  // Names, which stay as they are in any language.
  for (const char* name : {"sol", "solana", "tarn", "wallet", "coingecko", "mainnet", "devnet", "testnet", "rpc", "spl",
                           "argon2id"}) {
    out.erase(name);
  }
  return out;
}

// Every text a person or a screen reader meets under `root`: labels, the
// placeholders of empty entries, and names given for screen readers. GTK's
// own window buttons are the toolkit's, in the toolkit's language.
std::vector<std::string> window_texts(GtkWidget* root) {
  std::vector<std::string> out;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    if (!gtk_widget_get_mapped(w) || GTK_IS_WINDOW_CONTROLS(w)) return;
    if (GTK_IS_LABEL(w)) out.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
    if (GTK_IS_ENTRY(w) && gtk_entry_get_placeholder_text(GTK_ENTRY(w)))
      out.emplace_back(gtk_entry_get_placeholder_text(GTK_ENTRY(w)));
    if (gtk_test_accessible_has_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL)) {
      char* name = gtk_test_accessible_check_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, "\x01");
      if (name) out.emplace_back(name);
      g_free(name);
    }
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c);
  };
  walk(root);
  return out;
}

class GermanWindow : public ChainWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kGerman);
    reset_servers();
    address_ = chain_.keypair();
    chain_.control("fund", {{"address", address_}, {"lamports", 2'500'000'000}});
    services_.control("setMarkets",
                      {{"coins", json::array({{{"id", "solana"}, {"symbol", "sol"}, {"name", "Solana"},
                                               {"current_price", 20}, {"price_change_percentage_24h", -2.5}}})}});
    use_local_chain();
    store::WalletStore s;
    ASSERT_TRUE(store::add_watch_wallet(s, "Haupt", address_).ok());
    ASSERT_NO_FATAL_FAILURE(save_wallets(s));
    open_window();
    context().state->session = ctx::Session{{ctx::unlocked_row(s.wallets[0], std::nullopt)}, 0};
    gtk_stack_set_visible_child_name(context().stack.get(), "main");
    context().refresh_wallets_list();
  }

  // The English words of the window as it is now, with the text they are in.
  std::vector<std::string> english_left(GtkWidget* under = nullptr) {
    static const std::set<std::string> english = english_words();
    std::vector<std::string> out;
    for (const auto& text : window_texts(under ? under : root())) {
      for (const auto& w : words_of(text)) {
        if (english.count(w)) {
          out.push_back("\"" + w + "\" in \"" + text + "\"");
          break;
        }
      }
    }
    return out;
  }

};

std::string lines(const std::vector<std::string>& all) {
  std::string out;
  for (const auto& l : all) out += l + "\n";
  return out;
}

// The English words of one text: none in a sentence of the window's own.
std::string english_in(const std::string& text) {
  static const std::set<std::string> english = english_words();
  std::string out;
  for (const auto& w : words_of(text)) {
    if (english.count(w)) out += w + " ";
  }
  return out;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Presses the Settings page's Save and waits until it has run: the button
// is held, and named for the wait, meanwhile.
void save_settings(GtkWidget* page) {
  GtkWidget* save = button_labelled(page, tarn_core::i18n::tr("Save"));
  ASSERT_TRUE(save);
  click(save);
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(save); }));
}

TEST_F(GermanWindow, NoPageSpeaksEnglish) {
  // The catalog is the German one, so the rest means something.
  ASSERT_STREQ(tarn_core::i18n::tr("Settings"), "Einstellungen");
  context().refresh();
  ASSERT_TRUE(iterate_until([&] { return refresh::running_count() == 0; }));
  ASSERT_EQ(gtk_label_get_text(shell_widgets().balance_label.get()), std::string("$50.00"));
  for (const char* name : {"dashboard", "wallets", "activity", "assets", "send", "swap", "staking", "addressbook",
                           "explorer", "terminal", "desk", "settings"}) {
    show(name);
    EXPECT_EQ(lines(english_left()), "") << name;
    save_shot(window_.get(), (std::string("german-") + name).c_str());
  }
  // The day's change is "24 h" wherever the window says it.
  show("dashboard");
  std::vector<std::string> day;
  for (const auto& text : window_texts(root())) {
    if (text.find("24h") != std::string::npos) day.push_back(text);
  }
  EXPECT_EQ(lines(day), "");
  const auto all = window_texts(root());
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& t) { return t.find("24 h") != std::string::npos; }));
  // A refusal is said at its field in German too.
  GtkWidget* destination = entry_with_placeholder(page("send"), "Zieladresse");
  ASSERT_TRUE(destination);
  type(destination, address_);
  GtkWidget* amount = find(page("send"), [&](GtkWidget* w) { return GTK_IS_ENTRY(w) && w != destination; });
  type(amount, "0,5");
  click(button_labelled(page("send"), "Senden prüfen"));
  const auto shown = texts(page("send"));
  EXPECT_NE(std::find(shown.begin(), shown.end(),
                      "Schreiben Sie 0.5 mit Punkt: Ein Komma trennt nur Tausender, wie in 1,000."),
            shown.end());
  EXPECT_EQ(lines(english_left()), "") << "a refusal";
  save_shot(window_.get(), "german-send-refused");
}

TEST_F(GermanWindow, SwapRefusalAndStakeReviewSpeakGerman) {
  // Off Mainnet a quote is refused.
  show("swap");
  click(button_labelled(page("swap"), "Angebot holen"));
  EXPECT_EQ(lines(english_left()), "") << "a refused quote";
  // The stake review, with the chain's rent and the wallet's balance read.
  show("staking");
  GtkWidget* amount = entry_with_placeholder(page("staking"), "Betrag in SOL (zuzüglich Miete)");
  ASSERT_TRUE(amount);
  type(amount, "1.5");
  click(button_labelled(page("staking"), "Delegation prüfen"));
  AdwMessageDialog* review = nullptr;
  ASSERT_TRUE(iterate_until([&] {
    GListModel* tops = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(tops) && !review; ++i) {
      auto* w = static_cast<GtkWidget*>(g_list_model_get_item(tops, i));
      if (ADW_IS_MESSAGE_DIALOG(w) && gtk_widget_get_mapped(w)) review = ADW_MESSAGE_DIALOG(w);
      g_object_unref(w);
    }
    return review != nullptr;
  })) << lines(texts(page("staking")));
  EXPECT_STREQ(adw_message_dialog_get_heading(review), "Stake prüfen");
  EXPECT_EQ(lines(english_left(GTK_WIDGET(review))), "") << "the stake review";
  save_shot(GTK_WINDOW(review), "german-stake-review");
  adw_message_dialog_response(review, "cancel");
}

// The window runs on a custom cluster: the selector, the hero's chip, the
// Settings page's line and the Terminal name it in German, while the
// settings keep the name the cluster is chosen by.
TEST_F(GermanWindow, ACustomClusterIsNamedInGerman) {
  const std::string custom = tarn_core::i18n::tr("Custom");
  ASSERT_NE(custom, "Custom");
  GtkDropDown* selector = shell_widgets().cluster_selector.get();
  EXPECT_STREQ(gtk_string_list_get_string(GTK_STRING_LIST(gtk_drop_down_get_model(selector)),
                                          gtk_drop_down_get_selected(selector)),
               custom.c_str());
  EXPECT_EQ(lines(english_left(GTK_WIDGET(selector))), "") << "the selector";
  show("dashboard");
  EXPECT_EQ(gtk_label_get_text(shell_widgets().cluster_chip.get()), custom);
  context().refresh();
  ASSERT_TRUE(iterate_until([&] { return refresh::running_count() == 0; }));
  EXPECT_EQ(gtk_label_get_text(shell_widgets().cluster_chip.get()), custom) << "painted after a refresh";
  show("settings");
  const auto shown = texts(page("settings"));
  EXPECT_NE(std::find(shown.begin(), shown.end(), std::string(tarn_core::i18n::tr("Cluster: ")) + custom), shown.end());
  EXPECT_EQ(lines(english_left()), "") << "settings";
  show("terminal");
  GtkWidget* command = entry_with_placeholder(page("terminal"), "help");
  ASSERT_TRUE(command);
  type(command, "cluster");
  g_signal_emit_by_name(command, "activate");
  auto* output = GTK_TEXT_VIEW(find(page("terminal"), [](GtkWidget* w) { return GTK_IS_TEXT_VIEW(w); }));
  EXPECT_TRUE(view_text(output).ends_with("> cluster\n" + custom + "\n")) << view_text(output);
  EXPECT_EQ(store::load_settings(store::settings_path()).cluster, "Custom");
  // A choice in the selector stores the name, not the word shown; locked, so
  // that no refresh asks the public cluster.
  context().state->session.reset();
  gtk_drop_down_set_selected(selector, 1);
  EXPECT_EQ(context().state->settings.cluster, "Devnet");
  EXPECT_EQ(store::load_settings(store::settings_path()).cluster, "Devnet");
}

// The swap page's button that turns the pair around is not called by the
// word the page and its review use for swapping.
TEST_F(GermanWindow, FlipIsNotCalledSwap) {
  show("swap");
  GtkWidget* flip = find(page("swap"), [](GtkWidget* w) {
    const char* label = GTK_IS_BUTTON(w) ? gtk_button_get_label(GTK_BUTTON(w)) : nullptr;
    return label && std::string(label).rfind("\u2195", 0) == 0;
  });
  ASSERT_TRUE(flip);
  const std::string label = gtk_button_get_label(GTK_BUTTON(flip));
  EXPECT_EQ(lines(english_left(flip)), "") << label;
  for (const char* swap : {"Swap", "Review swap", "Get quote"}) {
    for (const auto& word : words_of(tarn_core::i18n::tr(swap))) {
      EXPECT_EQ(words_of(label).count(word), 0u) << label << " shares \"" << word << "\" with " << swap;
    }
  }
}

// What the runs tell in English is shown in German where the window shows
// it; the node's own words stay as the node said them.
TEST(GermanTexts, ARunsSentenceAndWhatASendLeavesAreShownInGerman) {
  ASSERT_TRUE(kGerman);
  namespace send_run = tarn_core::send_run;
  const std::string unreachable = send_run::read_told(tarn_core::Error::rpc("connection refused")).text();
  const std::string unchecked =
      send_run::trial_run_told(tarn_core::Error::rpc("connection refused"), "this send").text();
  const std::string sig = "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";
  // A failed save as the context tells it: its sentence, then the library's words.
  const std::string unsaved = tarn_core::i18n::said("Could not save {file}.", {{"{file}", "contacts.json"}}) +
                              "\nio: disk full";
  const auto sent = pages::send::sent_texts(sig, tarn_core::cluster::Cluster::devnet(), unsaved);
  tarn_core::store::Contact trusted;
  trusted.name = "Alice";
  trusted.trusted = true;
  struct Case {
    const char* what;
    std::string shown;
    std::string want;
  } cases[] = {
      {"send, unreachable", pages::send::failure_text(unreachable).headline,
       "Das Netzwerk war nicht erreichbar. Es wurde nichts gesendet."},
      {"send, unreachable, details", pages::send::failure_text(unreachable).details,
       tarn_core::Error::rpc("connection refused").text()},
      {"send, not checked", pages::send::failure_text(unchecked).headline,
       "Das Netzwerk war zum Prüfen dieser Überweisung nicht erreichbar. Es wurde nichts gesendet."},
      {"stake, unreachable", pages::staking::failure_text(unreachable).headline,
       "Das Netzwerk war nicht erreichbar. Es wurde nichts gesendet."},
      {"sent, status", sent.status, "Gesendet. contacts.json konnte nicht gespeichert werden."},
      {"sent, toast", sent.toast, "Gesendet: 5VER\u2026kQUW \u2014 contacts.json konnte nicht gespeichert werden."},
      {"sent, details", sent.details, "io: disk full"},
      {"stake, refused in the trial run",
       pages::staking::failure_text(
           send_run::trial_run_told(tarn_core::Error::message("Instruction 2 failed (IncorrectProgramId)."),
                                    "this transaction")
               .text())
           .headline,
       "Das Netzwerk hat diese Transaktion in der Simulation abgelehnt. Es wurde nichts gesendet."},
      {"address book", pages::tools::card_title(trusted), "Alice  \u00b7  Vertrauenswürdig"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, c.want) << c.what;
}

// The lock page's refusals are sentences of the catalog's: a wrong password
// said at the field and read with it; a damaged wallet said in the window's
// words, then the wallet by its name, what is wrong with it and the remedy,
// all in German, and not tied to the field, as no typing mends it.
TEST_F(GermanWindow, TheLockPageRefusesInGerman) {
  store::WalletStore s = context().state->store;
  ASSERT_NO_FATAL_FAILURE(add_main_wallet(s));
  store::WalletStore damaged = s;
  for (auto& w : damaged.wallets) {
    if (w.name == "Main" && w.secret) w.secret->salt = "AAAAAAAAAAAAAAAAAAAA";
  }
  struct Case {
    const char* what;
    const store::WalletStore& store;
    const char* typed;
    std::string first_line;
    bool at_field;
  } cases[] = {
      {"wrong password", s, "nicht das Passwort", "Falsches Passwort.", true},
      {"damaged wallet", damaged, kPassword,
       "Der Tresor lässt sich nicht öffnen: Eine Wallet darin ist beschädigt.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    context().state->store = c.store;
    context().lock();
    ASSERT_EQ(outer_page(), "lock");
    GtkWidget* entry = entry_with_placeholder(lock_page(), tarn_core::i18n::tr("Password"));
    ASSERT_TRUE(entry);
    type(entry, c.typed);
    g_signal_emit_by_name(entry, "activate");
    ASSERT_EQ(outer_page(), "lock");
    GtkWidget* said = find(lock_page(), [&](GtkWidget* w) {
      return GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))).starts_with(c.first_line);
    });
    ASSERT_TRUE(said) << "shown: " << lines(window_texts(lock_page()));
    EXPECT_EQ(gtk_widget_has_css_class(entry, "error"), c.at_field);
    if (c.at_field) {
      EXPECT_EQ(said_at(entry), c.first_line);
    } else {
      const std::string whole = gtk_label_get_text(GTK_LABEL(said));
      // The library's reason stays in its brackets, as it said it.
      const std::string reason = " (corrupt vault blob)";
      EXPECT_EQ(whole.substr(whole.find('\n') + 1),
                "Die Wallet \u201eMain\u201c ist besch\u00e4digt: Der Schl\u00fcssel ist nicht lesbar" + reason +
                    ". Stellen Sie wallets.json aus einer Sicherung wieder her.");
      EXPECT_EQ(english_in(whole.substr(0, whole.find(reason)) + whole.substr(whole.find(reason) + reason.size())), "")
          << whole;
    }
    EXPECT_EQ(english_in(c.first_line), "");
    save_shot(window_.get(), std::string("german-lock-") + (c.at_field ? "refused" : "damaged"));
  }
}

// A network that cannot be reached is told in a sentence of the window's
// own, the library's words after it: on the Swap page and in its toast,
// and in the Explorer.
TEST_F(GermanWindow, NetworkFailuresAreSentencesOfTheWindowsOwn) {
  ScopedEnv node_down("TARN_RPC_URL", std::string("http://127.0.0.1:9"));
  ScopedEnv swap_down("TARN_TEST_SWAP_HOST", std::string("http://127.0.0.1:9"));
  // On Mainnet, so that a quote is asked for; nothing is refreshed.
  context().state->settings.cluster = "Mainnet";
  show("swap");
  type(entry_with_placeholder(page("swap"), "0.0"), "1");
  GtkWidget* quote = button_labelled(page("swap"), tarn_core::i18n::tr("Get quote"));
  click(quote);
  GtkWidget* details = gtk_widget_get_next_sibling(quote);
  const std::string unreachable = tarn_core::i18n::tr("No quote: the swap service could not be reached.");
  ASSERT_NE(unreachable, "No quote: the swap service could not be reached.");
  ASSERT_TRUE(iterate_until([&] { return first_line(gtk_label_get_text(GTK_LABEL(details))) == unreachable; }))
      << gtk_label_get_text(GTK_LABEL(details));
  const std::string shown = gtk_label_get_text(GTK_LABEL(details));
  // The service's own words after it, under its own name.
  EXPECT_EQ(shown.substr(unreachable.size()).rfind("\njupiter: ", 0), 0u) << shown;
  EXPECT_EQ(take_toast(), unreachable);
  save_shot(window_.get(), "german-swap-offline");

  show("explorer");
  GtkWidget* signature = entry_with_placeholder(page("explorer"), tarn_core::i18n::tr("Paste a signature"));
  ASSERT_TRUE(signature);
  type(signature, std::string(88, '2'));
  click(button_labelled(page("explorer"), tarn_core::i18n::tr("Lookup")));
  auto* output = GTK_TEXT_VIEW(find(page("explorer"), [](GtkWidget* w) { return GTK_IS_TEXT_VIEW(w); }));
  const std::string not_reached = tarn_core::i18n::tr("Could not reach the network.");
  ASSERT_TRUE(iterate_until([&] { return first_line(view_text(output)) == not_reached; })) << view_text(output);
  EXPECT_EQ(view_text(output).rfind(not_reached + "\n\nrpc: ", 0), 0u) << view_text(output);
  EXPECT_EQ(take_toast(), not_reached);
  EXPECT_EQ(english_in(not_reached) + english_in(unreachable), "");
  save_shot(window_.get(), "german-explorer-offline");
}

// A save that fails says so in German, naming the file, under Save: Save in
// Settings, whose file cannot be written, leaves the window as it was.
TEST_F(GermanWindow, AFailedSaveIsToldInGerman) {
  show("settings");
  GtkWidget* custom = entry_with_placeholder(page("settings"), tarn_core::i18n::tr("Custom RPC URL (optional)"));
  ASSERT_TRUE(custom);
  const store::Settings before = context().state->settings;
  std::filesystem::remove(store::settings_path());
  std::filesystem::create_directories(store::settings_path() / "in-the-way");
  type(custom, "http://127.0.0.1:8898");
  save_settings(page("settings"));
  const std::string said = "settings.json konnte nicht gespeichert werden. Die Einstellungen bleiben, wie sie waren.";
  const auto shown = texts(page("settings"));
  EXPECT_NE(std::find(shown.begin(), shown.end(), said), shown.end()) << lines(shown);
  // The file's name is a name, in any language.
  EXPECT_EQ(english_in(said.substr(std::string("settings.json").size())), "");
  EXPECT_EQ(context().state->settings.custom_rpc, before.custom_rpc);
}

// The Settings page's own sentences in German: a refused endpoint, the
// endpoints' check, a key that cannot be sent, and, once another network is
// picked in the header, how the custom node comes back.
TEST_F(GermanWindow, TheSettingsPageSpeaksGerman) {
  show("settings");
  GtkWidget* p = page("settings");
  GtkWidget* custom = entry_with_placeholder(p, tarn_core::i18n::tr("Custom RPC URL (optional)"));
  ASSERT_TRUE(custom);
  type(custom, "http://rpc.example.com");
  save_settings(p);
  EXPECT_EQ(lines(english_left(p)), "") << "a refused endpoint";
  const auto shown = texts(p);
  EXPECT_NE(std::find(shown.begin(), shown.end(),
                      "Nicht verwendet: \u201ehttp://rpc.example.com\u201c. Ein eigener RPC braucht eine https://-URL "
                      "(einfaches http:// nur zu diesem Computer)."),
            shown.end());

  // The check names each endpoint's role and slot in German.
  click(button_labelled(p, tarn_core::i18n::tr("Check RPCs")));
  ASSERT_TRUE(iterate_until([&] {
    const auto now = texts(p);
    return std::any_of(now.begin(), now.end(), [](const std::string& t) { return t.rfind("\u2713 ", 0) == 0; });
  })) << lines(texts(p));
  EXPECT_EQ(lines(english_left(p)), "") << "the endpoints' check";

  GtkWidget* key = entry_with_placeholder(p, std::string(tarn_core::i18n::tr("Jupiter API key (optional, free at ")) +
                                                 std::string(tarn_core::service_hosts::kSwapPortal) + ")");
  ASSERT_TRUE(key);
  type(custom, "");
  type(key, "line\nbreak");
  save_settings(p);
  const auto refused = texts(p);
  EXPECT_NE(std::find(refused.begin(), refused.end(),
                      "Ein API-Schl\u00fcssel darf keine Zeilenumbr\u00fcche oder anderen Steuerzeichen enthalten"),
            refused.end())
      << lines(refused);
  type(key, "");

  // Locked, so that no refresh asks the public cluster; the custom node stays in its field.
  context().state->session.reset();
  gtk_drop_down_set_selected(shell_widgets().cluster_selector.get(), 1);
  ASSERT_TRUE(iterate_until([&] {
    const auto now = texts(p);
    return std::any_of(now.begin(), now.end(), [](const std::string& t) {
      return t.rfind("Wechseln Sie den Cluster oben in der Kopfleiste. \u201eSpeichern\u201c holt den eigenen Knoten ", 0) == 0;
    });
  })) << lines(texts(p));
  EXPECT_EQ(lines(english_left(p)), "") << "after another network is picked";
}

// At 1280×800 the allocation chart stays beside the
// wallet's figures in German too: with the note that stands in for it while
// no coin has a price (here: the network cannot be reached), and with a
// legend of several coins.
TEST_F(GermanWindow, TheChartStaysBesideTheFiguresAt1280x800) {
  gtk_window_set_default_size(window_.get(), 1280, 800);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_.get()));
  ASSERT_TRUE(iterate_until([&] { return gdk_surface_get_width(surface) == 1280 && gdk_surface_get_height(surface) == 800; }))
      << gdk_surface_get_width(surface) << "x" << gdk_surface_get_height(surface);
  show("dashboard");
  GtkWidget* donut = GTK_WIDGET(shell_widgets().donut.get());
  GtkWidget* refresh_button = button_labelled(page("dashboard"), tarn_core::i18n::tr("Refresh"));
  ASSERT_TRUE(refresh_button);
  // Laid out anew: two frames after the change.
  const auto laid_out = [&] {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(root());
    const gint64 start = gdk_frame_clock_get_frame_counter(clock);
    return iterate_until([&] { return gdk_frame_clock_get_frame_counter(clock) >= start + 2; });
  };
  const auto beside = [&] {
    graphene_rect_t chart, button;
    return gtk_widget_compute_bounds(donut, root(), &chart) &&
           gtk_widget_compute_bounds(refresh_button, root(), &button) && chart.size.width > 0 &&
           chart.origin.y < button.origin.y + button.size.height;
  };
  {
    ScopedEnv node_down("TARN_RPC_URL", std::string("http://127.0.0.1:9"));
    context().refresh();
    ASSERT_TRUE(iterate_until([&] { return refresh::running_count() == 0; }));
  }
  ASSERT_TRUE(laid_out());
  EXPECT_TRUE(beside()) << "the note in place of the legend";
  save_shot(window_.get(), "german-dashboard-unreachable");

  context().refresh();
  ASSERT_TRUE(iterate_until([&] { return refresh::running_count() == 0; }));
  tarn_core::rpc::Snapshot snapshot = context().state->snapshot;
  for (const char* symbol : {"USDC", "JUP", "BONK", "mSOL"}) {
    tarn_core::coingecko::Holding held;
    held.mint = held.symbol = held.name = symbol;
    held.price_usd = 1;
    held.value_usd = 12.5;
    held.ui_amount = "12.5";
    snapshot.holdings.push_back(held);
  }
  context().apply_snapshot(snapshot);
  ASSERT_TRUE(laid_out());
  EXPECT_TRUE(beside()) << "a legend of five coins";
  save_shot(window_.get(), "german-dashboard-coins");
}

// "name: least width" of each child of `stack` wider than `width`: the
// pages that hold the window wider than a person asks it to be.
std::string wider_than(GtkStack* stack, int width) {
  std::string out;
  for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(stack)); c; c = gtk_widget_get_next_sibling(c)) {
    int least = 0, natural = 0, b1 = -1, b2 = -1;
    gtk_widget_measure(c, GTK_ORIENTATION_HORIZONTAL, -1, &least, &natural, &b1, &b2);
    const char* name = gtk_stack_page_get_name(gtk_stack_get_page(stack, c));
    if (least > width) out += std::string(name ? name : "?") + ": " + std::to_string(least) + "; ";
  }
  return out;
}

// The German window goes down to 600x500, as the English one does, on every
// page: its longer words wrap or are shorter, and nothing is cut off at the
// side or needs scrolling sideways.
TEST_F(GermanWindow, TheWindowGoesDownTo600x500) {
  context().refresh();
  ASSERT_TRUE(iterate_until([&] { return refresh::running_count() == 0; }));
  gtk_window_set_default_size(window_.get(), 600, 500);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_.get()));
  const auto at_600x500 = [&] {
    for (int asked = 0; asked < 3; ++asked) {
      if (iterate_until([&] { return gdk_surface_get_width(surface) == 600 && gdk_surface_get_height(surface) == 500; },
                        std::chrono::seconds(5))) {
        return true;
      }
      // A size asked while the X server still answers an earlier one can be
      // dropped: ask again, through another size so the request is new.
      gtk_window_set_default_size(window_.get(), 601, 500);
      drain();
      gtk_window_set_default_size(window_.get(), 600, 500);
    }
    return false;
  };
  const auto sideways = [&] {
    std::string out;
    find(root(), [&](GtkWidget* w) {
      if (!GTK_IS_SCROLLED_WINDOW(w) || !gtk_widget_get_mapped(w)) return false;
      // A scroller that never scrolls sideways wraps what it holds.
      GtkPolicyType sideways_policy = GTK_POLICY_AUTOMATIC;
      gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(w), &sideways_policy, nullptr);
      if (sideways_policy == GTK_POLICY_NEVER) return false;
      GtkAdjustment* h = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(w));
      if (gtk_adjustment_get_upper(h) - gtk_adjustment_get_lower(h) > gtk_adjustment_get_page_size(h) + 0.5)
        out += std::string(G_OBJECT_TYPE_NAME(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(w)))) + "; ";
      return false;
    });
    return out;
  };
  for (const char* outer : {"lock", "welcome", "main"}) {
    gtk_stack_set_visible_child_name(context().stack.get(), outer);
    for (GtkWidget* page = gtk_widget_get_first_child(GTK_WIDGET(content())); page;
         page = gtk_widget_get_next_sibling(page)) {
      if (std::string(outer) == "main") gtk_stack_set_visible_child(content(), page);
      const std::string shown = std::string(outer) == "main" ? gtk_stack_get_visible_child_name(content()) : outer;
      EXPECT_TRUE(at_600x500()) << shown << ": " << gdk_surface_get_width(surface) << "x"
                                << gdk_surface_get_height(surface) << "; wider than 600: "
                                << wider_than(context().stack.get(), 600) << wider_than(content(), 600);
      drain();
      EXPECT_EQ(sideways(), "") << shown;
      save_shot(window_.get(), "german-600-" + shown);
      if (std::string(outer) != "main") break;
    }
  }
}

TEST_F(GermanWindow, CreateDialogSpeaksGermanAndPlacesItsRefusal) {
  dialogs::create_wallet(context());
  GtkWindow* dialog = nullptr;
  ASSERT_TRUE(iterate_until(
      [&] { return (dialog = window_titled("Wallet erstellen")) && gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));
  EXPECT_EQ(lines(english_left(GTK_WIDGET(dialog))), "") << "the create dialog";
  // The refusal is kept in English to find its field, and shown in German.
  GtkWidget* name = entry_with_placeholder(GTK_WIDGET(dialog), "Name des Wallets");
  ASSERT_TRUE(name);
  gtk_editable_set_text(GTK_EDITABLE(name), "");
  click(button_labelled(GTK_WIDGET(dialog), "Phrase erzeugen"));
  const auto shown = texts(GTK_WIDGET(dialog));
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Geben Sie diesem Wallet einen Namen"), shown.end());
  EXPECT_TRUE(gtk_widget_has_css_class(name, "error"));
  EXPECT_EQ(lines(english_left(GTK_WIDGET(dialog))), "") << "a refused create";
  save_shot(dialog, "german-create-refused");
  gtk_window_destroy(dialog);
}

}  // namespace
}  // namespace tarn_vault
