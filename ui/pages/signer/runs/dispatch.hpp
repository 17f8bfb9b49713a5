#pragma once
// The end of every signer run that builds or fetches its own transaction:
// the agent task's outcome, the activity event, the sheet, and the close.
#include <string>

#include <gtk/gtk.h>

#include "core/model/error.hpp"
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

// A run that paid part of what it was asked to and then failed. The agent
// task keeps its status with the outcome as its error and stays claimed, the
// landed part is logged under `signature`, and Sign stays off: signing the
// same request again would pay again what was paid. The sheet stays open.
void finish_partial(const ctx::Ctx& ctx, GtkLabel* status, GtkWidget* sign, const std::string& signature,
                    const std::string& outcome, const ActivityTexts& activity, const std::string& task_id);

// How long a confirmed sheet stays before the window closes.
inline constexpr unsigned kCloseAfterMs = 700;

}  // namespace tarn_vault::pages::signer
