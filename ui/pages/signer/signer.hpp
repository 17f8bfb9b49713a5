#pragma once
// The signer window: one sheet for one request read from the environment.
#include <gtk/gtk.h>

#include "ui/pages/signer/plans/request.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::signer {

// The content of the signer window: the view-keys, create, import or confirm
// sheet, chosen by the request the window read once at its start.
GtkWidget* build(const ctx::Ctx& ctx, const SignerRequest& request);

// The signer window's default size and its least size; a person may make it
// larger, never smaller than the sheet was laid out for.
void size_window(GtkWindow* window, Sheet sheet);

}  // namespace tarn_vault::pages::signer
