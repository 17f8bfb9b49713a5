// Staking as a person does it, in the real window on the local chain:
// delegate to a validator the chain knows, load the lists, deactivate the new
// stake account, an epoch later withdraw it; and the amounts refused before
// any dialog. Screenshots go to TARN_TEST_SHOTS when set.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/model/signer_vars.hpp"
#include "core/net/rpc.hpp"
#include "core/store/store.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/drive.hpp"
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

// Lamports in one SOL, the unit of the chain's balances and stakes.
constexpr std::uint64_t kSol = 1'000'000'000;

class StakingFlow : public ChainWindowTest {
 protected:
  // The order matters: the local chain must be in use before the wallet is funded and the
  // validator added on it, and the window opens last so that it starts with all of that in place.
  // It opens locked, so a test that needs the wallet calls unlock_and_show() first.
  void SetUp() override {
    reset_servers();
    use_local_chain();
    main_wallet_with(5 * kSol);
    vote_ = chain_.control("addValidator", {{"commission", 7}, {"activatedStake", 40 * kSol}})["votePubkey"];
    open_window();
  }

  GtkWidget* page() { return gtk_stack_get_child_by_name(content(), "staking"); }

  // Returns void because ASSERT needs that. It takes the "Unlocked" toast itself, so a test's next
  // take_toast() is about staking, and it waits until the page is mapped before the test works on
  // it.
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

  // The one dialog, its heading and body, after `button` was clicked.
  GtkWindow* dialog_after(const char* button, const std::string& heading) {
    click(button_labelled(page(), button));
    GtkWindow* d = nullptr;
    // The page does its checks after the click, so the dialog appears only once the main loop has
    // run. The outcome of the wait is read from d.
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

  // The list's row texts, in order.
  std::vector<std::string> list_rows() {
    GtkWidget* load = button_labelled(page(), "Load validators & my stakes");
    GtkWidget* list = gtk_widget_get_next_sibling(gtk_widget_get_parent(load));
    return texts(list);
  }

  std::string vote_;
};

TEST_F(StakingFlow, DelegateListDeactivateWarpAndWithdrawAll) {
  unlock_and_show();
  // The vote entry is not empty at the start but holds a preset address, so the later check for
  // vote_ proves that the row click replaced it.
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(vote_entry()))),
            "9QU2QSxhb24FUX3Tu2FpczXjpK3VYrvRudywSZaM29mF");
  save_shot(window_.get(), "staking-empty");

  // The validator row fills the vote entry.
  click(button_labelled(page(), "Load validators & my stakes"));
  EXPECT_EQ(take_toast(), "Loading validators\u2026");
  // The toast comes when loading starts and the rows come later, so the list has to be awaited.
  ASSERT_TRUE(iterate_until([&] { return !list_rows().empty(); }));
  EXPECT_EQ(list_rows()[0], "Your stake accounts (0)");
  // Rows show shortened addresses and carry the full one as their tooltip, so the button is found
  // by that. The null test on tip must come before the comparison, which cannot take a null
  // pointer.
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
  // The body is markup: the span stops Pango from putting hyphens into a long address where the
  // line breaks, which a reader could take for part of it.
  EXPECT_EQ(std::string(adw_message_dialog_get_body(ADW_MESSAGE_DIALOG(d))),
            "<span insert_hyphens=\"false\">Delegate 2 SOL to " + vote_ + "\nFrom " + address_ +
                "\nCluster Custom\n\nCreates a new stake account, initializes it, and delegates. Simulated first. "
                "Staked SOL remains yours and still shows in TARN Wallet.</span>");
  save_shot(d, "staking-delegate-dialog");
  answer(d, "ok");
  std::string toast = take_toast();
  // rfind with position 0 tests only the start of the text; the rest of the toast is left
  // unchecked.
  EXPECT_EQ(toast.rfind("Stake tx ", 0), 0u) << toast;

  click(button_labelled(page(), "Load validators & my stakes"));
  EXPECT_EQ(take_toast(), "Loading validators\u2026");
  // Waiting for any rows would not do here, since those of the first load could satisfy it; the
  // count going from 0 to 1 marks the new list.
  ASSERT_TRUE(iterate_until([&] { return !list_rows().empty() && list_rows()[0] == "Your stake accounts (1)"; }));
  auto rows = list_rows();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_NE(rows[1].find(" SOL \u00b7 delegated \u00b7 "), std::string::npos) << rows[1];
  EXPECT_EQ(rows[2], "Top validators by stake");
  // The 7% and the 40 SOL are what SetUp gave the validator.
  EXPECT_EQ(rows[3].rfind("7% comm \u00b7 40 SOL \u00b7 ", 0), 0u) << rows[3];
  ASSERT_EQ(context().state->stake_accounts.size(), 1u);
  // The full address is read from the session state because the row's text has only a shortened
  // one.
  const std::string stake = context().state->stake_accounts[0].address;
  GtkWidget* scroller = gtk_widget_get_ancestor(page(), GTK_TYPE_SCROLLED_WINDOW);
  if (!scroller) scroller = find(page(), [](GtkWidget* w) { return GTK_IS_SCROLLED_WINDOW(w); });
  GtkAdjustment* down = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  // The adjustment limits the value to the last full page, so passing the upper bound scrolls to
  // the end, where the list is.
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

  // A stake deactivated in the epoch of its delegation has no cooldown. Moving on one epoch first
  // makes this one go through it.
  chain_.control("warp", {{"epochs", 1}});
  d = dialog_after("Deactivate (unstake)", "Review unstake");
  ASSERT_TRUE(d);
  answer(d, "ok");
  toast = take_toast();
  EXPECT_EQ(toast.rfind("Unstake tx ", 0), 0u) << toast;

  // The cooldown lasts through the epoch of the deactivation; without this step the withdrawal
  // would be refused and no dialog would open.
  chain_.control("warp", {{"epochs", 1}});
  d = dialog_after("Withdraw to this wallet", "Review withdraw");
  ASSERT_TRUE(d);
  answer(d, "ok");
  toast = take_toast();
  EXPECT_EQ(toast.rfind("Withdraw tx ", 0), 0u) << toast;
  EXPECT_EQ(*rpc_.get_balance(stake), 0u);
  // The 2 SOL and the rent are both back, so only the three fees are gone: 20'000 lamports,
  // leaving 4'999'980'000.
  EXPECT_EQ(*rpc_.get_balance(address_), 5 * kSol - 10'000 - 5'000 - 5'000);
  // The entries keep their texts.
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(account_entry()))), stake);
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(amount_entry()))), "2");
}

TEST_F(StakingFlow, RefusedAmountsShowTheirTextAndSendNothing) {
  unlock_and_show();
  type(vote_entry(), vote_);
  // The request counts below start from here, free of what unlocking asked the node.
  chain_.control("clearLog");
  struct Case {
    const char* amount;
    std::string toast;
  } cases[] = {
      {"0", "Enter a SOL amount to stake"},
      {"1.0000000001", "Enter a SOL amount to stake: max 9 decimal places"},
      {"0.5", "Solana requires at least 1 SOL to stake"},
      {"5", "Not enough SOL to stake 5: the new stake account needs 0.00228288 SOL of rent and the fee is 0.00001 "
            "SOL, 5.00229288 SOL in all; this wallet has 5 SOL."},
  };
  // "0" and "1.0000000001" fail on the text alone, while "0.5" and "5" need the node's minimum
  // first. "5" is the whole wallet, so it falls short by the rent and the fee.
  for (const auto& c : cases) {
    type(amount_entry(), c.amount);
    click(button_labelled(page(), "Review delegate"));
    EXPECT_EQ(take_toast(), c.toast) << c.amount;
    EXPECT_TRUE(dialogs().empty()) << c.amount;
  }
  type(vote_entry(), " " + vote_);
  type(amount_entry(), "1");
  click(button_labelled(page(), "Review delegate"));
  EXPECT_EQ(take_toast(), "Enter a vote account address (click a validator row to copy)");
  type(account_entry(), "not an account");
  click(button_labelled(page(), "Withdraw to this wallet"));
  EXPECT_EQ(take_toast(), "Enter a cooled-down stake account to withdraw");
  EXPECT_TRUE(dialogs().empty());
  // A transaction needs a recent blockhash, so a count of zero shows that the refusals came before
  // one was prepared.
  EXPECT_EQ(chain_.count("main", "getLatestBlockhash"), 0u);
  EXPECT_EQ(chain_.count("main", "sendTransaction"), 0u);

  // A second click while the checks run opens no second dialog; Cancel sends nothing.
  type(vote_entry(), vote_);
  type(amount_entry(), "1");
  // This click is not waited for; dialog_after() clicks again at once, while the first check is
  // still running.
  click(button_labelled(page(), "Review delegate"));
  GtkWindow* d = dialog_after("Review delegate", "Review stake");
  ASSERT_TRUE(d);
  // One check for two clicks: two before it came from "0.5" and "5".
  EXPECT_EQ(chain_.count("main", "getStakeMinimumDelegation"), 3u);
  // Lets pending work finish, so that a late second dialog would be counted.
  drain();
  EXPECT_EQ(dialogs().size(), 1u);
  answer(d, "cancel");
  drain();
  EXPECT_EQ(chain_.count("main", "sendTransaction"), 0u);
}

TEST_F(StakingFlow, TheActionPresetShowsItsHintInEitherSpelling) {
  // The presets are read as a window opens, so the one from SetUp is closed, the variables are set
  // and a new one is opened. It is never unlocked, so the hint must show on a locked wallet.
  close_wallet_window(window_);
  ScopedEnv action(tarn_core::signer_vars::kStakeAction, std::string(" DEACTIVATE "));
  ScopedEnv account(tarn_core::signer_vars::kUnstakeAccount, std::string(" 9QU2QSxhb24FUX3Tu2FpczXjpK3VYrvRudywSZaM29mF "));
  // A vote of blanks counts as not set, so the entry keeps its usual address, whereas the
  // account's surrounding blanks are trimmed.
  ScopedEnv vote(tarn_core::signer_vars::kStakeVote, std::string("   "));
  open_wallet_window(app_, window_);
  EXPECT_EQ(take_toast(), "Review deactivate below \u2014 SOL returns after the epoch cooldown");
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(account_entry()))),
            "9QU2QSxhb24FUX3Tu2FpczXjpK3VYrvRudywSZaM29mF");
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(vote_entry()))),
            "9QU2QSxhb24FUX3Tu2FpczXjpK3VYrvRudywSZaM29mF");
}

}  // namespace
}  // namespace tarn_vault
