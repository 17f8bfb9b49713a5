#pragma once
// The mass send on the sheet: the worker started after Sign and its
// completion, which tells a whole payment from a partial one. Main thread.
#include <gtk/gtk.h>

#include "ui/pages/signer/runs/mass.hpp"
#include "ui/pages/signer/sheet/sign_button.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::signer {

// `note` sees every batch's transaction before it leaves (an agent task's
// claim, or the sheet, notes it).
void run_mass_send(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status, const SignButton& sign, MassPlan plan,
                   ctx::Unlocked wallet, BeforeSend note);

}  // namespace tarn_vault::pages::signer
