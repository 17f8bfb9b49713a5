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
#include "core/outbound/settle.hpp"
#include "core/outbound/words.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"
#include "ui/dialogs/confirm_generic.hpp"
#include "ui/pages/look_first.hpp"
#include "ui/pages/page_column.hpp"
#include "ui/pages/page_note.hpp"
#include "ui/base/env.hpp"
#include "ui/base/shown_cluster.hpp"
#include "ui/pages/staking/staking_lists.hpp"
#include "ui/pages/staking/staking_model.hpp"
#include "ui/widgets/busy.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/wrap.hpp"

namespace tarn_vault::pages::staking {

namespace i18n = tarn_core::i18n;
namespace rpc = tarn_core::rpc;
namespace words = tarn_core::outbound::words;

namespace {

// A preset the launcher gives, read as the signer reads the request; nothing when empty.
std::optional<std::string> preset_value(std::string_view name) {
  std::string value = pages::signer::request_value(name);
  if (value.empty()) return std::nullopt;
  return value;
}

constexpr const char* kDescription =
    "Staking delegates SOL from this vault to a validator. The SOL stays yours, in a stake account of this wallet: "
    "\u201cLoad validators & my stakes\u201d lists each with its state and amount, and each validator with its "
    "commission. Unstaking deactivates the account; after ~1\u20132 epochs you can withdraw spendable SOL back here.";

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
  std::string network = {};  // the network it goes to, as the window showed it
};

// Whether a late answer may still be shown: the vault is unlocked on the
// wallet that sent, on the network it went to.
bool still_shown(const Page& p, const Running& run) { return pages::still_shown(p.ctx, run.wallet, run.network); }

// What was done, with its signature; then the wallet and the stake list are
// read again, so both show the new state. `earlier`: the sentence of a
// request found landed before, which was not signed again.
void show_done(const PagePtr& p, const ctx::Ctx& ctx, const Running& run, const std::string& signature,
               bool news = true, const std::string& earlier = {}) {
  if (p) {
    p->refusal_on_status = false;
    show_status(*p, earlier.empty() ? done_text(run.action, run.lamports, run.vote) : earlier, signature);
    bring_into_view(*p);
    // As Send does: a second press delegates nothing until an amount is entered again.
    if (run.action == Action::Delegate) gtk_editable_set_text(GTK_EDITABLE(p->amount), "");
  }
  if (!news) return;
  task::toast(ctx.toasts.get(), run.prefix + " " + tarn_core::format::shorten_address(signature));
  ctx.refresh();
  if (p) load(p);
}

// A transaction the node took, or that may have left, is looked up until the
// chain settles it. A lost answer found landed is the run's success; one the
// chain did not take (failed, expired) says so. Only the page that marks its
// end told speaks, and only while it still shows that run.
void settle_later(const PagePtr& p, const tarn_core::rpc::Rpc& node, const PageNote& note, const Running& run,
                  bool accepted) {
  if (!note.open()) return;
  task::spawn([node, note] { return note.settle(node); },
              [weak = std::weak_ptr<Page>(p), runs = p->runs, note, run,
               accepted](tarn_core::Result<PageSettled> settled) {
                PagePtr p = weak.lock();
                if (!p || p->runs != runs || p->busy() || !still_shown(*p, run)) return;
                if (!settled) {
                  // A run the node took keeps its line; a lost answer is not known yet.
                  const auto noted = note.noted();
                  if (!accepted && noted) refuse(*p, words::not_known({{*noted, settled.error().text()}}));
                  return;
                }
                auto marked = tarn_core::outbound::mark_told(settled->note.id);
                if (!marked || !*marked) return;
                if (settled->landing.state == tarn_core::outbound::Landing::Landed) {
                  if (!accepted) show_done(p, p->ctx, run, settled->signature);
                  return;
                }
                refuse(*p, tarn_core::outbound::landing_text(settled->landing) + "\n" + settled->signature);
                p->ctx.refresh();
                load(p);
              });
}

using Again = void (*)(const PagePtr&, bool);

// The look-up before a review and its answer, through the pages' one
// wiring; `again` starts the action over once nothing holds the wallet.
LookFirst look_for(const PagePtr& p, const std::shared_ptr<busy::Form>& form, const PageNote& note,
                   const tarn_core::rpc::Rpc& node, const Running& run, Again again) {
  const std::weak_ptr<Page> weak = p;
  LookFirst look{note.asked(), node, run.network, p, gtk::Weak<GtkLabel>(p->status.get())};
  look.wait = [form](bool waiting) { waiting ? form->start(i18n::tr("Checking\u2026")) : form->finish(); };
  look.say = [weak](const std::string& text) {
    PagePtr p = weak.lock();
    if (!p) return;
    const FailureText shown = failure_text(text);
    show_status(*p, shown.headline, "", shown.details);
    if (!text.empty()) bring_into_view(*p);
  };
  look.go_on = [weak, again] {
    if (PagePtr p = weak.lock()) again(p, true);
  };
  look.landed = [weak, run](const tarn_core::outbound::Note& landed, bool news) {
    if (PagePtr p = weak.lock()) show_done(p, p->ctx, run, landed.end_signature, news, words::already_landed(landed));
  };
  look.tell = [weak](const tarn_core::outbound::Note& ended) {
    PagePtr p = weak.lock();
    // A request the node took was shown done: its landing is no news.
    if (!p || (ended.accepted && ended.end == tarn_core::outbound::End::Landed)) return;
    task::toast(p->ctx.toasts.get(), words::told_later(ended));
    p->ctx.refresh();
    load(p);
  };
  return look;
}

// A confirmed step: what holds the wallet looked up again first, then the
// run. Its completion shows the failure in plain words, or what was done
// with its signature, or what held it, as the look-up before the review would.
dialogs::ConfirmTask step_of(const PagePtr& page, const LookFirst& look, const std::shared_ptr<busy::Form>& form,
                             const PageNote& note, Running run, std::function<tarn_core::Result<std::string>()> work) {
  ++page->runs;
  auto held = std::make_shared<Clearance>();
  dialogs::ConfirmTask step;
  step.work = [note, held, work = std::move(work), node = look.node](const rpc::Rpc&) {
    return after_clearing(node, note, work, held.get());
  };
  step.done = [weak = std::weak_ptr<Page>(page), look, held, run = std::move(run), note](
                  const ctx::Ctx& ctx, tarn_core::Result<std::string> outcome) {
    PagePtr p = weak.lock();
    if (held->state != Clearance::Clear) {
      if (p) show_status(*p, "");
      return answer(ctx, look, *held);
    }
    if (!outcome) {
      if (p) refuse(*p, outcome.error().text());
    } else {
      show_done(p, ctx, run, *outcome);
    }
    if (p) settle_later(p, look.node, note, run, outcome.ok());
  };
  step.form = form;
  step.progress = progress_text(run.action);
  return step;
}

// The run's note and its look-up, as each action makes them when pressed.
struct Asking {
  Running run;
  PageNote note;
  LookFirst look;
};
Asking asking(const PagePtr& p, const std::shared_ptr<busy::Form>& form, Running run, const std::string& key,
              const std::string& paid, Again again) {
  const tarn_core::rpc::Rpc node = p->ctx.rpc();
  run.network = shown_network(p->ctx);
  PageNote note(tarn_vault::pages::kStakingPage, key, node, p->ctx.state->settings.selected_cluster(), run.wallet,
                paid);
  LookFirst look = look_for(p, form, note, node, run, again);
  return Asking{std::move(run), std::move(note), std::move(look)};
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
  Asking a = asking(p, p->delegating, {Action::Delegate, i18n::tr("Stake tx"), checked.lamports, vote, wallet->address},
                    request_key(Action::Delegate, vote, checked.lamports),
                    paid_text(Action::Delegate, vote, checked.lamports), &delegate);
  if (!looked_up && look_up_first(ctx, a.look)) return;
  // The network's minimum, the rent and the balance decide before anything
  // is shown for signing.
  p->delegating->start(i18n::tr("Checking\u2026"));
  const std::string address = wallet->address;
  task::spawn([node = a.look.node, address]() { return read_funding(node, address); },
              [weak = std::weak_ptr<Page>(p), a, wallet = std::move(*wallet)](tarn_core::Result<Funding> funding) mutable {
                PagePtr p = weak.lock();
                if (!p) return;
                p->delegating->finish();
                if (!funding) return refuse(*p, funding.error().text());
                const std::uint64_t amount = a.run.lamports;
                if (auto ok = check_funding(amount, *funding); !ok) {
                  return refuse(*p, Refusal{Field::Amount, ok.error().text()});
                }
                const StakeReview shown = delegate_review(amount, a.run.vote, wallet.address, cluster_name(p->ctx));
                auto run = [node = a.look.node, vote = a.run.vote, amount, note = a.note, wallet = std::move(wallet)] {
                  return run_delegate(node, vote, amount, wallet, note);
                };
                dialogs::confirm_generic(p->ctx, i18n::tr("Review stake"), shown.rows, shown.note,
                                         i18n::tr("Simulate and delegate"),
                                         step_of(p, a.look, p->delegating, a.note, a.run, std::move(run)));
              });
}

void deactivate(const PagePtr& p, bool looked_up = false);
void withdraw(const PagePtr& p, bool looked_up = false);

// Unstake or withdraw: the review names only a stake account this wallet may
// deactivate, or withdraw (with the SOL that comes back).
void on_stake_account(const PagePtr& p, Action action, bool looked_up) {
  if (p->busy()) return;
  const bool unstake = action == Action::Deactivate;
  const std::shared_ptr<busy::Form>& form = unstake ? p->deactivating : p->withdrawing;
  const ctx::Ctx& ctx = p->ctx;
  const std::string account = text_of(p->account);
  std::optional<ctx::Unlocked> wallet = ctx.active_wallet();
  if (auto refused = check_account_input(account, wallet.has_value(), unstake ? kDeactivateRefusal : kWithdrawRefusal)) {
    return refuse(*p, *refused);
  }
  clear_refusals(*p);
  show_status(*p, "");
  // What an earlier withdrawal took is not known here: its line names no amount.
  Asking a = asking(p, form, {action, unstake ? i18n::tr("Unstake tx") : i18n::tr("Withdraw tx"), 0, {}, wallet->address},
                    request_key(action, account), paid_text(action, account), unstake ? &deactivate : &withdraw);
  if (!looked_up && look_up_first(ctx, a.look)) return;
  form->start(i18n::tr("Checking\u2026"));
  task::spawn([node = a.look.node, account, action]() { return read_stake_target(node, account, action); },
              [weak = std::weak_ptr<Page>(p), account, a, form,
               wallet = std::move(*wallet)](tarn_core::Result<StakeTarget> target) mutable {
                PagePtr p = weak.lock();
                if (!p) return;
                form->finish();
                if (!target) return refuse(*p, target.error().text());
                const Action action = a.run.action;
                const StakeCheck checked = check_stake_target(*target, wallet.address, action);
                if (checked.refused) return refuse(*p, *checked.refused);
                const std::uint64_t lamports = a.run.lamports = checked.lamports;
                const bool unstake = action == Action::Deactivate;
                const StakeReview shown = unstake ? deactivate_review(account, wallet.address, cluster_name(p->ctx))
                                                  : withdraw_review(account, lamports, wallet.address, cluster_name(p->ctx));
                auto run = [node = a.look.node, account, lamports, note = a.note, unstake, wallet = std::move(wallet)] {
                  return unstake ? run_deactivate(node, account, wallet, note)
                                 : run_withdraw(node, account, lamports, wallet, note);
                };
                dialogs::confirm_generic(
                    p->ctx, unstake ? i18n::tr("Review unstake") : i18n::tr("Review withdraw"), shown.rows, shown.note,
                    unstake ? i18n::tr("Simulate and deactivate") : i18n::tr("Simulate and withdraw"),
                    step_of(p, a.look, form, a.note, a.run, std::move(run)));
              });
}

void deactivate(const PagePtr& p, bool looked_up) { on_stake_account(p, Action::Deactivate, looked_up); }
void withdraw(const PagePtr& p, bool looked_up) { on_stake_account(p, Action::Withdraw, looked_up); }

void load(const PagePtr& p) {
  if (p->loading->running()) return;
  std::optional<std::string> address = p->ctx.active_address();
  if (!address) return refuse(*p, i18n::tr("Unlock a wallet first"));
  // The button says it while the lists load, and no longer.
  p->loading->start(i18n::tr("Loading validators\u2026"));
  task::spawn([client = p->ctx.rpc(), address = *address]() { return read_lists(client, address); },
              [weak = std::weak_ptr<Page>(p)](Loaded loaded) {
                PagePtr p = weak.lock();
                if (!p) return;
                p->loading->finish();
                // A page no longer in a window has nowhere to show the lists.
                if (!gtk_widget_get_root(GTK_WIDGET(p->list))) return;
                show_lists(*p->ctx.state, p->list, p->vote, p->account, std::move(loaded));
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
