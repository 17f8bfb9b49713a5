#include "ui/pages/signer/sheet/dispatch.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "core/agents/check.hpp"
#include "core/agents/claims.hpp"
#include "core/model/i18n.hpp"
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
// said still goes to the task, the books and the activity log.
bool open(const ctx::Ctx& ctx) { return gtk_widget_get_visible(GTK_WIDGET(ctx.window.get())); }

// The agent task keeps why its run did not end, for the agent to read.
std::string record_failure(const std::string& task_id, const std::string& text) {
  if (task_id.empty()) return {};
  auto recorded = tc::agents::record_result(task_id, tc::agents::RunOutcome::failed(text));
  return recorded ? std::string() : "\nThe agent task could not be updated: " + recorded.error().text();
}

// Sign comes back with why nothing was signed; a task keeps the same, or
// the part of it that says where its run stands (`recorded`).
void refuse(const Press& press, const std::string& text, const std::string& recorded = {}) {
  const std::string shown = text + record_failure(press.hold.task_id, recorded.empty() ? text : recorded);
  if (open(press.hold.ctx)) give_back(status_of(press), press.hold.sign.get(), shown);
}

// A request part of which landed before: Sign never comes back on this sheet.
void refuse_for_good(const Press& press, const std::string& text) {
  const std::string shown = text + record_failure(press.hold.task_id, text);
  if (!open(press.hold.ctx)) return;
  gtk_label_set_text(status_of(press), shown.c_str());
  gtk_widget_set_sensitive(press.hold.sign.get(), FALSE);
}

// As a run would have answered: the signature, then the account it created.
std::string result_of(const ob::Settled& settled) {
  const std::string id = settled.landing.signature.empty() ? settled.note.sent.signature : settled.landing.signature;
  return settled.note.sent.created.empty() ? id : id + "\n" + settled.note.sent.created;
}

// This request's transaction landed before this press: its success.
void earlier_landed(const std::shared_ptr<Press>& press, const ob::Settled& settled) {
  // Closed before it could be shown: the record keeps it untold for the next window.
  if (!open(press->hold.ctx)) return;
  if (press->landed_before) return press->landed_before(settled);
  const std::string result = result_of(settled);
  if (press->several) return refuse_for_good(*press, started_before_text(signature_line(result)));
  finish_landed(*press, result);
}

void settled_before_signing(const std::shared_ptr<Press>& press, const Go& go, const EarlierSettled& settled) {
  if (!settled.unknown.empty()) return refuse(*press, not_known_text(settled.unknown));
  if (settled.own_landed) return earlier_landed(press, *settled.own_landed);
  // Nothing is signed for a sheet that was closed meanwhile.
  if (!open(press->hold.ctx)) return;
  // Whatever this task sent before can no longer land: it may be signed again.
  if (settled.own_found && !press->hold.task_id.empty()) (void)tc::agents::release_run(press->hold.task_id);
  gtk_label_set_text(status_of(*press), press->signing_text.c_str());
  go(press);
}

// What the chain said of a run's own transactions, after `why`: landed is
// the run's success; anything else gives Sign back.
void after_look_up(const std::shared_ptr<Press>& press, const std::string& why, const RunSettled& settled) {
  if (settled.last && settled.last->landing.state == ob::Landing::Landed && settled.unknown.empty()) {
    return finish_landed(*press, result_of(*settled.last));
  }
  std::string text;
  if (!settled.unknown.empty()) {
    // Unknown is not "did not land": the note stays, and Sign looks again.
    text = not_known_text(settled.unknown);
  } else {
    text = settled.last ? not_landed_text(settled.last->landing, press->wallet_pays_fee)
                        : std::string(tc::i18n::tr("Press Sign to sign again."));
    if (!press->hold.task_id.empty()) (void)tc::agents::release_run(press->hold.task_id);
  }
  // Why the run failed stays above what the look-up found, unless the look-up
  // says it again; the task keeps what was found.
  const bool said_again = !settled.unknown.empty() && settled.unknown.front().second == why;
  refuse(*press, why.empty() || said_again ? text : why + "\n" + text, text);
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
    if (!end.outcome.landed_partly.empty()) {
      record_activity(press->hold.ctx, end.outcome.landed_partly, press->activity);
    }
    if (result) return finish_landed(*press, *result);
    std::string text = result.error().text();
    if (end.settled && !end.settled->unknown.empty()) return refuse(*press, text + "\n" + not_known_text(end.settled->unknown));
    return finish(press->hold.ctx, status_of(*press), press->hold.sign.get(), tc::Error::message(text), press->activity,
                  press->hold.task_id);
  }
  if (!result && end.outcome.settled && end.settled && end.settled->unknown.empty()) {
    // The run's own words say how the chain settled it.
    if (!press->hold.task_id.empty()) (void)tc::agents::release_run(press->hold.task_id);
    return refuse(*press, result.error().text() + " " + std::string(tc::i18n::tr("Press Sign to sign again.")));
  }
  const bool looked_up = end.settled && (end.settled->last || !end.settled->unknown.empty());
  if (looked_up) return after_look_up(press, result ? std::string() : result.error().text(), *end.settled);
  if (!result && press->notes.any()) return look_up_run(press, result.error().text());
  // Nothing noted: nothing is on its way.
  if (result) return finish_landed(*press, *result);
  finish(press->hold.ctx, status_of(*press), press->hold.sign.get(), result, press->activity, press->hold.task_id);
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
      [work = std::move(work), notes = press->notes, rpc = press->hold.ctx.rpc(), several = press->several] {
        RunEnd end{work(notes.before_send()), std::nullopt};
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

std::string address_line(std::string_view result) {
  const std::size_t cut = result.find('\n');
  return cut == std::string_view::npos ? std::string() : signature_line(result.substr(cut + 1));
}

Bookkeeping bookkeeping_for(RequestKind kind, const ctx::Unlocked& wallet, const ActivityTexts& activity) {
  const KindRow& row = kind_row(kind);
  return row.keep ? row.keep(wallet, activity) : Bookkeeping();
}

std::shared_ptr<Press> make_press(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status,
                                  GtkWidget* sign, const ctx::Unlocked& wallet, ActivityTexts activity,
                                  Bookkeeping keep, bool several) {
  Noting noting = noting_for(request, ctx.rpc().url(), ctx.state->settings.selected_cluster(), wallet.address);
  // A run of several transactions writes one activity line for them all.
  if (!several) noting.activity = activity_of(activity);
  RunNotes notes(noting.note());
  return std::make_shared<Press>(Press{
      SheetHold{ctx, gtk::share(GTK_WIDGET(status)), gtk::share(sign), request.agent_task, std::move(keep)},
      std::move(activity), std::move(noting), std::move(notes), gtk_label_get_text(status), several});
}

void look_before_signing(const std::shared_ptr<Press>& press, Go go) {
  gtk_widget_set_sensitive(press->hold.sign.get(), FALSE);
  task::spawn([noting = press->noting] { return earlier_notes(noting); },
              [press, go = std::move(go)](tc::Result<Earlier> earlier) {
                if (!earlier) return refuse(*press, earlier.error().text());
                if (earlier->landed) return earlier_landed(press, *earlier->landed);
                if (!open(press->hold.ctx)) return;
                if (earlier->to_settle.empty()) return go(press);
                gtk_label_set_text(status_of(*press), waiting_text(earlier->to_settle).c_str());
                task::spawn(
                    [rpc = press->hold.ctx.rpc(), noting = press->noting, notes = std::move(earlier->to_settle)] {
                      return settle_earlier(rpc, noting, notes);
                    },
                    [press, go](EarlierSettled settled) { settled_before_signing(press, go, settled); });
              });
}

void finish_landed(const Press& press, const std::string& result) {
  finish(press.hold.ctx, status_of(press), press.hold.sign.get(), result, press.activity, press.hold.task_id,
         press.hold.keep);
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
            const ActivityTexts& activity, const std::string& task_id, const Bookkeeping& keep) {
  if (result && keep) keep(*result);
  std::string unrecorded;
  if (!task_id.empty()) {
    // "done" only for a transaction the chain has; every failure is kept with its text.
    // The signature alone, so that an explorer finds it; a new account in its own field.
    const auto outcome = result ? tc::agents::RunOutcome::signed_with(signature_line(*result), address_line(*result))
                                : tc::agents::RunOutcome::failed(result.error().text());
    if (auto recorded = tc::agents::record_result(task_id, outcome); !recorded) {
      unrecorded = "The agent task could not be updated: " + recorded.error().text();
    }
    // Nothing of a failed run is on its way: the task may be signed again.
    if (!result) (void)tc::agents::release_run(task_id);
  }
  if (result) record_activity(ctx, signature_line(*result), activity);
  if (!open(ctx)) return;
  if (!result) {
    std::string text = unsent_line(result.error());
    if (!unrecorded.empty()) text += "\n" + unrecorded;
    give_back(status, sign, text);
    return;
  }
  if (!unrecorded.empty()) {
    // Sent, but the agent cannot learn it from its task: the sheet stays so the person sees why.
    const std::string text = "Confirmed on Solana\n" + unrecorded;
    gtk_label_set_text(status, text.c_str());
    gtk_widget_set_sensitive(sign, FALSE);
    return;
  }
  gtk_label_set_text(status, "Confirmed on Solana");
  gtk_widget_set_sensitive(sign, FALSE);
  task::toast(ctx.toasts.get(), "Confirmed on Solana");
  schedule_close(GTK_WINDOW(ctx.window.get()), kCloseAfterMs);
}

void finish_partial(const ctx::Ctx& ctx, GtkLabel* status, GtkWidget* sign, const std::string& signature,
                    const std::string& outcome, const ActivityTexts& activity, const std::string& task_id) {
  std::string text = outcome;
  if (!task_id.empty()) {
    // Not "done", and not released: a second run of this task would pay the paid ones again.
    if (auto recorded = tc::agents::record_result(task_id, tc::agents::RunOutcome::failed(outcome)); !recorded) {
      text += "\nThe agent task could not be updated: " + recorded.error().text();
    }
  }
  if (!signature.empty()) record_activity(ctx, signature, activity);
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

  Bookkeeping keep = bookkeeping_for(kind, *wallet, prepared->activity);
  auto press = make_press(ctx, request, status, sign, *wallet, std::move(prepared->activity), std::move(keep),
                          prepared->several);
  press->wallet_pays_fee = prepared->wallet_pays_fee;
  if (!task_id.empty()) (void)tc::agents::move_claim_to_record(task_id, press->noting.note());
  look_before_signing(press, [work = std::move(prepared->work)](const std::shared_ptr<Press>& p) { start_run(p, work); });
}

}  // namespace tarn_vault::pages::signer
