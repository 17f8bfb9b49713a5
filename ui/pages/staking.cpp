/*
 * Builds the staking page and runs its signing actions (delegate, deactivate and withdraw) and the
 * loading of the stake and validator lists. Each action copies its fields and the active wallet,
 * refuses bad input with a toast, then hands a ConfirmTask to the generic confirm dialog.
 * Delegating first fetches funding figures on a worker, so its dialog opens only from that
 * worker's completion. A click on a loaded row fills the matching entry, so the lists feed the
 * same fields a person types into.
 */
#include "core/model/signer_vars.hpp"
#include "ui/pages/staking.hpp"

#include <adwaita.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/model/format.hpp"
#include "core/model/i18n.hpp"
#include "core/model/text.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"
#include "ui/dialogs/confirm_generic.hpp"
#include "ui/pages/page_column.hpp"
#include "ui/pages/staking_model.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::pages::staking {

namespace i18n = tarn_core::i18n;
namespace rpc = tarn_core::rpc;

namespace {

constexpr const char* kDescription =
    "Staking delegates SOL from this vault to a validator. The coins stay yours and still show as Staked SOL in "
    "TARN Wallet. APY is the estimated yearly reward after the validator's commission. Unstaking deactivates the "
    "account; after ~1\u20132 epochs you can withdraw spendable SOL back here.";

// The page's widgets; they live exactly as long as the page.
struct Widgets {
  GtkEntry* vote = nullptr;
  GtkEntry* amount = nullptr;
  GtkEntry* account = nullptr;
  GtkBox* list = nullptr;
  // Set while the checks before the delegate dialog run: a second click
  // then opens no second dialog.
  std::shared_ptr<bool> checking = std::make_shared<bool>(false);
};

// A null css_class leaves the label without a class of its own.
GtkWidget* left_label(const char* text, const char* css_class) {
  GtkWidget* l = gtk_label_new(text);
  if (css_class) gtk_widget_add_css_class(l, css_class);
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  return l;
}

GtkWidget* button(const char* text, const char* css_class) {
  GtkWidget* b = gtk_button_new_with_label(text);
  gtk_widget_add_css_class(b, css_class);
  return b;
}

GtkEntry* entry(const char* placeholder) {
  GtkEntry* e = GTK_ENTRY(gtk_entry_new());
  gtk_entry_set_placeholder_text(e, placeholder);
  return e;
}

// Returns a copy, because GTK owns the entry's text and may replace it at the next edit; the
// dialogs and workers need it for longer.
std::string text_of(GtkEntry* e) { return gtk_editable_get_text(GTK_EDITABLE(e)); }

// Read at each call, so a dialog's text names the cluster selected when that text is built.
std::string cluster_name(const ctx::Ctx& ctx) {
  return std::string(ctx.state->settings.selected_cluster().name());
}

// The completion of a signing step: its failure as written, or the toast
// with the short signature and a refresh.
std::function<void(const ctx::Ctx&, tarn_core::Result<std::string>)> finish(std::string prefix) {
  // Takes the context as an argument when the step ends, so only the prefix is captured. A failure
  // returns before the refresh.
  return [prefix = std::move(prefix)](const ctx::Ctx& ctx, tarn_core::Result<std::string> outcome) {
    if (!outcome) {
      task::toast(ctx.toasts.get(), outcome.error().text());
      return;
    }
    task::toast(ctx.toasts.get(), prefix + " " + tarn_core::format::shorten_address(*outcome));
    ctx.refresh();
  };
}

// Runs in two stages: the field checks at once on the click, then the funding checks once the
// worker has answered. The dialog opens only when both pass.
void delegate(const ctx::Ctx& ctx, const Widgets& w) {
  const std::string vote = text_of(w.vote);
  std::optional<ctx::Unlocked> wallet = ctx.active_wallet();
  // The wallet is dereferenced further down without another test, so this check must refuse
  // whenever the flag says that none is there. The same holds for check_account_input in
  // deactivate and withdraw.
  auto lamports = check_delegate_input(vote, text_of(w.amount), wallet.has_value());
  if (!lamports) {
    task::toast(ctx.toasts.get(), lamports.error().text());
    return;
  }
  // The handlers hold copies of Widgets, but the shared pointer gives them all one flag. It is
  // tested after the input checks, so a bad entry still gets its toast while a check runs, and a
  // valid second click is dropped silently. The completion clears it before any of its returns, so
  // a failed check does not lock the button.
  if (*w.checking) return;
  *w.checking = true;
  // The network's minimum, the rent and the balance decide before anything
  // is shown for signing.
  const std::string address = wallet->address;
  // The worker gets only the client and a copy of the address. That copy is made beforehand
  // because the completion takes the wallet by move. The completion is mutable so that it can
  // clear the flag and move the wallet on into the dialog's step.
  task::spawn([rpc = ctx.rpc(), address]() { return read_funding(rpc, address); },
              [ctx, vote, amount = *lamports, wallet = std::move(*wallet),
               checking = w.checking](tarn_core::Result<Funding> funding) mutable {
                *checking = false;
                if (!funding) {
                  task::toast(ctx.toasts.get(), funding.error().text());
                  return;
                }
                // The amount is in lamports as parsed at the click, not read again from the entry,
                // which may have been edited meanwhile.
                if (auto ok = check_funding(amount, *funding); !ok) {
                  task::toast(ctx.toasts.get(), ok.error().text());
                  return;
                }
                // Built before the step below, which moves the wallet away and would leave its
                // address unusable here.
                const std::string body = delegate_body(amount, vote, wallet.address, cluster_name(ctx));
                dialogs::ConfirmTask step{
                    [vote, amount, wallet = std::move(wallet)](const rpc::Rpc& client) {
                      // Uses the same vote and amount that the dialog's text was built from, so
                      // later edits on the page do not change what is signed.
                      return run_delegate(client, vote, amount, wallet);
                    },
                    finish("Stake tx")};
                dialogs::confirm_generic(ctx, "Review stake", body, "Simulate and delegate", std::move(step));
              });
}

// Opens the dialog straight from the click, without a network check on the page; the client is
// first used inside the step.
void deactivate(const ctx::Ctx& ctx, const Widgets& w) {
  const std::string account = text_of(w.account);
  std::optional<ctx::Unlocked> wallet = ctx.active_wallet();
  if (auto ok = check_account_input(account, wallet.has_value(), kDeactivateRefusal); !ok) {
    task::toast(ctx.toasts.get(), ok.error().text());
    return;
  }
  // The address is read here, before the step takes the wallet by move.
  const std::string body = deactivate_body(account, wallet->address, cluster_name(ctx));
  dialogs::ConfirmTask step{[account, wallet = std::move(*wallet)](const rpc::Rpc& client) {
                              return run_deactivate(client, account, wallet);
                            },
                            finish("Unstake tx")};
  dialogs::confirm_generic(ctx, "Review unstake", body, "Simulate and deactivate", std::move(step));
}

// Works as deactivate does and reads the same stake account entry; only the refusal, the dialog's
// text and the run differ.
void withdraw(const ctx::Ctx& ctx, const Widgets& w) {
  const std::string account = text_of(w.account);
  std::optional<ctx::Unlocked> wallet = ctx.active_wallet();
  if (auto ok = check_account_input(account, wallet.has_value(), kWithdrawRefusal); !ok) {
    task::toast(ctx.toasts.get(), ok.error().text());
    return;
  }
  const std::string body = withdraw_body(account, wallet->address, cluster_name(ctx));
  dialogs::ConfirmTask step{[account, wallet = std::move(*wallet)](const rpc::Rpc& client) {
                              return run_withdraw(client, account, wallet);
                            },
                            finish("Withdraw tx")};
  dialogs::confirm_generic(ctx, "Review withdraw", body, "Simulate and withdraw", std::move(step));
}

// A list row that copies `value` into `target` when clicked.
GtkWidget* copy_row(const std::string& text, const std::string& value, GtkEntry* target) {
  GtkWidget* row = button(text.c_str(), "mb-ghost");
  // The label may be cut off with an ellipsis, so the tooltip carries the full value that a click
  // copies.
  gtk_widget_set_tooltip_text(row, value.c_str());
  // GTK makes the label itself as the button's child, so it is fetched back and its type checked
  // before label calls are made on it.
  if (GtkWidget* label = gtk_button_get_child(GTK_BUTTON(row)); GTK_IS_LABEL(label)) {
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  }
  // The value is captured by copy, so the row does not depend on the loaded vectors. The target is
  // a bare pointer and must live as long as the row can be clicked; both belong to the same page.
  gtk::connect(row, "clicked", [value, target](GtkButton*) { gtk_editable_set_text(GTK_EDITABLE(target), value.c_str()); });
  return row;
}

// Two separate results, so that one failed request does not hide what the other brought.
struct Loaded {
  tarn_core::Result<std::vector<rpc::Validator>> validators;
  tarn_core::Result<std::vector<rpc::StakeAccount>> stakes;
};

// Replaces the rows of the last load, stakes first and validators below. A failed half leaves a
// toast in place of its rows, and the other half is still shown.
void show_loaded(const ctx::Ctx& ctx, const Widgets& w, Loaded loaded) {
  while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(w.list))) gtk_box_remove(w.list, child);
  if (!loaded.stakes) {
    task::toast(ctx.toasts.get(), "stakes: " + loaded.stakes.error().text());
  } else {
    const auto& stakes = *loaded.stakes;
    // The session gets the full list, while the page shows only the first rows. After a failure
    // this is not reached and the session keeps its earlier list.
    ctx.state->stake_accounts = stakes;
    gtk_box_append(w.list, left_label(stakes_heading(stakes.size()).c_str(), "mb-heading"));
    // The heading above is given the full count, so it can be higher than the number of rows: with
    // kMaxStakeRows + 5 accounts, 5 have no row.
    for (std::size_t i = 0; i < std::min(stakes.size(), kMaxStakeRows); ++i) {
      gtk_box_append(w.list, copy_row(stake_row(stakes[i]), stakes[i].address, w.account));
    }
  }
  if (!loaded.validators) {
    task::toast(ctx.toasts.get(), "validators: " + loaded.validators.error().text());
  } else {
    const auto& validators = *loaded.validators;
    ctx.state->validators = validators;
    GtkWidget* heading = left_label("Top validators by stake", "mb-heading");
    gtk_widget_set_margin_top(heading, 8);
    gtk_box_append(w.list, heading);
    // Rows are taken from the front in the order received; nothing is sorted here.
    for (std::size_t i = 0; i < std::min(validators.size(), kMaxValidatorRows); ++i) {
      gtk_box_append(w.list, copy_row(validator_row(validators[i]), validators[i].vote_pubkey, w.vote));
    }
  }
}

// Needs only the active address, as nothing is signed; without one it stops before any request.
void load(const ctx::Ctx& ctx, const Widgets& w) {
  std::optional<std::string> address = ctx.active_address();
  if (!address) {
    task::toast(ctx.toasts.get(), "Unlock a wallet first");
    return;
  }
  auto client = ctx.rpc();
  task::toast(ctx.toasts.get(), "Loading validators\u2026");
  // The list box outlives a load that ends after the window closed.
  gtk::Ref<GtkBox> list = gtk::share(w.list);
  task::spawn(
      [client = std::move(client), address = *address]() {
        // Both requests run one after the other on the same worker, and the second runs even if
        // the first failed.
        auto validators = client.get_vote_accounts();
        auto stakes = client.get_stake_accounts(address);
        return Loaded{std::move(validators), std::move(stakes)};
      },
      [ctx, w, list](Loaded loaded) {
        // A page no longer in a window has nowhere to show the lists.
        if (!gtk_widget_get_root(GTK_WIDGET(list.get()))) return;
        show_loaded(ctx, w, std::move(loaded));
      });
}

}  // namespace

// Returns the outer page widget, while the content goes into the column inside it. The fields are
// filled from the environment before the handlers are connected.
GtkWidget* build(const ctx::Ctx& ctx) {
  const PageColumn layout = scrolled_page_column(820, 14);
  GtkWidget* column = layout.column;
  gtk_box_append(GTK_BOX(column), left_label("VALIDATORS", "mb-hero-kicker"));
  gtk_box_append(GTK_BOX(column), left_label("Staking", "mb-page-title"));
  GtkWidget* description = left_label(kDescription, "mb-muted");
  gtk_label_set_wrap(GTK_LABEL(description), TRUE);
  gtk_box_append(GTK_BOX(column), description);

  Widgets w;
  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_widget_add_css_class(card, "mb-card");
  // Captions stay in view once a field holds a value (the vote account
  // starts filled); each also names its field for a screen reader.
  w.vote = entry(i18n::tr("Validator vote address"));
  gtk_box_append(GTK_BOX(card), field::labelled(i18n::tr("Validator (vote account)"), GTK_WIDGET(w.vote)));
  w.amount = entry(i18n::tr("Amount in SOL (plus rent)"));
  gtk_box_append(GTK_BOX(card), field::labelled(i18n::tr("Amount to stake"), GTK_WIDGET(w.amount)));
  GtkWidget* review = button(i18n::tr("Review delegate"), "mb-primary");
  gtk_box_append(GTK_BOX(card), review);
  GtkWidget* everstake = button(i18n::tr("Use Everstake"), "mb-ghost");
  gtk_box_append(GTK_BOX(card), everstake);
  w.account = entry(i18n::tr("Stake account to unstake or withdraw"));
  GtkWidget* account = field::labelled(i18n::tr("Stake account"), GTK_WIDGET(w.account));
  // Apart from the delegate's fields above: it serves the two buttons below.
  gtk_widget_set_margin_top(account, 8);
  gtk_box_append(GTK_BOX(card), account);
  GtkWidget* deactivate_button = button(i18n::tr("Deactivate (unstake)"), "mb-ghost");
  gtk_box_append(GTK_BOX(card), deactivate_button);
  GtkWidget* withdraw_button = button(i18n::tr("Withdraw to this wallet"), "mb-ghost");
  gtk_box_append(GTK_BOX(card), withdraw_button);
  GtkWidget* load_button = button(i18n::tr("Load validators & my stakes"), "mb-ghost");
  gtk_box_append(GTK_BOX(card), load_button);
  gtk_box_append(GTK_BOX(column), card);
  // Stays empty until the first load; the page does not start one by itself.
  w.list = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 8));
  gtk_box_append(GTK_BOX(column), GTK_WIDGET(w.list));

  if (auto vote = tarn_core::text::env_value(tarn_core::signer_vars::kStakeVote)) {
    gtk_editable_set_text(GTK_EDITABLE(w.vote), vote->c_str());
  }
  // Tests the entry rather than the variable, so the default fills in whenever the field is still
  // empty, and a vote address from the environment is kept.
  if (text_of(w.vote).empty()) gtk_editable_set_text(GTK_EDITABLE(w.vote), std::string(kEverstakeVote).c_str());
  if (auto amount = tarn_core::text::env_value(tarn_core::signer_vars::kStakeAmount)) {
    gtk_editable_set_text(GTK_EDITABLE(w.amount), amount->c_str());
  }
  if (auto account = tarn_core::text::env_value(tarn_core::signer_vars::kUnstakeAccount)) {
    gtk_editable_set_text(GTK_EDITABLE(w.account), account->c_str());
  }
  // The action only chooses a hint to show; signing still needs a press on the page and the
  // confirm dialog. An action without a hint shows nothing.
  if (auto action = tarn_core::text::env_value(tarn_core::signer_vars::kStakeAction)) {
    if (auto hint = action_hint(*action)) task::toast(ctx.toasts.get(), *hint);
  }

  // The handlers copy w, so its entries and list must all be set by now: a pointer assigned later
  // would stay null in their copies.
  gtk::connect(review, "clicked", [ctx, w](GtkButton*) { delegate(ctx, w); });
  // Overwrites whatever the vote entry holds, and leaves the amount as it is.
  gtk::connect(everstake, "clicked", [w](GtkButton*) {
    gtk_editable_set_text(GTK_EDITABLE(w.vote), std::string(kEverstakeVote).c_str());
  });
  gtk::connect(deactivate_button, "clicked", [ctx, w](GtkButton*) { deactivate(ctx, w); });
  gtk::connect(withdraw_button, "clicked", [ctx, w](GtkButton*) { withdraw(ctx, w); });
  gtk::connect(load_button, "clicked", [ctx, w](GtkButton*) { load(ctx, w); });
  return layout.page;
}

}  // namespace tarn_vault::pages::staking
