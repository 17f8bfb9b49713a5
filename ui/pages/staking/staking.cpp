#include "core/model/signer_vars.hpp"
#include "ui/pages/staking/staking.hpp"

#include <adwaita.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/model/format.hpp"
#include "core/model/i18n.hpp"
#include "core/net/parallel.hpp"
#include "core/outbound/settle.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"
#include "ui/dialogs/confirm_generic.hpp"
#include "ui/pages/page_column.hpp"
#include "ui/pages/page_note.hpp"
#include "ui/base/env.hpp"
#include "ui/base/shown_cluster.hpp"
#include "ui/pages/staking/staking_model.hpp"
#include "ui/widgets/busy.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/wrap.hpp"

namespace tarn_vault::pages::staking {

namespace i18n = tarn_core::i18n;
namespace rpc = tarn_core::rpc;

namespace {

// A preset the launcher gives, read as the signer reads the request; nothing when empty.
std::optional<std::string> preset_value(std::string_view name) {
  std::string value = pages::signer::request_value(name);
  if (value.empty()) return std::nullopt;
  return value;
}

constexpr const char* kDescription =
    "Staking delegates SOL from this vault to a validator. The coins stay yours and still show as Staked SOL in "
    "TARN Wallet. APY is the estimated yearly reward after the validator's commission. Unstaking deactivates the "
    "account; after ~1\u20132 epochs you can withdraw spendable SOL back here.";

// The page's widgets and the forms of its actions. The page widget owns it;
// handlers hold it weakly, so the forms' references to the widgets make no loop.
struct Page {
  explicit Page(ctx::Ctx c) : ctx(std::move(c)) {}

  ctx::Ctx ctx;
  GtkEntry* vote = nullptr;
  GtkEntry* amount = nullptr;
  GtkEntry* account = nullptr;
  // Under each field, its refusal.
  GtkLabel* vote_error = nullptr;
  GtkLabel* amount_error = nullptr;
  GtkLabel* account_error = nullptr;
  // The status line shows a refusal rather than an outcome: the next press takes it away.
  bool refusal_on_status = false;
  GtkBox* list = nullptr;
  // Each action holds every field and button of the card while it runs,
  // so one of them runs at a time and none twice.
  std::shared_ptr<busy::Form> delegating;
  std::shared_ptr<busy::Form> deactivating;
  std::shared_ptr<busy::Form> withdrawing;
  std::shared_ptr<busy::Form> loading;
  // Under the buttons: the last outcome, its signature and the details.
  gtk::Ref<GtkLabel> status;
  gtk::Ref<GtkLabel> signature;
  gtk::Ref<GtkExpander> details;
  gtk::Ref<GtkLabel> details_text;

  // Counts the runs started: a look-up that ends after another run began no
  // longer speaks for what the status line shows.
  std::uint64_t runs = 0;

  bool busy() const { return delegating->running() || deactivating->running() || withdrawing->running(); }
};

using PagePtr = std::shared_ptr<Page>;

using field::left_label;

// Long words (signatures, addresses, the node's texts) break anywhere, and
// without the hyphen Pango would add, which would read as part of them.
GtkWidget* wrapping_label(const char* css_class) {
  GtkWidget* l = left_label("", css_class);
  gtk_label_set_wrap(GTK_LABEL(l), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(l), PANGO_WRAP_WORD_CHAR);
  wrap::no_hyphens(l);
  gtk_label_set_selectable(GTK_LABEL(l), TRUE);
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

std::string text_of(GtkEntry* e) { return gtk_editable_get_text(GTK_EDITABLE(e)); }

std::string cluster_name(const ctx::Ctx& ctx) {
  return paint::shown_cluster(ctx.state->settings.selected_cluster().name());
}

// The status area shows `line`, the signature and the details given; an empty one is hidden.
void show_status(const Page& p, const std::string& line, const std::string& signature = {},
                 const std::string& details = {}) {
  gtk_label_set_text(p.status.get(), line.c_str());
  gtk_widget_set_visible(GTK_WIDGET(p.status.get()), !line.empty());
  gtk_label_set_text(p.signature.get(), signature.c_str());
  gtk_widget_set_visible(GTK_WIDGET(p.signature.get()), !signature.empty());
  gtk_label_set_text(p.details_text.get(), details.c_str());
  gtk_expander_set_expanded(p.details.get(), FALSE);
  gtk_widget_set_visible(GTK_WIDGET(p.details.get()), !details.empty());
}

// The outcome in view, also in a small window where the card is taller than
// the page: once it is laid out, the page scrolls down to it if need be.
void bring_into_view(const Page& p) {
  GtkWidget* status = GTK_WIDGET(p.status.get());
  busy::after_next_frame(status, [status = p.status, details = p.details] {
    GtkWidget* scroller = gtk_widget_get_ancestor(GTK_WIDGET(status.get()), GTK_TYPE_SCROLLED_WINDOW);
    if (scroller == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(status.get()))) return;
    GtkWidget* content = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller));
    graphene_point_t top, bottom;
    const graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
    GtkWidget* last = gtk_widget_get_visible(GTK_WIDGET(details.get())) ? GTK_WIDGET(details.get())
                                                                        : GTK_WIDGET(status.get());
    const graphene_point_t end = GRAPHENE_POINT_INIT(0, static_cast<float>(gtk_widget_get_height(last)));
    if (!gtk_widget_compute_point(GTK_WIDGET(status.get()), content, &origin, &top) ||
        !gtk_widget_compute_point(last, content, &end, &bottom)) {
      return;
    }
    // The viewport shows its child moved up by the scroll: back to the child's own places.
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    const double scrolled = gtk_adjustment_get_value(adjustment);
    gtk_adjustment_clamp_page(adjustment, scrolled + top.y, scrolled + bottom.y);
  });
}

// A refusal is said at its field, where a screen reader reads it with the
// field; the status line keeps the last outcome, and loses only a refusal.
void clear_refusals(Page& p) {
  for (GtkLabel* line : {p.vote_error, p.amount_error, p.account_error}) field::say_error(line, nullptr, "");
  if (std::exchange(p.refusal_on_status, false)) show_status(p, "");
}

// Of the page as a whole: on the page, where it stays, and as a toast that
// draws the eye to it.
void refuse(Page& p, const std::string& text) {
  clear_refusals(p);
  const FailureText shown = failure_text(text);
  show_status(p, shown.headline, "", shown.details);
  p.refusal_on_status = true;
  bring_into_view(p);
  task::toast(p.ctx.toasts.get(), shown.headline);
}

void refuse(Page& p, const Refusal& refusal) {
  if (refusal.field == Field::None) return refuse(p, refusal.text);
  clear_refusals(p);
  switch (refusal.field) {
    case Field::Vote: return field::say_error(p.vote_error, GTK_WIDGET(p.vote), refusal.text);
    case Field::Amount: return field::say_error(p.amount_error, GTK_WIDGET(p.amount), refusal.text);
    case Field::Account: return field::say_error(p.account_error, GTK_WIDGET(p.account), refusal.text);
    case Field::None: return;
  }
}

void load(const PagePtr& p);

// What a run is, for what its end shows.
struct Running {
  Action action;
  std::string prefix;  // of the toast: "Stake tx"
  std::uint64_t lamports = 0;
  std::string vote;
  std::string wallet;
};

// Whether a late answer may still be shown: the vault is unlocked on the
// wallet that sent.
bool still_shown(const Page& p, const Running& run) { return p.ctx.active_address() == run.wallet; }

// What was done, with its signature; then the wallet and the stake list are
// read again, so both show the new state.
void show_done(const PagePtr& p, const ctx::Ctx& ctx, const Running& run, const std::string& signature) {
  if (p) {
    p->refusal_on_status = false;
    show_status(*p, done_text(run.action, run.lamports, run.vote), signature);
    bring_into_view(*p);
    // As Send does: a second press delegates nothing until an amount is entered again.
    if (run.action == Action::Delegate) gtk_editable_set_text(GTK_EDITABLE(p->amount), "");
  }
  task::toast(ctx.toasts.get(), run.prefix + " " + tarn_core::format::shorten_address(signature));
  ctx.refresh();
  if (p) load(p);
}

// This same request's earlier transaction was found landed: nothing was
// signed again. `first`: this look-up settled it, so it is news.
void show_earlier(const PagePtr& p, const Running& run, const std::string& signature, bool first) {
  p->refusal_on_status = false;
  show_status(*p, earlier_text(), signature);
  bring_into_view(*p);
  if (run.action == Action::Delegate) gtk_editable_set_text(GTK_EDITABLE(p->amount), "");
  if (!first) return;
  task::toast(p->ctx.toasts.get(), run.prefix + " " + tarn_core::format::shorten_address(signature));
  p->ctx.refresh();
  load(p);
}

// A transaction the node took, or that may have left, is looked up until the
// chain settles it. A lost answer found landed is the run's success; one the
// chain did not take (failed, expired) says so. Only the look-up that settled
// it speaks, and only while the page still shows that run.
void settle_later(const PagePtr& p, const tarn_core::rpc::Rpc& node, const PageNote& note, const Running& run,
                  bool accepted) {
  if (!note.open()) return;
  task::spawn([node, note] { return note.settle(node); },
              [weak = std::weak_ptr<Page>(p), runs = p->runs, run, accepted](tarn_core::Result<PageSettled> settled) {
                PagePtr p = weak.lock();
                if (!p || p->runs != runs || p->busy() || !still_shown(*p, run)) return;
                if (!settled) {
                  // A run the node took keeps its line; a lost answer is not known yet.
                  if (!accepted) refuse(*p, unknown_refusal(run.action, settled.error().text()));
                  return;
                }
                if (!settled->first) return;
                if (settled->landing.state == tarn_core::outbound::Landing::Landed) {
                  if (!accepted) show_done(p, p->ctx, run, settled->signature);
                  return;
                }
                refuse(*p, tarn_core::outbound::landing_text(settled->landing) + "\n" + settled->signature);
                p->ctx.refresh();
                load(p);
              });
}

// The completion of a signing step: the failure in plain words, or what
// was done with its signature.
std::function<void(const ctx::Ctx&, tarn_core::Result<std::string>)> finish(const PagePtr& page, Running run,
                                                                            const tarn_core::rpc::Rpc& node,
                                                                            const PageNote& note) {
  ++page->runs;
  return [weak = std::weak_ptr<Page>(page), run = std::move(run), node, note](const ctx::Ctx& ctx,
                                                                           tarn_core::Result<std::string> outcome) {
    PagePtr p = weak.lock();
    if (!outcome) {
      if (p) refuse(*p, outcome.error().text());
    } else {
      show_done(p, ctx, run, *outcome);
    }
    if (p) settle_later(p, node, note, run, outcome.ok());
  };
}

// Before a review, the wallet's earlier transactions that may still land are
// looked up, the page saying so; `again` starts the action over once nothing
// may. An earlier transaction of this same request that landed is its outcome.
bool looking_up_first(const PagePtr& p, const std::shared_ptr<busy::Form>& form, const tarn_core::rpc::Rpc& node,
                      const PageNote& note, const Running& run, void (*again)(const PagePtr&, bool)) {
  if (!note.must_wait()) return false;
  form->start(i18n::tr("Checking\u2026"));
  show_status(*p, waiting_text());
  task::spawn([node, note] { return note.clear(node); },
              [weak = std::weak_ptr<Page>(p), form, run, again](Clearance clearance) {
                PagePtr p = weak.lock();
                if (!p) return;
                form->finish();
                show_status(*p, "");
                // Locked or switched meanwhile: the next press starts over.
                if (!still_shown(*p, run)) return;
                switch (clearance.state) {
                  case Clearance::Clear: return again(p, true);
                  case Clearance::Unknown: return refuse(*p, unknown_refusal(run.action, clearance.details));
                  case Clearance::OwnLanded: return show_earlier(p, run, clearance.signature, clearance.first);
                }
              });
  return true;
}

void delegate(const PagePtr& p, bool looked_up = false) {
  if (p->busy()) return;
  const ctx::Ctx& ctx = p->ctx;
  const std::string vote = text_of(p->vote);
  std::optional<ctx::Unlocked> wallet = ctx.active_wallet();
  const DelegateCheck checked = check_delegate_input(vote, text_of(p->amount), wallet.has_value());
  if (checked.refused) return refuse(*p, *checked.refused);
  clear_refusals(*p);
  show_status(*p, "");
  // The run goes where it was reviewed, whatever the cluster is by the time it is confirmed.
  const tarn_core::rpc::Rpc node = ctx.rpc();
  const Running run{Action::Delegate, i18n::tr("Stake tx"), checked.lamports, vote, wallet->address};
  const PageNote note(tarn_vault::pages::kStakingPage, request_key(Action::Delegate, vote, checked.lamports), node,
                      ctx.state->settings.selected_cluster(), wallet->address);
  if (!looked_up && looking_up_first(p, p->delegating, node, note, run, &delegate)) return;
  // The network's minimum, the rent and the balance decide before anything
  // is shown for signing.
  p->delegating->start(i18n::tr("Checking\u2026"));
  const std::string address = wallet->address;
  task::spawn([node, address]() { return read_funding(node, address); },
              [weak = std::weak_ptr<Page>(p), vote, amount = checked.lamports, node, note, run,
               wallet = std::move(*wallet)](tarn_core::Result<Funding> funding) mutable {
                PagePtr p = weak.lock();
                if (!p) return;
                p->delegating->finish();
                if (!funding) return refuse(*p, funding.error().text());
                if (auto ok = check_funding(amount, *funding); !ok) {
                  return refuse(*p, Refusal{Field::Amount, ok.error().text()});
                }
                const StakeReview shown = delegate_review(amount, vote, wallet.address, cluster_name(p->ctx));
                dialogs::ConfirmTask step{
                    [vote, amount, node, note, wallet = std::move(wallet)](const rpc::Rpc&) {
                      return after_clearing(node, note, Action::Delegate,
                                            [&] { return run_delegate(node, vote, amount, wallet, note); });
                    },
                    finish(p, run, node, note), p->delegating, progress_text(Action::Delegate)};
                dialogs::confirm_generic(p->ctx, i18n::tr("Review stake"), shown.rows, shown.note,
                                         i18n::tr("Simulate and delegate"),
                                         std::move(step));
              });
}

void deactivate(const PagePtr& p, bool looked_up = false) {
  if (p->busy()) return;
  const ctx::Ctx& ctx = p->ctx;
  const std::string account = text_of(p->account);
  std::optional<ctx::Unlocked> wallet = ctx.active_wallet();
  if (auto refused = check_account_input(account, wallet.has_value(), kDeactivateRefusal)) return refuse(*p, *refused);
  clear_refusals(*p);
  show_status(*p, "");
  const tarn_core::rpc::Rpc node = ctx.rpc();
  const Running run{Action::Deactivate, i18n::tr("Unstake tx"), 0, {}, wallet->address};
  const PageNote note(tarn_vault::pages::kStakingPage, request_key(Action::Deactivate, account), node,
                      ctx.state->settings.selected_cluster(), wallet->address);
  if (!looked_up && looking_up_first(p, p->deactivating, node, note, run, &deactivate)) return;
  // The review names only a stake account this wallet may deactivate.
  p->deactivating->start(i18n::tr("Checking\u2026"));
  task::spawn([node, account]() { return read_stake_target(node, account, Action::Deactivate); },
              [weak = std::weak_ptr<Page>(p), account, node, note, run,
               wallet = std::move(*wallet)](tarn_core::Result<StakeTarget> target) mutable {
                PagePtr p = weak.lock();
                if (!p) return;
                p->deactivating->finish();
                if (!target) return refuse(*p, target.error().text());
                const StakeCheck checked = check_stake_target(*target, wallet.address, Action::Deactivate);
                if (checked.refused) return refuse(*p, *checked.refused);
                const StakeReview shown = deactivate_review(account, wallet.address, cluster_name(p->ctx));
                dialogs::ConfirmTask step{[account, node, note, wallet = std::move(wallet)](const rpc::Rpc&) {
                                            return after_clearing(node, note, Action::Deactivate, [&] {
                                              return run_deactivate(node, account, wallet, note);
                                            });
                                          },
                                          finish(p, run, node, note), p->deactivating,
                                          progress_text(Action::Deactivate)};
                dialogs::confirm_generic(p->ctx, i18n::tr("Review unstake"), shown.rows, shown.note,
                                         i18n::tr("Simulate and deactivate"), std::move(step));
              });
}

void withdraw(const PagePtr& p, bool looked_up = false) {
  if (p->busy()) return;
  const ctx::Ctx& ctx = p->ctx;
  const std::string account = text_of(p->account);
  std::optional<ctx::Unlocked> wallet = ctx.active_wallet();
  if (auto refused = check_account_input(account, wallet.has_value(), kWithdrawRefusal)) return refuse(*p, *refused);
  clear_refusals(*p);
  show_status(*p, "");
  const tarn_core::rpc::Rpc node = ctx.rpc();
  const PageNote note(tarn_vault::pages::kStakingPage, request_key(Action::Withdraw, account), node,
                      ctx.state->settings.selected_cluster(), wallet->address);
  // What an earlier withdrawal took is not known here: its line names no amount.
  if (!looked_up && looking_up_first(p, p->withdrawing, node, note,
                                     Running{Action::Withdraw, i18n::tr("Withdraw tx"), 0, {}, wallet->address},
                                     &withdraw)) {
    return;
  }
  // The review names the SOL that comes back, and only from a stake account
  // this wallet may withdraw.
  p->withdrawing->start(i18n::tr("Checking\u2026"));
  task::spawn([node, account]() { return read_stake_target(node, account, Action::Withdraw); },
              [weak = std::weak_ptr<Page>(p), account, node, note,
               wallet = std::move(*wallet)](tarn_core::Result<StakeTarget> target) mutable {
                PagePtr p = weak.lock();
                if (!p) return;
                p->withdrawing->finish();
                if (!target) return refuse(*p, target.error().text());
                const StakeCheck checked = check_stake_target(*target, wallet.address, Action::Withdraw);
                if (checked.refused) return refuse(*p, *checked.refused);
                const std::uint64_t lamports = checked.lamports;
                const StakeReview shown = withdraw_review(account, lamports, wallet.address, cluster_name(p->ctx));
                const Running run{Action::Withdraw, i18n::tr("Withdraw tx"), lamports, {}, wallet.address};
                dialogs::ConfirmTask step{[account, amount = lamports, node, note, wallet = std::move(wallet)](
                                              const rpc::Rpc&) {
                                            return after_clearing(node, note, Action::Withdraw, [&] {
                                              return run_withdraw(node, account, amount, wallet, note);
                                            });
                                          },
                                          finish(p, run, node, note), p->withdrawing, progress_text(Action::Withdraw)};
                dialogs::confirm_generic(p->ctx, i18n::tr("Review withdraw"), shown.rows, shown.note,
                                         i18n::tr("Simulate and withdraw"),
                                         std::move(step));
              });
}

// A list row that copies `value` into `target` when clicked.
GtkWidget* copy_row(const std::string& text, const std::string& value, GtkEntry* target) {
  GtkWidget* row = button(text.c_str(), "mb-ghost");
  gtk_widget_set_tooltip_text(row, value.c_str());
  // A narrow window wraps a row rather than cutting off its state or amount.
  if (GtkWidget* label = gtk_button_get_child(GTK_BUTTON(row)); GTK_IS_LABEL(label)) {
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  }
  gtk::connect(row, "clicked", [value, target](GtkButton*) { gtk_editable_set_text(GTK_EDITABLE(target), value.c_str()); });
  return row;
}

// In place of a list that could not be read: why, with the words behind it.
void append_failure(GtkBox* list, const FailureText& failure) {
  GtkWidget* line = wrapping_label("mb-muted");
  gtk_label_set_text(GTK_LABEL(line), failure.headline.c_str());
  gtk_box_append(list, line);
  gtk_box_append(list, wrap::details(failure.details));
}

struct Loaded {
  tarn_core::Result<std::vector<rpc::Validator>> validators = tarn_core::Error::message("not read");
  tarn_core::Result<std::vector<rpc::StakeAccount>> stakes = tarn_core::Error::message("not read");
  // The rows say where each stake's SOL is only when it could be read.
  std::optional<std::uint64_t> epoch;
};

void show_loaded(const Page& p, Loaded loaded) {
  while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(p.list))) gtk_box_remove(p.list, child);
  if (!loaded.stakes) {
    append_failure(p.list, load_failure("stakes", loaded.stakes.error()));
  } else {
    const auto& stakes = *loaded.stakes;
    p.ctx.state->stake_accounts = stakes;
    gtk_box_append(p.list, field::heading(stakes_heading(stakes.size()), "mb-heading", 3));
    for (std::size_t i = 0; i < std::min(stakes.size(), kMaxStakeRows); ++i) {
      gtk_box_append(p.list, copy_row(stake_row(stakes[i], loaded.epoch), stakes[i].address, p.account));
    }
  }
  if (!loaded.validators) {
    append_failure(p.list, load_failure("validators", loaded.validators.error()));
    return;
  }
  const auto& validators = *loaded.validators;
  p.ctx.state->validators = validators;
  GtkWidget* heading = field::heading(i18n::tr("Top validators by stake"), "mb-heading", 3);
  gtk_widget_set_margin_top(heading, 8);
  gtk_box_append(p.list, heading);
  for (const rpc::Validator& validator : shown_validators(validators)) {
    GtkWidget* row = copy_row(validator_row(validator), validator.vote_pubkey, p.vote);
    if (validator.delinquent) gtk_widget_add_css_class(row, "mb-delinquent");
    gtk_box_append(p.list, row);
  }
}

void load(const PagePtr& p) {
  if (p->loading->running()) return;
  std::optional<std::string> address = p->ctx.active_address();
  if (!address) return refuse(*p, i18n::tr("Unlock a wallet first"));
  // The button says it while the lists load, and no longer.
  p->loading->start(i18n::tr("Loading validators\u2026"));
  task::spawn(
      [client = p->ctx.rpc(), address = *address]() {
        Loaded loaded;
        tarn_core::parallel::run_all(
            {[&] { loaded.validators = client.get_vote_accounts(); },
             [&] { loaded.stakes = client.get_stake_accounts(address); },
             [&] {
               if (auto info = client.get_epoch_info()) loaded.epoch = info->epoch;
             }},
            3);
        return loaded;
      },
      [weak = std::weak_ptr<Page>(p)](Loaded loaded) {
        PagePtr p = weak.lock();
        if (!p) return;
        p->loading->finish();
        // A page no longer in a window has nowhere to show the lists.
        if (!gtk_widget_get_root(GTK_WIDGET(p->list))) return;
        show_loaded(*p, std::move(loaded));
      });
}

}  // namespace

GtkWidget* build(const ctx::Ctx& ctx) {
  const PageColumn layout = scrolled_page_column(820, 14);
  GtkWidget* column = layout.column;
  gtk_box_append(GTK_BOX(column), left_label(i18n::tr("VALIDATORS"), "mb-hero-kicker"));
  gtk_box_append(GTK_BOX(column), field::heading(i18n::tr("Staking"), "mb-page-title", 2));
  GtkWidget* description = left_label(i18n::tr(kDescription), "mb-muted");
  gtk_label_set_wrap(GTK_LABEL(description), TRUE);
  gtk_box_append(GTK_BOX(column), description);

  auto p = std::make_shared<Page>(ctx);
  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_widget_add_css_class(card, "mb-card");
  // Captions stay in view once a field holds a value (the vote account
  // starts filled); each also names its field for a screen reader.
  p->vote = entry(i18n::tr("Validator vote address"));
  GtkWidget* vote_box = field::labelled(i18n::tr("Validator (vote account)"), GTK_WIDGET(p->vote));
  p->vote_error = field::error_line(vote_box);
  gtk_box_append(GTK_BOX(card), vote_box);
  p->amount = entry(i18n::tr("Amount in SOL (plus rent)"));
  GtkWidget* amount_box = field::labelled(i18n::tr("Amount to stake"), GTK_WIDGET(p->amount));
  p->amount_error = field::error_line(amount_box);
  gtk_box_append(GTK_BOX(card), amount_box);
  GtkWidget* review = button(i18n::tr("Review delegate"), "mb-primary");
  gtk_box_append(GTK_BOX(card), review);
  GtkWidget* everstake = button(i18n::tr("Use Everstake"), "mb-ghost");
  gtk_box_append(GTK_BOX(card), everstake);
  p->account = entry(i18n::tr("Stake account to unstake or withdraw"));
  GtkWidget* account = field::labelled(i18n::tr("Stake account"), GTK_WIDGET(p->account));
  p->account_error = field::error_line(account);
  // Apart from the delegate's fields above: it serves the two buttons below.
  gtk_widget_set_margin_top(account, 8);
  gtk_box_append(GTK_BOX(card), account);
  GtkWidget* deactivate_button = button(i18n::tr("Deactivate (unstake)"), "mb-ghost");
  gtk_box_append(GTK_BOX(card), deactivate_button);
  GtkWidget* withdraw_button = button(i18n::tr("Withdraw to this wallet"), "mb-ghost");
  gtk_box_append(GTK_BOX(card), withdraw_button);
  GtkWidget* load_button = button(i18n::tr("Load validators & my stakes"), "mb-ghost");
  gtk_box_append(GTK_BOX(card), load_button);

  GtkWidget* status = wrapping_label(nullptr);
  gtk_widget_set_visible(status, FALSE);
  gtk_box_append(GTK_BOX(card), status);
  GtkWidget* signature = wrapping_label("mb-mono");
  gtk_widget_set_visible(signature, FALSE);
  gtk_box_append(GTK_BOX(card), signature);
  GtkWidget* details_text = nullptr;
  GtkWidget* details = wrap::details("", &details_text);
  gtk_widget_set_visible(details, FALSE);
  gtk_box_append(GTK_BOX(card), details);
  gtk_box_append(GTK_BOX(column), card);
  p->list = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 8));
  gtk_box_append(GTK_BOX(column), GTK_WIDGET(p->list));

  p->status = gtk::share(GTK_LABEL(status));
  p->signature = gtk::share(GTK_LABEL(signature));
  p->details = gtk::share(GTK_EXPANDER(details));
  p->details_text = gtk::share(GTK_LABEL(details_text));
  GtkWidget* const vote = GTK_WIDGET(p->vote);
  GtkWidget* const amount = GTK_WIDGET(p->amount);
  GtkWidget* const stake = GTK_WIDGET(p->account);
  p->delegating = std::make_shared<busy::Form>(
      GTK_BUTTON(review), std::vector<GtkWidget*>{vote, amount, everstake, stake, deactivate_button, withdraw_button});
  p->deactivating = std::make_shared<busy::Form>(
      GTK_BUTTON(deactivate_button), std::vector<GtkWidget*>{vote, amount, review, everstake, stake, withdraw_button});
  p->withdrawing = std::make_shared<busy::Form>(
      GTK_BUTTON(withdraw_button), std::vector<GtkWidget*>{vote, amount, review, everstake, stake, deactivate_button});
  p->loading = std::make_shared<busy::Form>(GTK_BUTTON(load_button), std::vector<GtkWidget*>{});

  if (auto preset = preset_value(tarn_core::signer_vars::kStakeVote)) {
    gtk_editable_set_text(GTK_EDITABLE(p->vote), preset->c_str());
  }
  if (text_of(p->vote).empty()) gtk_editable_set_text(GTK_EDITABLE(p->vote), std::string(kEverstakeVote).c_str());
  if (auto preset = preset_value(tarn_core::signer_vars::kStakeAmount)) {
    gtk_editable_set_text(GTK_EDITABLE(p->amount), preset->c_str());
  }
  if (auto preset = preset_value(tarn_core::signer_vars::kUnstakeAccount)) {
    gtk_editable_set_text(GTK_EDITABLE(p->account), preset->c_str());
  }
  if (auto action = preset_value(tarn_core::signer_vars::kStakeAction)) {
    if (auto hint = action_hint(*action)) task::toast(ctx.toasts.get(), *hint);
  }

  const std::weak_ptr<Page> weak = p;
  auto on = [weak](void (*action)(const PagePtr&, bool)) {
    return [weak, action](GtkButton*) {
      if (PagePtr page = weak.lock()) action(page, false);
    };
  };
  gtk::connect(review, "clicked", on(&delegate));
  gtk::connect(everstake, "clicked", [vote = p->vote](GtkButton*) {
    gtk_editable_set_text(GTK_EDITABLE(vote), std::string(kEverstakeVote).c_str());
  });
  gtk::connect(deactivate_button, "clicked", on(&deactivate));
  gtk::connect(withdraw_button, "clicked", on(&withdraw));
  gtk::connect(load_button, "clicked", [weak](GtkButton*) {
    if (PagePtr page = weak.lock()) load(page);
  });
  // Enter in the validator goes on to the amount, as Tab does; the amount reviews.
  field::submits(amount, review);
  field::moves_on(vote, amount);
  // The page owns what its handlers share.
  g_object_set_data_full(G_OBJECT(layout.page), "tarn-staking-page", new PagePtr(std::move(p)),
                         [](gpointer data) { delete static_cast<PagePtr*>(data); });
  return layout.page;
}

}  // namespace tarn_vault::pages::staking
