// Creating, importing and connecting wallets in the real window, as a person
// would: the welcome page, the Wallets page and the three dialogs. The phrase
// the create dialog shows is checked against independent derivations (npm
// bip39 + ed25519-hd-key). Screenshots go to TARN_TEST_SHOTS when set.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/model/signer_vars.hpp"
#include "core/store/store.hpp"
#include "tests/support/hw_model.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/drive.hpp"
#include "tests/ui/support/keys.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "tests/ui/support/memory.hpp"
#include "tests/ui/support/wallet_window.hpp"
#include "ui/session/ctx.hpp"
#include "ui/dialogs/create.hpp"
#include "ui/dialogs/kit.hpp"
#include "ui/dialogs/hardware_model.hpp"
#include "ui/dialogs/unlock.hpp"
#include "ui/shell/window.hpp"

namespace sv = tarn_core::signer_vars;

namespace tarn_vault {
namespace {

using nlohmann::json;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;
using namespace tarn_test::ui;
namespace store = tarn_core::store;

// The address of a phrase at m/44'/501'/0'/0', by the npm libraries.
std::string oracle_address(const std::string& phrase) {
  // The phrase is read from standard input, so it does not appear among the process arguments.
  // With "node -e" there is no script path, so process.argv[1] is the first extra argument, the
  // anchor passed below.
  const std::string script =
      "const r = require('module').createRequire(process.argv[1]);"
      "const bip39 = r('bip39'); const { derivePath } = r('ed25519-hd-key');"
      "const { Keypair } = r('@solana/web3.js');"
      "const phrase = require('fs').readFileSync(0, 'utf8').trim();"
      "const seed = bip39.mnemonicToSeedSync(phrase, '');"
      "process.stdout.write(Keypair.fromSeed(derivePath(\"m/44'/501'/0'/0'\", seed.toString('hex')).key)"
      ".publicKey.toBase58());";
  // Packages are looked up starting from the folder of this path. The script uses it only as that
  // starting point and does not load the file it names.
  const std::string anchor = std::string(TARN_TESTS_DIR) + "/oracle.js";
  auto result = tarn_test::run_process({"node", "-e", script, anchor}, phrase);
  // A function that returns a value cannot use ASSERT, so a failed run is recorded here together
  // with node's error output, and the caller's comparison then works with whatever was printed.
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

// Reads the disk again on each call, so the checks see what was really saved and not the window's
// state in memory. A missing or malformed file makes the parse throw, which fails the test.
json wallets_file() { return json::parse(tarn_test::read_text(store::wallets_path())); }

// Fixture for tests that drive the real window. Its helpers find widgets by what a person sees,
// such as titles, placeholders and captions, so changing one of those texts in the interface means
// changing it here too. The window is opened by each test and not here, because some tests must
// write a wallets file first.
class Onboarding : public WalletWindowTest {
 protected:
  void TearDown() override {
    // Dialogs left open by a failed test would be found by title in the next one. The loop repeats
    // for each title because more than one window can carry it.
    for (const char* title : {"Create wallet", "Import wallet", "Connect Hardware"}) {
      while (GtkWindow* w = window_titled(title)) gtk_window_destroy(w);
    }
    close_wallet_window(window_);
  }

  AdwToastOverlay* toasts() { return context().toasts.get(); }
  // The next toast, passing over the failed refreshes of the closed port.
  std::string toast() {
    // A text counts as a failed refresh only if it starts with those words. Anything else ends the
    // loop, an empty text included.
    for (;;) {
      std::string text = take_toast();
      if (text.rfind("Refresh failed", 0) != 0) return text;
    }
  }
  // The outer stack switches between the welcome, lock and main pages. The pages inside the main
  // one, such as Wallets, are reached through page() instead.
  GtkWidget* outer(const char* name) { return gtk_stack_get_child_by_name(context().stack.get(), name); }
  GtkWidget* page(const char* name) {
    // The inner stack is recognised by having a child called "wallets", so the lookup does not
    // depend on how deep in the window it sits.
    GtkWidget* content = find(GTK_WIDGET(window_.get()), [](GtkWidget* w) {
      return GTK_IS_STACK(w) && gtk_stack_get_child_by_name(GTK_STACK(w), "wallets") != nullptr;
    });
    return gtk_stack_get_child_by_name(GTK_STACK(content), name);
  }

  GtkWindow* wait_window(const char* title) {
    // Existing is not enough: the window must also be mapped before keys or screenshots can work
    // on it. A timeout is recorded as a failure but does not stop the test, and the pointer
    // returned may then be null.
    GtkWindow* w = nullptr;
    EXPECT_TRUE(iterate_until([&] { return (w = window_titled(title)) && gtk_widget_get_mapped(GTK_WIDGET(w)); }))
        << title;
    return w;
  }

  // Fills the import dialog and presses Import: a new vault's password
  // twice, an existing vault's once.
  void import(GtkWindow* dialog, const std::string& name, const std::string& input, const std::string& password) {
    import(dialog, name, input.c_str(), password);
  }
  // The same for a phrase or key the test holds nowhere but in a literal.
  void import(GtkWindow* dialog, const std::string& name, const char* input, const std::string& password) {
    // Which password fields are present tells whether a vault already exists, so callers need not
    // say. The helper returns once Enter has been sent; the outcome is for the caller to wait for,
    // as a toast on success or through dialog_error() on refusal.
    GtkWidget* d = GTK_WIDGET(dialog);
    type(entry_with_placeholder(d, "Wallet name"), name);
    GtkWidget* field = phrase_field(d);
    ASSERT_TRUE(field);
    // The text goes in straight from the caller's pointer, without a std::string made on the way.
    // The test that searches memory for leftover copies depends on this.
    gtk_editable_set_text(GTK_EDITABLE(field), input);
    GtkWidget* last = nullptr;
    if (has_entry(d, "Vault password")) {
      EXPECT_FALSE(has_entry(d, "Confirm password"));
      type(last = entry_with_placeholder(d, "Vault password"), password);
    } else {
      type(entry_with_placeholder(d, "Password to encrypt this wallet"), password);
      type(last = entry_with_placeholder(d, "Confirm password"), password);
    }
    // Enter in the last field imports, as the button does: the key reaches
    // the field's text part, which activates the dialog's default.
    GtkWidget* text = find(last, [](GtkWidget* w) { return GTK_IS_TEXT(w); });
    // In a helper an ASSERT leaves only the helper. The calling test goes on, and fails at its
    // next check because nothing was imported.
    ASSERT_TRUE(text);
    g_signal_emit_by_name(text, "activate");
  }

  // The import dialog's field for the phrase or key: the input its caption names.
  static GtkWidget* phrase_field(GtkWidget* d) {
    // The caption is tied to its input as the label's mnemonic widget, and following that link
    // finds the field whatever its type or position. The result is null when the caption is
    // absent.
    GtkWidget* caption = find(d, [](GtkWidget* w) {
      return GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == "Seed phrase or secret key";
    });
    return caption ? gtk_label_get_mnemonic_widget(GTK_LABEL(caption)) : nullptr;
  }

  static bool has_entry(GtkWidget* d, const std::string& placeholder) {
    // The type is checked first because the property is read by name and not every widget has it.
    // g_object_get hands over a copy of the string, so it is freed on each visit, and an entry
    // without a placeholder counts as different.
    return find(d, [&](GtkWidget* w) {
             if (!GTK_IS_ENTRY(w) && !GTK_IS_PASSWORD_ENTRY(w)) return false;
             gchar* text = nullptr;
             g_object_get(w, "placeholder-text", &text, nullptr);
             const bool same = text != nullptr && placeholder == text;
             g_free(text);
             return same;
           }) != nullptr;
  }

  // The dialog's error line once it shows (a save runs after the next frame).
  static std::string dialog_error(GtkWidget* d) {
    GtkWidget* shown = nullptr;
    // The label must be mapped and also hold text, so an empty error line that merely exists does
    // not count. If none appears in time the result is an empty string, which fails the caller's
    // comparison with the expected text.
    iterate_until([&] {
      shown = find(d, [](GtkWidget* w) {
        return GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "mb-field-error") && gtk_widget_get_mapped(w) &&
               *gtk_label_get_text(GTK_LABEL(w)) != '\0';
      });
      return shown != nullptr;
    });
    return shown ? gtk_label_get_text(GTK_LABEL(shown)) : "";
  }

  // The phrase as the dialog shows it: numbered words, none selectable; the
  // numbers must run 1, 2, 3… in the grid's reading order.
  static std::string shown_phrase(GtkWidget* d) {
    GtkWidget* grid = find(d, [](GtkWidget* w) { return GTK_IS_GRID(w); });
    if (grid == nullptr) return "";
    std::string phrase;
    // The grid has three columns, so word i sits in column i % 3 and row i / 3: i = 4, the fifth
    // word, is in column 1 of row 1. The first empty cell ends the phrase, and without a grid the
    // result is an empty string.
    for (int i = 0;; ++i) {
      GtkWidget* cell = gtk_grid_get_child_at(GTK_GRID(grid), i % 3, i / 3);
      if (cell == nullptr) break;
      EXPECT_FALSE(gtk_label_get_selectable(GTK_LABEL(cell)));
      const std::string text = gtk_label_get_text(GTK_LABEL(cell));
      // The prefix is cut by its own length because that length varies: "9. " has three characters
      // and "10. " has four.
      const std::string number = std::to_string(i + 1) + ". ";
      EXPECT_EQ(text.rfind(number, 0), 0u) << text;
      phrase += (phrase.empty() ? "" : " ") + text.substr(number.size());
    }
    return phrase;
  }

  // Nothing here talks to a network: refreshes go to a closed local port.
  ScopedEnv rpc_url_env_{"TARN_RPC_URL", "http://127.0.0.1:9"};
};

// The phrase read off the screen is the one link between the dialog and the file. The address
// stored, the address of the session and the phrase exported again must all agree with it, so
// showing one phrase and saving another would be caught.
TEST_F(Onboarding, TheFirstWalletIsCreatedFromThePhraseShownOnce) {
  open_window();
  ASSERT_EQ(outer_page(), "welcome");
  save_shot(window_.get(), "welcome");
  click(button_labelled(outer("welcome"), "Create wallet"));
  GtkWindow* dialog = wait_window("Create wallet");
  GtkWidget* d = GTK_WIDGET(dialog);
  save_shot(dialog, "create-form");

  GtkWidget* name = entry_with_placeholder(d, "Wallet name");
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(name)), "Main");
  // The dialog's two steps are the pages "form" and "seed" of one stack, so the name of the
  // visible child tells whether a press of the button was accepted.
  GtkWidget* stack = find(d, [](GtkWidget* w) { return GTK_IS_STACK(w); });
  GtkWidget* password = entry_with_placeholder(d, "Password (min 8 characters)");
  GtkWidget* confirm = entry_with_placeholder(d, "Confirm password");
  // Each problem shows under the form, on the field it is about.
  struct Case {
    const char* name;
    const char* password;
    const char* confirm;
    const char* error;
    GtkWidget* field;
  } refused[] = {
      {"   ", kPassword, kPassword, "Name this wallet", name},
      {"Main", "1234567", "1234567", "Password must be at least 8 characters", password},
      {"Main", kPassword, "correct horse batterz", "Passwords do not match", confirm},
  };
  for (const auto& c : refused) {
    type(name, c.name);
    type(password, c.password);
    type(confirm, c.confirm);
    // Typing must already have cleared the mark left by the row before. Without this check a stale
    // mark could pass for the new one tested after the click.
    for (GtkWidget* f : {name, password, confirm}) EXPECT_FALSE(gtk_widget_has_css_class(f, "error")) << c.error;
    click(button_labelled(d, "Generate seed"));
    EXPECT_EQ(dialog_error(d), c.error);
    EXPECT_TRUE(gtk_widget_has_css_class(c.field, "error")) << c.error;
    EXPECT_TRUE(no_toast(toasts())) << c.error;
    EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(stack)), "form");
    // A refused form must not have made a phrase either, not even one waiting on the hidden page.
    EXPECT_EQ(shown_phrase(d), "");
  }

  // The last refused row left a good password in its field and a wrong confirmation, so the
  // confirmation is what has to change for the form to pass.
  type(name, "Main");
  type(entry_with_placeholder(d, "Confirm password"), kPassword);
  click(button_labelled(d, "Generate seed"));
  ASSERT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(stack)), "seed");
  const std::string first = shown_phrase(d);
  GtkWidget* encrypt = button_labelled(d, "Encrypt and open wallet");
  EXPECT_FALSE(gtk_widget_is_sensitive(encrypt));
  GtkWidget* ack = button_labelled(d, "I wrote this seed down and stored it offline");
  // The box is ticked and then unticked: the button must follow it both ways, so that saving is
  // possible only while the box is ticked.
  click(ack);
  EXPECT_TRUE(gtk_widget_is_sensitive(encrypt));
  click(ack);
  EXPECT_FALSE(gtk_widget_is_sensitive(encrypt));

  // Back to the form: the phrase is dropped, and the next one is new.
  click(button_labelled(d, "Back"));
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(stack)), "form");
  EXPECT_EQ(shown_phrase(d), "");
  click(button_labelled(d, "Generate seed"));
  const std::string phrase = shown_phrase(d);
  EXPECT_NE(phrase, first);
  std::istringstream words(phrase);
  EXPECT_EQ(std::distance(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()), 12);
  // The box was left unticked by the second click above, so a single click is enough to enable the
  // button for the saving step.
  click(ack);
  save_shot(dialog, "create-seed");

  click(encrypt);
  EXPECT_EQ(toast(), "Wallet created");
  EXPECT_TRUE(iterate_until([] { return window_titled("Create wallet") == nullptr; }));
  EXPECT_EQ(outer_page(), "main");

  const json file = wallets_file();
  ASSERT_EQ(file["wallets"].size(), 1u);
  EXPECT_EQ(file["wallets"][0]["address"], oracle_address(phrase));
  EXPECT_EQ(file["wallets"][0]["name"], "Main");
  EXPECT_EQ(file["active_id"], file["wallets"][0]["id"]);
  // Read and write for the owner and nothing for anybody else, since the file holds the encrypted
  // keys.
  EXPECT_EQ(tarn_test::file_mode(store::wallets_path()), 0600u);
  // The phrase must not stand in the file as plain text; the export below shows that it is there
  // in encrypted form.
  EXPECT_EQ(tarn_test::read_text(store::wallets_path()).find(phrase), std::string::npos);
  EXPECT_EQ(context().active_address(), file["wallets"][0]["address"].get<std::string>());
  // Loading the file again means the password opens what was written, not a copy that was still in
  // memory.
  auto exported = store::export_mnemonic(store::load_store(store::wallets_path())->wallets[0], kPassword);
  ASSERT_TRUE(exported.ok());
  EXPECT_EQ(exported->view(), phrase);
}

// A vault has one password for all its wallets, so a second wallet must be given the same one. The
// test tries a wrong password, then the right one with too little memory, then the right one, and
// expects the seed page only after the last.
TEST_F(Onboarding, ANewPhraseIsShownOnlyForTheVaultsOwnPassword) {
  store::WalletStore existing;
  ASSERT_TRUE(store::add_mnemonic_wallet(existing, "Main", kPhrase, kPassword).ok());
  std::filesystem::create_directories(store::wallets_path().parent_path());
  ASSERT_TRUE(store::save_store(store::wallets_path(), existing));
  open_window();
  ASSERT_FALSE(dialogs::try_unlock(context(), kPassword));
  // Toasts are read in turn, so this one has to be taken now or it would be mistaken for the one
  // expected after the wallet is saved.
  EXPECT_EQ(toast(), "Unlocked");

  click(button_labelled(page("wallets"), "Create"));
  GtkWindow* dialog = wait_window("Create wallet");
  GtkWidget* d = GTK_WIDGET(dialog);
  // "Main" is taken: the form offers the name the next wallet would have.
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry_with_placeholder(d, "Wallet name"))), "Wallet 2");
  type(entry_with_placeholder(d, "Wallet name"), "Second");
  // The vault has a password: it is asked for once, by that name.
  EXPECT_FALSE(has_entry(d, "Confirm password"));
  EXPECT_FALSE(has_entry(d, "Password (min 8 characters)"));
  GtkWidget* vault_password = entry_with_placeholder(d, "Vault password");
  type(vault_password, "another password");
  click(button_labelled(d, "Generate seed"));
  EXPECT_EQ(dialog_error(d), "Use this vault's existing password");
  EXPECT_TRUE(gtk_widget_has_css_class(vault_password, "error"));
  GtkWidget* stack = find(d, [](GtkWidget* w) { return GTK_IS_STACK(w); });
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(stack)), "form");
  save_shot(dialog, "create-wrong-password");

  // Memory that ran out is no fault of the password: said so, with what to
  // do, and no field marked.
  {
    // The variable is set only inside this block. Its destructor restores the environment, so the
    // same password can succeed right after it.
    tarn_test::ScopedEnv starved("TARN_TEST_VAULT_NO_MEMORY", std::string("1"));
    // The password is correct from here on, so the refusal below can come only from the lack of
    // memory, and marking the field would point at the wrong cause.
    type(vault_password, kPassword);
    click(button_labelled(d, "Generate seed"));
    EXPECT_EQ(dialog_error(d),
              "There is not enough free memory to open the vault: each key needs 64 MiB while it opens. Close other "
              "programs and try again.");
    EXPECT_FALSE(gtk_widget_has_css_class(vault_password, "error"));
    EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(stack)), "form");
    save_shot(dialog, "create-no-memory");
  }

  type(vault_password, kPassword);
  EXPECT_FALSE(gtk_widget_has_css_class(vault_password, "error"));
  click(button_labelled(d, "Generate seed"));
  ASSERT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(stack)), "seed");
  click(button_labelled(d, "I wrote this seed down and stored it offline"));
  click(button_labelled(d, "Encrypt and open wallet"));
  EXPECT_EQ(toast(), "Wallet created");
  ASSERT_EQ(wallets_file()["wallets"].size(), 2u);
  // The new wallet joins the open session without another unlock. It is added at the end, index 1,
  // and becomes the active one.
  const auto& session = *context().state->session;
  ASSERT_EQ(session.unlocked.size(), 2u);
  EXPECT_EQ(session.active, 1u);
  EXPECT_EQ(session.unlocked[1].name, "Second");
}

// The lock page says what kept the vault shut: a wrong password is just
// that, a wallet the password opens the others of but not it is named as
// damaged, and memory that ran out says what to do.
TEST_F(Onboarding, TheLockPageSaysWhatKeptTheVaultShut) {
  // Two wallets share the password, and the second is damaged on purpose before the file is saved.
  // That is what lets the page tell a wrong password, which opens neither, from damage, where one
  // opens and the other does not.
  store::WalletStore existing;
  ASSERT_TRUE(store::add_mnemonic_wallet(existing, "Main", kPhrase, kPassword).ok());
  std::string seed = "[";
  // Writes a 32-byte key as a JSON array with the values 7 to 38.
  for (int b = 0; b < 32; ++b) seed += (b ? "," : "") + std::to_string(b + 7);
  ASSERT_TRUE(store::add_secret_wallet(existing, "Spare", seed + "]", kPassword).ok());
  // One bit is flipped in the decoded bytes, which are then encoded again. Length and base64 form
  // stay valid, so the file still loads and the damage shows only when this wallet's key is
  // opened.
  auto sealed = tarn_core::codec::base64_decode(existing.wallets[1].secret->ciphertext);
  ASSERT_TRUE(sealed);
  (*sealed)[20] ^= 0x04;
  existing.wallets[1].secret->ciphertext = tarn_core::codec::base64_encode(*sealed);
  std::filesystem::create_directories(store::wallets_path().parent_path());
  ASSERT_TRUE(store::save_store(store::wallets_path(), existing));
  open_window();
  ASSERT_EQ(outer_page(), "lock");
  GtkWidget* lock = outer("lock");
  struct Case {
    const char* password;
    bool no_memory;
    const char* said;
    // Serves as a flag as well: it is null only in the row with the wrong password, which is also
    // the only row where the field itself should be marked.
    const char* shot;
  } cases[] = {
      {"not the password", false, "Wrong password.", nullptr},
      {kPassword, false,
       "The vault cannot be opened: a wallet in it is damaged.\nThe wallet \"Spare\" is damaged: the password "
       "opens another wallet of this vault but not its key. Restore wallets.json from a backup.",
       "lock-damaged-vault"},
      {kPassword, true,
       "There is not enough free memory to open the vault: each key needs 64 MiB while it opens. Close other "
       "programs and try again.",
       "lock-no-memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    // Declared inside the loop so that the variable is unset again at the end of each round. The
    // optional stays empty for rows that need no shortage.
    std::optional<ScopedEnv> starved;
    // The damaged wallet is still in the store here, but the page must report the memory: while
    // keys cannot be opened for lack of it, nothing can be said about damage.
    if (c.no_memory) starved.emplace("TARN_TEST_VAULT_NO_MEMORY", std::string("1"));
    type(entry_with_placeholder(lock, "Password"), c.password);
    click(button_labelled(lock, "Unlock"));
    GtkWidget* said = find(lock, [](GtkWidget* w) {
      return GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "mb-field-error") && gtk_widget_get_visible(w);
    });
    ASSERT_TRUE(said);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(said)), c.said);
    // Only a wrong password marks the field itself.
    EXPECT_EQ(gtk_widget_has_css_class(entry_with_placeholder(lock, "Password"), "error"), c.shot == nullptr);
    EXPECT_EQ(outer_page(), "lock");
    // "Main" on its own would open with the right password, yet no session may start: the vault
    // opens with all its keys or not at all.
    EXPECT_FALSE(context().state->session.has_value());
    if (c.shot) save_shot(window_.get(), c.shot);
  }
}

// Three forms of input go through the real dialog one after another: a phrase with blanks around
// it into a new vault, then a base58 secret and a JSON array into the same vault. The short key at
// the end must change nothing.
TEST_F(Onboarding, ImportedPhrasesAndKeysStoreTheirAddresses) {
  open_window();
  click(button_labelled(outer("welcome"), "Import seed or secret key"));
  GtkWindow* dialog = wait_window("Import wallet");
  save_shot(dialog, "import");
  import(dialog, "Phrase", std::string("  ") + kPhrase + "\n\n", kPassword);
  EXPECT_EQ(toast(), "Wallet imported");
  EXPECT_EQ(outer_page(), "main");
  EXPECT_EQ(wallets_file()["wallets"][0]["address"], oracle_address(kPhrase));

  const auto key = tarn_core::keypair::Keypair::generate();
  std::string numbers = "[";
  // The separator includes a blank, so the import has to accept spaces between the numbers and not
  // just the compact form.
  for (std::size_t i = 0; i < key.secret().size(); ++i) numbers += (i ? ", " : "") + std::to_string(key.secret()[i]);
  numbers += "]";
  const auto other = tarn_core::keypair::Keypair::generate();
  struct Case {
    std::string name;
    std::string input;
    std::string address;
  } cases[] = {
      {"Base58", tarn_core::codec::base58_encode(other.secret()), other.address()},
      {"Numbers", numbers, key.address()},
  };
  for (const auto& c : cases) {
    // The parent of the Wallets page is the inner stack. Choosing the page by name in each round
    // puts its Import button on screen, whichever page the last import left showing.
    gtk_stack_set_visible_child_name(GTK_STACK(gtk_widget_get_parent(page("wallets"))), "wallets");
    click(button_labelled(page("wallets"), "Import"));
    GtkWindow* next = wait_window("Import wallet");
    import(next, c.name, c.input, kPassword);
    EXPECT_EQ(toast(), "Wallet imported") << c.name;
    // The old dialog has to be gone before the next round, because wait_window() looks by title
    // and would otherwise return the closing one.
    ASSERT_TRUE(iterate_until([] { return window_titled("Import wallet") == nullptr; }));
    const json file = wallets_file();
    EXPECT_EQ(file["wallets"].back()["address"], c.address) << c.name;
    EXPECT_EQ(file["wallets"].back()["key_type"], "private_key") << c.name;
    EXPECT_EQ(file["active_id"], file["wallets"].back()["id"]);
  }
  // The phrase and the two keys: each import adds its wallet to the open session, so none of them
  // needs another unlock.
  EXPECT_EQ(context().state->session->unlocked.size(), 3u);
  save_shot(window_.get(), "wallets-page");

  // 48 numbers are no key: the dialog stays with its text, nothing is stored.
  std::string short_key = "[";
  // Forty-eight values in the byte range make a valid array, so only the count can be refused.
  for (int i = 0; i < 48; ++i) short_key += (i ? ",9" : "9");
  short_key += "]";
  click(button_labelled(page("wallets"), "Import"));
  GtkWindow* last = wait_window("Import wallet");
  import(last, "Short", short_key, kPassword);
  EXPECT_EQ(dialog_error(GTK_WIDGET(last)), "secret key must be 32 or 64 bytes (JSON array or base58)");
  EXPECT_EQ(window_titled("Import wallet"), last);
  // The text must survive the refusal so that it can be corrected and sent again without pasting
  // it anew.
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(phrase_field(GTK_WIDGET(last)))), short_key.c_str());
  EXPECT_EQ(wallets_file()["wallets"].size(), 3u);
}

// The phrase field is one stop in the form: Tab and Enter leave it for the
// password, so the password never lands in it. Enter presses nothing until
// the last field, so no refusal is painted on a field not reached yet. What
// is typed shows as dots until the peek icon shows it.
TEST_F(Onboarding, TabAndEnterInThePhraseFieldAreNotTyped) {
  // The keys are pressed for real, since the point is where the focus goes and which characters
  // reach the field. The phrase is set directly, and at the end it must be unchanged, with no tab
  // or line break added.
  open_window();
  click(button_labelled(outer("welcome"), "Import seed or secret key"));
  GtkWindow* dialog = wait_window("Import wallet");
  GtkWidget* field = phrase_field(GTK_WIDGET(dialog));
  ASSERT_TRUE(GTK_IS_PASSWORD_ENTRY(field));
  EXPECT_TRUE(gtk_password_entry_get_show_peek_icon(GTK_PASSWORD_ENTRY(field)));
  gtk_editable_set_text(GTK_EDITABLE(field), kPhrase);
  const auto focus_in_field = [&] {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(dialog));
    // An entry gives the keyboard focus to a text widget inside it, so comparing with the entry
    // alone would miss it. The ancestor check covers that case.
    return focus != nullptr && (focus == field || gtk_widget_is_ancestor(focus, field));
  };

  gtk_widget_grab_focus(field);
  ASSERT_TRUE(focus_in_field());
  // press_key() returns an empty string when the key was sent. A failure to send stops the test
  // here and is not taken for a focus that did not move.
  ASSERT_EQ(press_key(dialog, "Tab"), "");
  ASSERT_TRUE(iterate_until([&] { return !focus_in_field(); }));
  // The focus is known to have left the phrase field, so a password entry found above it must be a
  // different one.
  EXPECT_NE(gtk_widget_get_ancestor(gtk_root_get_focus(GTK_ROOT(dialog)), GTK_TYPE_PASSWORD_ENTRY), nullptr)
      << "the password field follows the phrase";
  EXPECT_FALSE(focus_in_field());

  // Enter goes from the phrase to the new vault's password, then to its
  // confirmation, and imports from there.
  GtkWidget* password = entry_with_placeholder(GTK_WIDGET(dialog), "Password to encrypt this wallet");
  GtkWidget* confirm = entry_with_placeholder(GTK_WIDGET(dialog), "Confirm password");
  const auto focus_in = [&](GtkWidget* w) {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(dialog));
    return focus != nullptr && (focus == w || gtk_widget_is_ancestor(focus, w));
  };
  // Looks for either sign of a refusal, a visible error line or a field marked as wrong, since one
  // could appear without the other.
  const auto refused = [&] {
    return find(GTK_WIDGET(dialog), [](GtkWidget* w) {
             return (GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "mb-field-error") && gtk_widget_get_mapped(w)) ||
                    gtk_widget_has_css_class(w, "error");
           }) != nullptr;
  };
  const struct {
    GtkWidget* from;
    GtkWidget* to;
  } steps[] = {{field, password}, {password, confirm}};
  for (const auto& step : steps) {
    gtk_widget_grab_focus(step.from);
    // The phrase field already holds its text and is left alone. The password is typed before
    // Enter, so that the last step has a matching pair to import with.
    if (step.from != field) type(step.from, kPassword);
    ASSERT_EQ(press_key(dialog, "Return"), "");
    ASSERT_TRUE(iterate_until([&] { return focus_in(step.to); }));
    // Pending work gets its turn first, so a refusal painted a little after the focus moved would
    // still be seen by the next check.
    drain();
    EXPECT_FALSE(refused()) << "Enter pressed Import before the last field";
    EXPECT_EQ(window_titled("Import wallet"), dialog);
  }
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), kPhrase);
  type(confirm, kPassword);
  ASSERT_EQ(press_key(dialog, "Return"), "");
  EXPECT_EQ(toast(), "Wallet imported");
  EXPECT_TRUE(iterate_until([] { return window_titled("Import wallet") == nullptr; }));
  EXPECT_EQ(wallets_file()["wallets"].size(), 1u);
}

// A dialog keeps nothing once it is closed: its password fields and text
// box are emptied, the create dialog's phrase goes, and the dialog itself
// is finalized, whether it was closed or saved.
TEST_F(Onboarding, AClosedDialogIsEmptiedAndFinalized) {
  // All rows start from the welcome page, which is there only while no wallet exists. The row that
  // saves therefore has to stay last.
  open_window();
  struct Case {
    const char* what;
    const char* button;
    const char* title;
    std::function<void(GtkWindow*)> use;
  } cases[] = {
      {"create, closed on the phrase", "Create wallet", "Create wallet",
       [&](GtkWindow* d) {
         type(entry_with_placeholder(GTK_WIDGET(d), "Password (min 8 characters)"), kPassword);
         type(entry_with_placeholder(GTK_WIDGET(d), "Confirm password"), kPassword);
         click(button_labelled(GTK_WIDGET(d), "Generate seed"));
         EXPECT_EQ(shown_phrase(GTK_WIDGET(d)).empty(), false);
         gtk_window_close(d);
       }},
      {"import, closed", "Import seed or secret key", "Import wallet",
       [&](GtkWindow* d) {
         gtk_editable_set_text(GTK_EDITABLE(phrase_field(GTK_WIDGET(d))), kPhrase);
         type(entry_with_placeholder(GTK_WIDGET(d), "Password to encrypt this wallet"), kPassword);
         gtk_window_close(d);
       }},
      {"import, saved", "Import seed or secret key", "Import wallet",
       [&](GtkWindow* d) {
         import(d, "Phrase", kPhrase, kPassword);
         EXPECT_EQ(toast(), "Wallet imported");
       }},
  };
  for (const auto& c : cases) {
    click(button_labelled(outer("welcome"), c.button));
    GtkWindow* dialog = wait_window(c.title);
    bool finalized = false;
    // Kept in a variable because taking the weak reference off again needs the same function and
    // the same data pointer as setting it.
    const GWeakNotify notify = [](gpointer done, GObject*) { *static_cast<bool*>(done) = true; };
    g_object_weak_ref(G_OBJECT(dialog), notify, &finalized);
    // The secret-holding widgets, held past the dialog to read them after it closed.
    std::vector<gtk::Ref<GtkWidget>> held;
    // The predicate returns false for each widget, so the search never stops early and serves as a
    // walk over the whole dialog. The references taken here keep the widgets alive after the
    // window is gone, so that their contents can still be read.
    find(GTK_WIDGET(dialog), [&](GtkWidget* w) {
      if (GTK_IS_PASSWORD_ENTRY(w) || GTK_IS_TEXT_VIEW(w) || GTK_IS_GRID(w)) held.push_back(gtk::share(w));
      return false;
    });
    ASSERT_FALSE(held.empty()) << c.what;
    c.use(dialog);
    ASSERT_TRUE(iterate_until([&] { return window_titled(c.title) == nullptr; })) << c.what;
    // An emptied entry or text view holds an empty string. The phrase grid has no text of its own,
    // so it counts as emptied when it has no child labels left.
    for (const auto& w : held) {
      if (GTK_IS_PASSWORD_ENTRY(w.get())) {
        EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(w.get())), "") << c.what;
      } else if (GTK_IS_TEXT_VIEW(w.get())) {
        EXPECT_EQ(view_text(GTK_TEXT_VIEW(w.get())), "") << c.what;
      } else {
        EXPECT_EQ(gtk_widget_get_first_child(w.get()), nullptr) << c.what << ": the phrase's words";
      }
    }
    // The test's own references go first, so that they cannot be what keeps the dialog from being
    // finalized.
    held.clear();
    EXPECT_TRUE(iterate_until([&] { return finalized; }, std::chrono::seconds(10))) << c.what << ": never finalized";
    // The flag is local to this round. If the dialog outlived it, a later notification would write
    // to a variable that no longer exists.
    if (!finalized) g_object_weak_unref(G_OBJECT(dialog), notify, &finalized);
  }
}

// What is typed into the import dialog lives only where it is wiped: once
// the dialog has closed and the vault is locked, no copy of the phrase or the
// key is left in the window's memory, freed blocks included.
TEST_F(Onboarding, AnImportedPhraseOrKeyLeavesNoCopyAfterLock) {
  // Literals, in read-only memory, typed by no other test of this program.
  static constexpr const char* kTypedPhrase =
      "legal winner thank year wave sausage worth useful legal winner thank yellow";
  static constexpr const char* kTypedKey =
      "DyXZZCSiBREJ8YZ5cULd7PVdKpbkhHvHJ7otbJmLJaj9oF4jPDkNCpVKJBYHDHNDVMx8Bbkd1X5mfi2bufFMFRY";
  static constexpr const char* kKeyAddress = "3UWhsaYkiPHZ7G2Vvq8P261npqoGphWWEuTp322rrN4E";
  open_window();
  struct Case {
    const char* what;
    const char* typed;
  } cases[] = {{"a phrase into a new vault", kTypedPhrase}, {"a base58 key into the vault", kTypedKey}};
  for (const auto& c : cases) {
    // The first import starts from the welcome page and creates the vault. The second has to go
    // through the Wallets page, because the welcome page is no longer shown.
    if (outer_page() == "welcome") {
      click(button_labelled(outer("welcome"), "Import seed or secret key"));
    } else {
      gtk_stack_set_visible_child_name(GTK_STACK(gtk_widget_get_parent(page("wallets"))), "wallets");
      click(button_labelled(page("wallets"), "Import"));
    }
    GtkWindow* dialog = wait_window("Import wallet");
    // The search finds what is on screen: the field's own storage holds it.
    gtk_editable_set_text(GTK_EDITABLE(phrase_field(GTK_WIDGET(dialog))), c.typed);
    // Proves that the search can find a copy at all; without it, a search that finds nothing would
    // pass the zero check at the end.
    EXPECT_GE(tarn_test::ui::copies_in_memory(c.typed), 1u) << c.what;
    // The field is emptied and then filled again by the import, so the storage given up in between
    // is covered by the final search too.
    gtk_editable_set_text(GTK_EDITABLE(phrase_field(GTK_WIDGET(dialog))), "");
    import(dialog, c.what, c.typed, kPassword);
    EXPECT_EQ(toast(), "Wallet imported") << c.what;
    ASSERT_TRUE(iterate_until([] { return window_titled("Import wallet") == nullptr; })) << c.what;
  }

  // Locking goes through the application's own action. The search waits until after it because an
  // unlocked session may still need its keys in memory.
  g_action_group_activate_action(G_ACTION_GROUP(app_.get()), "lock", nullptr);
  ASSERT_EQ(outer_page(), "lock");
  // Cleanup that was put off to the main loop has to run before memory is searched, or it would be
  // counted as a leftover.
  drain();
  for (const auto& c : cases) EXPECT_EQ(tarn_test::ui::copies_in_memory(c.typed), 0u) << c.what;
  // Only now: the oracle's copy of the phrase is the test's own.
  EXPECT_EQ(wallets_file()["wallets"][0]["address"], oracle_address(kTypedPhrase));
  // The imports ran in the order of the table, so the phrase's wallet is at index 0 and the key's
  // wallet at index 1.
  EXPECT_EQ(wallets_file()["wallets"][1]["address"], kKeyAddress);
}

TEST_F(Onboarding, AWalletThatCannotBeWrittenIsNotReportedOrKept) {
  // The window opens before the folder is made, so it starts normally on the welcome page and the
  // trouble begins only with the save.
  open_window();
  // The wallets file cannot be read or replaced once a folder stands in its place.
  std::filesystem::create_directories(store::wallets_path());
  click(button_labelled(outer("welcome"), "Import seed or secret key"));
  GtkWindow* dialog = wait_window("Import wallet");
  import(dialog, "Phrase", kPhrase, kPassword);
  const std::string shown = dialog_error(GTK_WIDGET(dialog));
  // The window's sentence, the library's words on the line after it.
  EXPECT_EQ(shown.rfind("Could not save wallets.json.\nio: ", 0), 0u) << shown;
  EXPECT_EQ(window_titled("Import wallet"), dialog);
  EXPECT_EQ(outer_page(), "welcome");
  // A failed save must leave memory as it was too: with a wallet in the store or a session open,
  // the window would show something that is not on disk.
  EXPECT_TRUE(context().state->store.wallets.empty());
  EXPECT_FALSE(context().state->session.has_value());
}

TEST_F(Onboarding, InSignerModeASavedWalletChangesNoPage) {
  open_window();
  // Set after the window has opened, so what is tested is its effect on saving. The variable stays
  // set until the end of the test.
  ScopedEnv create(sv::kCreate, "1");
  // The save functions are called directly, without a dialog. They return the text of a refusal,
  // or nothing when the wallet was saved.
  EXPECT_EQ(dialogs::save_mnemonic_wallet(context(), "Signer", kPhrase, "short"),
            "Password must be at least 8 characters");
  EXPECT_FALSE(std::filesystem::exists(store::wallets_path()));
  EXPECT_EQ(dialogs::save_import_wallet(context(), "Signer", "  ", kPassword), "Paste a seed or secret key");
  EXPECT_EQ(dialogs::save_mnemonic_wallet(context(), "Signer", kPhrase, kPassword), std::nullopt);
  EXPECT_EQ(outer_page(), "welcome");
  // The wallet is saved and its session open, although the page above is still the welcome page.
  // In the normal mode the same save would have moved the window to the main page.
  ASSERT_TRUE(context().state->session.has_value());
  EXPECT_EQ(context().active_address(), oracle_address(kPhrase));
  EXPECT_EQ(wallets_file()["wallets"][0]["address"], oracle_address(kPhrase));
  // A toast could be raised by work still waiting in the main loop, so that work runs before the
  // check that there is none.
  tarn_test::ui::drain();
  EXPECT_TRUE(no_toast(toasts()));
}

class Hardware : public Onboarding {
 protected:
  void SetUp() override {
    // The watched address is derived from account 9, so it cannot be the one the device gives for
    // account 0, and an added wallet is a new address in the store.
    store::WalletStore watch;
    ASSERT_TRUE(store::add_watch_wallet(watch, "Watched", tarn_test::hw::seed_address({44, 501, 9})).ok());
    std::filesystem::create_directories(store::wallets_path().parent_path());
    ASSERT_TRUE(store::save_store(store::wallets_path(), watch));
    open_window();
    // A vault with nothing but a watched address holds no key to decrypt, so the empty password
    // opens it.
    ASSERT_FALSE(dialogs::try_unlock(context(), ""));
    ASSERT_EQ(toast(), "Unlocked");
  }
  void add(const std::string& name, const std::string& uevent, const std::string& node) {
    // A device needs both parts: the sysfs entry describes it, and the node of the same name under
    // the device root leads to the model that answers.
    tarn_test::hw::add_hidraw(sys_, name, uevent);
    tarn_test::hw::link_node(dev_ / name, node);
  }
  // The order of these members matters: the folder comes first, the two paths are built from it,
  // and the variables are set from the paths. All of this happens when the fixture is constructed,
  // before SetUp() opens the window.
  TempDir devices_;
  std::filesystem::path sys_ = devices_.path() / "sys";
  std::filesystem::path dev_ = devices_.path() / "dev";
  ScopedEnv sys_env_{"TARN_TEST_SYSFS_ROOT", sys_.string()};
  ScopedEnv dev_env_{"TARN_TEST_DEV_ROOT", dev_.string()};
};

TEST_F(Hardware, NoDeviceGivesTheHintAndNoDialog) {
  // The folder exists but is empty, so the scan has a place to list and finds nothing in it.
  std::filesystem::create_directories(sys_ / "class" / "hidraw");
  click(button_labelled(page("wallets"), "Hardware"));
  EXPECT_EQ(toast(), dialogs::kNoDeviceText);
  EXPECT_EQ(window_titled("Connect Hardware"), nullptr);
}

// Two devices are present, and the Trezor has the lower number, yet the dialog must offer the
// Ledger. The path field is cleared before confirming, so the address asked for and the path
// stored must both come from the default.
TEST_F(Hardware, TheLedgerIsAddedAtThePathItWasAskedFor) {
  tarn_test::hw::LedgerModel ledger;
  tarn_test::hw::TrezorModel trezor_firmware;
  tarn_test::hw::TrezorHid trezor(trezor_firmware);
  add("hidraw1", "HID_ID=0003:0000534C:00000001\nHID_NAME=SatoshiLabs TREZOR\n", trezor.path());
  add("hidraw4", "HID_ID=0003:00002C97:00005011\nHID_NAME=Ledger Nano S Plus\n", ledger.path());
  // The test scans the same tree first, so the expected model name comes from the scan itself and
  // not from a text fixed here. Ledgers are listed first, which makes index 0 the one the dialog
  // offers.
  const auto scan = dialogs::scan_hardware(tarn_core::hwdev::host_platform());
  ASSERT_EQ(scan.devices.size(), 2u);
  const std::string model = scan.devices[0].model;

  click(button_labelled(page("wallets"), "Hardware"));
  GtkWindow* dialog = wait_window("Connect Hardware");
  GtkWidget* d = GTK_WIDGET(dialog);
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(entry_with_placeholder(d, "Wallet name")))), model);
  GtkWidget* path = entry_with_placeholder(d, "Derivation path");
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(path)), "m/44'/501'/0'");
  const auto shown = texts(d);
  EXPECT_NE(std::find(shown.begin(), shown.end(), model + " \u00b7 2 devices"), shown.end());
  save_shot(dialog, "hardware");

  // A cleared path asks the device for the default path that is stored.
  type(path, "");
  GtkWidget* confirm = button_labelled(d, "Confirm on device");
  click(confirm);
  // While the device is being asked the button is off, so a second press cannot send another
  // request.
  EXPECT_FALSE(gtk_widget_is_sensitive(confirm));
  const std::string address = tarn_test::hw::seed_address({44, 501, 0});
  EXPECT_EQ(toast(), model + " " + tarn_core::format::shorten_address(address));
  EXPECT_TRUE(iterate_until([] { return window_titled("Connect Hardware") == nullptr; }));

  const json file = wallets_file();
  ASSERT_EQ(file["wallets"].size(), 2u);
  const json& added = file["wallets"][1];
  EXPECT_EQ(added["address"], address);
  EXPECT_EQ(added["key_type"], "ledger");
  EXPECT_EQ(added["derivation_path"], "m/44'/501'/0'");
  EXPECT_EQ(added["hw_device_id"], (dev_ / "hidraw4").string());
  EXPECT_EQ(file["active_id"], added["id"]);
  // One exchange in total: opening the dialog asks the device for nothing, and confirming asks it
  // once.
  EXPECT_EQ(ledger.exchanges().size(), 1u);
  // The session is not changed by a new hardware wallet.
  EXPECT_EQ(context().state->session->unlocked.size(), 1u);
}

TEST_F(Hardware, ARefusalOnTheDeviceIsShownAndAddsNothing) {
  tarn_test::hw::LedgerOptions options;
  // The model turns the request down, as a person would on the device itself.
  options.mode = tarn_test::hw::LedgerMode::Reject;
  tarn_test::hw::LedgerModel ledger(options);
  add("hidraw2", "HID_ID=0003:00002C97:00005011\nHID_NAME=Ledger Nano S Plus\n", ledger.path());
  click(button_labelled(page("wallets"), "Hardware"));
  GtkWindow* dialog = wait_window("Connect Hardware");
  GtkWidget* confirm = button_labelled(GTK_WIDGET(dialog), "Confirm on device");
  click(confirm);
  // The wording is not fixed here. The test requires that there is a text and that the same one
  // stands in the dialog, where it stays after the toast has gone.
  const std::string refused = toast();
  EXPECT_FALSE(refused.empty());
  // The button is usable again, so the request can be repeated without opening the dialog anew.
  EXPECT_TRUE(gtk_widget_is_sensitive(confirm));
  const auto shown = texts(GTK_WIDGET(dialog));
  EXPECT_NE(std::find(shown.begin(), shown.end(), refused), shown.end());
  EXPECT_EQ(window_titled("Connect Hardware"), dialog);
  EXPECT_EQ(wallets_file()["wallets"].size(), 1u);
}

}  // namespace
}  // namespace tarn_vault
