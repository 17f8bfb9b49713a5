#include "ui/pages/signer/sheet/mass_run.hpp"

#include <algorithm>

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

// A claim that holds the first batch's transaction: it left for the network.
bool first_batch_left(const std::string& task_id) {
  if (task_id.empty()) return false;
  auto claim = tc::agents::find_run_claim(task_id);
  return !claim || (*claim && (*claim)->sent);
}

std::string range_text(std::size_t batch, std::size_t recipients) {
  const std::size_t n = std::min(batch, recipients);
  return n == 1 ? "recipient 1" : "recipients 1\u2013" + std::to_string(n);
}

}  // namespace

void run_mass_send(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status, GtkWidget* sign, MassPlan plan,
                   ctx::Unlocked wallet, BeforeSend note) {
  struct Hold {
    ctx::Ctx ctx;
    gtk::Ref<GtkWidget> status;
    gtk::Ref<GtkWidget> sign;
    std::string task_id;
  } hold{ctx, gtk::share(GTK_WIDGET(status)), gtk::share(sign), request.agent_task};
  task::spawn(
      [plan, rpc = ctx.rpc(), wallet = std::move(wallet), request, note = std::move(note)] {
        return run_mass(plan, rpc, wallet, request, note);
      },
      [hold = std::move(hold), plan](MassOutcome outcome) {
        GtkLabel* label = GTK_LABEL(hold.status.get());
        if (outcome.complete()) {
          finish(hold.ctx, label, hold.sign.get(), mass_success_text(outcome), activity_for(plan, outcome.paid),
                 hold.task_id);
        } else if (outcome.landed.empty() && plan.batches() > 1 &&
                   (hold.task_id.empty() ? sheet_noted_a_send(hold.sign.get()) : first_batch_left(hold.task_id))) {
          // Its answer was lost: the first batch may have landed, so the list is not paid again.
          // (A single batch is looked up on the chain as any send is.)
          finish_partial(hold.ctx, label, hold.sign.get(), "",
                         "The first batch's answer was lost: " + outcome.error.value_or("unknown error") +
                             "\nIt may have paid " + range_text(plan.batch_size(), plan.list.addresses.size()) +
                             ". Look it up in History before a new request is made for this list.",
                         activity_for(plan, 0), hold.task_id);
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
