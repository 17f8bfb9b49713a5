// The create-wallet and import-wallet sheets in a real signer window, with
// bip39, ed25519-hd-key and tweetnacl deciding which address each saved
// wallet must have; a save that fails keeps the sheet and changes nothing.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include <nlohmann/json.hpp>

#include "core/model/bytes.hpp"
#include "core/model/signer_vars.hpp"
#include "core/store/store.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/memory.hpp"
#include "tests/ui/support/signer_window.hpp"
#include "ui/pages/signer/signer.hpp"

namespace sg = tarn_vault::pages::signer;
namespace sv = tarn_core::signer_vars;
namespace tc = tarn_core;
using namespace signer_gui;
using nlohmann::json;
using tarn_test::ui::kPassword;
using tarn_test::ui::copies_by_state;
using tarn_test::ui::copies_in_memory;
using tarn_test::ui::Copies;
using tarn_test::ui::kPhrase;

namespace {

constexpr const char* kSecretField = "Recovery phrase or secret key";

// Bytes the memory search does not count: they lie in a read-only page of
// their own, written there straight from their hex text.
class ReadOnlyBytes {
 public:
  explicit ReadOnlyBytes(const std::string& hex)
      : ReadOnlyBytes(hex.size() / 2, [&](std::size_t i) { return std::stoi(hex.substr(2 * i, 2), nullptr, 16); }) {}
  // Text the window holds, copied in byte by byte: no other copy is made.
  static ReadOnlyBytes copy_of(std::string_view text) {
    return ReadOnlyBytes(text.size(), [&](std::size_t i) { return text[i]; });
  }
  ~ReadOnlyBytes() { ::munmap(page_, kPage); }
  ReadOnlyBytes(const ReadOnlyBytes&) = delete;
  ReadOnlyBytes& operator=(const ReadOnlyBytes&) = delete;
  std::string_view view() const { return {static_cast<const char*>(page_), size_}; }

 private:
  template <class ByteAt>
  ReadOnlyBytes(std::size_t size, ByteAt byte_at) : size_(size) {
    page_ = ::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(page_, MAP_FAILED);
    auto* out = static_cast<unsigned char*>(page_);
    for (std::size_t i = 0; i < size_ && i < kPage; ++i) out[i] = static_cast<unsigned char>(byte_at(i));
    ::mprotect(page_, kPage, PROT_READ);
  }

  static constexpr std::size_t kPage = 4096;
  void* page_ = nullptr;
  std::size_t size_ = 0;
};

std::string oracle(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"node", (tarn_test::source_dir() / "tests/ui/pages/signer/manage_oracle.mjs").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = tarn_test::run_process(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

class ManageSheet : public SheetTest {
 protected:
  void SetUp() override {
    open_test_home();
    set(sv::kSigner, "1");
  }

  void existing_vault() {
    tc::store::WalletStore store;
    ASSERT_TRUE(tc::store::add_mnemonic_wallet(store, "Main", kPhrase, kPassword));
    ASSERT_TRUE(tc::store::save_store(tc::store::wallets_path(), store));
  }
  GtkWidget* open(const char* flag) { return SheetTest::open({{flag, "1"}}); }
  // The vault's password entries; the import sheet's secret is one too.
  std::vector<GtkWidget*> passwords(GtkWidget* sheet) const {
    return find_all(sheet, [](GtkWidget* w) { return GTK_IS_PASSWORD_ENTRY(w) && placeholder(w) != kSecretField; });
  }
  static GtkWidget* name_entry(GtkWidget* sheet) {
    return find(sheet, [](GtkWidget* w) { return GTK_IS_ENTRY(w) && !GTK_IS_PASSWORD_ENTRY(w); });
  }
  static void type(GtkWidget* entry, const std::string& text) { gtk_editable_set_text(GTK_EDITABLE(entry), text.c_str()); }
  static void click(GtkWidget* sheet, const std::string& label) {
    GtkWidget* button = button_labelled(sheet, label);
    ASSERT_NE(button, nullptr) << label;
    g_signal_emit_by_name(button, "clicked");
  }
  static std::string placeholder(GtkWidget* entry) {
    gchar* text = nullptr;
    g_object_get(entry, "placeholder-text", &text, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
  }
  static std::string page(GtkWidget* sheet) {
    return gtk_stack_get_visible_child_name(GTK_STACK(of_type(sheet, GTK_TYPE_STACK)));
  }
  static GtkWidget* phrase_label(GtkWidget* sheet) {
    return find(sheet, [](GtkWidget* w) { return gtk_widget_has_css_class(w, "mb-mnemonic"); });
  }
  static bool shows(GtkWidget* sheet, const std::string& text) {
    return find(sheet, [&](GtkWidget* w) {
             return GTK_IS_LABEL(w) && gtk_widget_is_visible(w) && label_text(w) == text;
           }) != nullptr;
  }
  static tc::store::WalletStore stored() {
    auto store = tc::store::load_store(tc::store::wallets_path());
    EXPECT_TRUE(store);
    return store ? *store : tc::store::WalletStore{};
  }
  static std::size_t stored_count() {
    return std::filesystem::exists(tc::store::wallets_path()) ? stored().wallets.size() : 0;
  }
  static std::string active_address() {
    const auto store = stored();
    for (const auto& r : store.wallets) {
      if (r.id == store.active_id) return r.address;
    }
    return "";
  }
  static GtkWidget* secret_field(GtkWidget* sheet) {
    return find(sheet, [](GtkWidget* w) { return GTK_IS_PASSWORD_ENTRY(w) && placeholder(w) == kSecretField; });
  }
  void set_secret(GtkWidget* sheet, const std::string& text) {
    GtkWidget* field = secret_field(sheet);
    ASSERT_NE(field, nullptr);
    type(field, text);
  }
  // A save that must fail: read-only bits where they hold, else a folder
  // where the store's lock file must go (read-only bits do not stop root).
  void break_the_data_folder() {
    const auto data = tc::store::wallets_path().parent_path();
    if (::geteuid() == 0) {
      std::filesystem::create_directory(data / "store.lock");
    } else {
      ASSERT_EQ(::chmod(data.c_str(), 0500), 0);
    }
  }
  void mend_the_data_folder() {
    const auto data = tc::store::wallets_path().parent_path();
    std::filesystem::remove(data / "store.lock");
    ::chmod(data.c_str(), 0700);
  }
};

TEST_F(ManageSheet, AFirstVaultChoosesItsPasswordAndKeepsThePhraseItShowed) {
  GtkWidget* sheet = open(sv::kCreate);
  EXPECT_TRUE(shows(sheet, "CREATE WALLET"));
  EXPECT_TRUE(shows(sheet, "A 12-word seed is generated here and encrypted on this machine."));
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(name_entry(sheet)))), "Main");
  const auto entries = passwords(sheet);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(placeholder(entries[0]), "Password (min 8 characters)");
  EXPECT_EQ(placeholder(entries[1]), "Confirm password");
  shot("create-first-vault");

  struct Step {
    std::string password, confirm, refusal;
  } refusals[] = {
      {"long enough 1", "long enough 1 ", "Passwords do not match"},
      {"seven77", "seven77", "Password must be at least 8 characters"},
  };
  for (const auto& r : refusals) {
    type(entries[0], r.password);
    type(entries[1], r.confirm);
    click(sheet, "Generate seed");
    EXPECT_TRUE(shows(sheet, r.refusal)) << r.refusal;
    EXPECT_EQ(page(sheet), "form");
    EXPECT_EQ(phrase_label(sheet), nullptr) << "no phrase is made before the password is accepted";
  }
  type(entries[0], "eight888");
  type(entries[1], "eight888");
  click(sheet, "Generate seed");
  ASSERT_EQ(page(sheet), "seed");
  const std::string shown = label_text(phrase_label(sheet));
  const auto phrase = [&] { return shown; };
  EXPECT_EQ(std::count(shown.begin(), shown.end(), ' '), 11);
  shot("create-seed");

  // Saved before the box is ticked: said under the box, which takes the
  // focus, and no toast comes up over Cancel and Save.
  GtkWidget* check = of_type(sheet, GTK_TYPE_CHECK_BUTTON);
  click(sheet, "Encrypt and save");
  EXPECT_FALSE(window->closed());
  EXPECT_EQ(page(sheet), "seed");
  EXPECT_EQ(label_text(phrase_label(sheet)), phrase());
  GtkWidget* error = gtk_widget_get_next_sibling(check);
  ASSERT_TRUE(GTK_IS_LABEL(error));
  EXPECT_TRUE(gtk_widget_get_visible(error));
  EXPECT_EQ(label_text(error), "Tick this box once the seed is written down");
  EXPECT_TRUE(gtk_widget_has_css_class(check, "error"));
  EXPECT_TRUE(wait_for([&] { return gtk_widget_has_focus(check); }));
  wait_for([] { return !g_main_context_pending(nullptr); }, 5);
  EXPECT_EQ(find(root(), [](GtkWidget* w) { return std::string(G_OBJECT_TYPE_NAME(w)) == "AdwToastWidget"; }),
            nullptr);
  EXPECT_FALSE(std::filesystem::exists(tc::store::wallets_path()));
  shot("create-seed-unticked");

  gtk_check_button_set_active(GTK_CHECK_BUTTON(check), TRUE);
  EXPECT_FALSE(gtk_widget_get_visible(error));
  EXPECT_FALSE(gtk_widget_has_css_class(check, "error"));
  click(sheet, "Encrypt and save");
  EXPECT_TRUE(window->closed());

  const auto store = stored();
  ASSERT_EQ(store.wallets.size(), 1u);
  EXPECT_EQ(store.wallets[0].name, "Main");
  EXPECT_EQ(store.wallets[0].key_type, "mnemonic");
  EXPECT_EQ(store.wallets[0].address, oracle({"derive", phrase()}));
  EXPECT_EQ(active_address(), store.wallets[0].address);
}

TEST_F(ManageSheet, AnExistingVaultRefusesAWrongPasswordBeforeAnyPhraseExists) {
  existing_vault();
  GtkWidget* sheet = open(sv::kCreate);
  EXPECT_TRUE(shows(sheet, "New 12-word seed, encrypted with this vault's password."));
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(name_entry(sheet)))), "Wallet 2");
  const auto entries = passwords(sheet);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(placeholder(entries[0]), "Vault password");
  type(entries[0], "not the vault's password");
  click(sheet, "Generate seed");
  EXPECT_TRUE(shows(sheet, "Use this vault's existing password"));
  EXPECT_EQ(page(sheet), "form");
  EXPECT_EQ(phrase_label(sheet), nullptr);
  shot("create-wrong-password");
  EXPECT_EQ(stored().wallets.size(), 1u);
}

// A vault whose file was damaged: the right password is not called a wrong
// one; the sheets name the wallet, and keep nothing.
TEST_F(ManageSheet, ADamagedVaultIsNamedNotCalledAWrongPassword) {
  {
    tc::store::WalletStore store;
    ASSERT_TRUE(tc::store::add_mnemonic_wallet(store, "Main", kPhrase, kPassword));
    const std::string secret = json::parse(oracle({"fresh"}))["secret_b58"];
    ASSERT_TRUE(tc::store::add_secret_wallet(store, "Spare", secret, kPassword));
    store.wallets[1].secret->salt = "AAAAAAAAAA==";  // 7 bytes
    ASSERT_TRUE(tc::store::save_store(tc::store::wallets_path(), store));
  }
  const auto before = tarn_test::read_text(tc::store::wallets_path());
  const std::string damaged =
      "The wallet \"Spare\" is damaged: its key cannot be read (corrupt vault blob). Restore wallets.json from a "
      "backup.";
  GtkWidget* create = open(sv::kCreate);
  type(passwords(create)[0], kPassword);
  click(create, "Generate seed");
  EXPECT_TRUE(shows(create, damaged));
  EXPECT_EQ(page(create), "form");
  EXPECT_EQ(phrase_label(create), nullptr);
  shot("create-damaged-vault");

  GtkWidget* import = SheetTest::open({{sv::kCreate, ""}, {sv::kImport, "1"}});
  set_secret(import, kPhrase);
  type(passwords(import)[0], kPassword);
  click(import, "Import");
  EXPECT_TRUE(wait_for([&] { return shows(import, damaged); }, 10));
  shot("import-damaged-vault");
  EXPECT_EQ(tarn_test::read_text(tc::store::wallets_path()), before);
}

TEST_F(ManageSheet, ImportsSaveTheAddressTheOraclesDerive) {
  existing_vault();
  const json fresh = json::parse(oracle({"fresh"}));
  const json other = json::parse(oracle({"fresh"}));
  struct Case {
    const char* what;
    std::string secret, address;
  } cases[] = {
      {"24 words", "  " + fresh["phrase24"].get<std::string>() + "\n", fresh["phrase24_address"]},
      {"a base58 keypair", fresh["secret_b58"], fresh["secret_address"]},
      {"a JSON byte array", other["secret_json"], other["secret_address"]},
  };
  std::size_t count = 1;
  for (const auto& c : cases) {
    GtkWidget* sheet = open(sv::kImport);
    EXPECT_TRUE(shows(sheet, "Paste a 12/24-word seed or a JSON / base58 secret key. Encrypted on this machine."))
        << c.what;
    set_secret(sheet, c.secret);
    const auto entries = passwords(sheet);
    ASSERT_EQ(entries.size(), 1u) << c.what;
    // Enter in the secret's field goes on to the password and imports nothing yet.
    g_signal_emit_by_name(of_type(secret_field(sheet), GTK_TYPE_TEXT), "activate");
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window->ctx.window.get()));
    EXPECT_TRUE(focus != nullptr && (focus == entries[0] || gtk_widget_is_ancestor(focus, entries[0]))) << c.what;
    EXPECT_FALSE(window->closed()) << c.what;
    type(entries[0], kPassword);
    if (count == 1) shot("import-filled");
    // Enter in the password entry imports, as the button does.
    g_signal_emit_by_name(of_type(entries[0], GTK_TYPE_TEXT), "activate");
    EXPECT_TRUE(window->closed()) << c.what;
    ++count;
    EXPECT_EQ(stored().wallets.size(), count) << c.what;
    EXPECT_EQ(active_address(), c.address) << c.what;
    window.reset();
    env.pop_back();
  }
}

// Every field keeps a caption that names it, also to a screen reader, once
// something is typed in it. A refusal about a field is said at that field:
// the field is marked invalid and red, described by the line, and takes the
// focus with its text selected; the status line still says where keys stay.
TEST_F(ManageSheet, TheImportSheetNamesItsFieldsAndRefusesAtTheField) {
  struct Case {
    const char* what;
    bool vault;
    std::vector<std::string> captions;  // the name, the secret, then each password entry
    std::vector<std::string> typed;     // into each password entry
    std::string refusal;
    std::size_t refused;  // which password entry
    const char* shot;
  } cases[] = {
      {"a new vault's passwords that differ", false,
       {"Wallet name", kSecretField, "New vault password", "Confirm password"}, {kPassword, "another password"},
       "Passwords do not match", 1, "import-passwords-differ"},
      {"a wrong vault password", true, {"Wallet name", kSecretField, "Vault password"}, {"not the vault's password"},
       "Use this vault's existing password", 0, "import-wrong-password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.vault) existing_vault();
    const std::string before = std::filesystem::exists(tc::store::wallets_path())
                                   ? tarn_test::read_text(tc::store::wallets_path())
                                   : std::string();
    GtkWidget* sheet = open(sv::kImport);
    set_secret(sheet, kPhrase);
    const auto entries = passwords(sheet);
    ASSERT_EQ(entries.size(), c.typed.size());
    for (std::size_t i = 0; i < entries.size(); ++i) type(entries[i], c.typed[i]);
    std::vector<GtkWidget*> fields = {name_entry(sheet), secret_field(sheet)};
    fields.insert(fields.end(), entries.begin(), entries.end());
    ASSERT_EQ(fields.size(), c.captions.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(related_text(fields[i], GTK_ACCESSIBLE_RELATION_LABELLED_BY), c.captions[i]);
      EXPECT_TRUE(shows(sheet, c.captions[i])) << c.captions[i] << " stays on screen once typed in";
    }

    click(sheet, "Import");
    EXPECT_FALSE(window->closed());
    GtkWidget* field = entries[c.refused];
    EXPECT_EQ(related_text(field, GTK_ACCESSIBLE_RELATION_DESCRIBED_BY), c.refusal);
    EXPECT_TRUE(shows(sheet, c.refusal));
    EXPECT_TRUE(gtk_test_accessible_has_state(GTK_ACCESSIBLE(field), GTK_ACCESSIBLE_STATE_INVALID));
    for (GtkWidget* other : fields) EXPECT_EQ(gtk_widget_has_css_class(other, "error"), other == field);
    int start = 0, end = 0;
    ASSERT_TRUE(wait_for([&] { return gtk_editable_get_selection_bounds(GTK_EDITABLE(field), &start, &end); }));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, static_cast<int>(c.typed[c.refused].size()));
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(root()));
    EXPECT_TRUE(focus != nullptr && (focus == field || gtk_widget_is_ancestor(focus, field)));
    EXPECT_EQ(status_text(sheet), "On-device · keys stay in the vault");
    shot(c.shot);
    const std::string after = std::filesystem::exists(tc::store::wallets_path())
                                  ? tarn_test::read_text(tc::store::wallets_path())
                                  : std::string();
    EXPECT_EQ(after, before) << "nothing was stored";
    window.reset();
    env.pop_back();
  }
}

// What was typed and the key it made leave with the sheet: once it has
// imported and closed, with the window's state still there, no copy of the
// phrase (whole or in part), the key pasted, the vault password or the new
// key's seed is in memory, freed blocks included.
TEST_F(ManageSheet, AnImportLeavesNoSecretOnceTheSheetCloses) {
  // Literals, in read-only memory, typed by no other test of this program.
  static constexpr const char* kTypedPhrase =
      "hub humor shallow exact mimic tiny cement corn air change axis bottom axis real online course payment drink "
      "cargo circle leader pulp vibrant trial";
  static constexpr const char* kPhraseTail =
      "humor shallow exact mimic tiny cement corn air change axis bottom axis real online course payment drink "
      "cargo circle leader pulp vibrant trial";
  static constexpr const char* kPhraseHead =
      "hub humor shallow exact mimic tiny cement corn air change axis bottom axis real online course payment drink "
      "cargo circle leader pulp vibrant";
  static constexpr const char* kTypedKey =
      "DyXZZCSiBREJ8YZ5cULd7PVdKpbkhHvHJ7otbJmLJaj9oF4jPDkNCpVKJBYHDHNDVMx8Bbkd1X5mfi2bufFMFRY";
  static constexpr const char* kVaultPassword = "sheet import 6c1e pass";
  struct Case {
    const char* what;
    const char* typed;
    std::vector<const char*> typed_needles;
  } cases[] = {
      {"24 words into a new vault", kTypedPhrase, {kPhraseTail, kPhraseHead}},
      {"a base58 key into the vault", kTypedKey, {kTypedKey}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GtkWidget* sheet = open(sv::kImport);
    gtk_editable_set_text(GTK_EDITABLE(secret_field(sheet)), c.typed);
    for (GtkWidget* entry : passwords(sheet)) gtk_editable_set_text(GTK_EDITABLE(entry), kVaultPassword);
    for (const char* needle : c.typed_needles) {
      EXPECT_GE(copies_in_memory(needle), 1u) << "the search finds what the field holds";
    }
    EXPECT_GE(copies_in_memory(kVaultPassword), 1u);
    click(sheet, "Import");
    ASSERT_TRUE(window->closed()) << status_text(sheet);
    wait_for([] { return !g_main_context_pending(nullptr); }, 5);
    for (const char* needle : c.typed_needles) EXPECT_EQ(copies_in_memory(needle), 0u) << needle;
    EXPECT_EQ(copies_in_memory(kVaultPassword), 0u);
    // Only now: the oracle's copies of what was typed are the test's own.
    const json made = json::parse(oracle({"seed", c.typed}));
    const ReadOnlyBytes seed(made["seed_hex"].get<std::string>());
    EXPECT_EQ(copies_in_memory(seed.view()), 0u) << "the new key's seed";
    EXPECT_EQ(active_address(), made["address"]);
    window.reset();
    env.pop_back();
  }
}

// The create sheet keeps no copy of the new phrase once it closes, after
// Cancel as after it was saved, in a process made non-dumpable as the
// signer's main() makes it, and neither does the window it leaves: the
// sheet's own copy is wiped and its label emptied. What the toolkit made of
// the label's text stays in the blocks it freed, unwiped, until they are
// used again or the signer, which closes with the sheet, exits; the test
// says how many. The vault password typed is gone whole: the fields' secure
// buffers are wiped as they are let go.
TEST_F(ManageSheet, TheCreateSheetKeepsNoCopyOfThePhraseOrThePasswordOnceItCloses) {
  if (!tarn_test::ui::can_tell_freed_copies()) GTEST_SKIP() << "freed blocks are told by the address sanitizer";
  // A literal, in read-only memory, typed by no other test of this program.
  static constexpr const char* kVaultPassword = "sheet create 4b2d pass";
  tc::bytes::disable_core_dumps();
  ASSERT_EQ(::prctl(PR_GET_DUMPABLE), 0);
  struct Case {
    const char* what;
    bool save;
  } cases[] = {{"cancelled", false}, {"saved", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GtkWidget* sheet = open(sv::kCreate);
    for (GtkWidget* entry : passwords(sheet)) gtk_editable_set_text(GTK_EDITABLE(entry), kVaultPassword);
    click(sheet, "Generate seed");
    ASSERT_EQ(page(sheet), "seed");
    // The phrase from its fourth word on: a freed block's first bytes may be
    // overwritten, its tail is what stays. Read in place from the label.
    const std::string_view shown = gtk_label_get_text(GTK_LABEL(phrase_label(sheet)));
    std::size_t from = 0;
    for (int word = 0; word < 3; ++word) from = shown.find(' ', from) + 1;
    const ReadOnlyBytes tail = ReadOnlyBytes::copy_of(shown.substr(from));
    ASSERT_GT(tail.view().size(), 20u);
    EXPECT_GE(copies_by_state(tail.view()).live, 2u) << "the sheet's own and the label's, at least";
    EXPECT_GE(copies_in_memory(kVaultPassword), 1u) << "the search finds what the fields hold";
    if (c.save) {
      gtk_check_button_set_active(GTK_CHECK_BUTTON(of_type(sheet, GTK_TYPE_CHECK_BUTTON)), TRUE);
      click(sheet, "Encrypt and save");
    } else {
      click(sheet, "Cancel");
    }
    ASSERT_TRUE(window->closed()) << status_text(sheet);
    wait_for([] { return !g_main_context_pending(nullptr); }, 5);
    const Copies left = copies_by_state(tail.view());
    EXPECT_EQ(left.live, 0u);
    std::cout << c.what << ": " << left.freed << " copies of the phrase in freed blocks\n";
    EXPECT_EQ(copies_in_memory(kVaultPassword), 0u) << "the vault password";
    EXPECT_EQ(stored_count(), c.save ? 1u : 0u);
    window.reset();
    env.pop_back();
  }
}

TEST_F(ManageSheet, AnImportThatCannotBeSavedIsShownAndNothingIsKept) {
  existing_vault();
  const std::string before = tarn_test::read_text(tc::store::wallets_path());
  const json fresh = json::parse(oracle({"fresh"}));
  GtkWidget* sheet = open(sv::kImport);
  set_secret(sheet, fresh["secret_b58"]);
  type(passwords(sheet)[0], kPassword);
  break_the_data_folder();
  click(sheet, "Import");
  mend_the_data_folder();
  EXPECT_FALSE(window->closed());
  EXPECT_NE(label_starting(sheet, "Could not save wallets.json.\n"), nullptr);
  EXPECT_TRUE(gtk_widget_get_sensitive(button_labelled(sheet, "Import")));
  EXPECT_EQ(tarn_test::read_text(tc::store::wallets_path()), before);
  EXPECT_EQ(window->ctx.state->store.wallets.size(), 1u);
  shot("import-save-failed");

  // Nothing half-saved stands in the way: the same import now goes through once.
  click(sheet, "Import");
  EXPECT_TRUE(window->closed());
  EXPECT_EQ(stored().wallets.size(), 2u);
  EXPECT_EQ(active_address(), fresh["secret_address"]);
}

TEST_F(ManageSheet, ACreatedWalletThatCannotBeSavedKeepsItsSeedPage) {
  existing_vault();
  const std::string before = tarn_test::read_text(tc::store::wallets_path());
  GtkWidget* sheet = open(sv::kCreate);
  type(passwords(sheet)[0], kPassword);
  click(sheet, "Generate seed");
  ASSERT_EQ(page(sheet), "seed");
  const std::string phrase = label_text(phrase_label(sheet));
  gtk_check_button_set_active(GTK_CHECK_BUTTON(of_type(sheet, GTK_TYPE_CHECK_BUTTON)), TRUE);
  break_the_data_folder();
  click(sheet, "Encrypt and save");
  mend_the_data_folder();
  EXPECT_FALSE(window->closed());
  EXPECT_EQ(page(sheet), "seed");
  EXPECT_NE(label_starting(sheet, "Could not save wallets.json.\n"), nullptr);
  EXPECT_TRUE(gtk_widget_get_sensitive(button_labelled(sheet, "Encrypt and save")));
  EXPECT_EQ(tarn_test::read_text(tc::store::wallets_path()), before);
  shot("create-save-failed");
  click(sheet, "Encrypt and save");
  EXPECT_TRUE(window->closed());
  EXPECT_EQ(active_address(), oracle({"derive", phrase}));
}

// The seed page fits the window the sheet opened in, at its default width
// and at its least: nothing on it widens the window.
TEST_F(ManageSheet, TheSeedPageKeepsTheWindowsWidth) {
  existing_vault();
  set(sv::kCreate, "1");
  const sg::SignerRequest request = sg::read_request();
  for (const bool least : {false, true}) {
    window = std::make_unique<Window>();
    sg::size_window(GTK_WINDOW(root()), request.sheet);
    int width = 0, height = 0;
    gtk_window_get_default_size(GTK_WINDOW(root()), &width, &height);
    int least_height = 0;
    if (least) gtk_widget_get_size_request(root(), &width, &least_height);
    gtk_window_set_default_size(GTK_WINDOW(root()), width, height);
    GtkWidget* sheet = sg::build(window->ctx, request);
    window->show(sheet);
    const int opened = gtk_widget_get_width(root());
    EXPECT_LE(opened, width) << "the form page widened the window";
    type(passwords(sheet)[0], kPassword);
    click(sheet, "Generate seed");
    ASSERT_EQ(page(sheet), "seed");
    wait_for([] { return !g_main_context_pending(nullptr); }, 5);
    EXPECT_EQ(gtk_widget_get_width(root()), opened) << "the seed page at " << width;
    shot("create-seed-at-" + std::to_string(width));
  }
}

}  // namespace
