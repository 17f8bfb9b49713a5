#include "ui/pages/signer/sheet/dispatch.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "core/agents/check.hpp"
#include "core/agents/claims.hpp"
#include "core/model/i18n.hpp"
#include "core/outbound/words.hpp"
#include "core/store/side.hpp"
#include "ui/base/task.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/runs/runs.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/pages/signer/sheet/dapp_run.hpp"
#include "ui/pages/signer/sheet/deferred.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"
#include "ui/pages/signer/sheet/mass_run.hpp"
#include "ui/pages/signer/sheet/prepared_run.hpp"
#include "ui/pages/signer/sheet/reading_model.hpp"
#include "ui/pages/signer/sheet/sign_step.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;
namespace ob = tarn_core::outbound;

namespace {

GtkLabel* status_of(const Press& press) { return GTK_LABEL(press.hold.status.get()); }

// A sheet closed while its worker ran shows nothing more; what the chain
// said still goes to the record, and from there to the task and the books.
bool open(const ctx::Ctx& ctx) { return gtk_widget_get_visible(GTK_WIDGET(ctx.window.get())); }

const char* const kConfirmed = "Confirmed on Solana";
constexpr const char* kChoiceName = "mb-signer-choice";

std::string unrecorded_text(const std::string& why) { return "The agent task could not be updated: " + why; }

// The agent task keeps why its run did not end, for the agent to read.
std::string record_failure(const std::string& task_id, const std::string& text) {
  if (task_id.empty()) return {};
  auto recorded = tc::agents::record_result(task_id, tc::agents::RunOutcome::failed(text));
  return recorded ? std::string() : "\n" + unrecorded_text(recorded.error().text());
}

// The task's book after its run landed, as the record's end wrote it: why
// the agent cannot learn the outcome from it, if it cannot.
std::optional<std::string> task_not_done(const std::string& task_id) {
  if (task_id.empty()) return std::nullopt;
  const auto book = tc::agents::load_tasks();
  const auto it = std::find_if(book.tasks.begin(), book.tasks.end(),
                               [&](const tc::agents::Task& t) { return t.id == task_id; });
  if (it == book.tasks.end()) return unrecorded_text("no such task");
  if (it->status != tc::agents::TaskStatus::Done) return unrecorded_text("it does not show the landed transaction");
  return std::nullopt;
}

// Sign comes back with why nothing was signed; a task keeps the same, or
// the part of it that says where its run stands (`recorded`).
void refuse(const Press& press, const std::string& text, const std::string& recorded = {}) {
  const std::string shown = text + record_failure(press.hold.task_id, recorded.empty() ? text : recorded);
  if (open(press.hold.ctx)) give_back(status_of(press), press.hold.sign.get(), shown);
}

// As a run would have answered: the signature, then the account it created.
std::string result_of(const ob::Note& note) {
  const std::string& id = ob::shown_id(note);
  return note.sent.created.empty() ? id : id + "\n" + note.sent.created;
}

// This request's transaction landed before this press: the sheet says so
// (it is then told) and signs nothing; the record's end gave the task its
// outcome when it ended.
void earlier_landed(const std::shared_ptr<Press>& press, const ob::Note& note) {
  // Closed before it could be shown: the record keeps it untold for the next window.
  if (!open(press->hold.ctx)) return;
  mark_shown({note});
  if (press->landed_before) return press->landed_before(note);
  gtk_label_set_text(status_of(*press), ob::words::already_landed(note).c_str());
  gtk_widget_set_sensitive(press->hold.sign.get(), FALSE);
}

// Whether they landed is not known: Sign looks again, or the person goes on
// without knowing (`go_on`, after the notes are let go). An agent task never
// chooses: its sheet asks the person, and the task says why it waits.
void ask_person(const std::shared_ptr<Press>& press, const std::vector<std::pair<ob::Note, std::string>>& unknown,
                const std::string& why, std::function<void()> go_on) {
  const std::string text = not_known_text(unknown);
  refuse(*press, why.empty() ? text : why + "\n" + text, ob::words::not_known(unknown));
  if (!open(press->hold.ctx)) return;
  offer_choice(status_of(*press), ob::words::go_on_button(), [press, unknown, go_on = std::move(go_on)] {
    if (auto let = let_go(unknown); !let) return give_back(status_of(*press), press->hold.sign.get(), let.error().text());
    // The task's own transaction no longer keeps its run from being signed.
    const std::string& task = press->hold.task_id;
    const bool own_let_go = std::any_of(unknown.begin(), unknown.end(), [&](const auto& u) {
      return !task.empty() && ob::agent_task_of(u.first) == task;
    });
    if (own_let_go) (void)tc::agents::release_run(task);
    gtk_label_set_text(status_of(*press), ob::words::let_go_done().c_str());
    go_on();
  });
}

// The record cannot be read: nothing is signed until the person sets it aside.
void ask_about_record(const std::shared_ptr<Press>& press, const tc::Error& damaged) {
  refuse(*press, ob::words::damaged_record(damaged.text()));
  if (!open(press->hold.ctx)) return;
  offer_choice(status_of(*press), ob::words::set_aside_button(), [press] {
    if (auto aside = ob::set_record_aside(); !aside) {
      return give_back(status_of(*press), press->hold.sign.get(), aside.error().text());
    }
    look_before_signing(press, press->go);
  });
}

void settled_before_signing(const std::shared_ptr<Press>& press, const EarlierSettled& settled) {
  if (!settled.unknown.empty()) {
    return ask_person(press, settled.unknown, {}, [press] { look_before_signing(press, press->go); });
  }
  if (settled.own_landed) return earlier_landed(press, *settled.own_landed);
  // Nothing is signed for a sheet that was closed meanwhile.
  if (!open(press->hold.ctx)) return;
  gtk_label_set_text(status_of(*press), press->signing_text.c_str());
  press->go(press);
}

// The same request signed again once the person let its own unknown
// transaction go: a fresh press, whose notes are its own.
void sign_again(const std::shared_ptr<Press>& press) {
  auto again = std::make_shared<Press>(*press);
  again->notes = RunNotes(again->noting.note());
  look_before_signing(again, press->go);
}

// What the chain said of a run's own transactions, after `why`: landed is
// the run's success; anything else gives Sign back.
void after_look_up(const std::shared_ptr<Press>& press, const std::string& why, const RunSettled& settled) {
  if (settled.last && settled.last->landing.state == ob::Landing::Landed && settled.unknown.empty()) {
    return finish_landed(*press, result_of(settled.last->note), settled.ended);
  }
  // Unknown is not "did not land": the note stays, and Sign looks again.
  if (!settled.unknown.empty()) {
    // Why the run failed stays above what the look-up found, unless the look-up says it again.
    const bool said_again = settled.unknown.front().second == why;
    return ask_person(press, settled.unknown, said_again ? std::string() : why, [press] { sign_again(press); });
  }
  // The chain ended it without a landing: the record's end freed the task.
  std::string text = settled.last ? not_landed_text(settled.last->landing, press->wallet_pays_fee)
                                  : std::string(tc::i18n::tr("Press Sign to sign again."));
  if (!settled.last && !press->hold.task_id.empty()) (void)tc::agents::release_run(press->hold.task_id);
  if (open(press->hold.ctx)) mark_shown(settled.ended);
  refuse(*press, why.empty() ? text : why + "\n" + text, text);
}

// What a worker hands back once the run is over: the run's outcome and, when
// its transactions were answered or settled by the run, the chain's word.
struct RunEnd {
  WorkOutcome outcome;
  std::optional<RunSettled> settled;
};

void after_run(const std::shared_ptr<Press>& press, RunEnd end) {
  const auto& result = end.outcome.result;
  if (press->several) {
    // A run of several settled each transaction it sent: what landed part
    // way is logged, and the outcome is the run's.
    const std::vector<ob::Note> ended = end.settled ? end.settled->ended : std::vector<ob::Note>();
    if (open(press->hold.ctx)) mark_shown(ended);
    if (result) return finish_landed(*press, *result, ended);
    if (!end.outcome.landed_partly.empty()) {
      record_activity(press->hold.ctx, end.outcome.landed_partly, press->activity);
    }
    std::string text = result.error().text();
    if (end.settled && !end.settled->unknown.empty()) {
      return refuse(*press, text + "\n" + not_known_text(end.settled->unknown),
                    text + "\n" + ob::words::not_known(end.settled->unknown));
    }
    return finish(press->hold.ctx, status_of(*press), press->hold.sign.get(), tc::Error::message(text),
                  press->hold.task_id);
  }
  if (!result && end.outcome.settled && end.settled && end.settled->unknown.empty()) {
    // The run's own words say how the chain settled it; the record's end freed the task.
    if (open(press->hold.ctx)) mark_shown(end.settled->ended);
    return refuse(*press, result.error().text() + " " + std::string(tc::i18n::tr("Press Sign to sign again.")));
  }
  const bool looked_up = end.settled && (end.settled->last || !end.settled->unknown.empty());
  if (looked_up) return after_look_up(press, result ? std::string() : result.error().text(), *end.settled);
  if (!result && press->notes.any()) return look_up_run(press, result.error().text());
  // Nothing noted: nothing is on its way.
  if (result) return finish_landed(*press, *result);
  finish(press->hold.ctx, status_of(*press), press->hold.sign.get(), result, press->hold.task_id);
}

// The prepared run on a worker: signed, sent and, once the node answered,
// looked up on the chain at once.
void start_run(const std::shared_ptr<Press>& press, std::function<WorkOutcome(const BeforeSend&)> work) {
  const std::string& task_id = press->hold.task_id;
  if (!task_id.empty()) {
    auto earlier = tc::agents::claim_run(task_id);
    if (!earlier) return refuse(*press, earlier.error().text());
    if (*earlier) {
      return refuse(*press,
                    "This agent task's run was already started (in another window, or one that closed before "
                    "sending); it is not signed again");
    }
  }
  task::spawn(
      [work = std::move(work), notes = press->notes, before_send = announcing(press, press->notes.before_send()),
       rpc = press->hold.ctx.rpc(), several = press->several] {
        RunEnd end{work(before_send), std::nullopt};
        // A run that settled what it sent, or whose node named its own
        // signature, is looked up here; a lost answer is looked up in view.
        if (end.outcome.result || several || end.outcome.settled) {
          if (end.outcome.result && !several) mark_accepted(notes);
          end.settled = settle_run(rpc, notes);
        }
        return end;
      },
      [press](RunEnd end) { after_run(press, std::move(end)); });
}

// Says on the main loop that the press's transaction is out, unless the
// sheet moved on meanwhile.
gboolean say_out(gpointer data) {
  auto* weak = static_cast<std::weak_ptr<Press>*>(data);
  if (auto press = weak->lock(); press && open(press->hold.ctx)) {
    GtkLabel* status = status_of(*press);
    if (press->signing_text == gtk_label_get_text(status)) {
      gtk_label_set_text(status, ob::words::waiting_for_chain().c_str());
    }
  }
  return G_SOURCE_REMOVE;
}

void forget_weak(gpointer data) { delete static_cast<std::weak_ptr<Press>*>(data); }

}  // namespace

ob::Activity activity_of(const ActivityTexts& texts) {
  return ob::Activity{texts.kind, texts.pay, texts.recv, texts.in_mint, texts.out_mint};
}

void give_back(GtkLabel* status, GtkWidget* sign, const std::string& text) {
  gtk_label_set_text(status, text.c_str());
  gtk_widget_set_sensitive(sign, TRUE);
}

void record_activity(const ctx::Ctx& ctx, const std::string& signature, const ActivityTexts& activity) {
  const auto cluster = ctx.state->settings.selected_cluster();
  (void)tc::store::append_swap_event(signature, cluster.explorer_tx_url(signature), activity.pay, activity.recv,
                                     activity.in_mint, activity.out_mint, activity.kind);
}

namespace {

// The row the status line stands in (beside its lock icon), and the box
// that holds it: the choice goes right below it.
GtkWidget* status_row(GtkLabel* status) {
  GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(status));
  if (parent != nullptr && GTK_IS_BOX(parent) &&
      gtk_orientable_get_orientation(GTK_ORIENTABLE(parent)) == GTK_ORIENTATION_HORIZONTAL) {
    return parent;
  }
  return GTK_WIDGET(status);
}

GtkWidget* choice_of(GtkLabel* status) {
  GtkWidget* row = status_row(status);
  GtkWidget* next = gtk_widget_get_next_sibling(row);
  return next != nullptr && g_strcmp0(gtk_widget_get_name(next), kChoiceName) == 0 ? next : nullptr;
}

}  // namespace

void drop_choice(GtkLabel* status) {
  GtkWidget* choice = choice_of(status);
  if (choice == nullptr) return;
  GtkWidget* box = gtk_widget_get_parent(choice);
  if (GTK_IS_BOX(box)) gtk_box_remove(GTK_BOX(box), choice);
}

void offer_choice(GtkLabel* status, const std::string& label, std::function<void()> on_press) {
  drop_choice(status);
  GtkWidget* row = status_row(status);
  GtkWidget* box = gtk_widget_get_parent(row);
  if (box == nullptr || !GTK_IS_BOX(box)) return;
  GtkWidget* button = gtk_button_new_with_label(label.c_str());
  gtk_widget_set_name(button, kChoiceName);
  gtk_widget_add_css_class(button, "mb-ghost");
  gtk_box_insert_child_after(GTK_BOX(box), button, row);
  gtk::connect(button, "clicked", [on_press = std::move(on_press)](GtkButton* pressed) {
    // Once: it goes from view now, and from the sheet at the next look.
    gtk_widget_set_visible(GTK_WIDGET(pressed), FALSE);
    on_press();
  });
}

std::string address_line(std::string_view result) {
  const std::size_t cut = result.find('\n');
  return cut == std::string_view::npos ? std::string() : signature_line(result.substr(cut + 1));
}

NoteBook note_book_for(RequestKind kind, const ctx::Unlocked& wallet, const ActivityTexts& activity) {
  const KindRow& row = kind_row(kind);
  return row.book ? row.book(wallet, activity) : NoteBook();
}

std::shared_ptr<Press> make_press(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status,
                                  GtkWidget* sign, const ctx::Unlocked& wallet, ActivityTexts activity, bool several,
                                  std::string paid, NoteBook book) {
  Noting noting = noting_for(request, ctx.rpc().url(), ctx.state->settings.selected_cluster(), wallet.address);
  // A run of several transactions writes one activity line for them all.
  if (!several) noting.activity = activity_of(activity);
  noting.paid = std::move(paid);
  noting.book = std::move(book);
  RunNotes notes(noting.note());
  return std::make_shared<Press>(Press{SheetHold{ctx, gtk::share(GTK_WIDGET(status)), gtk::share(sign), request.agent_task},
                                       std::move(activity), std::move(noting), std::move(notes),
                                       gtk_label_get_text(status), several});
}

BeforeSend announcing(const std::shared_ptr<Press>& press, BeforeSend noting) {
  return [noting = std::move(noting), weak = std::weak_ptr<Press>(press)](const ob::SentTransaction& sent) -> tc::Status {
    if (noting) TARN_TRY(noting(sent));
    g_idle_add_full(G_PRIORITY_DEFAULT, say_out, new std::weak_ptr<Press>(weak), forget_weak);
    return {};
  };
}

void look_before_signing(const std::shared_ptr<Press>& press, Go go) {
  press->go = std::move(go);
  drop_choice(status_of(*press));
  gtk_widget_set_sensitive(press->hold.sign.get(), FALSE);
  task::spawn([rpc = press->hold.ctx.rpc(), noting = press->noting] { return earlier_notes(rpc, noting); },
              [press](tc::Result<Earlier> earlier) {
                if (!earlier) {
                  if (ob::is_damaged_record(earlier.error())) return ask_about_record(press, earlier.error());
                  return refuse(*press, unsent_line(earlier.error()), earlier.error().text());
                }
                press->noting.network = earlier->network;
                if (earlier->landed) return earlier_landed(press, *earlier->landed);
                if (!open(press->hold.ctx)) return;
                if (earlier->to_settle.empty()) return press->go(press);
                gtk_label_set_text(status_of(*press), ob::words::waiting(earlier->to_settle).c_str());
                task::spawn(
                    [rpc = press->hold.ctx.rpc(), noting = press->noting, notes = std::move(earlier->to_settle)] {
                      return settle_earlier(rpc, noting, notes);
                    },
                    [press](EarlierSettled settled) { settled_before_signing(press, settled); });
              });
}

void finish_landed(const Press& press, const std::string& result, const std::vector<ob::Note>& shown) {
  const ctx::Ctx& ctx = press.hold.ctx;
  if (open(ctx)) mark_shown(shown);
  if (press.several) {
    // No note of a run of several carries the run's line or its outcome.
    record_activity(ctx, signature_line(result), press.activity);
    if (!press.hold.task_id.empty()) {
      (void)tc::agents::record_result(press.hold.task_id,
                                      tc::agents::RunOutcome::signed_with(signature_line(result), address_line(result)));
    }
  }
  finish(ctx, status_of(press), press.hold.sign.get(), result, press.hold.task_id);
}

void look_up_run(const std::shared_ptr<Press>& press, const std::string& why) {
  if (!open(press->hold.ctx)) return;
  gtk_widget_set_sensitive(press->hold.sign.get(), FALSE);
  const std::string looking = (why.empty() ? std::string() : why + "\n") + looking_up_text();
  gtk_label_set_text(status_of(*press), looking.c_str());
  task::spawn([rpc = press->hold.ctx.rpc(), notes = press->notes] { return settle_run(rpc, notes); },
              [press, why](RunSettled settled) { after_look_up(press, why, settled); });
}

// Failures are said on the status line under Sign, never as a toast: in the
// small signer window a toast covers Sign and Cancel.
void finish(const ctx::Ctx& ctx, GtkLabel* status, GtkWidget* sign, const tc::Result<std::string>& result,
            const std::string& task_id) {
  if (!result) {
    std::string text = unsent_line(result.error());
    if (!task_id.empty()) {
      // Every failure is kept with its text; nothing of a failed run is on
      // its way, so the task may be signed again.
      text += record_failure(task_id, result.error().text());
      (void)tc::agents::release_run(task_id);
    }
    if (open(ctx)) give_back(status, sign, text);
    return;
  }
  // "done" only for a transaction the chain has: the record's end made it so.
  const auto unrecorded = task_not_done(task_id);
  if (!open(ctx)) return;
  drop_choice(status);
  gtk_widget_set_sensitive(sign, FALSE);
  if (unrecorded) {
    // Sent, but the agent cannot learn it from its task: the sheet stays so the person sees why.
    const std::string text = std::string(kConfirmed) + "\n" + *unrecorded;
    gtk_label_set_text(status, text.c_str());
    return;
  }
  gtk_label_set_text(status, kConfirmed);
  task::toast(ctx.toasts.get(), kConfirmed);
  schedule_close(GTK_WINDOW(ctx.window.get()), kCloseAfterMs);
}

void finish_partial(const ctx::Ctx& ctx, GtkLabel* status, GtkWidget* sign, const std::string& signature,
                    const std::string& outcome, const ActivityTexts& activity, const std::string& task_id) {
  std::string text = outcome;
  if (!task_id.empty()) {
    // Not "done", and claimed still: a second run of this task would pay the
    // paid ones again. A batch that did not land freed the claim at its end.
    if (auto recorded = tc::agents::record_result(task_id, tc::agents::RunOutcome::failed(outcome)); !recorded) {
      text += "\n" + unrecorded_text(recorded.error().text());
    }
    (void)tc::agents::claim_run(task_id);
  }
  if (!signature.empty()) record_activity(ctx, signature, activity);
  if (!open(ctx)) return;
  gtk_label_set_text(status, text.c_str());
  gtk_widget_set_sensitive(sign, FALSE);
  // The outcome is what a retry must be made from: its signatures and
  // addresses can be copied, and it comes into view below a long list.
  gtk_label_set_selectable(status, TRUE);
  bring_into_view(GTK_WIDGET(status));
}

void run_tx(const ctx::Ctx& ctx, const SignerRequest& request, const Reviewed& reviewed, GtkLabel* status,
            GtkWidget* sign, const Cell& answered, bool ack_given) {
  if (auto refusal = enforce_vault_rules(ctx, request, reviewed, ack_given)) return give_back(status, sign, *refusal);
  // The key that signs is the one of the wallet the rules and the task check approved.
  auto approved = reload_active_record(request);
  if (!approved) return give_back(status, sign, no_wallet_text(request));
  auto wallet = ctx.unlocked_wallet(approved->address);
  if (!wallet) {
    return give_back(status, sign,
                     "The wallet the vault rules checked (" + approved->name + ", " + approved->address +
                         ") is not unlocked; nothing was signed.");
  }

  const RequestKind kind = request.kind;
  const KindRow& row = kind_row(kind);
  // A dApp request is answered through its result file, not an agent task.
  if (row.run == RunWay::DappFile) return run_dapp(ctx, request, status, sign, answered, ack_given, std::move(*wallet));

  const std::string& task_id = request.agent_task;
  // A mass send pays its list batch by batch, each batch noted before it leaves.
  if (row.run == RunWay::Batches) return run_mass(ctx, request, reviewed, status, sign, std::move(*wallet));
  if (row.run == RunWay::Refused) {
    // Later runs are refused here rather than run as another kind.
    const std::string text = "Signing a " + std::string(kind_name(kind)) +
                             " request is not available in this version. Nothing was signed.";
    if (!task_id.empty()) (void)tc::agents::record_result(task_id, tc::agents::RunOutcome::failed(text));
    return give_back(status, sign, text);
  }

  if (row.prepare == nullptr) return give_back(status, sign, "This request has no run; nothing was signed");
  const RunArgs args{ctx, request, reviewed, ctx.rpc(), *wallet};
  auto prepared = row.prepare(args);
  if (!prepared) return give_back(status, sign, prepared.error().text());

  NoteBook book = note_book_for(kind, *wallet, prepared->activity);
  auto press = make_press(ctx, request, status, sign, *wallet, std::move(prepared->activity), prepared->several,
                          std::move(prepared->paid), std::move(book));
  press->wallet_pays_fee = prepared->wallet_pays_fee;
  if (!task_id.empty()) (void)tc::agents::move_claim_to_record(task_id, press->noting.note());
  look_before_signing(press, [work = std::move(prepared->work)](const std::shared_ptr<Press>& p) { start_run(p, work); });
}

}  // namespace tarn_vault::pages::signer
