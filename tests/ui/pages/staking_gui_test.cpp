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
#include "ui/session/ctx.hpp"
#include "ui/shell/window.hpp"

// Fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace tarn_vault {
namespace {

using nlohmann::json;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;
using namespace tarn_test::ui;
namespace store = tarn_core::store;

constexpr std::uint64_t kSol = 1'000'000'000;

class StakingFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    start_gtk();
    use_app_theme();
  }

  void SetUp() override {
    chain_.control("reset");
    services_.control("reset");
    services_.control("setPrice", {{"usd", 20}});
    store::Settings settings;
    settings.cluster = "Custom";
    settings.custom_rpc = chain_.url();
    std::filesystem::create_directories(store::settings_path().parent_path());
    ASSERT_TRUE(store::save_settings(store::settings_path(), settings));
    store::WalletStore s;
    auto soft = store::add_mnemonic_wallet(s, "Main", kPhrase, kPassword);
    ASSERT_TRUE(soft.ok()) << soft.error().text();
    s.active_id = soft->id;
    address_ = soft->address;
    ASSERT_TRUE(store::save_store(store::wallets_path(), s));
    chain_.control("fund", {{"address", address_}, {"lamports", 5 * kSol}});
    vote_ = chain_.control("addValidator", {{"commission", 7}, {"activatedStake", 40 * kSol}})["votePubkey"];
    open_wallet_window(app_, window_);
  }

  void TearDown() override {
    for (GtkWindow* d : dialogs()) gtk_window_destroy(d);
    close_wallet_window(window_);
  }

  GtkWidget* root() { return GTK_WIDGET(window_.get()); }
  const ctx::Ctx& context() { return *window::context_of(window_.get()); }
  GtkWidget* lock_page() { return gtk_stack_get_child_by_name(context().stack.get(), "lock"); }
  GtkStack* content() {
    return GTK_STACK(find(root(), [](GtkWidget* w) {
      return GTK_IS_STACK(w) && gtk_stack_get_child_by_name(GTK_STACK(w), "dashboard") != nullptr;
    }));
  }
  GtkWidget* page() { return gtk_stack_get_child_by_name(content(), "staking"); }

  std::vector<GtkWindow*> dialogs() {
    std::vector<GtkWindow*> out;
    GListModel* tops = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(tops); ++i) {
      auto* w = static_cast<GtkWindow*>(g_list_model_get_item(tops, i));
      if (ADW_IS_MESSAGE_DIALOG(w)) out.push_back(w);
      g_object_unref(w);
    }
    return out;
  }
  void answer(GtkWindow* dialog, const char* response) {
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(dialog), response);
    gtk_window_close(dialog);
    ASSERT_TRUE(iterate_until([&] { return dialogs().empty(); }));
  }
  std::string take_toast() { return tarn_test::ui::take_toast(context().toasts.get()); }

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

  TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv config_env_{"XDG_CONFIG_HOME", (home_.path() / ".config").string()};
  ScopedEnv screenshot_env_{"TARN_SCREENSHOT", std::nullopt};
  ScopedEnv cluster_env_{"TARN_CLUSTER", std::nullopt};
  ScopedEnv rpc_env_{"TARN_RPC_URL", std::nullopt};
  ScopedEnv active_env_{tarn_core::signer_vars::kActiveId, std::nullopt};
  ScopedEnv signer_env_{tarn_core::signer_vars::kSigner, std::nullopt};
  ScopedEnv vote_env_{tarn_core::signer_vars::kStakeVote, std::nullopt};
  ScopedEnv amount_env_{tarn_core::signer_vars::kStakeAmount, std::nullopt};
  ScopedEnv account_env_{tarn_core::signer_vars::kUnstakeAccount, std::nullopt};
  ScopedEnv action_env_{tarn_core::signer_vars::kStakeAction, std::nullopt};
  tarn_test::LocalChain& chain_ = tarn_test::shared_chain();
  tarn_test::LocalServices& services_ = tarn_test::shared_services();
  ScopedEnv market_env_{"TARN_TEST_MARKET_HOST", services_.url()};
  gtk::Ref<GtkApplication> app_;
  gtk::Ref<GtkWindow> window_;
  std::string address_;
  std::string vote_;
  tarn_core::rpc::Rpc rpc_ = tarn_core::rpc::Rpc::with_endpoints(chain_.url(), {}, std::nullopt);
};

TEST_F(StakingFlow, DelegateListDeactivateWarpAndWithdrawAll) {
  unlock_and_show();
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(vote_entry()))),
            "9QU2QSxhb24FUX3Tu2FpczXjpK3VYrvRudywSZaM29mF");
  save_shot(window_.get(), "staking-empty");

  // The validator row fills the vote entry.
  click(button_labelled(page(), "Load validators & my stakes"));
  EXPECT_EQ(take_toast(), "Loading validators\u2026");
  ASSERT_TRUE(iterate_until([&] { return !list_rows().empty(); }));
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
  EXPECT_EQ(std::string(adw_message_dialog_get_body(ADW_MESSAGE_DIALOG(d))),
            "<span insert_hyphens=\"false\">Delegate 2 SOL to " + vote_ + "\nFrom " + address_ +
                "\nCluster Custom\n\nCreates a new stake account, initializes it, and delegates. Simulated first. "
                "Staked SOL remains yours and still shows in TARN Wallet.</span>");
  save_shot(d, "staking-delegate-dialog");
  answer(d, "ok");
  std::string toast = take_toast();
  EXPECT_EQ(toast.rfind("Stake tx ", 0), 0u) << toast;

  click(button_labelled(page(), "Load validators & my stakes"));
  EXPECT_EQ(take_toast(), "Loading validators\u2026");
  ASSERT_TRUE(iterate_until([&] { return !list_rows().empty() && list_rows()[0] == "Your stake accounts (1)"; }));
  auto rows = list_rows();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_NE(rows[1].find(" SOL \u00b7 delegated \u00b7 "), std::string::npos) << rows[1];
  EXPECT_EQ(rows[2], "Top validators by stake");
  EXPECT_EQ(rows[3].rfind("7% comm \u00b7 40 SOL \u00b7 ", 0), 0u) << rows[3];
  ASSERT_EQ(context().state->stake_accounts.size(), 1u);
  const std::string stake = context().state->stake_accounts[0].address;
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

  chain_.control("warp", {{"epochs", 1}});
  d = dialog_after("Withdraw to this wallet", "Review withdraw");
  ASSERT_TRUE(d);
  answer(d, "ok");
  toast = take_toast();
  EXPECT_EQ(toast.rfind("Withdraw tx ", 0), 0u) << toast;
  EXPECT_EQ(*rpc_.get_balance(stake), 0u);
  EXPECT_EQ(*rpc_.get_balance(address_), 5 * kSol - 10'000 - 5'000 - 5'000);
  // The entries keep their texts.
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(account_entry()))), stake);
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(amount_entry()))), "2");
}

TEST_F(StakingFlow, RefusedAmountsShowTheirTextAndSendNothing) {
  unlock_and_show();
  type(vote_entry(), vote_);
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
  EXPECT_EQ(chain_.count("main", "getLatestBlockhash"), 0u);
  EXPECT_EQ(chain_.count("main", "sendTransaction"), 0u);

  // A second click while the checks run opens no second dialog; Cancel sends nothing.
  type(vote_entry(), vote_);
  type(amount_entry(), "1");
  click(button_labelled(page(), "Review delegate"));
  GtkWindow* d = dialog_after("Review delegate", "Review stake");
  ASSERT_TRUE(d);
  // One check for two clicks: two before it came from "0.5" and "5".
  EXPECT_EQ(chain_.count("main", "getStakeMinimumDelegation"), 3u);
  drain();
  EXPECT_EQ(dialogs().size(), 1u);
  answer(d, "cancel");
  drain();
  EXPECT_EQ(chain_.count("main", "sendTransaction"), 0u);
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

}  // namespace
}  // namespace tarn_vault
