#include "ui/pages/signer/sheet/dispatch.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/agents/check.hpp"
#include "core/agents/claims.hpp"
#include "core/model/format.hpp"
#include "core/net/jupiter.hpp"
#include "core/store/side.hpp"
#include "core/tx/fees.hpp"
#include "ui/pages/signer/runs/budget.hpp"
#include "ui/pages/signer/runs/burn.hpp"
#include "ui/pages/signer/runs/mint.hpp"
#include "ui/pages/signer/runs/nonce.hpp"
#include "ui/pages/signer/runs/reclaim.hpp"
#include "ui/pages/signer/sheet/deferred.hpp"
#include "ui/pages/signer/request.hpp"
#include "ui/pages/signer/sheet/dapp_run.hpp"
#include "ui/pages/signer/sheet/mass_run.hpp"
#include "ui/pages/signer/runs/runs.hpp"
#include "ui/pages/signer/runs/send.hpp"
#include "ui/pages/signer/runs/stake.hpp"
#include "ui/pages/signer/runs/swap.hpp"
#include "ui/pages/signer/sheet/sign_step.hpp"
#include "ui/base/task.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

constexpr std::uint32_t kSwapFeeUnits = 400'000;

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
  Bookkeeping keep;
};

// `before_finish` sees a result on the main thread before finish does.
template <class Work, class BeforeFinish>
void start(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status, GtkWidget* sign,
           ActivityTexts activity, Bookkeeping keep, Work work, BeforeFinish before_finish) {
  SheetHold hold{ctx, gtk::share(GTK_WIDGET(status)), gtk::share(sign), request.agent_task, std::move(keep)};
  task::spawn(std::move(work), [hold = std::move(hold), activity = std::move(activity),
                                before_finish = std::move(before_finish)](auto result) {
    auto finished = before_finish(hold.ctx, std::move(result), activity);
    finish(hold.ctx, GTK_LABEL(hold.status.get()), hold.sign.get(), finished, activity, hold.task_id, hold.keep);
  });
}

template <class Work>
void start(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status, GtkWidget* sign,
           ActivityTexts activity, Bookkeeping keep, Work work) {
  start(ctx, request, status, sign, std::move(activity), std::move(keep), std::move(work),
        [](const ctx::Ctx&, tc::Result<std::string> result, const ActivityTexts&) { return result; });
}

// The second line of a run's result: the account the run created, if any.
std::string address_line(std::string_view result) {
  const std::size_t cut = result.find('\n');
  return cut == std::string_view::npos ? std::string() : signature_line(result.substr(cut + 1));
}

void append_activity(const ctx::Ctx& ctx, const std::string& signature, const ActivityTexts& activity) {
  const std::string link = ctx.state->settings.selected_cluster().explorer_tx_url(signature);
  (void)tc::store::append_swap_event(signature, link, activity.pay, activity.recv, activity.in_mint,
                                     activity.out_mint, activity.kind);
}

std::string or_default(std::string text, const char* fallback) { return text.empty() ? fallback : text; }

// A person's request has no agent task to keep what left for the network:
// its sheet keeps it, on its Sign button, so that Sign looks the first
// transaction up before it signs again. Written by the worker before sending.
struct NotedSend {
  std::mutex lock;
  std::optional<tc::rpc::SentTransaction> sent;
};

constexpr const char* kNotedSendKey = "tarn-noted-send";

std::shared_ptr<NotedSend> noted_send(GtkWidget* sign) {
  using Held = std::shared_ptr<NotedSend>;
  auto* held = static_cast<Held*>(g_object_get_data(G_OBJECT(sign), kNotedSendKey));
  if (!held) {
    held = new Held(std::make_shared<NotedSend>());
    g_object_set_data_full(G_OBJECT(sign), kNotedSendKey, held, [](gpointer p) { delete static_cast<Held*>(p); });
  }
  return *held;
}

std::optional<tc::rpc::SentTransaction> noted_sent(GtkWidget* sign) {
  auto held = noted_send(sign);
  std::lock_guard guard(held->lock);
  return held->sent;
}

void forget_sent(GtkWidget* sign) {
  auto held = noted_send(sign);
  std::lock_guard guard(held->lock);
  held->sent.reset();
}

BeforeSend note_on_sheet(GtkWidget* sign) {
  return [held = noted_send(sign)](const tc::rpc::SentTransaction& sent) -> tc::Status {
    std::lock_guard guard(held->lock);
    held->sent = sent;
    return {};
  };
}

}  // namespace

bool sheet_noted_a_send(GtkWidget* sign) { return noted_sent(sign).has_value(); }

Bookkeeping bookkeeping_for(RequestKind kind, const ctx::Unlocked& wallet, const ActivityTexts& activity) {
  if (kind == RequestKind::Nonce) {
    return [authority = wallet.address, wallet_id = wallet.id](const std::string& result) {
      // Only a create names an account; the book keeps each address once.
      const std::string created = address_line(result);
      if (!created.empty()) (void)tc::store::remember_nonce(created, authority, wallet_id);
    };
  }
  if (kind == RequestKind::Mint) {
    return [name = activity.pay, symbol = activity.recv](const std::string& result) {
      (void)record_last_mint(result, name, symbol);
    };
  }
  return {};
}

// Failures are said on the status line under Sign, never as a toast: in the
// small signer window a toast covers Sign and Cancel.
void finish(const ctx::Ctx& ctx, GtkLabel* status, GtkWidget* sign, const tc::Result<std::string>& result,
            const ActivityTexts& activity, const std::string& task_id, const Bookkeeping& keep) {
  if (result && keep) keep(*result);
  std::string unrecorded;
  std::optional<tc::rpc::SentTransaction> may_have_landed;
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
    std::string text = result.error().text();
    if (!unrecorded.empty()) text += "\n" + unrecorded;
    if (may_have_landed) {
      look_up_first_send(ctx, status, sign, activity, task_id, *may_have_landed, text, keep);
      return;
    }
    gtk_label_set_text(status, text.c_str());
    gtk_widget_set_sensitive(sign, TRUE);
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

void look_up_first_send(const ctx::Ctx& ctx, GtkLabel* status, GtkWidget* sign, const ActivityTexts& activity,
                        const std::string& task_id, const tc::rpc::SentTransaction& sent, const std::string& why,
                        const Bookkeeping& keep) {
  gtk_widget_set_sensitive(sign, FALSE);
  const std::string looking = (why.empty() ? std::string() : why + "\n") +
                              "The first transaction may have reached the network: looking it up on the chain "
                              "before anything is signed again…";
  gtk_label_set_text(status, looking.c_str());
  SheetHold hold{ctx, gtk::share(GTK_WIDGET(status)), gtk::share(sign), task_id, keep};
  task::spawn([rpc = ctx.rpc(), sent] { return tc::rpc::await_landing(rpc, sent); },
              [hold = std::move(hold), activity, sent](tc::Result<tc::rpc::Landing> landing) {
                GtkLabel* label = GTK_LABEL(hold.status.get());
                GtkWidget* button = hold.sign.get();
                if (landing && landing->state == tc::rpc::Landing::Landed) {
                  // As the run would have answered: the signature, then the account it created.
                  const std::string result = sent.created.empty() ? sent.signature : sent.signature + "\n" + sent.created;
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
                  text = landing->state == tc::rpc::Landing::FailedOnChain
                             ? "The first transaction reached the chain but failed (" + landing->detail +
                                   "); nothing moved but its fee. Press Sign to sign again."
                             : "The first transaction did not land and can no longer land; nothing was paid. Press "
                               "Sign to sign again.";
                  if (!hold.task_id.empty()) {
                    (void)tc::agents::record_result(hold.task_id, tc::agents::RunOutcome::failed(text));
                  }
                }
                gtk_label_set_text(label, text.c_str());
                gtk_widget_set_sensitive(button, TRUE);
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
  // A dApp request is answered through its result file, not an agent task.
  if (kind == RequestKind::Dapp) return run_dapp(ctx, request, status, sign, answered, ack_given, std::move(*wallet));

  const std::string& task_id = request.agent_task;
  if (kind == RequestKind::Mass) {
    auto plan = mass_plan(request);
    if (!plan) return give_back(status, sign, plan.error().text());
    BeforeSend note;
    if (!task_id.empty()) {
      auto earlier = tc::agents::claim_run(task_id);
      if (!earlier) return give_back(status, sign, earlier.error().text());
      // Some of its recipients may be paid already: a task's list is never paid twice.
      if (*earlier) {
        return give_back(status, sign,
                         "This agent task's mass send was already started (in another window, or one that closed "
                         "before it ended); it is not paid again");
      }
      note = [task_id](const tc::rpc::SentTransaction& sent) { return tc::agents::note_sent(task_id, sent); };
    } else {
      // As for a task: once a batch has left, the list is never paid again from this sheet.
      if (noted_sent(sign)) {
        gtk_label_set_text(status, "This mass send was already started from this window; it is not paid again. "
                                   "Check History.");
        gtk_widget_set_sensitive(sign, FALSE);
        return;
      }
      note = note_on_sheet(sign);
    }
    return run_mass_send(ctx, request, status, sign, std::move(*plan), std::move(*wallet), std::move(note));
  }
  if (kind == RequestKind::Bot) {
    // Later runs are refused here rather than run as another kind.
    const std::string text = "Signing a " + std::string(kind_name(kind)) +
                             " request is not available in this version. Nothing was signed.";
    if (!task_id.empty()) (void)tc::agents::record_result(task_id, tc::agents::RunOutcome::failed(text));
    return give_back(status, sign, text);
  }

  std::optional<SendInputs> send;
  std::shared_ptr<const SwapPlan> swap;
  std::optional<StakeInputs> stake;
  std::optional<BurnInputs> burn;
  std::optional<NonceInputs> nonce;
  std::optional<MintInputs> mint;
  std::optional<std::vector<ReclaimRow>> reclaim;
  std::optional<ReclaimPlan> reclaim_shown;
  ActivityTexts activity;
  const tc::rpc::Rpc rpc = ctx.rpc();
  if (kind == RequestKind::Burn) {
    // The burn the sheet showed is the one signed; the run reads it again first.
    if (!reviewed.burn) return give_back(status, sign, "This burn was not reviewed; nothing was signed");
    auto in = burn_inputs(request);
    if (!in) return give_back(status, sign, in.error().text());
    burn = std::move(*in);
    activity = ActivityTexts{"burn", amount_with_symbol(reviewed.burn->amount, reviewed.burn->asset), "burned",
                             burn->mint, ""};
  } else if (kind == RequestKind::Nonce) {
    auto in = nonce_inputs(request);
    if (!in) return give_back(status, sign, in.error().text());
    nonce = std::move(*in);
    activity = ActivityTexts{"nonce", or_default(request.text(sv::kNonceAction), "create"), "", "native", ""};
  } else if (kind == RequestKind::Mint) {
    auto in = mint_inputs(request);
    if (!in) return give_back(status, sign, in.error().text());
    mint = std::move(*in);
    activity = ActivityTexts{"mint", or_default(mint->name, "Token"), or_default(mint->symbol, "TOKEN"), "", ""};
  } else if (kind == RequestKind::Reclaim) {
    // The accounts the sheet showed are the ones closed; the run reads them again first.
    if (!reviewed.reclaim) return give_back(status, sign, "This reclaim was not reviewed; nothing was signed");
    auto rows = reclaim_rows(request.text(sv::kReclaimAccounts));
    if (!rows) return give_back(status, sign, rows.error().text());
    reclaim = std::move(*rows);
    reclaim_shown = *reviewed.reclaim;
    activity = ActivityTexts{"reclaim", tc::format::format_sol(reclaim_shown->lamports_back()),
                             std::to_string(reclaim_shown->accounts.size()), "native", ""};
  } else if (kind == RequestKind::Send) {
    // The plan the sheet shows is the one signed.
    if (!reviewed.send) return give_back(status, sign, "This send was not reviewed; nothing was signed");
    const SendPlan& plan = *reviewed.send;
    send = send_inputs(plan);
    activity = ActivityTexts{"send", amount_with_symbol(plan.amount, plan.asset),
                             tc::format::shorten_address(plan.destination), send->mint, plan.destination};
  } else if (kind == RequestKind::Swap) {
    // The order the sheet shows is the one signed.
    if (!reviewed.swap) return give_back(status, sign, "This swap was not reviewed; nothing was signed");
    swap = reviewed.swap;
    activity = ActivityTexts{"swap", amount_with_symbol(swap->sell.amount, swap->sell.asset), "~ " + bought_text(*swap),
                             swap->ask.in_mint, swap->ask.out_mint};
  } else {
    auto in = stake_inputs(request);
    if (!in) return give_back(status, sign, in.error().text());
    stake = std::move(*in);
    // A withdrawal takes the lamports the sheet showed, or nothing.
    stake->shown_lamports = reviewed.stake_lamports;
    activity = ActivityTexts{"stake", stake->amount_text + " SOL", request.text(sv::kStakeAction), "native",
                             stake->vote_account};
  }

  Bookkeeping keep = bookkeeping_for(kind, *wallet, activity);
  BeforeSend note;
  if (!task_id.empty()) {
    auto earlier = tc::agents::claim_run(task_id);
    if (!earlier) return give_back(status, sign, earlier.error().text());
    if (*earlier) {
      // Never a second signing while the first transaction may still land.
      if ((*earlier)->sent) {
        return look_up_first_send(ctx, status, sign, activity, task_id, *(*earlier)->sent, "", keep);
      }
      return give_back(status, sign,
                       "This agent task's run was already started (in another window, or one that closed before "
                       "sending); it is not signed again");
    }
    note = [task_id](const tc::rpc::SentTransaction& sent) { return tc::agents::note_sent(task_id, sent); };
  } else {
    // Never a second signing while the first transaction may still land.
    if (auto first = noted_sent(sign)) return look_up_first_send(ctx, status, sign, activity, "", *first, "", keep);
    note = note_on_sheet(sign);
  }

  if (burn) {
    start(ctx, request, status, sign, std::move(activity), std::move(keep),
          [shown = *reviewed.burn, in = std::move(*burn), rpc, w = std::move(*wallet), request, note] {
            return run_burn(shown, in, rpc, w, request, note);
          });
  } else if (nonce) {
    start(ctx, request, status, sign, std::move(activity), std::move(keep),
          [in = std::move(*nonce), rpc, w = std::move(*wallet), request, note] {
            return run_nonce(in, rpc, w, request, note);
          });
  } else if (mint) {
    start(ctx, request, status, sign, std::move(activity), std::move(keep),
          [in = std::move(*mint), rpc, w = std::move(*wallet), request, note] {
            return run_mint(in, rpc, w, request, note);
          });
  } else if (reclaim) {
    start(ctx, request, status, sign, std::move(activity), std::move(keep),
          [shown = std::move(*reclaim_shown), rows = std::move(*reclaim), rpc, w = std::move(*wallet), request, note] {
            return run_reclaim(shown, rows, rpc, w, request, note);
          },
          [task_id, held = noted_send(sign)](const ctx::Ctx& c, const ReclaimReport& report,
                                             const ActivityTexts& texts) {
            // Some accounts closed, others did not: what landed is in the activity log, and the
            // sheet says which stayed open; Sign then tries those again.
            if (report.partial()) append_activity(c, report.last_signature, texts);
            auto result = report.result();
            // The run settled every transaction it sent: the report is the outcome, and the
            // last one noted is not looked up as if it were the run's.
            if (!result && !task_id.empty()) (void)tc::agents::release_run(task_id);
            if (!result && task_id.empty()) {
              std::lock_guard guard(held->lock);
              held->sent.reset();
            }
            return result;
          });
  } else if (send) {
    start(ctx, request, status, sign, std::move(activity), std::move(keep),
          [in = std::move(*send), rpc, w = std::move(*wallet), request, note] {
            return run_send(in, rpc, w, request, note);
          });
  } else if (swap) {
    auto client = swap_service(ctx.state->settings.jupiter_api_key, ctx.state->settings.slippage_bps).client;
    if (request.chosen_price_micro) {
      client.priority_fee_lamports = tc::fees::priority_fee_lamports(kSwapFeeUnits, *request.chosen_price_micro);
    }
    start(ctx, request, status, sign, std::move(activity), std::move(keep),
          [plan = std::move(swap), client = std::move(client), w = std::move(*wallet), rpc, note] {
            return run_swap(*plan, client, w, rpc, note);
          });
  } else {
    start(ctx, request, status, sign, std::move(activity), std::move(keep),
          [in = std::move(*stake), rpc, w = std::move(*wallet), request, note] {
            return run_stake(in, rpc, w, request, note);
          });
  }
}

}  // namespace tarn_vault::pages::signer
