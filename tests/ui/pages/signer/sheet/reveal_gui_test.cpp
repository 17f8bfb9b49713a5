// The view-keys sheet in a real window: wallets made by the command line,
// keys checked against tweetnacl, bip39 and ed25519-hd-key.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/model/bytes.hpp"
#include "core/model/signer_vars.hpp"
#include "core/store/wallet_ops.hpp"
#include "tests/support/support.hpp"
#include "tests/support/derivation_count.hpp"
#include "tests/ui/support/memory.hpp"
#include "tests/ui/support/signer_window.hpp"
#include "ui/pages/signer/sheet/deferred.hpp"
#include "ui/pages/signer/sheet/reveal.hpp"
#include "ui/pages/signer/signer.hpp"

namespace sv = tarn_core::signer_vars;
namespace sg = tarn_vault::pages::signer;
using namespace signer_gui;

namespace {

// Sends the process's standard output and error to a file while it lives.
class CaptureStdio {
 public:
  explicit CaptureStdio(const std::filesystem::path& file) {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = ::dup(1);
    saved_err_ = ::dup(2);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~CaptureStdio() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out_, 1);
    ::dup2(saved_err_, 2);
    ::close(saved_out_);
    ::close(saved_err_);
  }

 private:
  int saved_out_ = -1, saved_err_ = -1;
};

const std::string kPassword = "correct horse battery";

struct Made {
  std::string id, address;
};

class RevealSheet : public SheetTest {
 protected:
  void SetUp() override {
    home_env = std::make_unique<tarn_test::ScopedEnv>("HOME", home.path().string());
    phrase = cli({"--new-mnemonic"}, "{}")["phrase"];
    // The imported wallet comes first, so choosing the phrase wallet by id is
    // not the first-wallet fallback.
    imported = add({{"name", "Imported"}, {"password", kPassword}, {"secret", kSecret}});
    seeded = add({{"name", "Seeded"}, {"password", kPassword}, {"phrase", phrase}});
  }

  nlohmann::json cli(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv = {(tarn_test::binary_dir() / "ui/tarn-vault").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = tarn_test::run_process(argv, input, {"HOME=" + home.path().string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return nlohmann::json::parse(r.out);
  }

  Made add(const nlohmann::json& request) {
    auto reply = cli({"--add-wallet"}, request.dump());
    return {reply["id"], reply["address"]};
  }

  // The addresses the revealed key and phrase give, computed by the npm libraries.
  nlohmann::json oracle(const std::string& key, const std::string& words) {
    auto r = tarn_test::run_process(
        {"node", (tarn_test::source_dir() / "tests/ui/pages/signer/keys_oracle.mjs").string(), key, words});
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }

  static std::string after_heading(GtkWidget* label) {
    std::string text = label_text(label);
    return text.substr(text.find('\n') + 1);
  }

  void type_and_enter(GtkWidget* entry, const std::string& text) {
    gtk_editable_set_text(GTK_EDITABLE(entry), text.c_str());
    g_signal_emit_by_name(entry, "activate");
  }

  // A 64-byte secret key in base58 (seed 1..32 and its public key).
  static constexpr const char* kSecret =
      "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32]";

  tarn_test::TempDir home;
  std::unique_ptr<tarn_test::ScopedEnv> home_env;
  std::string phrase;
  Made imported, seeded;
};

TEST_F(RevealSheet, PasswordAndEnterShowTheChosenWalletsKeys) {
  tarn_test::ScopedEnv reveal(sv::kReveal, "1");
  tarn_test::ScopedEnv active(sv::kActiveId, seeded.id);
  tarn_test::TempDir out;
  auto capture = std::make_unique<CaptureStdio>(out / "stdio.txt");
  Window w;
  GtkWidget* sheet = sg::build(w.ctx, sg::read_request());
  w.show(sheet);
  GtkWidget* window = GTK_WIDGET(w.ctx.window.get());
  screenshot(window, "reveal-locked");

  GtkWidget* entry = of_type(sheet, GTK_TYPE_PASSWORD_ENTRY);
  ASSERT_NE(entry, nullptr);
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  EXPECT_TRUE(focus == entry || (focus != nullptr && gtk_widget_is_ancestor(focus, entry)))
      << "the password entry takes the focus";

  type_and_enter(entry, "not the password");
  EXPECT_NE(label_starting(sheet, "wrong password"), nullptr);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "not the password");
  EXPECT_EQ(label_starting(sheet, "Private key\n"), nullptr);

  type_and_enter(entry, kPassword);
  GtkWidget* key = label_starting(sheet, "Private key\n");
  GtkWidget* seed = label_starting(sheet, "Seed\n");
  ASSERT_NE(key, nullptr);
  ASSERT_NE(seed, nullptr);
  EXPECT_TRUE(gtk_widget_is_visible(key));
  EXPECT_TRUE(gtk_widget_is_visible(seed));
  EXPECT_FALSE(gtk_widget_get_visible(entry));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "");
  EXPECT_FALSE(gtk_widget_get_visible(button_labelled(sheet, "Reveal")));
  EXPECT_NE(label_starting(sheet, "Seeded · " + seeded.address), nullptr);
  EXPECT_NE(label_starting(sheet, "Closes in 60s"), nullptr);
  // The field that had the focus is gone: a control a screen reader names
  // by its words has it, not the pane around them.
  GtkWidget* copy_seed = button_labelled(sheet, "Copy seed");
  EXPECT_TRUE(wait_for([&] {
    GtkWidget* now = gtk_window_get_focus(GTK_WINDOW(window));
    return now != nullptr && (now == copy_seed || gtk_widget_is_ancestor(now, copy_seed));
  }, 10));
  EXPECT_TRUE(gtk_widget_get_mapped(copy_seed));

  EXPECT_EQ(after_heading(seed), phrase);
  std::string revealed_key = after_heading(key);
  capture.reset();
  std::string printed = tarn_test::read_text(out / "stdio.txt");
  for (const auto& secret : {phrase, revealed_key, kPassword}) {
    EXPECT_EQ(printed.find(secret), std::string::npos) << "a secret reached standard output or error";
  }
  auto addresses = oracle(revealed_key, after_heading(seed));
  EXPECT_EQ(addresses["from_key"], seeded.address);
  EXPECT_EQ(addresses["from_phrase"], seeded.address);
  screenshot(window, "reveal-shown");
}

// Whether the characters of `label` from byte `from` to byte `to` (ASCII)
// are all as wide as each other, as in a monospace font. Spaces are left
// out: one that ends a wrapped line is drawn with no width.
bool monospace(GtkWidget* label, int from, int to) {
  const std::string text = label_text(label);
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
  PangoRectangle first, each;
  pango_layout_index_to_pos(layout, from, &first);
  for (int i = from + 1; i < to; ++i) {
    if (text[i] == ' ') continue;
    pango_layout_index_to_pos(layout, i, &each);
    if (each.width != first.width) return false;
  }
  return to - from > 1;
}

// Whether the bytes of `label` from `from` to `to` lie on one line.
bool one_line(GtkWidget* label, int from, int to) {
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
  int first = -1, last = -1;
  pango_layout_index_to_line_x(layout, from, FALSE, &first, nullptr);
  pango_layout_index_to_line_x(layout, to - 1, FALSE, &last, nullptr);
  return first == last;
}

// Once shown, the phrase, the key and the address read in monospace, the
// address on one line at the window's default width and at its least, the
// window as wide as it opened, and the button beside Reveal now closes the
// window, and says so.
TEST_F(RevealSheet, TheKeysReadInMonospaceTheAddressWholeAndTheSheetThenSaysClose) {
  tarn_test::ScopedEnv reveal(sv::kReveal, "1");
  tarn_test::ScopedEnv active(sv::kActiveId, seeded.id);
  const sg::SignerRequest request = sg::read_request();
  for (const bool least : {false, true}) {
    SCOPED_TRACE(least ? "least width" : "default width");
    Window w;
    GtkWindow* window = GTK_WINDOW(w.ctx.window.get());
    sg::size_window(window, request.sheet);
    int width = 0, height = 0, least_height = 0;
    gtk_window_get_default_size(window, &width, &height);
    if (least) gtk_widget_get_size_request(GTK_WIDGET(window), &width, &least_height);
    gtk_window_set_default_size(window, width, height);
    GtkWidget* sheet = sg::build(w.ctx, request);
    w.show(sheet);
    ASSERT_NE(button_labelled(sheet, "Cancel"), nullptr);
    GtkWidget* content = GTK_WIDGET(w.ctx.toasts.get());
    const int opened = gtk_widget_get_width(content);
    type_and_enter(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY), kPassword);
    // What the shown keys ask for, measured: a window that must widen does so
    // only once the display has answered its resize, which no idle main loop
    // tells.
    int needed = 0;
    gtk_widget_measure(content, GTK_ORIENTATION_HORIZONTAL, -1, &needed, nullptr, nullptr, nullptr);
    EXPECT_LE(needed, opened) << "the keys ask for a wider window";
    // Settled: laid out and painted since the keys were shown, at no less than that.
    ASSERT_TRUE(wait_for_paint(GTK_WIDGET(window)));
    EXPECT_TRUE(wait_for([&] { return gtk_widget_get_width(content) >= needed; })) << needed;
    EXPECT_EQ(gtk_widget_get_width(content), opened) << "the keys widened the window";
    EXPECT_EQ(button_labelled(sheet, "Cancel"), nullptr);
    GtkWidget* close = button_labelled(sheet, "Close");
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(gtk_widget_is_visible(close));

    GtkWidget* identity = label_starting(sheet, "Seeded \u00b7 ");
    ASSERT_NE(identity, nullptr);
    const int text_end = static_cast<int>(label_text(identity).size());
    const int address = text_end - static_cast<int>(seeded.address.size());
    EXPECT_TRUE(one_line(identity, address, text_end)) << "the address is broken";
    EXPECT_TRUE(monospace(identity, address, text_end));
    for (const char* heading : {"Seed\n", "Private key\n"}) {
      GtkWidget* line = label_starting(sheet, heading);
      ASSERT_NE(line, nullptr) << heading;
      EXPECT_TRUE(monospace(line, static_cast<int>(std::strlen(heading)), static_cast<int>(label_text(line).size())))
          << heading;
    }
    screenshot(GTK_WIDGET(window), "reveal-shown-at-" + std::to_string(width));
    g_signal_emit_by_name(close, "clicked");
    EXPECT_TRUE(wait_for([&] { return w.closed(); }));
  }
}

TEST_F(RevealSheet, ImportedKeyHasNoSeedAndCopiesAreWiped) {
  tarn_test::ScopedEnv reveal(sv::kReveal, "1");
  tarn_test::ScopedEnv active(sv::kActiveId, std::nullopt);
  Window w;
  GtkWidget* sheet = sg::build_reveal(w.ctx, sg::read_request(), {.wipe_seconds = 1, .close_seconds = 60});
  w.show(sheet);
  type_and_enter(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY), kPassword);

  GtkWidget* key = label_starting(sheet, "Private key\n");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(oracle(after_heading(key), "")["from_key"], imported.address) << "no id: the first wallet";
  EXPECT_FALSE(gtk_widget_get_visible(button_labelled(sheet, "Copy seed")));

  g_signal_emit_by_name(button_labelled(sheet, "Copy private key"), "clicked");
  EXPECT_EQ(clipboard_text(), after_heading(key)) << "the bare key, without its heading";
  EXPECT_TRUE(wait_for([] { return clipboard_text().empty(); }, 15)) << "the clipboard is wiped";
  EXPECT_FALSE(w.closed());
}

TEST_F(RevealSheet, TheWindowClosesItselfAndTakesTheCopyWithIt) {
  tarn_test::ScopedEnv reveal(sv::kReveal, "1");
  tarn_test::ScopedEnv active(sv::kActiveId, seeded.id);
  Window w;
  GtkWidget* sheet = sg::build_reveal(w.ctx, sg::read_request(), {.wipe_seconds = 30, .close_seconds = 1});
  w.show(sheet);
  type_and_enter(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY), kPassword);
  g_signal_emit_by_name(button_labelled(sheet, "Copy seed"), "clicked");
  EXPECT_EQ(clipboard_text(), phrase);
  EXPECT_TRUE(wait_for([&] { return w.closed(); }, 15));
  EXPECT_EQ(clipboard_text(), "") << "a copy does not outlive the window";
}

// The view-keys sheet keeps no copy of the key it showed once it closes, in
// a process made non-dumpable as the signer's main() makes it, and neither
// does the window it leaves: the sheet's own copies are wiped and its labels
// emptied. What the toolkit made of the labels' texts stays in the blocks it
// freed, unwiped, until they are used again or the signer, which closes
// with the sheet, exits; the test says how many.
TEST_F(RevealSheet, TheShownKeyHasNoCopyLeftOnceTheWindowCloses) {
  if (!tarn_test::ui::can_tell_freed_copies()) GTEST_SKIP() << "freed blocks are told by the address sanitizer";
  // Added by the command line in its own process, and never read back here,
  // so this process holds the key's text only where the sheet put it; a
  // literal lies in read-only memory.
  static constexpr const char* kShownKey =
      "32asip1yMDboVqPGvMHCam2FDu5PALyFMc4RU1p5BAKQfYibDzNvZsGP2DtpwVqFhDcf96Uju1n9brzTvvsajBHh";
  const Made spare = add({{"name", "Spare"},
                          {"password", kPassword},
                          {"secret", "[101,102,103,104,105,106,107,108,109,110,111,112,113,114,115,116,117,118,119,"
                                     "120,121,122,123,124,125,126,127,128,129,130,131,132]"}});
  tarn_core::bytes::disable_core_dumps();
  ASSERT_EQ(::prctl(PR_GET_DUMPABLE), 0);
  tarn_test::ScopedEnv reveal(sv::kReveal, "1");
  tarn_test::ScopedEnv active(sv::kActiveId, spare.id);
  Window w;
  GtkWidget* sheet = sg::build(w.ctx, sg::read_request());
  w.show(sheet);
  type_and_enter(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY), kPassword);
  EXPECT_GE(tarn_test::ui::copies_by_state(kShownKey).live, 2u) << "the sheet's own and the label's, at least";
  gtk_window_close(GTK_WINDOW(w.ctx.window.get()));
  ASSERT_TRUE(wait_for([&] { return w.closed(); }));
  wait_for([] { return !g_main_context_pending(nullptr); }, 5);
  const tarn_test::ui::Copies left = tarn_test::ui::copies_by_state(kShownKey);
  EXPECT_EQ(left.live, 0u);
  std::cout << left.freed << " copies of the key in freed blocks\n";
}

// A wallet made with a BIP-39 passphrase, and one whose phrase blob was
// swapped with another wallet's: the sheet shows the wallet's own key; the
// passphrase wallet's phrase is shown with the note that it does not give the
// address on its own, and the swapped one is withheld, naming its wallet.
TEST_F(RevealSheet, APhraseThatDoesNotGiveTheAddressAloneIsSaidSo) {
  const std::string other_phrase = cli({"--new-mnemonic"}, "{}")["phrase"];
  add({{"name", "Other"}, {"password", kPassword}, {"phrase", other_phrase}});
  // A phrase of its own: one shared with the swapped wallet would be moved too.
  const std::string passphrased_phrase = cli({"--new-mnemonic"}, "{}")["phrase"];
  const Made passphrased = add(
      {{"name", "Passphrased"}, {"password", kPassword}, {"phrase", passphrased_phrase}, {"passphrase", "a passphrase"}});
  const auto file = home.path() / ".local/share/tarn-wallet/wallets.json";
  auto store = nlohmann::json::parse(tarn_test::read_text(file));
  std::swap(store["wallets"][1]["mnemonic"], store["wallets"][2]["mnemonic"]);
  tarn_test::write_text(file, store.dump(2));
  const std::string note(tarn_core::store::kPhraseNotAlone);
  struct Case {
    const char* what;
    Made wallet;
    std::string shown;  // the phrase, or what the sheet says instead
    bool withheld;
    const char* shot;
  } cases[] = {{"a passphrase wallet", passphrased, passphrased_phrase, false, "reveal-passphrase-wallet"},
               {"a swapped phrase blob", seeded,
                "The recovery phrase stored with this wallet does not give its address but that of the wallet "
                "\"Other\", so it is not shown.",
                true, "reveal-phrase-of-another-wallet"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tarn_test::ScopedEnv reveal(sv::kReveal, "1");
    tarn_test::ScopedEnv active(sv::kActiveId, c.wallet.id);
    Window w;
    GtkWidget* sheet = sg::build(w.ctx, sg::read_request());
    w.show(sheet);
    type_and_enter(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY), kPassword);
    GtkWidget* key = label_starting(sheet, "Private key\n");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(oracle(after_heading(key), "")["from_key"], c.wallet.address);
    GtkWidget* seed = label_starting(sheet, "Seed\n");
    ASSERT_NE(seed, nullptr);
    EXPECT_TRUE(gtk_widget_is_visible(seed));
    EXPECT_EQ(after_heading(seed), c.shown);
    EXPECT_EQ(gtk_widget_get_visible(button_labelled(sheet, "Copy seed")), !c.withheld);
    EXPECT_EQ(label_starting(sheet, note) != nullptr, !c.withheld);
    screenshot(GTK_WIDGET(w.ctx.window.get()), c.shot);
  }
}

// The password is checked on the wallet shown: of a vault of three wallets,
// only that one's key (and phrase) is opened, right password or wrong.
TEST_F(RevealSheet, OnlyTheWalletShownIsDecrypted) {
  add({{"name", "Third"}, {"password", kPassword}, {"phrase", cli({"--new-mnemonic"}, "{}")["phrase"]}});
  struct Case {
    const char* what;
    std::string id;
    int derivations;  // its key, and its phrase when it has one
  } cases[] = {{"a phrase wallet", seeded.id, 2}, {"a key wallet", imported.id, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tarn_test::ScopedEnv reveal(sv::kReveal, "1");
    tarn_test::ScopedEnv active(sv::kActiveId, c.id);
    Window w;
    GtkWidget* sheet = sg::build(w.ctx, sg::read_request());
    w.show(sheet);
    GtkWidget* entry = of_type(sheet, GTK_TYPE_PASSWORD_ENTRY);
    int before = g_derivations.load();
    type_and_enter(entry, "not the password");
    EXPECT_NE(label_starting(sheet, "wrong password"), nullptr);
    EXPECT_EQ(g_derivations.load() - before, c.derivations);
    before = g_derivations.load();
    type_and_enter(entry, kPassword);
    EXPECT_NE(label_starting(sheet, "Private key\n"), nullptr);
    EXPECT_EQ(g_derivations.load() - before, c.derivations);
  }
}

// A key that cannot be read is named as damaged at the field, which is not
// marked: typing the password again would not mend it.
TEST_F(RevealSheet, ADamagedKeyIsNamedNotCalledAWrongPassword) {
  const auto file = home.path() / ".local/share/tarn-wallet/wallets.json";
  auto store = nlohmann::json::parse(tarn_test::read_text(file));
  store["wallets"][1]["secret"]["salt"] = "AAAAAAAAAA==";  // 7 bytes
  tarn_test::write_text(file, store.dump(2));

  tarn_test::ScopedEnv reveal(sv::kReveal, "1");
  tarn_test::ScopedEnv active(sv::kActiveId, seeded.id);
  Window w;
  GtkWidget* sheet = sg::build(w.ctx, sg::read_request());
  w.show(sheet);
  GtkWidget* entry = of_type(sheet, GTK_TYPE_PASSWORD_ENTRY);
  type_and_enter(entry, kPassword);
  GtkWidget* error = label_starting(sheet, "The wallet \"Seeded\" is damaged");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(label_text(error),
            "The wallet \"Seeded\" is damaged: its key cannot be read (corrupt vault blob). Restore wallets.json "
            "from a backup.");
  EXPECT_TRUE(gtk_widget_is_visible(error));
  EXPECT_FALSE(gtk_widget_has_css_class(entry, "error"));
  EXPECT_EQ(label_starting(sheet, "Private key\n"), nullptr);
  screenshot(GTK_WIDGET(w.ctx.window.get()), "reveal-damaged-key");
}

TEST_F(RevealSheet, AnUnknownIdRevealsNothing) {
  tarn_test::ScopedEnv reveal(sv::kReveal, "1");
  tarn_test::ScopedEnv active(sv::kActiveId, "no-such-wallet");
  Window w;
  GtkWidget* sheet = sg::build(w.ctx, sg::read_request());
  w.show(sheet);
  EXPECT_NE(label_starting(sheet, "No wallet with the id no-such-wallet"), nullptr);
  EXPECT_FALSE(gtk_widget_get_sensitive(button_labelled(sheet, "Reveal")));
  type_and_enter(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY), kPassword);
  g_signal_emit_by_name(button_labelled(sheet, "Reveal"), "clicked");
  EXPECT_EQ(label_starting(sheet, "Private key\n"), nullptr);
  screenshot(GTK_WIDGET(w.ctx.window.get()), "reveal-unknown-id");
}

TEST_F(RevealSheet, FocusGoesToTheFirstEmptyEntry) {
  for (bool filled : {false, true}) {
    Window w;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    GtkWidget* name = gtk_entry_new();
    GtkWidget* password = gtk_password_entry_new();
    gtk_box_append(GTK_BOX(box), name);
    gtk_box_append(GTK_BOX(box), password);
    if (filled) gtk_editable_set_text(GTK_EDITABLE(name), "Main");
    sg::schedule_focus_first_empty(GTK_ENTRY(name), password);
    w.show(box);
    GtkWidget* expected = filled ? password : name;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(w.ctx.window.get()));
    EXPECT_TRUE(focus == expected || (focus != nullptr && gtk_widget_is_ancestor(focus, expected))) << filled;
  }
}

}  // namespace
