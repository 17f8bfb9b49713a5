#include "ui/pages/signer/sheet/dispatch.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/agents/check.hpp"
#include "core/agents/claims.hpp"
#include "core/store/side.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/pages/signer/sheet/deferred.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/sheet/dapp_run.hpp"
#include "ui/pages/signer/sheet/mass_run.hpp"
#include "ui/pages/signer/sheet/reading_model.hpp"
#include "ui/pages/signer/runs/runs.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"
#include "ui/pages/signer/sheet/prepared_run.hpp"
#include "ui/pages/signer/sheet/sign_step.hpp"
#include "ui/base/task.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

// `before_finish` sees a result on the main thread before finish does.
template <class Work, class BeforeFinish>
void start(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status, const SignButton& sign,
           ActivityTexts activity, Bookkeeping keep, Work work, BeforeFinish before_finish) {
  SheetHold hold{ctx, gtk::share(GTK_WIDGET(status)), gtk::share(sign.widget), sign.noted, request.agent_task,
                 std::move(keep)};
  task::spawn(std::move(work), [hold = std::move(hold), activity = std::move(activity),
                                before_finish = std::move(before_finish)](auto result) {
    auto finished = before_finish(hold.ctx, std::move(result), activity);
    finish(hold.ctx, GTK_LABEL(hold.status.get()), hold.sign_button(), finished, activity, hold.task_id, hold.keep);
  });
}

void append_activity(const ctx::Ctx& ctx, const std::string& signature, const ActivityTexts& activity) {
  const std::string link = ctx.state->settings.selected_cluster().explorer_tx_url(signature);
  (void)tc::store::append_swap_event(signature, link, activity.pay, activity.recv, activity.in_mint,
                                     activity.out_mint, activity.kind);
}

std::optional<tc::outbound::SentTransaction> noted_sent(const SignButton& sign) {
  std::lock_guard guard(sign.noted->lock);
  return sign.noted->sent;
}

void forget_sent(const SignButton& sign) {
  std::lock_guard guard(sign.noted->lock);
  sign.noted->sent.reset();
}

}  // namespace

void give_back(GtkLabel* status, GtkWidget* sign, const std::string& text) {
  gtk_label_set_text(status, text.c_str());
  gtk_widget_set_sensitive(sign, TRUE);
}

BeforeSend note_on_sheet(const SignButton& sign) {
  return [held = sign.noted](const tc::outbound::SentTransaction& sent) -> tc::Status {
    std::lock_guard guard(held->lock);
    held->sent = sent;
    return {};
  };
}

std::string address_line(std::string_view result) {
  const std::size_t cut = result.find('\n');
  return cut == std::string_view::npos ? std::string() : signature_line(result.substr(cut + 1));
}

bool sheet_noted_a_send(const SignButton& sign) { return noted_sent(sign).has_value(); }

void forget_settled_sends(const SignButton& sign, const std::string& task_id) {
  if (task_id.empty()) {
    forget_sent(sign);
  } else {
    (void)tc::agents::release_run(task_id);
  }
}

Bookkeeping bookkeeping_for(RequestKind kind, const ctx::Unlocked& wallet, const ActivityTexts& activity) {
  const KindRow& row = kind_row(kind);
  return row.keep ? row.keep(wallet, activity) : Bookkeeping();
}

// Failures are said on the status line under Sign, never as a toast: in the
// small signer window a toast covers Sign and Cancel.
void finish(const ctx::Ctx& ctx, GtkLabel* status, const SignButton& sign, const tc::Result<std::string>& result,
            const ActivityTexts& activity, const std::string& task_id, const Bookkeeping& keep) {
  if (result && keep) keep(*result);
  std::string unrecorded;
  std::optional<tc::outbound::SentTransaction> may_have_landed;
  if (!task_id.empty()) {
    // "done" only for a transaction the node accepted; every failure is kept with its text.
    // The signature alone, so that an explorer finds it; a new account in its own field.
    const auto outcome = result ? tc::agents::RunOutcome::signed_with(signature_line(*result), address_line(*result))
                                : tc::agents::RunOutcome::failed(result.error().text());
    if (auto recorded = tc::agents::record_result(task_id, outcome); !recorded) {
      unrecorded = "The agent task could not be updated: " + recorded.error().text();
    }
    if (!result) {
      // A transaction that left for the network may still land: its claim
      // stays until the chain says. One that never left frees the task.
      auto claim = tc::agents::find_run_claim(task_id);
      if (claim && *claim && (*claim)->sent) {
        may_have_landed = (*claim)->sent;
      } else if (claim) {
        (void)tc::agents::release_run(task_id);
      }
    }
  }
  if (task_id.empty()) {
    // A person's request: what the sheet noted as sent is looked up as a task's claim is.
    if (!result) {
      may_have_landed = noted_sent(sign);
    } else {
      forget_sent(sign);
    }
  }
  if (!result) {
    // Unless something may have left for the network, the line says nothing was sent.
    std::string text = may_have_landed ? result.error().text() : unsent_line(result.error());
    if (!unrecorded.empty()) text += "\n" + unrecorded;
    if (may_have_landed) {
      look_up_first_send(ctx, status, sign, activity, task_id, *may_have_landed, text, keep);
      return;
    }
    gtk_label_set_text(status, text.c_str());
    gtk_widget_set_sensitive(sign.widget, TRUE);
    return;
  }
  append_activity(ctx, signature_line(*result), activity);
  if (!unrecorded.empty()) {
    // Sent, but the agent cannot learn it from its task: the sheet stays so the person sees why.
    const std::string text = "Confirmed on Solana\n" + unrecorded;
    gtk_label_set_text(status, text.c_str());
    return;
  }
  gtk_label_set_text(status, "Confirmed on Solana");
  task::toast(ctx.toasts.get(), "Confirmed on Solana");
  schedule_close(GTK_WINDOW(ctx.window.get()), kCloseAfterMs);
}

void look_up_first_send(const ctx::Ctx& ctx, GtkLabel* status, const SignButton& sign, const ActivityTexts& activity,
                        const std::string& task_id, const tc::outbound::SentTransaction& sent, const std::string& why,
                        const Bookkeeping& keep) {
  gtk_widget_set_sensitive(sign.widget, FALSE);
  const std::string looking = (why.empty() ? std::string() : why + "\n") +
                              "The first transaction may have reached the network: looking it up on the chain "
                              "before anything is signed again…";
  gtk_label_set_text(status, looking.c_str());
  SheetHold hold{ctx, gtk::share(GTK_WIDGET(status)), gtk::share(sign.widget), sign.noted, task_id, keep};
  task::spawn([rpc = ctx.rpc(), sent] { return tc::outbound::await_landing(rpc, sent); },
              [hold = std::move(hold), activity, sent, why](tc::Result<tc::outbound::Landing> landing) {
                GtkLabel* label = GTK_LABEL(hold.status.get());
                const SignButton button = hold.sign_button();
                if (landing && landing->state == tc::outbound::Landing::Landed) {
                  // As the run would have answered: the signature (the one found by the
                  // wallet's own, for a transaction noted without an id), then the account it created.
                  const std::string id = landing->signature.empty() ? sent.signature : landing->signature;
                  const std::string result = sent.created.empty() ? id : id + "\n" + sent.created;
                  finish(hold.ctx, label, button, tc::Result<std::string>(result), activity, hold.task_id, hold.keep);
                  return;
                }
                std::string text;
                if (!landing) {
                  // Unknown is not "did not land": the claim stays, and Sign looks again.
                  text = landing.error().text() + ". It is not signed again until it can be looked up; press Sign to "
                                                  "look again, or check History.";
                } else {
                  if (hold.task_id.empty()) {
                    forget_sent(button);
                  } else {
                    (void)tc::agents::release_run(hold.task_id);
                  }
                  text = landing->state == tc::outbound::Landing::FailedOnChain
                             ? "The first transaction reached the chain but failed (" + landing->detail +
                                   "); nothing moved but its fee. Press Sign to sign again."
                             : "The first transaction did not land and can no longer land; nothing was paid. Press "
                               "Sign to sign again.";
                  if (!hold.task_id.empty()) {
                    (void)tc::agents::record_result(hold.task_id, tc::agents::RunOutcome::failed(text));
                  }
                }
                // Why the run failed stays above what the look-up found.
                if (!why.empty()) text = why + "\n" + text;
                gtk_label_set_text(label, text.c_str());
                gtk_widget_set_sensitive(button.widget, TRUE);
              });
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
  if (!signature.empty()) append_activity(ctx, signature, activity);
  gtk_label_set_text(status, text.c_str());
  gtk_widget_set_sensitive(sign, FALSE);
  // The outcome is what a retry must be made from: its signatures and
  // addresses can be copied, and it comes into view below a long list.
  gtk_label_set_selectable(status, TRUE);
  bring_into_view(GTK_WIDGET(status));
}

void run_tx(const ctx::Ctx& ctx, const SignerRequest& request, const Reviewed& reviewed, GtkLabel* status,
            const SignButton& sign, const Cell& answered, bool ack_given) {
  if (auto refusal = enforce_vault_rules(ctx, request, reviewed, ack_given)) return give_back(status, sign.widget, *refusal);
  // The key that signs is the one of the wallet the rules and the task check approved.
  auto approved = reload_active_record(request);
  if (!approved) return give_back(status, sign.widget, no_wallet_text(request));
  auto wallet = ctx.unlocked_wallet(approved->address);
  if (!wallet) {
    return give_back(status, sign.widget,
                     "The wallet the vault rules checked (" + approved->name + ", " + approved->address +
                         ") is not unlocked; nothing was signed.");
  }

  const RequestKind kind = request.kind;
  const KindRow& row = kind_row(kind);
  // A dApp request is answered through its result file, not an agent task.
  if (row.run == RunWay::DappFile) return run_dapp(ctx, request, status, sign.widget, answered, ack_given, std::move(*wallet));

  const std::string& task_id = request.agent_task;
  // A mass send pays its list batch by batch, each batch noted before it leaves.
  if (row.run == RunWay::Batches) return run_mass(ctx, request, reviewed, status, sign, std::move(*wallet));
  if (row.run == RunWay::Refused) {
    // Later runs are refused here rather than run as another kind.
    const std::string text = "Signing a " + std::string(kind_name(kind)) +
                             " request is not available in this version. Nothing was signed.";
    if (!task_id.empty()) (void)tc::agents::record_result(task_id, tc::agents::RunOutcome::failed(text));
    return give_back(status, sign.widget, text);
  }

  if (row.prepare == nullptr) return give_back(status, sign.widget, "This request has no run; nothing was signed");
  const RunArgs args{ctx, request, reviewed, ctx.rpc(), *wallet};
  auto prepared = row.prepare(args);
  if (!prepared) return give_back(status, sign.widget, prepared.error().text());
  ActivityTexts activity = std::move(prepared->activity);

  Bookkeeping keep = bookkeeping_for(kind, *wallet, activity);
  BeforeSend note;
  if (!task_id.empty()) {
    auto earlier = tc::agents::claim_run(task_id);
    if (!earlier) return give_back(status, sign.widget, earlier.error().text());
    if (*earlier) {
      // Never a second signing while the first transaction may still land.
      if ((*earlier)->sent) {
        return look_up_first_send(ctx, status, sign, activity, task_id, *(*earlier)->sent, "", keep);
      }
      return give_back(status, sign.widget,
                       "This agent task's run was already started (in another window, or one that closed before "
                       "sending); it is not signed again");
    }
    note = [task_id](const tc::outbound::SentTransaction& sent) { return tc::agents::note_sent(task_id, sent); };
  } else {
    // Never a second signing while the first transaction may still land.
    if (auto first = noted_sent(sign)) return look_up_first_send(ctx, status, sign, activity, "", *first, "", keep);
    note = note_on_sheet(sign);
  }

  start(ctx, request, status, sign, std::move(activity), std::move(keep),
        [work = std::move(prepared->work), note] { return work(note); },
        [task_id, held = sign.noted](const ctx::Ctx& c, WorkOutcome outcome, const ActivityTexts& texts) {
          // A run that ended part way: what landed is in the activity log, and the sheet says what did not.
          if (!outcome.landed_partly.empty()) append_activity(c, outcome.landed_partly, texts);
          // The run settled every transaction it sent: its result is the outcome, and the
          // last one noted is not looked up as if it were still on its way.
          if (!outcome.result && outcome.settled) {
            if (!task_id.empty()) {
              (void)tc::agents::release_run(task_id);
            } else {
              std::lock_guard guard(held->lock);
              held->sent.reset();
            }
          }
          return std::move(outcome.result);
        });
}

}  // namespace tarn_vault::pages::signer
