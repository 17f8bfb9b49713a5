#include "ui/pages/signer/runs/mass.hpp"

#include "ui/base/task.hpp"
#include "ui/pages/signer/runs/dispatch.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

std::string wallets_text(std::size_t n) { return std::to_string(n) + " wallets"; }

ActivityTexts activity_for(const MassPlan& plan, std::size_t paid) {
  return {"send", plan.amount_text + " " + plan.symbol + " \u00d7 " + std::to_string(paid), wallets_text(paid),
          plan.mint, ""};
}

}  // namespace

void run_mass_send(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status, GtkWidget* sign, MassPlan plan,
                   ctx::Unlocked wallet) {
  struct Hold {
    ctx::Ctx ctx;
    gtk::Ref<GtkWidget> status;
    gtk::Ref<GtkWidget> sign;
    std::string task_id;
  } hold{ctx, gtk::share(GTK_WIDGET(status)), gtk::share(sign), request.agent_task};
  task::spawn(
      [plan, rpc = ctx.rpc(), wallet = std::move(wallet), request] { return run_mass(plan, rpc, wallet, request); },
      [hold = std::move(hold), plan](MassOutcome outcome) {
        GtkLabel* label = GTK_LABEL(hold.status.get());
        if (outcome.complete()) {
          finish(hold.ctx, label, hold.sign.get(), mass_success_text(outcome), activity_for(plan, outcome.paid),
                 hold.task_id);
        } else if (outcome.landed.empty()) {
          // Nothing was paid: an ordinary failure, and Sign may try again.
          finish(hold.ctx, label, hold.sign.get(), tc::Error::message(outcome.error.value_or("Nothing was paid")),
                 activity_for(plan, 0), hold.task_id);
        } else {
          finish_partial(hold.ctx, label, hold.sign.get(), outcome.landed.back().signature,
                         mass_partial_text(outcome, plan), activity_for(plan, outcome.paid), hold.task_id);
        }
      });
}

}  // namespace tarn_vault::pages::signer
