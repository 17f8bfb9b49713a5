#pragma once
// The signer window: one sheet for one request read from the environment.
#include <gtk/gtk.h>

#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/sheet/sheets.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::signer {

// The content of the signer window: the view-keys, create, import or confirm
// sheet, chosen by the request the window read once at its start.
GtkWidget* build(const ctx::Ctx& ctx, const SignerRequest& request);

}  // namespace tarn_vault::pages::signer
