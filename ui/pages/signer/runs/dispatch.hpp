#pragma once
// The end of every signer run that builds or fetches its own transaction:
// the agent task's outcome, the activity event, the sheet, and the close.
#include <string>

#include <gtk/gtk.h>

#include "core/model/error.hpp"
#include "core/inspect/landing.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::signer {

// The texts a run hands to the activity event.
struct ActivityTexts {
  std::string kind;
  std::string pay;
  std::string recv;
  std::string in_mint;
  std::string out_mint;
};

// Main thread. `result` is the worker's signature text (first line the
// signature) or its error; `task_id` the request's agent task, if any.
void finish(const ctx::Ctx& ctx, GtkLabel* status, GtkWidget* sign, const tarn_core::Result<std::string>& result,
            const ActivityTexts& activity, const std::string& task_id);

// A run of an agent task whose transaction may have reached the network
// (its answer was lost, or the run ended in an error after sending): looks
// its signature up on a worker until it has landed (the task is done, as
// after a success) or can no longer land (the claim is freed and Sign may
// sign again). Sign stays off meanwhile. `why` is shown first.
void look_up_first_send(const ctx::Ctx& ctx, GtkLabel* status, GtkWidget* sign, const ActivityTexts& activity,
                        const std::string& task_id, const tarn_core::rpc::SentTransaction& sent,
                        const std::string& why);

// How long a confirmed sheet stays before the window closes.
inline constexpr unsigned kCloseAfterMs = 700;

}  // namespace tarn_vault::pages::signer
