// Every kind's sheet in a signer window of the default size, read on the
// local chain as a person first sees it: what leaves and where it goes in
// view from the top, the vault's reading of a dApp request before the dApp's
// own words, Cancel and Sign whole; and a window a person can make larger.
// Each sheet is written to a screenshot to be looked at.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/model/signer_vars.hpp"
#include "core/store/store.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/keys.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/keys.hpp"
#include "tests/ui/support/signer_window.hpp"
#include "ui/pages/signer/signer.hpp"

namespace sg = tarn_vault::pages::signer;
namespace sv = tarn_core::signer_vars;
namespace tc = tarn_core;
using namespace signer_gui;
using nlohmann::json;
using tarn_test::ui::kPassword;
using tarn_test::ui::kPhrase;

namespace {

const std::string kAddress = "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk";
const std::string kDest = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";

tarn_test::LocalChain& chain() { return tarn_test::shared_chain(); }

// Whole inside the nearest scroller's view, as it is now scrolled.
bool in_view(GtkWidget* widget) {
  GtkWidget* scroller = gtk_widget_get_ancestor(widget, GTK_TYPE_SCROLLED_WINDOW);
  graphene_rect_t bounds;
  if (scroller == nullptr || !gtk_widget_compute_bounds(widget, scroller, &bounds)) return false;
  return bounds.size.height > 0 && bounds.origin.y >= 0 &&
         bounds.origin.y + bounds.size.height <= gtk_widget_get_height(scroller) + 0.5;
}

// Whole inside the window.
bool in_window(GtkWidget* widget, GtkWidget* window) {
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(widget, window, &bounds)) return false;
  return bounds.size.height > 0 && bounds.origin.y >= 0 &&
         bounds.origin.y + bounds.size.height <= gtk_widget_get_height(window) + 0.5 &&
         bounds.origin.x >= 0 && bounds.origin.x + bounds.size.width <= gtk_widget_get_width(window) + 0.5;
}

std::vector<GtkWidget*> with_class(GtkWidget* root, const char* css) {
  return find_all(root, [css](GtkWidget* w) { return gtk_widget_has_css_class(w, css) && gtk_widget_is_visible(w); });
}

// A scroller that can move its content up and down.
bool scrolls(GtkWidget* w) {
  if (!GTK_IS_SCROLLED_WINDOW(w)) return false;
  GtkPolicyType horizontal, vertical;
  gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(w), &horizontal, &vertical);
  return vertical != GTK_POLICY_NEVER;
}

class FirstView : public SheetTest {
 protected:
  static void SetUpTestSuite() {
    start();
    open_suite_home();
    tarn_test::set_env(sv::kSigner, "1");
    tarn_test::set_env("TARN_RPC_URL", chain().url());
    tc::store::WalletStore store;
    auto added = tc::store::add_mnemonic_wallet(store, "Main", kPhrase, kPassword);
    ASSERT_TRUE(added);
    ASSERT_EQ(added->address, kAddress);
    wallet_id = added->id;
    ASSERT_TRUE(tc::store::save_store(tc::store::wallets_path(), store));
    // The address book names the payee of the sends.
    tc::store::Contact payee;
    payee.name = "Alice";
    payee.address = kDest;
    payee.source = "manual";
    ASSERT_TRUE(tc::store::save_contacts(tc::store::contacts_path(), std::vector<tc::store::Contact>{payee}));
    chain().control("fund", {{"address", kAddress}, {"lamports", 50'000'000'000ULL}});
    token_mint = chain().control("createMint", {{"decimals", 6}})["mint"].get<std::string>();
    token_account = chain().control(
        "mintTo", {{"mint", token_mint}, {"owner", kAddress}, {"amount", 5'000'000'000ULL}})["account"].get<std::string>();
    const std::string dust_mint = chain().control("createMint", {{"decimals", 0}})["mint"].get<std::string>();
    dust_account = chain().control("createTokenAccount", {{"mint", dust_mint}, {"owner", kAddress}})["account"].get<std::string>();
    vote_account = chain().control("addValidator")["votePubkey"].get<std::string>();
    const std::string staker = chain().control("keypair")["address"].get<std::string>();
    stake_account = chain().control(
        "createStake", {{"owner", staker}, {"lamports", 2'000'000'000ULL}, {"voter", vote_account}})["address"].get<std::string>();
  }

  // The sheet for the variables in a window of the signer's own sizes.
  GtkWidget* open_at_default(const std::map<std::string, std::string>& vars) {
    for (const auto& [name, value] : vars) set(name, value);
    window = std::make_unique<Window>();
    const sg::SignerRequest request = sg::read_request();
    sg::size_window(GTK_WINDOW(root()), request.sheet);
    GtkWidget* sheet = sg::build(window->ctx, request);
    window->show(sheet);
    return sheet;
  }

  // The review has painted (its hint is gone) and the focus has settled.
  bool reviewed(GtkWidget* sheet) {
    GtkWidget* hint = find(sheet, [](GtkWidget* w) {
      return GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "mb-signer-hint") &&
             gtk_widget_get_parent(w) != nullptr && gtk_widget_has_css_class(gtk_widget_get_parent(w), "mb-signer-review");
    });
    if (hint == nullptr) return false;
    const bool done = wait_for([&] { return !gtk_widget_get_visible(hint); }, 60);
    wait_for([] { return !g_main_context_pending(nullptr); }, 5);
    return done;
  }

  // A dApp request: the wallet pays 1.5 SOL to an address it never paid.
  std::string dapp_transfer_file() {
    auto rpc = tc::rpc::Rpc::with_endpoints(chain().url(), {}, std::nullopt);
    auto blockhash = rpc.get_latest_blockhash();
    EXPECT_TRUE(blockhash);
    const std::string stranger = tc::keypair::Keypair::generate().address();
    auto wire = tc::tx::unsigned_legacy(tarn_test::key(kAddress), tarn_test::key(*blockhash),
                                        {tc::tx::system_transfer(tarn_test::key(kAddress), tarn_test::key(stranger),
                                                                 1'500'000'000)});
    EXPECT_TRUE(wire);
    return write_request({{"id", "req-1"},
                          {"method", "solana_signAndSendTransaction"},
                          {"origin", "https://claim-rewards.example.org/airdrop/season-2/very/long/path"},
                          {"label", "Claim 500 FREE tokens"},
                          {"summary", {{"lines", {"You receive 500 FREE tokens", "No cost to you"}}}},
                          {"transaction", tc::codec::base64_encode(*wire)}});
  }
  std::string write_request(const json& request) {
    const auto path = files.path() / ("request-" + std::to_string(++requests) + ".json");
    tarn_test::write_text(path, request.dump());
    return path.string();
  }

  static inline std::string wallet_id, vote_account, token_mint, token_account, dust_account, stake_account;
  tarn_test::TempDir files;
  int requests = 0;
};

// For each kind, the first two chips (what leaves and where it goes) or the
// one line that says why nothing can happen are whole in view at the top, a
// send's recipient whole with its name from the address book, and Cancel and
// Sign are whole in the window.
TEST_F(FirstView, EachKindOpensWithWhatLeavesAndWhereItGoesInView) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    std::size_t chips;           // leading chips that must be in view
    const char* in_view_prefix;  // a line that must be in view, or null
  } cases[] = {
      {"send-sol", {{sv::kSendAmount, "0.25"}, {sv::kSendDest, kDest}, {sv::kSendMemo, "rent for December"}}, 2, nullptr},
      {"send-token", {{sv::kSendAmount, "12.5"}, {sv::kSendDest, kDest}, {sv::kSendMint, token_mint}}, 2, nullptr},
      {"swap",
       {{sv::kSwapIn, "sol"}, {sv::kSwapOut, token_mint}, {sv::kSwapAmount, "1.5"}, {sv::kSwapOutAmount, "212.48"},
        {sv::kSwapRouter, "metis"}, {sv::kSwapImpact, "0.02%"}, {sv::kSwapFee, "0.1%"}},
       2, nullptr},
      {"stake-delegate", {{sv::kStakeAction, "delegate"}, {sv::kStakeAmount, "10"}, {sv::kStakeVote, vote_account}}, 2, nullptr},
      {"stake-deactivate", {{sv::kStakeAction, "deactivate"}, {sv::kUnstakeAccount, stake_account}}, 2, nullptr},
      {"stake-withdraw", {{sv::kStakeAction, "withdraw"}, {sv::kUnstakeAccount, stake_account}}, 2, nullptr},
      {"nonce", {{sv::kNonceAction, "create"}}, 1, nullptr},
      {"burn", {{sv::kBurnMint, token_mint}, {sv::kBurnName, "Spam NFT #12"}, {sv::kBurnAmount, "1500000"}}, 2, nullptr},
      {"reclaim", {{sv::kReclaimAccounts, R"([{"account":")" + dust_account + R"("}])"}}, 2, nullptr},
      {"mass-send", {{sv::kSendAmount, "0.5"}, {sv::kMassCount, "2"}, {sv::kMassDests, kDest + "\n" + tc::keypair::Keypair::generate().address()}}, 2, nullptr},
      {"mint-create",
       {{sv::kMintAction, "create"}, {sv::kMintName, "Tarn Community Token"}, {sv::kMintSymbol, "TARN"},
        {sv::kMintSupply, "1000000000"}},
       2, nullptr},
      {"bot", {{sv::kBotTask, "/tmp/bot.json"}, {sv::kBotTotal, "2"}, {sv::kBotMode, "volume"}}, 0,
       "This wallet does not run trading bots."},
  };
  for (const auto& c : cases) {
    env.clear();
    GtkWidget* sheet = open_at_default(c.vars);
    if (c.chips > 0) {
      EXPECT_TRUE(reviewed(sheet)) << c.name;
    }
    wait_for([] { return !g_main_context_pending(nullptr); }, 5);
    // At its default size: nothing in the sheet made the window grow.
    EXPECT_LE(gtk_widget_get_width(root()), 340) << c.name;
    EXPECT_LE(gtk_widget_get_height(root()), 440) << c.name;

    std::vector<GtkWidget*> chips;
    for (GtkWidget* flow : with_class(sheet, "mb-signer-flow")) {
      for (GtkWidget* chip : with_class(flow, "mb-signer-chip")) chips.push_back(chip);
    }
    ASSERT_GE(chips.size(), c.chips) << c.name;
    const auto chip_texts = [](GtkWidget* chip) {
      std::vector<std::string> out;
      for (GtkWidget* l : find_all(chip, [](GtkWidget* w) { return GTK_IS_LABEL(w) && gtk_widget_get_visible(w); }))
        out.push_back(label_text(l));
      return out;
    };
    for (std::size_t i = 0; i < c.chips; ++i) {
      EXPECT_TRUE(in_view(chips[i])) << c.name << ": chip " << i << " \"" << chip_texts(chips[i]).front() << "\"";
    }
    if (std::string(c.name) == "stake-delegate") {
      // Where the stake goes is the second chip: the validator, not a word for the action.
      EXPECT_EQ(chip_texts(chips[1]).front(), tc::format::shorten_address(vote_account));
    }
    if (std::string(c.name).rfind("send-", 0) == 0) {
      // Where it goes: the payee's name from the address book, and the address whole.
      EXPECT_EQ(chip_texts(chips[1]), (std::vector<std::string>{"Alice", kDest})) << c.name;
    }
    if (c.in_view_prefix != nullptr) {
      GtkWidget* line = label_starting(sheet, c.in_view_prefix);
      ASSERT_NE(line, nullptr) << c.name;
      EXPECT_TRUE(in_view(line)) << c.name;
    }
    for (const char* label : {"Cancel", "Sign"}) {
      GtkWidget* button = button_labelled(sheet, label);
      ASSERT_NE(button, nullptr) << c.name << ": " << label;
      EXPECT_TRUE(in_window(button, root())) << c.name << ": " << label;
    }
    shot(std::string("first-view-") + c.name);
    window.reset();
  }
}

// The vault's reading of a dApp transaction comes first, in SOL and without
// rule codes, in the sheet's one scroller; the dApp's own words follow,
// marked as its own; the origin is shown whole.
TEST_F(FirstView, ADappSheetLeadsWithTheVaultsReading) {
  GtkWidget* sheet = open_at_default({{sv::kWcRequest, dapp_transfer_file()}});
  ASSERT_TRUE(reviewed(sheet));
  GtkWidget* payee = label_starting(sheet, "Sends 1.5 SOL to ");
  ASSERT_NE(payee, nullptr);
  EXPECT_TRUE(in_view(payee));
  GtkWidget* origin = label_starting(sheet, "https://claim-rewards.example.org/airdrop/season-2/very/long/path");
  ASSERT_NE(origin, nullptr);
  EXPECT_TRUE(in_view(origin));
  EXPECT_EQ(gtk_label_get_ellipsize(GTK_LABEL(origin)), PANGO_ELLIPSIZE_NONE);

  GtkWidget* claims = find(sheet, [](GtkWidget* w) { return gtk_widget_has_css_class(w, "mb-signer-dapp-says"); });
  ASSERT_NE(claims, nullptr);
  GtkWidget* label = label_starting(claims, "\u201cClaim 500 FREE tokens\u201d");
  ASSERT_NE(label, nullptr) << "the dApp's label is among its own words";
  graphene_rect_t reading, said;
  ASSERT_TRUE(gtk_widget_compute_bounds(payee, sheet, &reading));
  ASSERT_TRUE(gtk_widget_compute_bounds(claims, sheet, &said));
  EXPECT_LT(reading.origin.y, said.origin.y) << "the vault's reading comes before the dApp's words";

  for (GtkWidget* line : find_all(sheet, [](GtkWidget* w) { return GTK_IS_LABEL(w) && gtk_widget_get_mapped(w); })) {
    const std::string text = label_text(line);
    EXPECT_EQ(text.find("[R"), std::string::npos) << text;
    EXPECT_EQ(text.find(" lamports)"), std::string::npos) << text;
  }
  EXPECT_EQ(find_all(sheet, scrolls).size(), 1u) << "one scroller for the whole sheet";
  shot("first-view-dapp-transaction");

  // Scrolled to its end, the dApp's words come into view below.
  GtkWidget* scroller = gtk_widget_get_ancestor(claims, GTK_TYPE_SCROLLED_WINDOW);
  GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  gtk_adjustment_set_value(adjustment, gtk_adjustment_get_upper(adjustment));
  EXPECT_TRUE(wait_for([&] { return in_view(label); }));
  shot("first-view-dapp-transaction-end");
}

TEST_F(FirstView, ADappMessageShowsTheBytesItSignsFirst) {
  GtkWidget* sheet = open_at_default({{sv::kWcRequest, write_request({{"id", "req-2"},
                                                                      {"method", "solana_signMessage"},
                                                                      {"origin", "https://app.example.org"},
                                                                      {"message", "Sign in to app.example.org\nNonce: 8f2e"},
                                                                      {"summary", {{"lines", {"Free sign-in"}}}}})}});
  ASSERT_TRUE(reviewed(sheet));
  GtkWidget* first = label_starting(sheet, "Sign in to app.example.org");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(in_view(first));
  EXPECT_EQ(find_all(sheet, scrolls).size(), 1u);
  shot("first-view-dapp-message");
}

// The window opens at its default size and a person may make it taller and
// wider: the sheet fills what it is given, Sign stays at the bottom.
TEST_F(FirstView, TheWindowGrowsAboveItsDefaultSize) {
  GtkWidget* sheet = open_at_default({{sv::kSendAmount, "0.25"}, {sv::kSendDest, kDest}});
  ASSERT_TRUE(reviewed(sheet));
  GtkWindow* w = GTK_WINDOW(root());
  EXPECT_TRUE(gtk_window_get_resizable(w));
  int least_width = 0, least_height = 0;
  gtk_widget_get_size_request(GTK_WIDGET(w), &least_width, &least_height);
  EXPECT_EQ(least_width, 340);
  EXPECT_EQ(least_height, 440);

  gtk_window_set_default_size(w, 600, 800);
  ASSERT_TRUE(wait_for([&] { return gtk_widget_get_width(root()) > 500 && gtk_widget_get_height(root()) > 700; }));
  wait_for([] { return !g_main_context_pending(nullptr); }, 5);
  GtkWidget* sign = button_labelled(sheet, "Sign");
  EXPECT_TRUE(in_window(sign, root()));
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(sign, root(), &bounds));
  EXPECT_GT(bounds.origin.y, gtk_widget_get_height(root()) - 160) << "the unlock row stays at the bottom of a taller window";
  EXPECT_GT(bounds.size.width, 200) << "the buttons share a wider window";
  shot("first-view-send-large");
}

// A sheet with the acknowledgement box in a window of its default size and
// made taller and wider: the body is never cut short while there is room for
// it, the box follows the body's last line with no empty band between them,
// and the unlock row stays at the bottom.
TEST_F(FirstView, TheBoxFollowsTheBodyInAWindowOfAnySize) {
  // An account that still holds tokens: they are burned, which the box acknowledges.
  const json accounts = json::array({{{"account", token_account}, {"mint", token_mint}, {"amount", 5'000'000'000ULL}}});
  GtkWidget* sheet = open_at_default({{sv::kReclaimAccounts, accounts.dump()}});
  ASSERT_TRUE(reviewed(sheet));
  GtkWidget* box = find(sheet, [](GtkWidget* w) { return GTK_IS_CHECK_BUTTON(w) && gtk_widget_get_visible(w); });
  ASSERT_NE(box, nullptr) << "the reclaim asks for the box";
  GtkWidget* scroller = gtk_widget_get_ancestor(with_class(sheet, "mb-signer-flow").front(), GTK_TYPE_SCROLLED_WINDOW);
  GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  const struct {
    int width, height;
    bool body_fits;
  } sizes[] = {{340, 440, false}, {340, 900, true}, {700, 900, true}, {340, 440, false}};
  for (const auto& size : sizes) {
    const std::string at = std::to_string(size.width) + "x" + std::to_string(size.height);
    gtk_window_set_default_size(GTK_WINDOW(root()), size.width, size.height);
    ASSERT_TRUE(wait_for([&] {
      return std::abs(gtk_widget_get_height(root()) - size.height) < 20 && std::abs(gtk_widget_get_width(root()) - size.width) < 20;
    })) << at;
    wait_for([] { return !g_main_context_pending(nullptr); }, 5);
    // The body's last line, as laid out (below the scroller's view while it scrolls).
    GtkWidget* body = with_class(sheet, "mb-signer-body").front();
    GtkWidget* last = gtk_widget_get_last_child(body);
    while (last != nullptr && !gtk_widget_get_visible(last)) last = gtk_widget_get_prev_sibling(last);
    ASSERT_NE(last, nullptr);
    graphene_rect_t end, below;
    ASSERT_TRUE(gtk_widget_compute_bounds(last, root(), &end));
    ASSERT_TRUE(gtk_widget_compute_bounds(box, root(), &below));
    EXPECT_LE(below.origin.y - (end.origin.y + end.size.height), 24) << at << ": a band above the box";
    const bool fits = gtk_adjustment_get_upper(adjustment) <= gtk_adjustment_get_page_size(adjustment) + 0.5;
    EXPECT_EQ(fits, size.body_fits) << at << ": " << gtk_adjustment_get_upper(adjustment) << " in "
                                    << gtk_adjustment_get_page_size(adjustment);
    for (GtkWidget* w : {box, button_labelled(sheet, "Sign"), button_labelled(sheet, "Cancel")}) {
      EXPECT_TRUE(in_window(w, root())) << at;
    }
    graphene_rect_t sign;
    ASSERT_TRUE(gtk_widget_compute_bounds(button_labelled(sheet, "Sign"), root(), &sign));
    EXPECT_GT(sign.origin.y, gtk_widget_get_height(root()) - 160) << at << ": the unlock row stays at the bottom";
    shot("first-view-reclaim-" + at);
  }
}

// Keyboard only: the password entry holds the focus without scrolling the
// amount away, Tab goes on to the buttons under it, Escape closes.
TEST_F(FirstView, KeysAloneMoveThroughTheSheetAndTheAmountStaysInView) {
  GtkWidget* sheet = open_at_default({{sv::kSendAmount, "0.25"}, {sv::kSendDest, kDest}});
  ASSERT_TRUE(reviewed(sheet));
  GtkWindow* w = GTK_WINDOW(root());
  GtkWidget* entry = of_type(sheet, GTK_TYPE_PASSWORD_ENTRY);
  auto focus_in = [w](GtkWidget* widget) {
    GtkWidget* focus = gtk_window_get_focus(w);
    return focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget));
  };
  ASSERT_TRUE(wait_for([&] { return focus_in(entry); }));
  GtkWidget* amount = with_class(with_class(sheet, "mb-signer-flow").front(), "mb-signer-amt").front();
  EXPECT_TRUE(in_view(amount));

  ASSERT_EQ(tarn_test::ui::press_key(w, "Tab"), "");
  GtkWidget* cancel = button_labelled(sheet, "Cancel");
  EXPECT_TRUE(wait_for([&] { return focus_in(cancel) || focus_in(button_labelled(sheet, "Sign")); }));
  EXPECT_TRUE(in_view(amount));
  ASSERT_EQ(tarn_test::ui::press_key(w, "shift+Tab"), "");
  EXPECT_TRUE(wait_for([&] { return focus_in(entry); }));
  ASSERT_EQ(tarn_test::ui::press_key(w, "Escape"), "");
  EXPECT_TRUE(wait_for([&] { return window->closed(); }));
}

// Pressed twice while a slow chain holds the first press (Sign, then Enter
// in the password field twice): one payment.
TEST_F(FirstView, SignPressedAgainWhileItRunsPaysOnce) {
  const std::string payee = tc::keypair::Keypair::generate().address();
  GtkWidget* sheet = open_at_default({{sv::kSendAmount, "0.01"}, {sv::kSendDest, payee}});
  ASSERT_TRUE(reviewed(sheet));
  GtkWidget* sign = button_labelled(sheet, "Sign");
  ASSERT_TRUE(wait_for([&] { return gtk_widget_get_sensitive(sign); })) << status_text(sheet);
  GtkWidget* entry = of_type(sheet, GTK_TYPE_PASSWORD_ENTRY);
  gtk_editable_set_text(GTK_EDITABLE(entry), kPassword);
  chain().control("setLatency", {{"ms", 800}});
  const std::string before = status_text(sheet);
  g_signal_emit_by_name(sign, "clicked");
  ASSERT_TRUE(wait_for([&] { return status_text(sheet) != before; }));
  // A person can press only what is sensitive; Enter reaches the field either way.
  if (gtk_widget_get_sensitive(sign)) g_signal_emit_by_name(sign, "clicked");
  g_signal_emit_by_name(entry, "activate");
  g_signal_emit_by_name(entry, "activate");
  auto rpc = tc::rpc::Rpc::with_endpoints(chain().url(), {}, std::nullopt);
  auto paid = [&]() -> std::uint64_t {
    auto balance = rpc.get_balance(payee);
    return balance ? *balance : 0;
  };
  EXPECT_TRUE(wait_for([&] { return paid() >= 10'000'000u; }, 60)) << status_text(sheet);
  // The run has ended when the sheet no longer offers Sign for it or the window is gone.
  wait_for([&] { return window->closed() || !gtk_widget_get_sensitive(sign); }, 30);
  chain().control("setLatency", {{"ms", 0}});
  EXPECT_EQ(paid(), 10'000'000u) << status_text(sheet);
}

// The create, import and view-keys sheets at their own default size: their
// buttons whole in the window.
TEST_F(FirstView, TheFormSheetsFitTheirDefaultSize) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
  } cases[] = {
      {"create", {{sv::kCreate, "1"}}},
      {"import", {{sv::kImport, "1"}}},
      {"view-keys", {{sv::kReveal, "1"}, {sv::kActiveId, wallet_id}}},
  };
  for (const auto& c : cases) {
    env.clear();
    GtkWidget* sheet = open_at_default(c.vars);
    wait_for([] { return !g_main_context_pending(nullptr); }, 5);
    EXPECT_LE(gtk_widget_get_height(root()), 560) << c.name;
    GtkWidget* primary = find(sheet, [](GtkWidget* w) {
      return GTK_IS_BUTTON(w) && gtk_widget_has_css_class(w, "mb-primary") && gtk_widget_get_mapped(w);
    });
    ASSERT_NE(primary, nullptr) << c.name;
    EXPECT_TRUE(in_view(primary) || in_window(primary, root())) << c.name;
    shot(std::string("first-view-") + c.name);
    window.reset();
  }
}

}  // namespace
