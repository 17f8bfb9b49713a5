#pragma once
// The signer window's sheets: each builds the whole content for one request.
#include <gtk/gtk.h>

#include "ui/pages/signer/plans/request.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::signer {

// How long the view-keys sheet waits; tests shorten them.
struct RevealTimings {
  unsigned wipe_seconds = 30;   // clipboard wipe after a copy
  unsigned close_seconds = 60;  // window close after the reveal
};
GtkWidget* build_reveal(const ctx::Ctx& ctx, const SignerRequest& request, RevealTimings timings = {});
// The create-wallet (false) or import-wallet (true) sheet.
GtkWidget* build_manage(const ctx::Ctx& ctx, bool import);
// The confirm sheet for a signing request.
GtkWidget* build_sign(const ctx::Ctx& ctx, const SignerRequest& request);

}  // namespace tarn_vault::pages::signer
