// The review painted on the confirm sheet and the Sign step in a real window:
// a blocked sheet ignores Enter, the acknowledgement box drives Sign, a wrong
// password keeps the sheet usable, and a review that dies leaves Sign off.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/model/signer_vars.hpp"
#include "core/store/store.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/keys.hpp"
#include "tests/ui/support/memory.hpp"
#include "tests/ui/support/signer_chain.hpp"
#include "tests/ui/support/signer_window.hpp"
#include "ui/pages/signer/sheet/review_paint.hpp"
#include "ui/pages/signer/signer.hpp"
#include "tests/ui/pages/signer/send_texts.hpp"

namespace sv = tarn_core::signer_vars;
namespace sg = tarn_vault::pages::signer;
namespace tc = tarn_core;
using namespace signer_gui;
using tarn_test::ui::kPassword;

namespace {

const std::string kDest = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
// No node answers in these tests: a run that starts fails on its first read.
const char* kNoNode = "Not sent: the network could not be reached or did not answer (Failed to connect to 127.0.0.1 port 9";

class SignStep : public SheetTest {
 protected:
  static void SetUpTestSuite() {
    start();
    open_suite_home();
    // Nothing answers here: a refused connection fails the review's reads at once.
    ASSERT_NO_FATAL_FAILURE(
        sign_with_main("http://127.0.0.1:9", [](tc::store::WalletRecord& main) { main.max_sol_per_tx = 0.5; }));
  }
  void TearDown() override {
    sg::set_review_body(nullptr);
    SheetTest::TearDown();
  }

  // A SOL send of `amount` in a fresh window.
  GtkWidget* open(const std::string& amount) {
    return open_request({{sv::kSendAmount, amount}, {sv::kSendDest, kDest}});
  }
  GtkWidget* open_request(const std::map<std::string, std::string>& vars) { return SheetTest::open(vars); }
  // A review with these lines that read the SOL send of 0.1 the sheets below ask for.
  static void paint_with(sg::ReviewPaint paint) {
    auto plan = signer_test::plan_send_texts(kDest, "0.1", "", "", [](const std::string&) -> tc::Result<tc::rpc::MintFacts> {
      return tc::Error::message("not SOL");
    });
    if (plan) paint.reviewed.send = *plan;
    sg::set_review_body([paint](auto&&...) { return paint; });
  }
  bool reviewed(GtkWidget* sheet, const std::string& hint = "Checking simulation") {
    return wait_for([&] { return !gtk_widget_get_visible(label_starting(sheet, hint)); });
  }
  static int labels(GtkWidget* root, const std::string& text) {
    return static_cast<int>(find_all(root, [&](GtkWidget* w) {
                              return GTK_IS_LABEL(w) && gtk_widget_is_visible(w) && label_text(w) == text;
                            }).size());
  }
  GtkWidget* status(GtkWidget* sheet) const {
    return find(sheet, [](GtkWidget* w) { return GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "mb-signer-secure"); });
  }
  static void type(GtkWidget* sheet, const char* text) {
    gtk_editable_set_text(GTK_EDITABLE(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY)), text);
  }
  static void press_enter(GtkWidget* sheet) {
    // GtkPasswordEntry forwards "activate" from its inner text widget.
    GtkWidget* text = of_type(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY), GTK_TYPE_TEXT);
    g_signal_emit_by_name(text, "activate");
  }
  // The run started (the vault opened, the rules passed) and its failure came back.
  bool ran_and_failed(GtkWidget* sheet) const {
    return label_text(status(sheet)).rfind(kNoNode, 0) == 0 && gtk_widget_get_sensitive(button_labelled(sheet, "Sign"));
  }
};

TEST_F(SignStep, ABlockedSheetIgnoresEnter) {
  // The real review: two SOL break the wallet's cap of half a SOL.
  GtkWidget* sheet = open("2");
  ASSERT_TRUE(reviewed(sheet));
  GtkWidget* block = label_starting(sheet, "Vault rule: max 0.5 SOL per tx (this is 2.0000 SOL)");
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(gtk_widget_has_css_class(block, "mb-signer-block"));
  // A sentence, and the network's own words under "Details", closed.
  GtkWidget* unsimulated = label_starting(sheet, "Could not simulate yet: ");
  ASSERT_NE(unsimulated, nullptr);
  EXPECT_EQ(label_text(unsimulated), "Could not simulate yet: the network could not be reached or did not answer.");
  GtkWidget* details = gtk_widget_get_next_sibling(unsimulated);
  ASSERT_TRUE(details && GTK_IS_EXPANDER(details));
  EXPECT_EQ(std::string(gtk_expander_get_label(GTK_EXPANDER(details))), "Details");
  EXPECT_FALSE(gtk_expander_get_expanded(GTK_EXPANDER(details)));
  EXPECT_EQ(label_text(gtk_expander_get_child(GTK_EXPANDER(details))).rfind("rpc: ", 0), 0u);
  EXPECT_NE(label_starting(sheet, "RPC · "), nullptr);
  GtkWidget* sign = button_labelled(sheet, "Sign");
  EXPECT_FALSE(gtk_widget_get_sensitive(sign));
  EXPECT_FALSE(gtk_widget_get_visible(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY))) << "no password is asked for";

  type(sheet, kPassword);
  press_enter(sheet);
  wait_for([] { return !g_main_context_pending(nullptr); }, 5);
  EXPECT_EQ(label_text(status(sheet)), "Blocked · nothing is signed");
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY)))), kPassword);
  shot("sign-blocked");
}

// A wallet without SOL: the node's words stay under "Details", below the
// sentence, and Sign is not held back by them.
TEST_F(SignStep, TheNodesWordsOfAnUnsimulatedSendAreUnderDetails) {
  const std::string line =
      "Could not simulate yet: this wallet holds no SOL on this cluster, so nothing can pay the network fee. Fund it "
      "with SOL first.";
  sg::ReviewPaint paint;
  paint.warnings = {line};
  paint.infos = {"RPC · 127.0.0.1 (primary)"};
  paint.details[line] = "simulation failed: \"AccountNotFound\"";
  paint_with(paint);
  GtkWidget* sheet = open("0.1");
  ASSERT_TRUE(reviewed(sheet));
  GtkWidget* warning = label_starting(sheet, "Could not simulate yet: ");
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(label_text(warning), line);
  GtkWidget* details = gtk_widget_get_next_sibling(warning);
  ASSERT_TRUE(details && GTK_IS_EXPANDER(details));
  gtk_expander_set_expanded(GTK_EXPANDER(details), TRUE);
  EXPECT_EQ(label_text(gtk_expander_get_child(GTK_EXPANDER(details))), "simulation failed: \"AccountNotFound\"");
  EXPECT_EQ(labels(sheet, "simulation failed: \"AccountNotFound\""), 1);
  EXPECT_TRUE(gtk_widget_get_sensitive(button_labelled(sheet, "Sign")));
  shot("sign-unsimulated");
}

TEST_F(SignStep, TheAcknowledgementBoxDrivesSign) {
  sg::ReviewPaint paint;
  paint.risks = {"This mint can still freeze your tokens.", "Mint authority is active — supply can still grow."};
  paint.warnings = {"You've never paid this pubkey."};
  paint.infos = {"RPC · 127.0.0.1 (primary)"};
  paint.needs_ack = true;
  paint_with(paint);
  GtkWidget* sheet = open("0.1");
  ASSERT_TRUE(reviewed(sheet));
  GtkWidget* sign = button_labelled(sheet, "Sign");
  GtkWidget* box = of_type(sheet, GTK_TYPE_CHECK_BUTTON);
  ASSERT_TRUE(gtk_widget_get_visible(box));
  EXPECT_FALSE(gtk_widget_get_sensitive(sign));
  shot("sign-ack");

  for (bool tick : {true, false, true}) {
    gtk_check_button_set_active(GTK_CHECK_BUTTON(box), tick);
    EXPECT_EQ(gtk_widget_get_sensitive(sign), tick);
  }
  type(sheet, kPassword);
  press_enter(sheet);
  ASSERT_TRUE(wait_for([&] { return ran_and_failed(sheet); })) << label_text(status(sheet));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY))), "");
}

// The sheets whose lines come from the chain, painted from what the review
// read: each reclaimed account with its mint, burn and SOL back, and the box
// naming the burn; a burn in token units that closes its account; a stake
// withdrawal's lamports and where they go.
TEST_F(SignStep, ChainReadSheetsShowWhatTheirRunsSign) {
  const std::string mint = "DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263";
  sg::ReviewPaint reclaim;
  sg::ReclaimPlan plan;
  const auto key = [](const std::string& text) { return *tarn_core::tx::PublicKey::parse(text); };
  plan.accounts = {{key(kDest), {}, key(mint), "BONK", 5, 500'000'000, 0, 2'039'280},
                   {key("HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk"), {}, key(mint), "BONK", 5, 0, 0, 2'039'280}};
  reclaim.needs_ack = true;
  reclaim.ack_label = "I understand 5000 BONK will be burned for good, for 0.00407856 SOL back";
  reclaim.reviewed.reclaim = plan;
  sg::set_review_body([reclaim](auto&&...) { return reclaim; });
  GtkWidget* sheet = open_request({{sv::kReclaimAccounts, "[{\"account\": \"" + kDest + "\"}]"}, {sv::kReclaimSol, "9"}});
  ASSERT_TRUE(reviewed(sheet));
  EXPECT_EQ(labels(sheet, "0.00407856"), 1);
  EXPECT_EQ(labels(sheet, "Burns 5000 BONK · 0.00203928 SOL back"), 1);
  EXPECT_EQ(labels(sheet, "9"), 0);
  GtkWidget* box = of_type(sheet, GTK_TYPE_CHECK_BUTTON);
  ASSERT_TRUE(gtk_widget_get_visible(box));
  EXPECT_STREQ(gtk_check_button_get_label(GTK_CHECK_BUTTON(box)), reclaim.ack_label.c_str());
  EXPECT_FALSE(gtk_widget_get_sensitive(button_labelled(sheet, "Sign")));
  shot("sheet-reclaim");
  SheetTest::TearDown();

  sg::ReviewPaint burn;
  sg::BurnPlan burned;
  burned.asset = {false, *tarn_core::tx::PublicKey::parse(mint), std::nullopt, 6, "SPAM", {}};
  burned.account = *tarn_core::tx::PublicKey::parse(kDest);
  burned.held = 5'000'000'000;
  burned.amount = {5'000'000'000, 6, "5000"};
  burn.reviewed.burn = burned;
  sg::set_review_body([burn](auto&&...) { return burn; });
  sheet = open_request({{sv::kBurnMint, mint}, {sv::kBurnName, "Spam NFT #12"}, {sv::kBurnAmount, "5000000000"}});
  ASSERT_TRUE(reviewed(sheet));
  EXPECT_EQ(labels(sheet, "5000"), 1);
  EXPECT_EQ(labels(sheet, "Spam NFT #12"), 1);
  EXPECT_EQ(labels(sheet, "Not read from the chain"), 1);
  EXPECT_FALSE(gtk_widget_get_visible(of_type(sheet, GTK_TYPE_CHECK_BUTTON)));
  shot("sheet-burn");
  SheetTest::TearDown();

  sg::ReviewPaint stake;
  stake.reviewed.stake_lamports = 1'502'282'880;
  sg::set_review_body([stake](auto&&...) { return stake; });
  sheet = open_request({{sv::kStakeAction, "withdraw"}, {sv::kUnstakeAccount, kDest}});
  ASSERT_TRUE(reviewed(sheet));
  EXPECT_EQ(labels(sheet, "1.50228288"), 1);
  EXPECT_EQ(labels(sheet, "This wallet"), 1);
  shot("sheet-stake-withdraw");
}

// A wrong password is said at the field, as the main window's lock page says
// it: the field in the error style with its text selected for the next try,
// the line under it, which describes the field to a screen reader. Nothing
// covers Sign and Cancel meanwhile, and the line goes as the next try starts.
TEST_F(SignStep, AWrongPasswordIsSaidAtTheFieldAndSignAndCancelStayInView) {
  paint_with({});
  GtkWidget* sheet = open("0.1");
  ASSERT_TRUE(reviewed(sheet));
  GtkWidget* sign = button_labelled(sheet, "Sign");
  ASSERT_TRUE(gtk_widget_get_sensitive(sign));
  GtkWidget* entry = of_type(sheet, GTK_TYPE_PASSWORD_ENTRY);

  type(sheet, "not the password");
  press_enter(sheet);
  EXPECT_EQ(label_text(status(sheet)), "Unlocking…") << "said before the vault is opened";
  const auto shown_error = [&] {
    return find(sheet, [](GtkWidget* w) {
      return GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "mb-field-error") && gtk_widget_get_visible(w);
    });
  };
  ASSERT_TRUE(wait_for([&] { return shown_error() != nullptr; }));
  GtkWidget* error = shown_error();
  EXPECT_EQ(label_text(error), "wrong password");
  EXPECT_EQ(gtk_widget_get_next_sibling(entry), error) << "the line sits under the field";
  EXPECT_EQ(related_text(entry, GTK_ACCESSIBLE_RELATION_DESCRIBED_BY), "wrong password");
  EXPECT_TRUE(gtk_test_accessible_has_state(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_STATE_INVALID));
  EXPECT_TRUE(gtk_widget_has_css_class(entry, "error"));
  int start = 0, end = 0;
  ASSERT_TRUE(wait_for([&] { return gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end); }));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 16);
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(root()));
  EXPECT_TRUE(focus != nullptr && (focus == entry || gtk_widget_is_ancestor(focus, entry)));
  // The status line keeps its own words, and no toast comes up over the buttons.
  EXPECT_EQ(label_text(status(sheet)), "On-device · irreversible");
  wait_for([] { return !g_main_context_pending(nullptr); }, 5);
  EXPECT_EQ(labels(root(), "wrong password"), 1);
  EXPECT_EQ(find(root(), [](GtkWidget* w) { return std::string(G_OBJECT_TYPE_NAME(w)) == "AdwToastWidget"; }),
            nullptr);
  EXPECT_TRUE(gtk_widget_get_sensitive(sign));
  shot("sign-wrong-password");

  // The next keystroke takes the error style away; the next try passes the
  // gates and starts the run, which finds no node and signs nothing.
  type(sheet, kPassword);
  EXPECT_FALSE(gtk_widget_has_css_class(entry, "error"));
  g_signal_emit_by_name(sign, "clicked");
  // While the vault is being opened the last refusal is gone, and neither
  // Sign nor Enter starts a second try.
  EXPECT_FALSE(gtk_widget_get_visible(error));
  EXPECT_EQ(related_text(entry, GTK_ACCESSIBLE_RELATION_DESCRIBED_BY), "");
  EXPECT_EQ(label_text(status(sheet)), "Unlocking…");
  EXPECT_FALSE(gtk_widget_get_sensitive(sign));
  ASSERT_TRUE(wait_for([&] { return ran_and_failed(sheet); })) << label_text(status(sheet));
  EXPECT_FALSE(gtk_widget_get_visible(error));
  EXPECT_TRUE(gtk_widget_get_sensitive(sign));
  // The right password opened the wallet for the run, which signed with its
  // own copy; the window holds no key once the press is over.
  EXPECT_FALSE(window->ctx.state->session.has_value());
  // The run's failure is on the status line only.
  EXPECT_EQ(find(root(), [](GtkWidget* w) { return std::string(G_OBJECT_TYPE_NAME(w)) == "AdwToastWidget"; }),
            nullptr);
}

// The signer window closes like a dialog: Escape closes it with nothing
// unlocked or signed, and its close button has a name a screen reader reads.
TEST_F(SignStep, EscapeClosesTheWindowAndTheCloseButtonIsNamed) {
  paint_with({});
  GtkWidget* sheet = open("0.1");
  ASSERT_TRUE(reviewed(sheet));
  GtkWidget* close = find(sheet, [](GtkWidget* w) {
    return GTK_IS_BUTTON(w) && gtk_widget_has_css_class(w, "mb-signer-close");
  });
  ASSERT_NE(close, nullptr);
  char* unnamed = gtk_test_accessible_check_property(GTK_ACCESSIBLE(close), GTK_ACCESSIBLE_PROPERTY_LABEL, "Close");
  EXPECT_EQ(unnamed, nullptr) << unnamed;
  g_free(unnamed);

  type(sheet, kPassword);
  ASSERT_EQ(tarn_test::ui::press_key(GTK_WINDOW(root()), "Escape"), "");
  EXPECT_TRUE(wait_for([&] { return window->closed(); }));
  EXPECT_FALSE(window->ctx.active_wallet().has_value());
}

// What was typed in the password field goes as the sheet closes, whichever
// way it is closed, though the window's state stays until the program ends.
TEST_F(SignStep, ThePasswordTypedLeavesMemoryAsTheSheetCloses) {
  // A literal, in read-only memory, typed by no other test of this program.
  static constexpr const char* kTyped = "sign sheet 9f3e typed";
  struct Case {
    const char* what;
    std::function<void(GtkWidget*)> close;
  } cases[] = {
      {"Cancel", [](GtkWidget* sheet) { g_signal_emit_by_name(button_labelled(sheet, "Cancel"), "clicked"); }},
      {"Escape", [this](GtkWidget*) { ASSERT_EQ(tarn_test::ui::press_key(GTK_WINDOW(root()), "Escape"), ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    paint_with({});
    GtkWidget* sheet = open("0.1");
    ASSERT_TRUE(reviewed(sheet));
    type(sheet, kTyped);
    EXPECT_GE(tarn_test::ui::copies_in_memory(kTyped), 1u) << "the search finds what the field holds";
    c.close(sheet);
    ASSERT_TRUE(wait_for([&] { return window->closed(); }));
    wait_for([] { return !g_main_context_pending(nullptr); }, 5);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY))), "");
    EXPECT_EQ(tarn_test::ui::copies_in_memory(kTyped), 0u);
    SheetTest::TearDown();
  }
}

// The name GTK holds for a widget's label property; empty for none.
std::string accessible_label(GtkWidget* w) {
  if (!gtk_test_accessible_has_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL)) return "";
  // The check answers with the value it found when it differs.
  char* found = gtk_test_accessible_check_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, "\x01");
  std::string text = found ? found : "";
  g_free(found);
  return text;
}

// What a screen reader meets on the sheet: every control, also one shown only
// later (the custom fee field), has a name of its own or a label that names
// it, never a class name; the Details fold and the fee picker by their words.
TEST_F(SignStep, EveryControlOnTheSheetHasAName) {
  // Two SOL break the cap; the unreachable node's words go under "Details".
  GtkWidget* sheet = open("2");
  ASSERT_TRUE(reviewed(sheet));
  const auto is_control = [](GtkWidget* w) {
    return GTK_IS_BUTTON(w) || GTK_IS_ENTRY(w) || GTK_IS_PASSWORD_ENTRY(w) || GTK_IS_DROP_DOWN(w) ||
           GTK_IS_EXPANDER(w) || GTK_IS_CHECK_BUTTON(w) || GTK_IS_MENU_BUTTON(w) || GTK_IS_SPIN_BUTTON(w);
  };
  std::vector<std::string> nameless;
  std::map<std::string, int> met;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    if (is_control(w)) {
      ++met[G_OBJECT_TYPE_NAME(w)];
      const std::string label = accessible_label(w);
      const bool named =
          !label.empty() || gtk_test_accessible_has_relation(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
      if (!named || label.rfind("Gtk", 0) == 0) nameless.push_back(G_OBJECT_TYPE_NAME(w));
    }
    // An entry's text part and icons are the entry's.
    if (GTK_IS_ENTRY(w) || GTK_IS_PASSWORD_ENTRY(w)) return;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c);
  };
  walk(root());
  std::string all;
  for (const auto& n : nameless) all += n + "\n";
  EXPECT_EQ(all, "");
  for (const char* kind : {"GtkExpander", "GtkDropDown", "GtkToggleButton", "GtkEntry", "GtkPasswordEntry"}) {
    EXPECT_GT(met[kind], 0) << kind;
  }
  GtkWidget* fold = of_type(sheet, GTK_TYPE_EXPANDER);
  ASSERT_NE(fold, nullptr);
  EXPECT_EQ(accessible_label(fold), "Details");
  GtkWidget* picker = of_type(sheet, GTK_TYPE_DROP_DOWN);
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(accessible_label(picker), "Priority fee");
  EXPECT_EQ(accessible_label(of_type(picker, GTK_TYPE_TOGGLE_BUTTON)), "Priority fee") << "the picker's own button";
}

TEST_F(SignStep, AReviewThatDiesLeavesSignOffWithALine) {
  sg::set_review_body([](auto&&...) -> sg::ReviewPaint { throw std::runtime_error("worker lost"); });
  GtkWidget* sheet = open("0.1");
  ASSERT_TRUE(reviewed(sheet));
  GtkWidget* line = label_starting(sheet, "The review could not finish: its worker stopped. Nothing can be signed from this sheet.");
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(gtk_widget_has_css_class(line, "mb-signer-block"));
  EXPECT_FALSE(gtk_widget_get_sensitive(button_labelled(sheet, "Sign")));
  shot("sign-review-died");
}

TEST_F(SignStep, ADappBatchShowsOneBlockingLineThenNumberedRisks) {
  tarn_test::TempDir files;
  tarn_test::write_text(files / "request.json",
                        R"({"method": "solana_signAllTransactions", "origin": "https://app.example.org",
                            "transactions": ["AQ==", "AQI=", "AQID"]})");
  GtkWidget* sheet = open_request({{sv::kWcRequest, (files / "request.json").string()}});
  ASSERT_TRUE(reviewed(sheet, "Vault is decoding"));
  GtkWidget* block = label_starting(sheet, "Blocked by the vault: Tx 1 · ");
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(gtk_widget_has_css_class(block, "mb-signer-block"));
  GtkWidget* risk = label_starting(sheet, "Tx 2 · ");
  ASSERT_NE(risk, nullptr);
  EXPECT_TRUE(gtk_widget_has_css_class(risk, "mb-signer-risk"));
  EXPECT_FALSE(gtk_widget_get_sensitive(button_labelled(sheet, "Sign")));
  shot("sign-dapp-batch");
}

// A batch's many lines scroll inside the sheet: the window keeps its size and
// the acknowledgement box, Sign and Cancel stay in view.
TEST_F(SignStep, ALongReviewScrollsAndSignStaysInView) {
  sg::ReviewPaint paint;
  paint.warnings.push_back("Tx 1 \u00b7 [R16] Sends 100 SOL to " + kDest + ", an address you've never paid.");
  for (int i = 0; i < 320; ++i) {
    paint.infos.push_back("Tx " + std::to_string(i / 40 + 1) + " \u00b7 #" + std::to_string(i % 40) + " " + kDest +
                          " [writable]");
  }
  paint.needs_ack = true;
  paint_with(paint);
  tarn_test::TempDir files;
  tarn_test::write_text(files / "request.json",
                        R"({"method": "solana_signAllTransactions", "origin": "https://app.example.org",
                            "transactions": ["AQ=="]})");
  GtkWidget* sheet = open_request({{sv::kWcRequest, (files / "request.json").string()}});
  ASSERT_TRUE(reviewed(sheet, "Vault is decoding"));
  GtkWidget* last = label_starting(sheet, "Tx 8 \u00b7 #39 ");
  ASSERT_NE(last, nullptr);
  GtkWidget* scroller = gtk_widget_get_ancestor(last, GTK_TYPE_SCROLLED_WINDOW);
  ASSERT_NE(scroller, nullptr);
  GtkWidget* sign = button_labelled(sheet, "Sign");
  GtkWidget* ack = find(sheet, [](GtkWidget* w) { return GTK_IS_CHECK_BUTTON(w) && gtk_widget_get_visible(w); });
  ASSERT_NE(ack, nullptr);
  ASSERT_TRUE(wait_for([&] { return gtk_widget_get_height(scroller) > 0 && gtk_widget_get_height(sign) > 0; }));
  EXPECT_LT(gtk_widget_get_height(scroller), gtk_widget_get_height(root()));
  const int window_height = gtk_widget_get_height(root());
  EXPECT_LT(window_height, 1000);
  for (GtkWidget* w : {ack, sign, button_labelled(sheet, "Cancel")}) {
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(w, root(), &bounds));
    EXPECT_GT(bounds.size.height, 0);
    EXPECT_LE(bounds.origin.y + bounds.size.height, window_height);
  }
  shot("sign-dapp-long-review");
}

}  // namespace
