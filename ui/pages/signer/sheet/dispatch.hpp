#pragma once
// The end of every signer run that builds or fetches its own transaction:
// the agent task's outcome, the activity event, the sheet, and the close.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "core/model/error.hpp"
#include "core/outbound/landing.hpp"
#include "ui/base/gobject.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"
#include "ui/pages/signer/sheet/sign_button.hpp"
#include "ui/session/ctx.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

// The texts a run hands to the activity event.
struct ActivityTexts {
  std::string kind;
  std::string pay;
  std::string recv;
  std::string in_mint;
  std::string out_mint;
};

// What a completion keeps of the sheet: its own references, so a window
// closed while the worker runs leaves nothing dangling.
struct SheetHold {
  ctx::Ctx ctx;
  gtk::Ref<GtkWidget> status;
  gtk::Ref<GtkWidget> sign;
  std::shared_ptr<NotedSend> noted;
  std::string task_id;
  Bookkeeping keep;

  SignButton sign_button() const { return SignButton(sign.get(), noted); }
};

// What a landed run keeps beside its task, read from its result (the
// signature, then the account it created): a new nonce account goes into the
// nonce book, a new mint into the last-mint file. A run that answered and a
// lost answer found landed keep the same. Both files are conveniences: a
// failure to write them changes nothing sent. Empty for the other kinds.
Bookkeeping bookkeeping_for(RequestKind kind, const ctx::Unlocked& wallet, const ActivityTexts& activity);

// Main thread. `result` is the worker's signature text (first line the
// signature) or its error; `task_id` the request's agent task, if any;
// `keep` runs on a result that landed. A failed run whose transaction was
// noted as sent (in the task, or on the sheet for a person's request) is
// looked up before Sign comes back.
void finish(const ctx::Ctx& ctx, GtkLabel* status, const SignButton& sign, const tarn_core::Result<std::string>& result,
            const ActivityTexts& activity, const std::string& task_id, const Bookkeeping& keep = {});

// A run (of an agent task, or with no task) whose transaction may have reached the network
// (its answer was lost, or the run ended in an error after sending): looks
// its signature up on a worker until it has landed (the task is done, as
// after a success) or can no longer land (the claim is freed and Sign may
// sign again). Sign stays off meanwhile. `why` is shown first; `keep` runs
// when it has landed, as after a success.
void look_up_first_send(const ctx::Ctx& ctx, GtkLabel* status, const SignButton& sign, const ActivityTexts& activity,
                        const std::string& task_id, const tarn_core::outbound::SentTransaction& sent,
                        const std::string& why, const Bookkeeping& keep = {});

// A run that paid part of what it was asked to (or may have) and then
// failed. The agent task keeps its status with the outcome as its error and
// stays claimed, the landed part is logged under `signature` (when one
// landed), and Sign stays off: signing the same request again would pay again
// what was paid. The sheet stays open.
void finish_partial(const ctx::Ctx& ctx, GtkLabel* status, GtkWidget* sign, const std::string& signature,
                    const std::string& outcome, const ActivityTexts& activity, const std::string& task_id);

// A Sign that does not run: the status line says why, and Sign comes back.
void give_back(GtkLabel* status, GtkWidget* sign, const std::string& text);

// What a person's request notes on its sheet as each transaction leaves.
BeforeSend note_on_sheet(const SignButton& sign);

// A person's request (no agent task) whose transaction was noted on this
// sheet as leaving for the network and is not settled yet.
bool sheet_noted_a_send(const SignButton& sign);

// A run that settled every transaction it sent (each landed, or can no longer
// land) and paid nothing: the task's claim is freed, or the sheet forgets
// what it noted, so that Sign may sign again.
void forget_settled_sends(const SignButton& sign, const std::string& task_id);

// The second line of a run's result: the account the run created, if any.
std::string address_line(std::string_view result);

// How long a confirmed sheet stays before the window closes.
inline constexpr unsigned kCloseAfterMs = 700;

}  // namespace tarn_vault::pages::signer
