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

// The batches paid on a worker; every batch that left is settled on the
// chain before the completion, which writes one activity line for them all.
void pay(const std::shared_ptr<Press>& press, const SignerRequest& request, MassPlan plan, ctx::Unlocked wallet) {
  const std::string& task_id = press->hold.task_id;
  if (!task_id.empty()) {
    auto earlier = tc::agents::claim_run(task_id);
    if (!earlier) return give_back(GTK_LABEL(press->hold.status.get()), press->hold.sign.get(), earlier.error().text());
    // Some of its recipients may be paid already: a task's list is never paid twice.
    if (*earlier) {
      return give_back(GTK_LABEL(press->hold.status.get()), press->hold.sign.get(),
                       "This agent task's mass send was already started (in another window, or one that closed "
                       "before it ended); it is not paid again");
    }
  }
  struct Paid {
    MassOutcome outcome;
    RunSettled settled;
  };
  task::spawn(
      [plan, rpc = press->hold.ctx.rpc(), wallet = std::move(wallet), request, notes = press->notes,
       before_send = announcing(press, press->notes.before_send())] {
        MassOutcome outcome = run_mass(plan, rpc, wallet, request, before_send);
        return Paid{std::move(outcome), settle_run(rpc, notes)};
      },
      [press, plan](Paid paid) {
        const SheetHold& hold = press->hold;
        GtkLabel* label = GTK_LABEL(hold.status.get());
        const MassOutcome& outcome = paid.outcome;
        if (outcome.complete()) return finish_landed(*press, mass_success_text(outcome), paid.settled.ended);
        // The sheet names every batch that landed or failed.
        if (gtk_widget_get_visible(GTK_WIDGET(hold.ctx.window.get()))) mark_shown(paid.settled.ended);
        if (outcome.landed.empty() && !outcome.unknown) {
          // Nothing was paid, and every batch that left was looked up: Sign may try again.
          return finish(hold.ctx, label, hold.sign.get(),
                        tc::Error::message(outcome.error.value_or("Nothing was paid")), hold.task_id);
        }
        // Part of the list is paid, or may be: the list is never signed again.
        const std::string signature = outcome.landed.empty() ? std::string() : outcome.landed.back().signature;
        finish_partial(hold.ctx, label, hold.sign.get(), signature, mass_partial_text(outcome, plan),
                       activity_for(plan, outcome.paid), hold.task_id);
      });
}

}  // namespace

void run_mass(const ctx::Ctx& ctx, const SignerRequest& request, const Reviewed& reviewed, GtkLabel* status,
              GtkWidget* sign, ctx::Unlocked wallet) {
  // The plan the sheet shows: a token's amounts counted in its mint's decimals.
  if (!reviewed.mass) return give_back(status, sign, "This mass send was not reviewed; nothing was signed");
  MassPlan plan = *reviewed.mass;
  ActivityTexts activity = activity_for(plan, plan.list.addresses.size());
  std::string paid = activity.pay;
  auto press = make_press(ctx, request, status, sign, wallet, std::move(activity), true, std::move(paid));
  look_before_signing(press, [request, plan = std::move(plan), wallet = std::move(wallet)](const std::shared_ptr<Press>& p) {
    pay(p, request, plan, wallet);
  });
}

}  // namespace tarn_vault::pages::signer
