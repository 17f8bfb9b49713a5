// The confirm sheet in a real window for the request kinds, and the
// priority-fee picker driven through its drop-down.
#include <gtest/gtest.h>

#include <future>
#include <map>

#include "core/model/signer_vars.hpp"
#include "core/store/store.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/signer_window.hpp"
#include "ui/pages/signer/sheet/fee_picker.hpp"
#include "ui/pages/signer/sheet/review_paint.hpp"
#include "ui/pages/signer/signer.hpp"

namespace sv = tarn_core::signer_vars;
namespace sg = tarn_vault::pages::signer;
namespace tc = tarn_core;
using namespace signer_gui;
using tarn_test::ui::kPassword;
using tarn_test::ui::kPhrase;

namespace {

// Opens the confirm sheet with request variables and reads back what its widgets show. The suite
// makes one home with a software, a watch-only and a Trezor wallet, then installs a review body
// that blocks on a shared promise, so the sheets stay in their first state, with waiting lines up
// and Sign insensitive. The table tests drop the window after each case; the two fee tests keep
// one sheet and step through it, so there the order of the steps counts. The promise is fulfilled
// only in the suite's teardown.
const std::string kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
const std::string kDest = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";

// The wallets, the active wallet and the held review belong to the suite and not to a single test,
// so a test must leave them as it found them. A test that needs a finished review cannot live
// here, because the review body does not return before the teardown.
class ConfirmSheet : public SheetTest {
 protected:
  static void SetUpTestSuite() {
    start();
    open_suite_home();
    // The wallets are gathered in memory and written by the one save below, so the ids kept in
    // watch_id and trezor_id are those in the saved file. The watched wallet has kDest as its
    // address, which is also the payee of the sends in these tests.
    tc::store::WalletStore store;
    auto added = tc::store::add_mnemonic_wallet(store, "Main", kPhrase, kPassword);
    ASSERT_TRUE(added);
    auto watch = tc::store::add_watch_wallet(store, "Watched", kDest);
    ASSERT_TRUE(watch);
    watch_id = watch->id;
    auto trezor = tc::store::add_hardware_wallet(store, "Trezor", kUsdc, "trezor", "", "m/44'/501'/0'/0'");
    ASSERT_TRUE(trezor);
    trezor_id = trezor->id;
    // With Main active, a request that names no wallet falls to the software wallet. The first
    // case of the unlock row test and the visible password entry in the card test both depend on
    // it.
    ASSERT_TRUE(tc::store::set_active_wallet(store, added->id));
    ASSERT_TRUE(tc::store::save_store(tc::store::wallets_path(), store));
    // These are the sheets as first shown: their reviews wait until the suite ends.
    sg::set_review_body([held = release.get_future().share()](auto&&...) {
      held.wait();
      return sg::ReviewPaint{};
    });
  }
  static void TearDownTestSuite() {
    // Fulfilled before anything else is taken down: a review still blocked in held.wait() could
    // otherwise never return. The body is cleared next, so nothing started later picks up the
    // test's own.
    release.set_value();
    sg::set_review_body(nullptr);
    SheetTest::TearDownTestSuite();
  }

  static std::promise<void> release;
  static std::string watch_id, trezor_id;
};

std::promise<void> ConfirmSheet::release;
std::string ConfirmSheet::watch_id;
std::string ConfirmSheet::trezor_id;

// Matches the whole text of a label, not a part of it, and gtk_widget_is_visible also asks the
// label's ancestors, so a label inside a hidden box does not count as shown.
bool has_label(GtkWidget* root, const std::string& text) {
  return find(root, [&](GtkWidget* w) { return GTK_IS_LABEL(w) && label_text(w) == text && gtk_widget_is_visible(w); }) !=
         nullptr;
}

// In the mass case the request claims 40 wallets but lists three addresses, split by a newline and
// a comma, with kDest twice. The sheet counts the two distinct ones, so 2 × 0.5 gives the "1 SOL
// in all" that is expected.
TEST_F(ConfirmSheet, EachKindShowsItsCardWithSignInsensitive) {
  tarn_test::TempDir files;
  // The long url is expected back in full among the labels: a GtkLabel that ellipsizes shortens
  // what is drawn and keeps its text.
  tarn_test::write_text(files / "request.json", R"({
    "id": "req-1", "method": "solana_signTransaction", "origin": "https://app.example.org",
    "url": "https://app.example.org/trade/some/very/long/path/that/should/be/ellipsized/in/the/middle",
    "summary": {"lines": ["Swap 1.5 SOL for about 212 USDC", "Network fee 0.000005 SOL"]},
    "transaction": "AQ=="})");
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    std::vector<std::string> texts;  // labels that must be on screen
    // True for send and swap alone; the other kinds must come up without any drop-down, since the
    // check below compares presence both ways.
    bool fee_picker;
  } cases[] = {
      {"send",
       {{sv::kSendAmount, "0.25"}, {sv::kSendDest, kDest}, {sv::kSendMemo, "rent for December"}},
       {"CONFIRM SEND", "LEAVING", "0.25", "SOL", "TO", kDest, "MEMO", "rent for December",
        "Checking simulation and mint rules…"},
       true},
      {"swap",
       {{sv::kSwapIn, "sol"}, {sv::kSwapOut, kUsdc}, {sv::kSwapAmount, "1.5"}, {sv::kSwapInSymbol, "SOL"},
        {sv::kSwapOutSymbol, "USDC"}, {sv::kSwapOutAmount, "212.48"}, {sv::kSwapRouter, "metis"},
        {sv::kSwapImpact, "0.02%"}, {sv::kSwapFee, "0.1%"}},
       // What is bought waits for the service's order: the launcher's amount, symbol and pills are not shown.
       {"CONFIRM SWAP", "SELL", "1.5", "BUY", "…", "Asking the swap service…", "MINT", "EPjF…Dt1v"},
       true},
      {"stake",
       {{sv::kStakeAction, "delegate"}, {sv::kStakeAmount, "10"}, {sv::kStakeVote, kDest}},
       {"CONFIRM STAKE", "LEAVING", "10", "DELEGATED TO", "9WzD…AWWM"},
       false},
      {"dapp",
       {{sv::kWcRequest, (files / "request.json").string()}},
       {"CONFIRM DAPP", "https://app.example.org", "Sign transaction",
        "THE DAPP SAYS · not checked by the vault", "\u201cSwap 1.5 SOL for about 212 USDC\u201d",
        "https://app.example.org/trade/some/very/long/path/that/should/be/ellipsized/in/the/middle",
        "Vault is decoding the transaction and resolving lookup tables…"},
       false},
      // The list's count and total, not the count the request claims.
      {"mass",
       {{sv::kSendAmount, "0.5"}, {sv::kMassCount, "40"}, {sv::kMassDests, kDest + "\n" + kUsdc + ", " + kDest}},
       {"CONFIRM MASS SEND", "EACH", "0.5", "WALLETS", "2", "1 SOL in all"},
       false},
      {"mint",
       {{sv::kMintAction, "create"}, {sv::kMintName, "Tarn Community Token"}, {sv::kMintSymbol, "TARN"},
        {sv::kMintSupply, "1000000000"}},
       {"CONFIRM TOKEN", "CREATE", "Tarn Community Token", "SUPPLY", "1000000000", "STANDARD", "Token-2022"},
       false},
      {"burn",
       {{sv::kBurnMint, kUsdc}, {sv::kBurnName, "Old Pass #12"}},
       {"CONFIRM BURN", "BURN", "Reading the token on chain…", "GONE", "on-chain", "MINT", kUsdc},
       false},
      {"reclaim",
       {{sv::kReclaimAccounts, "[{\"account\": \"" + kDest + "\"}]"}, {sv::kReclaimCount, "3"},
        {sv::kReclaimSol, "0.00612"}},
       {"CONFIRM RECLAIM", "ACCOUNTS", "Reading the accounts on chain…", "SOL BACK"},
       false},
      {"nonce",
       {{sv::kNonceAction, "create"}},
       {"CONFIRM NONCE", "NONCE", "CREATE"},
       false},
      // The account a nonce action works on, and a mint an action changes, whole among the details.
      {"nonce-close",
       {{sv::kNonceAction, "close"}, {sv::kNonceAccount, kDest}},
       {"CONFIRM NONCE", "CLOSE", "NONCE ACCOUNT", kDest, "The account's whole balance, to the paying wallet"},
       false},
      {"mint-revoke",
       {{sv::kMintAction, "revoke_mint"}, {sv::kMintMint, kUsdc}},
       {"CONFIRM TOKEN", "GIVE UP MINT AUTHORITY", "EPjF…Dt1v", "MINT", kUsdc},
       false},
  };
  // Each pass opens its own window and drops it at the end, so the widget pointers found here must
  // not outlive the pass.
  for (const auto& c : cases) {
    env.clear();
    GtkWidget* sheet = open(c.vars);
    for (const auto& text : c.texts) EXPECT_TRUE(has_label(sheet, text)) << c.name << ": " << text;
    GtkWidget* sign = button_labelled(sheet, "Sign");
    // Fatal because the next line uses the pointer. It ends the whole test, so the cases after a
    // failing one are not run; the name in the message tells where it stopped.
    ASSERT_NE(sign, nullptr) << c.name;
    // The review is still held, so Sign must be off even for requests that are in order.
    EXPECT_FALSE(gtk_widget_get_sensitive(sign)) << c.name;
    EXPECT_EQ(of_type(sheet, GTK_TYPE_DROP_DOWN) != nullptr, c.fee_picker) << c.name;
    // No case sets an active id, so Main signs and its password is asked for whatever the kind of
    // request.
    EXPECT_TRUE(gtk_widget_get_visible(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY))) << c.name;
    shot(std::string("confirm-") + c.name);
    window.reset();
  }
}

// Five ways to name the signing wallet, each with the button, password entry and status line it
// must lead to. The send itself stays the same, so a difference between cases can come only from
// the wallet. A wallet can be named by id or by address: both watch-only cases reach the same
// record.
TEST_F(ConfirmSheet, TheSigningWalletDecidesTheUnlockRow) {
  struct Case {
    const char* what;
    // The ids are made when the suite is set up, so the table holds the marks "#watch" and
    // "#trezor" and the loop puts the real id in their place. Other values are passed on
    // unchanged.
    std::string active_id;  // "#watch", "#trezor" or a literal
    std::string button;
    bool password;
    std::string status;
  } cases[] = {
      {"active software wallet", "", "Sign", true, "On-device · irreversible"},
      {"watch-only by id", "#watch", "Sign", false, "Watch-only account — it cannot sign"},
      {"watch-only by address", kDest, "Sign", false, "Watch-only account — it cannot sign"},
      {"trezor", "#trezor", "Confirm on Trezor", false, "Unlock the Trezor · confirm on the device"},
      {"unknown id", "nobody", "Sign", true,
       "No wallet in this vault has the id or address \u201cnobody\u201d. Nothing is signed."},
  };
  for (const auto& c : cases) {
    env.clear();
    std::string id = c.active_id == "#watch" ? watch_id : c.active_id == "#trezor" ? trezor_id : c.active_id;
    GtkWidget* sheet = open({{sv::kSendAmount, "1"}, {sv::kSendDest, kDest}, {sv::kActiveId, id}});
    GtkWidget* button = button_labelled(sheet, c.button);
    // The button is looked up by the label the case expects, so a wrong label fails here and not
    // in a separate check.
    ASSERT_NE(button, nullptr) << c.what;
    // Sign waits for the review; without a wallet record it never comes on.
    EXPECT_FALSE(gtk_widget_get_sensitive(button)) << c.what;
    // An unknown id keeps the password entry on screen and is told apart by its status line; the
    // watch-only and Trezor cases hide the entry, as there is no password to type for them.
    EXPECT_EQ(gtk_widget_get_visible(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY)), c.password) << c.what;
    EXPECT_TRUE(has_label(sheet, c.status)) << c.what;
    if (c.active_id == "#trezor") shot("confirm-trezor");
    window.reset();
  }
}

TEST_F(ConfirmSheet, ATradingBotIsRefusedWithOneBlockingLine) {
  GtkWidget* sheet = open({{sv::kBotTask, "/tmp/bot.json"}, {sv::kBotTotal, "2"}, {sv::kBotMode, "volume"}});
  GtkWidget* block = label_starting(sheet, "This wallet does not run trading bots.");
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(gtk_widget_has_css_class(block, "mb-signer-block"));
  // Counted over the whole sheet, so a second refusal, even with other words, would fail the test.
  EXPECT_EQ(find_all(sheet, [](GtkWidget* w) { return gtk_widget_has_css_class(w, "mb-signer-block"); }).size(), 1u);
  EXPECT_FALSE(gtk_widget_get_sensitive(button_labelled(sheet, "Sign")));
  EXPECT_FALSE(gtk_widget_get_visible(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY)));
  // Nothing of the run is shown as if it could happen.
  EXPECT_EQ(label_starting(sheet, "PAY"), nullptr);
  shot("confirm-bot");
}

// The info line is price × compute units, turned into SOL. For 25,000 µ-lamports × 80,000 CU that
// is 2,000,000,000 µ-lamports, or 2,000 lamports, or 0.000002 SOL. The lowest step, 1,000, comes
// to 80 lamports and rounds to 0.000000 at six decimals.
TEST_F(ConfirmSheet, TheFeePickerFollowsTheDropDown) {
  GtkWidget* sheet = open({{sv::kSendAmount, "0.25"}, {sv::kSendDest, kDest}});
  auto* drop = GTK_DROP_DOWN(of_type(sheet, GTK_TYPE_DROP_DOWN));
  ASSERT_NE(drop, nullptr);
  // GtkPasswordEntry is not a GtkEntry in GTK 4, so this finds the custom price and not the
  // password. The widgets are looked up once: picking a row has to show, hide and restyle these
  // same ones.
  GtkWidget* custom = find(sheet, [](GtkWidget* w) { return GTK_IS_ENTRY(w); });
  GtkWidget* warning = find(sheet, [](GtkWidget* w) { return gtk_widget_has_css_class(w, "mb-signer-warn"); });
  GtkWidget* fee_box = find(sheet, [](GtkWidget* w) { return gtk_widget_has_css_class(w, "mb-signer-fee"); });
  ASSERT_NE(custom, nullptr);
  ASSERT_NE(warning, nullptr);
  ASSERT_NE(fee_box, nullptr);

  struct Step {
    guint position;
    const char* typed;  // nullptr: leave the entry alone
    // What picked_price must return; -1 means there is no price to sign with. At 12,000,000 the
    // price is over the 10,000,000 cap, so the result is -1 although the info line still works out
    // its cost.
    std::int64_t chosen;
    std::string info;
    std::string warning;  // "" hidden; "!" first: shown with the block style
  } steps[] = {
      {1, nullptr, 25000, "Priority fee · 25,000 µ-lamports/CU × 80,000 CU ≈ 0.000002 SOL", ""},
      {4, nullptr, -1, "Priority fee · —", ""},  // nothing typed yet is refused only when asked
      {4, "50,000", 50000, "Priority fee · 50,000 µ-lamports/CU × 80,000 CU ≈ 0.000004 SOL", ""},
      {4, "12000000", -1, "Priority fee · 12,000,000 µ-lamports/CU × 80,000 CU ≈ 0.000960 SOL",
       "!Blocked by the vault [R14b]: Custom price is capped at 10000000 µ-lamports/CU."},
      {3, nullptr, 2000000, "Priority fee · 2,000,000 µ-lamports/CU × 80,000 CU ≈ 0.000160 SOL",
       "High priority fee: about 0.000160 SOL. Most transfers land with Normal."},
      {0, nullptr, 1000, "Priority fee · 1,000 µ-lamports/CU × 80,000 CU ≈ 0.000000 SOL", ""},
  };
  // The steps share one sheet. The second one expects no price from the custom entry, which holds
  // only while no earlier step has typed into it. The step back to position 3 shows that a refused
  // custom text no longer counts once another row is picked.
  for (const auto& s : steps) {
    if (gtk_drop_down_get_selected(drop) != s.position) gtk_drop_down_set_selected(drop, s.position);
    if (s.typed) gtk_editable_set_text(GTK_EDITABLE(custom), s.typed);
    std::string what = std::to_string(s.position) + (s.typed ? std::string(" ") + s.typed : "");
    EXPECT_EQ(gtk_widget_get_visible(custom), s.position == 4) << what;
    EXPECT_EQ(sg::picked_price(fee_box), s.chosen) << what;
    EXPECT_TRUE(has_label(sheet, s.info)) << what;
    // The "!" is a mark of this table and no part of the label, so it is cut off before the texts
    // are compared. A warning without it, as for 2,000,000, is advice: the price is still taken.
    bool blocked = !s.warning.empty() && s.warning[0] == '!';
    EXPECT_EQ(gtk_widget_get_visible(warning), !s.warning.empty()) << what;
    EXPECT_EQ(gtk_widget_has_css_class(warning, "mb-signer-block"), blocked) << what;
    if (!s.warning.empty()) {
      EXPECT_EQ(label_text(warning), blocked ? s.warning.substr(1) : s.warning) << what;
    }
    if (s.position == 4 && s.typed && std::string(s.typed) == "12000000") shot("confirm-send-fee-blocked");
  }
}

// "Custom…" is there to be typed into, in a window small enough that the
// sheet's body scrolls: its entry takes the focus and comes into view, and
// nothing is refused before something is typed. A refusal is the entry's
// own, marked and described by its line, and in view; Enter in the entry
// says the refusal, or goes on to the password once the price is taken.
TEST_F(ConfirmSheet, TheCustomFeeIsTypedIntoAndRefusedAtItsEntry) {
  GtkWidget* sheet = open({{sv::kSendAmount, "0.25"}, {sv::kSendDest, kDest}});
  gtk_window_set_default_size(GTK_WINDOW(root()), 440, 520);
  // GTK applies a new default size later, in its main loop, so the checks on scrolling wait until
  // the window has really shrunk.
  ASSERT_TRUE(wait_for([&] { return gtk_widget_get_height(root()) <= 520; }));
  auto* drop = GTK_DROP_DOWN(of_type(sheet, GTK_TYPE_DROP_DOWN));
  GtkWidget* custom = find(sheet, [](GtkWidget* w) { return GTK_IS_ENTRY(w); });
  GtkWidget* warning = find(sheet, [](GtkWidget* w) { return gtk_widget_has_css_class(w, "mb-signer-warn"); });
  GtkWidget* fee_box = find(sheet, [](GtkWidget* w) { return gtk_widget_has_css_class(w, "mb-signer-fee"); });
  GtkWidget* password = of_type(sheet, GTK_TYPE_PASSWORD_ENTRY);
  ASSERT_TRUE(drop && custom && warning && fee_box && password);
  GtkWidget* scroller = gtk_widget_get_ancestor(fee_box, GTK_TYPE_SCROLLED_WINDOW);
  ASSERT_NE(scroller, nullptr);
  // Bounds are taken relative to the scroller, so 0 is its top edge, and only the vertical
  // direction is judged. With a scroller 300 high, an entry at 266 that is 34 high ends at 300 and
  // is in view; at 270 it ends at 304 and is not. The half pixel allows for rounding.
  const auto in_view = [&](GtkWidget* w) {
    graphene_rect_t b;
    // Laid out since it was shown, and wholly inside the part in view.
    if (!gtk_widget_get_mapped(w) || gtk_widget_get_height(w) <= 0) return false;
    if (!gtk_widget_compute_bounds(w, scroller, &b)) return false;
    return b.origin.y >= 0 && b.origin.y + b.size.height <= gtk_widget_get_height(scroller) + 0.5f;
  };
  // A GtkEntry hands the focus to the text widget inside it, so the focused widget may be a
  // descendant of the one asked about.
  const auto focused_in = [&](GtkWidget* w) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(root()));
    return focus != nullptr && (focus == w || gtk_widget_is_ancestor(focus, w));
  };

  gtk_drop_down_set_selected(drop, 4);
  ASSERT_TRUE(wait_for([&] { return focused_in(custom) && in_view(custom); }));
  wait_for_paint(root());
  EXPECT_FALSE(gtk_widget_get_visible(warning)) << "refused before anything was typed";
  EXPECT_FALSE(gtk_widget_has_css_class(custom, "error"));
  // No price and no refusal hold at the same time here: picked_price says -1 while the warning
  // stays hidden until the person types or presses Enter.
  EXPECT_EQ(sg::picked_price(fee_box), -1) << "nothing is signed with a price not typed";
  shot("confirm-fee-custom-picked");

  struct Step {
    const char* typed;
    bool enter;
    // This field selects the branch in the loop: a refusal runs the checks on the marked entry,
    // and no refusal those on the accepted price.
    std::string refusal;  // empty: the price is taken
  } steps[] = {
      {"", true, "Type a whole number of µ-lamports per CU."},
      {"5o000", false, "Type a whole number of µ-lamports per CU."},
      {"12000000", true, "Blocked by the vault [R14b]: Custom price is capped at 10000000 µ-lamports/CU."},
      {"50000", true, ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string("typed \"") + step.typed + "\"");
    // The accepted step must move the focus to the password, and the refused ones must keep it
    // here. Starting each step from the entry makes both outcomes visible.
    gtk_widget_grab_focus(custom);
    gtk_editable_set_text(GTK_EDITABLE(custom), step.typed);
    // Emits the signal that Enter sends in a GtkEntry. "5o000" is sent without it, so its refusal
    // has to come from the typing alone.
    if (step.enter) g_signal_emit_by_name(custom, "activate");
    if (step.refusal.empty()) {
      // A plain warning may remain next to a price that is taken; only the block style would mean
      // a refusal.
      EXPECT_FALSE(gtk_widget_get_visible(warning) && gtk_widget_has_css_class(warning, "mb-signer-block"));
      // The description and the error mark of the refusals before must be gone, or a screen reader
      // would go on reading a refusal for a good price.
      EXPECT_EQ(related_text(custom, GTK_ACCESSIBLE_RELATION_DESCRIBED_BY), "");
      EXPECT_FALSE(gtk_widget_has_css_class(custom, "error"));
      // Fixed to the table's one accepted price; another accepted step would need its own number
      // here.
      EXPECT_EQ(sg::picked_price(fee_box), 50000);
      EXPECT_TRUE(focused_in(password)) << "Enter goes on to the password";
      continue;
    }
    wait_for_paint(root());
    // The warning is laid out and scrolled to over several frames, so each try paints once more
    // before it measures.
    EXPECT_TRUE(wait_for([&] { return wait_for_paint(root()) && in_view(warning); })) << "the refusal is in view";
    EXPECT_EQ(label_text(warning), step.refusal);
    EXPECT_EQ(related_text(custom, GTK_ACCESSIBLE_RELATION_DESCRIBED_BY), step.refusal);
    EXPECT_TRUE(gtk_test_accessible_has_state(GTK_ACCESSIBLE(custom), GTK_ACCESSIBLE_STATE_INVALID));
    EXPECT_TRUE(gtk_widget_has_css_class(custom, "error"));
    EXPECT_TRUE(focused_in(custom)) << "Enter on a refused price stays in it";
    EXPECT_EQ(sg::picked_price(fee_box), -1);
    if (step.enter && *step.typed == '\0') shot("confirm-fee-custom-refused");
  }
}

}  // namespace
