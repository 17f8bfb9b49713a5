// Staking as a person does it, in the real window on the local chain:
// delegate to a validator the chain knows, load the lists, deactivate the new
// stake account, an epoch later withdraw it; and the amounts refused before
// any dialog. Screenshots go to TARN_TEST_SHOTS when set.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/model/signer_vars.hpp"
#include "core/net/rpc.hpp"
#include "core/store/store.hpp"
#include "core/tx/public_key.hpp"
#include "core/tx/tx.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/pages/staking/stake_data.hpp"
#include "tests/ui/support/drive.hpp"
#include "tests/ui/support/glyphs.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "tests/ui/support/wallet_window.hpp"
#include "ui/session/ctx.hpp"
#include "ui/shell/window.hpp"

namespace tarn_vault {
namespace {

using nlohmann::json;
using tarn_test::ScopedEnv;
using namespace tarn_test::ui;
namespace store = tarn_core::store;

constexpr std::uint64_t kSol = 1'000'000'000;

class StakingFlow : public ChainWindowTest {
 protected:
  void SetUp() override {
    reset_servers();
    use_local_chain();
    main_wallet_with(5 * kSol);
    vote_ = chain_.control("addValidator", {{"commission", 7}, {"activatedStake", 40 * kSol}})["votePubkey"];
    open_window();
  }

  GtkWidget* page() { return gtk_stack_get_child_by_name(content(), "staking"); }

  void unlock_and_show() {
    type(entry_with_placeholder(lock_page(), "Password"), kPassword);
    click(button_labelled(lock_page(), "Unlock"));
    ASSERT_EQ(take_toast(), "Unlocked");
    gtk_stack_set_visible_child_name(content(), "staking");
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(page()); }));
  }

  GtkWidget* vote_entry() { return entry_with_placeholder(page(), "Validator vote address"); }
  GtkWidget* amount_entry() { return entry_with_placeholder(page(), "Amount in SOL (plus rent)"); }
  GtkWidget* account_entry() { return entry_with_placeholder(page(), "Stake account to unstake or withdraw"); }

  // A review's lines, name and value, in order.
  static std::vector<std::string> review_lines(GtkWindow* d) {
    return texts(adw_message_dialog_get_extra_child(ADW_MESSAGE_DIALOG(d)));
  }

  // The one dialog, its heading and body, after `button` was clicked.
  GtkWindow* dialog_after(const char* button, const std::string& heading) {
    click(button_labelled(page(), button));
    GtkWindow* d = nullptr;
    iterate_until([&] {
      auto all = dialogs();
      d = all.size() == 1 ? all[0] : nullptr;
      return d != nullptr;
    });
    if (d) {
      EXPECT_EQ(std::string(adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(d))), heading);
    }
    return d;
  }

  // The card's buttons by their class and place, whatever they show now.
  GtkWidget* card() { return gtk_widget_get_parent(button_labelled(page(), "Use Everstake")); }
  GtkWidget* card_button(int index) {
    int seen = 0;
    for (GtkWidget* w = gtk_widget_get_first_child(card()); w; w = gtk_widget_get_next_sibling(w)) {
      if (GTK_IS_BUTTON(w) && !GTK_IS_EXPANDER(w) && seen++ == index) return w;
    }
    return nullptr;
  }
  GtkWidget* review_button() { return card_button(0); }
  GtkWidget* deactivate_button() { return card_button(2); }
  GtkWidget* withdraw_button() { return card_button(3); }
  GtkWidget* load_button() { return card_button(4); }

  // The list's row texts, in order.
  std::vector<std::string> list_rows() { return texts(gtk_widget_get_next_sibling(card())); }

  // Under the buttons: the outcome's sentence, the signature and the details.
  GtkWidget* status_label() { return gtk_widget_get_next_sibling(load_button()); }
  std::string status() {
    GtkWidget* l = status_label();
    return gtk_widget_get_visible(l) ? gtk_label_get_text(GTK_LABEL(l)) : "";
  }
  std::string signature() {
    GtkWidget* l = gtk_widget_get_next_sibling(status_label());
    return gtk_widget_get_visible(l) ? gtk_label_get_text(GTK_LABEL(l)) : "";
  }
  std::string details() {
    GtkWidget* e = gtk_widget_get_next_sibling(gtk_widget_get_next_sibling(status_label()));
    if (!gtk_widget_get_visible(e)) return "";
    return gtk_label_get_text(GTK_LABEL(gtk_expander_get_child(GTK_EXPANDER(e))));
  }
  // A stake list that has loaded once more and shows `count` accounts.
  bool shows_stakes(std::size_t count) {
    const auto rows = list_rows();
    return gtk_widget_is_sensitive(load_button()) && !rows.empty() &&
           rows[0] == "Your stake accounts (" + std::to_string(count) + ")";
  }

  // A stake account at `address` that this wallet delegated to the validator.
  void put_stake_account(const std::string& address) {
    const auto me = *tarn_core::tx::PublicKey::parse(address_);
    const auto data = stake_data(2, me, me, *tarn_core::tx::PublicKey::parse(vote_));
    chain_.control("setAccount", {{"address", address},
                                  {"lamports", 2 * kSol},
                                  {"owner", std::string(tarn_core::tx::kStakeProgram)},
                                  {"data", tarn_core::codec::base64_encode(data)}});
  }

  std::string vote_;
};

TEST_F(StakingFlow, DelegateListDeactivateWarpAndWithdrawAll) {
  unlock_and_show();
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(vote_entry()))),
            "9QU2QSxhb24FUX3Tu2FpczXjpK3VYrvRudywSZaM29mF");
  save_shot(window_.get(), "staking-empty");

  // The validator row fills the vote entry. The button says the lists are
  // loading, and only while they are.
  chain_.control("setLatency", {{"ms", 300}});
  click(load_button());
  EXPECT_EQ(texts(load_button()), std::vector<std::string>{"Loading validators\u2026"});
  EXPECT_FALSE(gtk_widget_is_sensitive(load_button()));
  ASSERT_TRUE(iterate_until([&] { return !list_rows().empty(); }));
  chain_.control("setLatency", {{"ms", 0}});
  EXPECT_EQ(texts(load_button()), std::vector<std::string>{"Load validators & my stakes"});
  EXPECT_TRUE(tarn_test::ui::no_toast(context().toasts.get()));
  EXPECT_EQ(list_rows()[0], "Your stake accounts (0)");
  GtkWidget* row = find(page(), [&](GtkWidget* w) {
    const char* tip = gtk_widget_get_tooltip_text(w);
    return GTK_IS_BUTTON(w) && tip && vote_ == tip;
  });
  ASSERT_TRUE(row);
  click(row);
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(vote_entry()))), vote_);

  type(amount_entry(), "2");
  GtkWindow* d = dialog_after("Review delegate", "Review stake");
  ASSERT_TRUE(d);
  EXPECT_EQ(review_lines(d), (std::vector<std::string>{"Delegate", "2 SOL", "To", vote_, "From", address_,
                                                       "Network fee", "0.00001 SOL", "Cluster", "Custom"}));
  const std::uint64_t held_before = *rpc_.get_balance(address_);
  EXPECT_EQ(std::string(adw_message_dialog_get_body(ADW_MESSAGE_DIALOG(d))),
            "<span insert_hyphens=\"false\">Creates a new stake account, initializes it, and delegates. Simulated "
            "first. Staked SOL remains yours and still shows in TARN Wallet.</span>");
  save_shot(d, "staking-delegate-dialog");
  answer(d, "ok");
  std::string toast = take_toast();
  EXPECT_EQ(toast.rfind("Stake tx ", 0), 0u) << toast;
  // The page says it, and the list shows the new stake account by itself.
  EXPECT_EQ(status(), "Delegated 2 SOL to " + vote_.substr(0, 4) + "\u2026" + vote_.substr(vote_.size() - 4) + ".");
  EXPECT_TRUE(tarn_core::format::looks_like_signature(signature())) << signature();
  ASSERT_TRUE(iterate_until([&] { return shows_stakes(1); }));
  auto rows = list_rows();
  ASSERT_GE(rows.size(), 4u);
  // Delegated in this epoch: its stake takes effect at the next.
  EXPECT_NE(rows[1].find(" \u00b7 activating \u00b7 2.00228288 SOL \u00b7 "), std::string::npos) << rows[1];
  EXPECT_EQ(rows[2], "Top validators by stake");
  EXPECT_EQ(rows[3].rfind("7% comm \u00b7 40 SOL \u00b7 ", 0), 0u) << rows[3];
  ASSERT_EQ(context().state->stake_accounts.size(), 1u);
  const std::string stake = context().state->stake_accounts[0].address;
  // The review's fee is what the wallet paid besides the new account's SOL.
  EXPECT_EQ(held_before - *rpc_.get_balance(address_) - *rpc_.get_balance(stake), 10'000u);
  // The amount is gone with the delegation, so a second press stakes nothing.
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(amount_entry()))), "");
  const auto sends = chain_.count("main", "sendTransaction");
  click(review_button());
  EXPECT_EQ(said_at(amount_entry()), "Enter a SOL amount to stake");
  // The status line keeps the delegation's outcome, and no toast covers it.
  EXPECT_EQ(status().rfind("Delegated 2 SOL to ", 0), 0u) << status();
  EXPECT_TRUE(tarn_test::ui::no_toast(context().toasts.get()));
  EXPECT_TRUE(dialogs().empty());
  EXPECT_EQ(chain_.count("main", "sendTransaction"), sends);
  GtkWidget* scroller = gtk_widget_get_ancestor(page(), GTK_TYPE_SCROLLED_WINDOW);
  if (!scroller) scroller = find(page(), [](GtkWidget* w) { return GTK_IS_SCROLLED_WINDOW(w); });
  GtkAdjustment* down = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  gtk_adjustment_set_value(down, gtk_adjustment_get_upper(down));
  save_shot(window_.get(), "staking-list");

  // The stake row fills the account entry.
  GtkWidget* stake_row = find(page(), [&](GtkWidget* w) {
    const char* tip = gtk_widget_get_tooltip_text(w);
    return GTK_IS_BUTTON(w) && tip && stake == tip;
  });
  ASSERT_TRUE(stake_row);
  click(stake_row);
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(account_entry()))), stake);

  chain_.control("warp", {{"epochs", 1}});
  d = dialog_after("Deactivate (unstake)", "Review unstake");
  ASSERT_TRUE(d);
  answer(d, "ok");
  toast = take_toast();
  EXPECT_EQ(toast.rfind("Unstake tx ", 0), 0u) << toast;

  EXPECT_EQ(status(), "Deactivation sent. The SOL can be withdrawn after the cooldown of ~1\u20132 epochs.");
  ASSERT_TRUE(iterate_until([&] { return shows_stakes(1); }));
  EXPECT_NE(list_rows()[1].find(" \u00b7 deactivating \u00b7 2.00228288 SOL \u00b7 "), std::string::npos)
      << list_rows()[1];
  // Loaded again by hand, it still says so; after the epoch it is inactive,
  // and all of it can be withdrawn.
  const auto row_after_load = [&] {
    click(load_button());
    EXPECT_TRUE(iterate_until([&] { return shows_stakes(1); }));
    return list_rows()[1];
  };
  EXPECT_NE(row_after_load().find(" \u00b7 deactivating \u00b7 "), std::string::npos);
  chain_.control("warp", {{"epochs", 1}});
  const std::string inactive = row_after_load();
  EXPECT_NE(inactive.find(" \u00b7 inactive \u00b7 2.00228288 SOL withdrawable \u00b7 "), std::string::npos) << inactive;
  save_shot(window_.get(), "staking-list-inactive");

  const std::uint64_t staked = *rpc_.get_balance(stake);
  d = dialog_after("Withdraw to this wallet", "Review withdraw");
  ASSERT_TRUE(d);
  const std::string amount = tarn_core::format::format_sol(staked);
  EXPECT_EQ(review_lines(d), (std::vector<std::string>{"Withdraw all", amount + " SOL", "From", stake, "To", address_,
                                                       "Network fee", "0.000005 SOL", "Cluster", "Custom"}));
  answer(d, "ok");
  toast = take_toast();
  EXPECT_EQ(toast.rfind("Withdraw tx ", 0), 0u) << toast;
  EXPECT_EQ(status(), "Withdrew " + amount + " SOL to this wallet.");
  ASSERT_TRUE(iterate_until([&] { return shows_stakes(0); }));
  save_shot(window_.get(), "staking-withdrawn");
  EXPECT_EQ(*rpc_.get_balance(stake), 0u);
  EXPECT_EQ(*rpc_.get_balance(address_), 5 * kSol - 10'000 - 5'000 - 5'000);
  // The account entry keeps its text.
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(account_entry()))), stake);
}

// Each refusal is a sentence at the field it is about, which a screen reader
// reads with the field; no toast covers the page, and nothing opens.
TEST_F(StakingFlow, EachRefusalIsReadAtItsFieldAndSendsNothing) {
  unlock_and_show();
  chain_.control("clearLog");
  enum Where { Vote, Amount, Account };
  // Stand-ins for the addresses made below: nothing there, and a funded wallet.
  static constexpr const char* kNothing = "<nothing>";
  static constexpr const char* kWallet = "<wallet>";
  const std::string not_stake =
      "This address is not a stake account (Load validators & my stakes, then click one of yours below).";
  struct Case {
    std::string vote;
    const char* amount;
    const char* account;
    const char* button;
    Where where;
    std::string sentence;
  } cases[] = {
      {vote_, "0", "", "Review delegate", Amount, "Enter a SOL amount to stake"},
      {vote_, "1.0000000001", "", "Review delegate", Amount, "Enter a SOL amount to stake: max 9 decimal places"},
      {vote_, "0.5", "", "Review delegate", Amount, "Solana requires at least 1 SOL to stake"},
      {vote_, "5", "", "Review delegate", Amount,
       "Not enough SOL to stake 5: the new stake account needs 0.00228288 SOL of rent and the fee is 0.00001 "
       "SOL, 5.00229288 SOL in all; this wallet has 5 SOL."},
      {" " + vote_, "1", "", "Review delegate", Vote, "Enter a vote account address (click a validator row to copy)"},
      // The list the refusal points to is under the card.
      {vote_, "1", "", "Deactivate (unstake)", Account,
       "Enter a stake account (Load validators & my stakes, then click one of yours below)"},
      {vote_, "1", "not an account", "Withdraw to this wallet", Account, "Enter a cooled-down stake account to withdraw"},
      {vote_, "1", kNothing, "Withdraw to this wallet", Account, "There is no account at this address on this network."},
      // A contact's wallet is no stake account to deactivate or to withdraw from.
      {vote_, "1", kWallet, "Deactivate (unstake)", Account, not_stake},
      {vote_, "1", kWallet, "Withdraw to this wallet", Account, not_stake},
  };
  const std::string nothing = tarn_core::keypair::Keypair::generate().address();
  const std::string wallet = tarn_core::keypair::Keypair::generate().address();
  chain_.control("fund", {{"address", wallet}, {"lamports", 2'250'000'000}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    type(vote_entry(), c.vote);
    type(amount_entry(), c.amount);
    type(account_entry(), c.account == kNothing ? nothing : c.account == kWallet ? wallet : c.account);
    click(button_labelled(page(), c.button));
    GtkWidget* fields[] = {vote_entry(), amount_entry(), account_entry()};
    ASSERT_TRUE(iterate_until([&] { return !said_at(fields[c.where]).empty(); }));
    EXPECT_EQ(said_at(fields[c.where]), c.sentence);
    for (int i = 0; i < 3; ++i) {
      if (i != c.where) {
        EXPECT_EQ(said_at(fields[i]), "") << i;
      }
    }
    EXPECT_TRUE(gtk_widget_has_css_class(fields[c.where], "error"));
    EXPECT_TRUE(tarn_test::ui::no_toast(context().toasts.get()));
    EXPECT_EQ(status(), "");
    if (c.where == Amount) save_shot(window_.get(), "staking-refused");
  }
  EXPECT_TRUE(dialogs().empty());
  EXPECT_EQ(chain_.count("main", "getLatestBlockhash"), 0u);
  EXPECT_EQ(chain_.count("main", "sendTransaction"), 0u);

  // A second click while the checks run opens no second dialog; Cancel
  // sends nothing and gives the form back.
  type(vote_entry(), vote_);
  type(amount_entry(), "1");
  click(review_button());
  EXPECT_EQ(texts(review_button()), std::vector<std::string>{"Checking\u2026"});
  g_signal_emit_by_name(review_button(), "clicked");
  ASSERT_TRUE(iterate_until([&] { return dialogs().size() == 1; }));
  GtkWindow* d = dialogs()[0];
  // One check for two clicks: two before it came from "0.5" and "5".
  EXPECT_EQ(chain_.count("main", "getStakeMinimumDelegation"), 3u);
  drain();
  EXPECT_EQ(dialogs().size(), 1u);
  EXPECT_FALSE(gtk_widget_is_sensitive(review_button()));
  answer(d, "cancel");
  drain();
  EXPECT_EQ(chain_.count("main", "sendTransaction"), 0u);
  EXPECT_TRUE(gtk_widget_is_sensitive(review_button()));
  EXPECT_NE(button_labelled(page(), "Review delegate"), nullptr);
}

// Each action pressed twice, on a chain that answers slowly: the form is
// held and says what runs from the review to the outcome; one transaction
// each; afterwards the list shows the new state.
TEST_F(StakingFlow, EachActionPressedTwiceSendsOneTransaction) {
  unlock_and_show();
  type(vote_entry(), vote_);
  type(amount_entry(), "1.5");
  chain_.control("setLatency", {{"ms", 250}});
  chain_.control("clearLog");
  struct Case {
    int button;  // the card's button: 0 review, 2 deactivate, 3 withdraw
    const char* heading;
    const char* progress;
    std::function<bool()> after;
  } cases[] = {
      {0, "Review stake", "Delegating\u2026", [&] { return shows_stakes(1); }},
      {2, "Review unstake", "Deactivating\u2026", [&] { return shows_stakes(1); }},
      {3, "Review withdraw", "Withdrawing\u2026", [&] { return shows_stakes(0); }},
  };
  for (const auto& c : cases) {
    if (c.button == 2) {
      type(account_entry(), context().state->stake_accounts.at(0).address);
      chain_.control("warp", {{"epochs", 1}});
    }
    if (c.button == 3) chain_.control("warp", {{"epochs", 1}});
    const auto sends = chain_.count("main", "sendTransaction");
    GtkWidget* pressed = card_button(c.button);
    click(pressed);
    // A second press while the checks before the review run.
    g_signal_emit_by_name(pressed, "clicked");
    ASSERT_TRUE(iterate_until([&] { return dialogs().size() == 1; })) << c.heading;
    GtkWindow* d = dialogs()[0];
    EXPECT_EQ(std::string(adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(d))), c.heading);
    EXPECT_STREQ(adw_message_dialog_get_default_response(ADW_MESSAGE_DIALOG(d)), "cancel");
    answer(d, "ok");
    // Held, and saying so, until the outcome.
    pressed = card_button(c.button);
    EXPECT_EQ(texts(pressed), std::vector<std::string>{c.progress}) << c.heading;
    EXPECT_NE(find(pressed, [](GtkWidget* w) { return GTK_IS_SPINNER(w); }), nullptr) << c.heading;
    for (GtkWidget* w : {review_button(), deactivate_button(), withdraw_button(), vote_entry(), amount_entry(),
                         account_entry()}) {
      EXPECT_FALSE(gtk_widget_is_sensitive(w)) << c.heading;
    }
    if (c.button == 0) save_shot(window_.get(), "staking-delegating");
    // A press that reaches a button anyway starts nothing.
    for (GtkWidget* w : {review_button(), deactivate_button(), withdraw_button()}) g_signal_emit_by_name(w, "clicked");
    drain();
    EXPECT_TRUE(dialogs().empty()) << c.heading;
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(review_button()); })) << c.heading;
    EXPECT_FALSE(status().empty()) << c.heading;
    EXPECT_EQ(status().find("rpc:"), std::string::npos) << status();
    EXPECT_EQ(chain_.count("main", "sendTransaction"), sends + 1) << c.heading;
    EXPECT_FALSE(take_toast().empty());
    ASSERT_TRUE(iterate_until(c.after)) << c.heading;
  }
  chain_.control("setLatency", {{"ms", 0}});
  EXPECT_EQ(*rpc_.get_balance(address_), 5 * kSol - 10'000 - 5'000 - 5'000);
}

// Offline: one sentence on the page, the network's words under "Details",
// and the lists say which could not be loaded.
TEST_F(StakingFlow, OfflineThePageSaysItPlainly) {
  unlock_and_show();
  context().state->settings.custom_rpc = "http://127.0.0.1:9";
  type(vote_entry(), vote_);
  type(amount_entry(), "1");
  click(review_button());
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(review_button()) && !status().empty(); }));
  EXPECT_EQ(status(), "Could not reach the network. Nothing was sent.");
  EXPECT_EQ(details().rfind("rpc: ", 0), 0u) << details();
  EXPECT_EQ(take_toast(), "Could not reach the network. Nothing was sent.");
  EXPECT_TRUE(dialogs().empty());

  click(load_button());
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(load_button()) && !list_rows().empty(); }));
  const auto rows = list_rows();
  EXPECT_EQ(rows[0], "Your stake accounts could not be loaded: the network could not be reached.");
  EXPECT_NE(std::find(rows.begin(), rows.end(), "The validators could not be loaded: the network could not be reached."),
            rows.end());
  for (const auto& row : rows) EXPECT_EQ(row.rfind("stakes: ", 0), std::string::npos) << row;
  save_shot(window_.get(), "staking-offline");

  // In a small window the sentence is below the fold; the review's outcome
  // scrolls the page down to it.
  GtkWidget* scroller = gtk_widget_get_ancestor(status_label(), GTK_TYPE_SCROLLED_WINDOW);
  ASSERT_TRUE(scroller);
  GtkAdjustment* scroll = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  const auto small = [&] { return gtk_widget_get_width(root()) <= 620 && gtk_adjustment_get_page_size(scroll) <= 500; };
  // A size the X server reports late (the window's first one, on a loaded
  // machine) is taken as the window's own: the server's answers so far are
  // handled before the small size counts as held.
  const auto make_small = [&] {
    for (int tries = 0; tries < 5; ++tries) {
      gtk_window_set_default_size(window_.get(), 600, 500);
      if (!iterate_until(small)) continue;
      gdk_display_sync(gdk_display_get_default());
      drain();
      if (small()) return true;
    }
    return false;
  };
  const auto in_view = [&] {
    graphene_rect_t bounds;
    return small() && gtk_widget_get_mapped(status_label()) &&
           gtk_widget_compute_bounds(status_label(), scroller, &bounds) && bounds.size.height > 0 &&
           bounds.origin.y >= 0 && bounds.origin.y + bounds.size.height <= gtk_widget_get_height(scroller);
  };
  // At the top, and scrolled part of the way down with the sentence still below.
  for (const double from : {0.0, 100.0}) {
    ASSERT_TRUE(make_small()) << from;
    gtk_adjustment_set_value(scroll, from);
    ASSERT_TRUE(iterate_until([&] { return gtk_adjustment_get_value(scroll) == from && small() && !in_view(); }))
        << from;
    click(review_button());
    EXPECT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(review_button()) && in_view(); })) << from;
  }
  save_shot(window_.get(), "staking-offline-600");
}

// A validator that stopped voting is listed after those that vote, however
// much stake it holds, and says so before anything else: nobody picks it
// unawares.
TEST_F(StakingFlow, ADelinquentValidatorIsMarkedAndListedLast) {
  const std::string delinquent =
      chain_.control("addValidator", {{"commission", 3}, {"activatedStake", 90 * kSol}, {"delinquent", true}})["votePubkey"];
  unlock_and_show();
  click(load_button());
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(load_button()) && list_rows().size() > 2; }));
  const auto rows = list_rows();
  const auto heading = std::find(rows.begin(), rows.end(), "Top validators by stake");
  ASSERT_NE(heading, rows.end());
  // The chain keeps the validators of the tests before: the one with most
  // stake that votes first, the delinquent one last, marked.
  ASSERT_GE(rows.end() - heading, 3) << rows.back();
  EXPECT_EQ(heading[1].rfind("7% comm \u00b7 40 SOL \u00b7 ", 0), 0u) << heading[1];
  const std::string mark = "\u26a0 Delinquent: not voting, earns no rewards \u00b7 ";
  EXPECT_EQ(rows.back().rfind(mark + "3% comm \u00b7 90 SOL \u00b7 ", 0), 0u) << rows.back();
  EXPECT_EQ(std::count_if(heading, rows.end(), [&](const std::string& r) { return r.rfind(mark, 0) == 0; }), 1);
  GtkWidget* row = find(page(), [&](GtkWidget* w) {
    const char* tip = gtk_widget_get_tooltip_text(w);
    return GTK_IS_BUTTON(w) && tip && delinquent == tip;
  });
  ASSERT_TRUE(row);
  EXPECT_TRUE(gtk_widget_has_css_class(row, "mb-delinquent"));
  GtkWidget* scroller = gtk_widget_get_ancestor(page(), GTK_TYPE_SCROLLED_WINDOW);
  if (!scroller) scroller = find(page(), [](GtkWidget* w) { return GTK_IS_SCROLLED_WINDOW(w); });
  // Scrolled down to the list, once the list is laid out.
  GtkAdjustment* down = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  ASSERT_TRUE(iterate_until([&] {
    const double end = gtk_adjustment_get_upper(down) - gtk_adjustment_get_page_size(down);
    if (end > 0 && gtk_adjustment_get_value(down) < end) gtk_adjustment_set_value(down, end);
    return end > 0 && gtk_adjustment_get_value(down) == end;
  }));
  save_shot(window_.get(), "staking-delinquent");
}

TEST_F(StakingFlow, TheActionPresetShowsItsHintInEitherSpelling) {
  close_wallet_window(window_);
  ScopedEnv action(tarn_core::signer_vars::kStakeAction, std::string(" DEACTIVATE "));
  ScopedEnv account(tarn_core::signer_vars::kUnstakeAccount, std::string(" 9QU2QSxhb24FUX3Tu2FpczXjpK3VYrvRudywSZaM29mF "));
  ScopedEnv vote(tarn_core::signer_vars::kStakeVote, std::string("   "));
  open_wallet_window(app_, window_);
  EXPECT_EQ(take_toast(), "Review deactivate below \u2014 SOL returns after the epoch cooldown");
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(account_entry()))),
            "9QU2QSxhb24FUX3Tu2FpczXjpK3VYrvRudywSZaM29mF");
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(vote_entry()))),
            "9QU2QSxhb24FUX3Tu2FpczXjpK3VYrvRudywSZaM29mF");
}

// The reviews of a stake show its addresses as typed: a validator whose
// address holds "1x3" is not read as "1×3", in the field or in the review.
TEST_F(StakingFlow, TheReviewsShowAnAddressAsTyped) {
  unlock_and_show();
  ASSERT_TRUE(font_alternates_x(root())) << "the window's font draws 1x3 as typed anyway: nothing to check";
  struct Case {
    GtkWidget* field;
    const char* button;
    const char* heading;
  } cases[] = {{vote_entry(), "Review delegate", "Review stake"},
               {account_entry(), "Deactivate (unstake)", "Review unstake"}};
  type(amount_entry(), "2");
  // Only a stake account of this wallet's is reviewed: one is put there.
  put_stake_account(kDigitXAddress);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading);
    type(c.field, kDigitXAddress);
    EXPECT_TRUE(widget_draws_as_typed(find(c.field, [](GtkWidget* w) { return GTK_IS_TEXT(w); })));
    GtkWindow* d = dialog_after(c.button, c.heading);
    ASSERT_TRUE(d);
    // The address is a line of its own, whole, in monospace, and drawn as typed.
    GtkWidget* address = find(GTK_WIDGET(d), [](GtkWidget* w) {
      return GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))).find(kDigitXAddress) != std::string::npos;
    });
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(gtk_label_get_text(GTK_LABEL(address)), std::string(kDigitXAddress));
    EXPECT_TRUE(gtk_widget_has_css_class(address, "mb-mono"));
    EXPECT_EQ(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(address))), 1);
    EXPECT_TRUE(x_drawn_as_typed(gtk_label_get_layout(GTK_LABEL(address))));
    save_shot(d, std::string("staking-digit-x-") + c.heading);
    answer(d, "cancel");
  }
}

}  // namespace
}  // namespace tarn_vault
