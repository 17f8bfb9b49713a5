/*
 * Carries a signing request from the sheet to the run for its kind, and the result back to the
 * sheet, the agent task and the activity log. run_tx checks the vault rules, takes the unlocked
 * wallet, reads the inputs and claims the agent task, in that order, before a worker starts.
 * Sends, swaps and stakes go through start and end in finish, while dApp and mass requests are
 * handed to their own runs. A refusal inside run_tx goes through give_back, which leaves Sign
 * usable.
 */
#include "ui/pages/signer/runs/dispatch.hpp"

#include <utility>

#include "core/agents/check.hpp"
#include "core/agents/claims.hpp"
#include "core/model/format.hpp"
#include "core/net/jupiter.hpp"
#include "core/store/side.hpp"
#include "core/tx/fees.hpp"
#include "ui/pages/signer/runs/budget.hpp"
#include "ui/pages/signer/sheet/deferred.hpp"
#include "ui/pages/signer/request.hpp"
#include "ui/pages/signer/runs/dapp.hpp"
#include "ui/pages/signer/runs/mass.hpp"
#include "ui/pages/signer/runs/runs.hpp"
#include "ui/pages/signer/runs/send.hpp"
#include "ui/pages/signer/runs/stake.hpp"
#include "ui/pages/signer/runs/swap.hpp"
#include "ui/pages/signer/review/sign_step.hpp"
#include "ui/base/task.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

// Turns a price per compute unit into a swap's whole fee: at 5,000 micro-lamports per unit,
// 400,000 units come to 2,000 lamports.
constexpr std::uint32_t kSwapFeeUnits = 400'000;

// For refusals before a run starts: the reason replaces the status text and Sign can be pressed
// again.
void give_back(GtkLabel* status, GtkWidget* sign, const std::string& text) {
  gtk_label_set_text(status, text.c_str());
  gtk_widget_set_sensitive(sign, TRUE);
}

// What a completion keeps of the sheet: its own references, so a window
// closed while the worker runs leaves nothing dangling.
struct SheetHold {
  ctx::Ctx ctx;
  gtk::Ref<GtkWidget> status;
  gtk::Ref<GtkWidget> sign;
  std::string task_id;
};

// `work` must own everything it uses, since it can outlive the references passed here. The
// completion holds its own references to the widgets and a copy of the task id for the same
// reason.
template <class Work>
void start(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status, GtkWidget* sign,
           ActivityTexts activity, Work work) {
  SheetHold hold{ctx, gtk::share(GTK_WIDGET(status)), gtk::share(sign), request.agent_task};
  task::spawn(std::move(work), [hold = std::move(hold), activity = std::move(activity)](
                                   tc::Result<std::string> result) {
    finish(hold.ctx, GTK_LABEL(hold.status.get()), hold.sign.get(), result, activity, hold.task_id);
  });
}

std::string with_space(const std::string& amount, const std::string& symbol) { return amount + " " + symbol; }

std::string or_default(std::string text, const char* fallback) { return text.empty() ? fallback : text; }

}  // namespace

// The task is updated before the sheet, so that a failed update can be shown along with the
// result. Sign is made usable again only when the run failed; after a success it is left as it
// was, and the window closes itself only if the task update went through too.
void finish(const ctx::Ctx& ctx, GtkLabel* status, GtkWidget* sign, const tc::Result<std::string>& result,
            const ActivityTexts& activity, const std::string& task_id) {
  std::string unrecorded;
  if (!task_id.empty()) {
    // "done" only for a transaction the node accepted; every failure is kept with its text.
    const auto outcome = result ? tc::agents::RunOutcome::signed_with(*result)
                                : tc::agents::RunOutcome::failed(result.error().text());
    if (auto recorded = tc::agents::record_result(task_id, outcome); !recorded) {
      unrecorded = "The agent task could not be updated: " + recorded.error().text();
    }
    // Nothing was accepted: the task may be signed again.
    if (!result) (void)tc::agents::release_task(task_id);
  }
  if (!result) {
    std::string text = result.error().text();
    if (!unrecorded.empty()) text += "\n" + unrecorded;
    gtk_label_set_text(status, text.c_str());
    task::toast(ctx.toasts.get(), text);
    gtk_widget_set_sensitive(sign, TRUE);
    return;
  }
  const std::string signature = signature_line(*result);
  const std::string link = ctx.state->settings.selected_cluster().explorer_tx_url(signature);
  (void)tc::store::append_swap_event(signature, link, activity.pay, activity.recv, activity.in_mint,
                                     activity.out_mint, activity.kind);
  if (!unrecorded.empty()) {
    // Sent, but the agent cannot learn it from its task: the sheet stays so the person sees why.
    const std::string text = "Confirmed on Solana\n" + unrecorded;
    gtk_label_set_text(status, text.c_str());
    task::toast(ctx.toasts.get(), unrecorded);
    return;
  }
  gtk_label_set_text(status, "Confirmed on Solana");
  task::toast(ctx.toasts.get(), "Confirmed on Solana");
  schedule_close(GTK_WINDOW(ctx.window.get()), kCloseAfterMs);
}

// Ends a run in which some payments went out and others did not. The activity is logged under the
// one signature given, and the window is left open with the outcome on it.
void finish_partial(const ctx::Ctx& ctx, GtkLabel* status, GtkWidget* sign, const std::string& signature,
                    const std::string& outcome, const ActivityTexts& activity, const std::string& task_id) {
  std::string text = outcome;
  if (!task_id.empty()) {
    // Not "done", and not released: a second run of this task would pay the paid ones again.
    if (auto recorded = tc::agents::record_result(task_id, tc::agents::RunOutcome::failed(outcome)); !recorded) {
      text += "\nThe agent task could not be updated: " + recorded.error().text();
    }
  }
  const std::string link = ctx.state->settings.selected_cluster().explorer_tx_url(signature);
  (void)tc::store::append_swap_event(signature, link, activity.pay, activity.recv, activity.in_mint,
                                     activity.out_mint, activity.kind);
  gtk_label_set_text(status, text.c_str());
  // The toast gets the first line only. Without a line feed find returns npos, and substr then
  // takes the whole text.
  task::toast(ctx.toasts.get(), text.substr(0, text.find('\n')));
  // Sign stays off because pressing it again would repeat the payments already made.
  gtk_widget_set_sensitive(sign, FALSE);
}

void run_tx(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status, GtkWidget* sign,
            const Cell& answered, bool ack_given) {
  // The rules are evaluated again at this moment, since the wallet, task and agent files may have
  // changed after the review was painted.
  if (auto refusal = enforce_vault_rules(ctx, request, ack_given)) return give_back(status, sign, *refusal);
  auto wallet = ctx.active_wallet();
  if (!wallet) return give_back(status, sign, "Unlock failed");

  const RequestKind kind = request.kind;
  // A dApp request is answered through its result file, not an agent task.
  if (kind == RequestKind::Dapp) return run_dapp(ctx, request, status, sign, answered, ack_given, std::move(*wallet));

  const std::string& task_id = request.agent_task;
  if (kind == RequestKind::Mass) {
    // The list is parsed before the claim, so a list that cannot be read leaves the agent task
    // free.
    auto plan = mass_plan(request);
    if (!plan) return give_back(status, sign, plan.error().text());
    if (!task_id.empty()) {
      if (auto claimed = tc::agents::claim_task(task_id); !claimed) return give_back(status, sign, claimed.error().text());
    }
    return run_mass_send(ctx, request, status, sign, std::move(*plan), std::move(*wallet));
  }
  if (kind != RequestKind::Send && kind != RequestKind::Swap && kind != RequestKind::Stake) {
    // Later runs are refused here rather than run as another kind.
    const std::string text = "Signing a " + std::string(kind_name(kind)) +
                             " request is not available in this version. Nothing was signed.";
    // No claim has been made on this path, so the failure is recorded and there is nothing to
    // release.
    if (!task_id.empty()) (void)tc::agents::record_result(task_id, tc::agents::RunOutcome::failed(text));
    task::toast(ctx.toasts.get(), text);
    return give_back(status, sign, text);
  }

  // Exactly one of these is filled, according to the kind, and the branches after the claim choose
  // the run by which one holds a value.
  std::optional<SendInputs> send;
  std::optional<SwapInputs> swap;
  std::optional<StakeInputs> stake;
  const tc::rpc::Rpc rpc = ctx.rpc();
  if (kind == RequestKind::Send) {
    auto in = send_inputs(request);
    if (!in) return give_back(status, sign, in.error().text());
    send = std::move(*in);
  } else if (kind == RequestKind::Swap) {
    auto in = swap_inputs(rpc, ctx.state->settings.slippage_bps, request);
    if (!in) return give_back(status, sign, in.error().text());
    swap = std::move(*in);
  } else {
    auto in = stake_inputs(request);
    if (!in) return give_back(status, sign, in.error().text());
    stake = std::move(*in);
  }

  // Claimed only once the inputs are read, so a refusal above leaves the task unclaimed. From here
  // on, finish releases it if the run fails.
  if (!task_id.empty()) {
    if (auto claimed = tc::agents::claim_task(task_id); !claimed) return give_back(status, sign, claimed.error().text());
  }

  if (send) {
    const std::string symbol = or_default(request.text(sv::kSendSymbol), "SOL");
    // Built before the call to start, whose lambda moves the inputs away. The last two texts take
    // the places a swap uses for its mints: here the token mint and the full destination address.
    ActivityTexts activity{"send", with_space(request.text(sv::kSendAmount), symbol),
                           tc::format::shorten_address(send->destination), request.text(sv::kSendMint),
                           send->destination};
    start(ctx, request, status, sign, std::move(activity),
          [in = std::move(*send), rpc, w = std::move(*wallet), request] { return run_send(in, rpc, w, request); });
  } else if (swap) {
    const std::string out_symbol = or_default(request.text(sv::kSwapOutSymbol), "TOKEN");
    const std::string out_amount = request.text(sv::kSwapOutAmount);
    // Without a quoted output amount only the symbol is logged: "1.5 SOL" paid for an unnamed
    // token is recorded as received "~ TOKEN".
    ActivityTexts activity{"swap",
                           with_space(request.text(sv::kSwapAmount), or_default(request.text(sv::kSwapInSymbol), "TOKEN")),
                           out_amount.empty() ? "~ " + out_symbol : with_space(out_amount, out_symbol),
                           request.text(sv::kSwapIn), request.text(sv::kSwapOut)};
    auto client = tc::jupiter::Client::from_env_or(ctx.state->settings.jupiter_api_key);
    const std::int64_t chosen = CHOSEN_MICRO.load();
    // A negative value means no price was chosen, and the client keeps its own fee setting. Zero
    // counts as a choice and sets the fee from a price of 0.
    if (chosen >= 0) {
      client.priority_fee_lamports = tc::fees::priority_fee_lamports(kSwapFeeUnits, static_cast<std::uint64_t>(chosen));
    }
    start(ctx, request, status, sign, std::move(activity),
          [in = std::move(*swap), client = std::move(client), w = std::move(*wallet)] { return run_swap(in, client, w); });
  } else {
    // A stake has no second token, so the action's text stands as what was received, "native" as
    // the input mint and the vote account as the output mint.
    ActivityTexts activity{"stake", stake->amount_text + " SOL", request.text(sv::kStakeAction), "native",
                           stake->vote_account};
    start(ctx, request, status, sign, std::move(activity),
          [in = std::move(*stake), rpc, w = std::move(*wallet), request] { return run_stake(in, rpc, w, request); });
  }
}

}  // namespace tarn_vault::pages::signer
