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
// signature) or its error.
void finish(const ctx::Ctx& ctx, GtkLabel* status, GtkWidget* sign, const tarn_core::Result<std::string>& result,
            const ActivityTexts& activity);

// How long a confirmed sheet stays before the window closes.
inline constexpr unsigned kCloseAfterMs = 700;

}  // namespace tarn_vault::pages::signer
