#pragma once
// The signer window: one sheet for one request read from the environment.
#include <gtk/gtk.h>

#include "ui/pages/signer/request.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::signer {

// The content of the signer window: the view-keys, create, import or confirm
// sheet, chosen by the request the window read once at its start.
GtkWidget* build(const ctx::Ctx& ctx, const SignerRequest& request);

// The signer window's default size and its least size; a person may make it
// larger, never smaller than the sheet was laid out for.
void size_window(GtkWindow* window, Sheet sheet);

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
