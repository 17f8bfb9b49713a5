#include "ui/pages/signer/sheet/mass_run.hpp"

#include "core/agents/claims.hpp"
#include "ui/base/task.hpp"
#include "ui/pages/signer/sheet/dispatch.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

std::string wallets_text(std::size_t n) { return std::to_string(n) + " wallets"; }

ActivityTexts activity_for(const MassPlan& plan, std::size_t paid) {
  return {"send", plan.amount_text + " " + mass_unit(plan) + " \u00d7 " + std::to_string(paid), wallets_text(paid),
          plan.mint ? plan.mint->text() : std::string(), ""};
}

}  // namespace

void run_mass_send(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status, const SignButton& sign, MassPlan plan,
                   ctx::Unlocked wallet, BeforeSend note) {
  SheetHold hold{ctx, gtk::share(GTK_WIDGET(status)), gtk::share(sign.widget), sign.noted, request.agent_task, {}};
  task::spawn(
      [plan, rpc = ctx.rpc(), wallet = std::move(wallet), request, note = std::move(note)] {
        return run_mass(plan, rpc, wallet, request, note);
      },
      [hold = std::move(hold), plan](MassOutcome outcome) {
        GtkLabel* label = GTK_LABEL(hold.status.get());
        if (outcome.complete()) {
          finish(hold.ctx, label, hold.sign_button(), mass_success_text(outcome), activity_for(plan, outcome.paid),
                 hold.task_id);
        } else if (outcome.landed.empty() && !outcome.unknown) {
          // Nothing was paid, and every batch that left was looked up: Sign may try again.
          forget_settled_sends(hold.sign_button(), hold.task_id);
          finish(hold.ctx, label, hold.sign_button(), tc::Error::message(outcome.error.value_or("Nothing was paid")),
                 activity_for(plan, 0), hold.task_id);
        } else {
          // Part of the list is paid, or may be: the list is never signed again.
          const std::string signature = outcome.landed.empty() ? std::string() : outcome.landed.back().signature;
          finish_partial(hold.ctx, label, hold.sign.get(), signature, mass_partial_text(outcome, plan),
                         activity_for(plan, outcome.paid), hold.task_id);
        }
      });
}

void run_mass(const ctx::Ctx& ctx, const SignerRequest& request, const Reviewed& reviewed, GtkLabel* status,
              const SignButton& sign, ctx::Unlocked wallet) {
  const std::string& task_id = request.agent_task;
  // The plan the sheet shows: a token's amounts counted in its mint's decimals.
  if (!reviewed.mass) return give_back(status, sign.widget, "This mass send was not reviewed; nothing was signed");
  MassPlan plan = *reviewed.mass;
  BeforeSend note;
  if (!task_id.empty()) {
    auto earlier = tc::agents::claim_run(task_id);
    if (!earlier) return give_back(status, sign.widget, earlier.error().text());
    // Some of its recipients may be paid already: a task's list is never paid twice.
    if (*earlier) {
      return give_back(status, sign.widget,
                       "This agent task's mass send was already started (in another window, or one that closed "
                       "before it ended); it is not paid again");
    }
    note = [task_id](const tc::outbound::SentTransaction& sent) { return tc::agents::note_sent(task_id, sent); };
  } else {
    // As for a task: once a batch has left, the list is never paid again from this sheet.
    if (sheet_noted_a_send(sign)) {
      gtk_label_set_text(status, "This mass send was already started from this window; it is not paid again. "
                                 "Check History.");
      gtk_widget_set_sensitive(sign.widget, FALSE);
      return;
    }
    note = note_on_sheet(sign);
  }
  return run_mass_send(ctx, request, status, sign, std::move(plan), std::move(wallet), std::move(note));
}

}  // namespace tarn_vault::pages::signer
