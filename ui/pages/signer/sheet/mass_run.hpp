#pragma once
// The mass send on the sheet: what Sign checks before a list is paid, the
// worker it starts and its completion, which tells a whole payment from a
// partial one. Main thread.
#include <gtk/gtk.h>

#include "ui/pages/signer/plans/plan_model.hpp"
#include "ui/pages/signer/runs/mass.hpp"
#include "ui/pages/signer/sheet/sign_button.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::signer {

// Sign on a mass send: the list the sheet showed (`reviewed.mass`), never
// paid twice (an agent task is claimed once; a person's sheet keeps what
// left), then paid batch by batch.
void run_mass(const ctx::Ctx& ctx, const SignerRequest& request, const Reviewed& reviewed, GtkLabel* status,
              const SignButton& sign, ctx::Unlocked wallet);

// `note` sees every batch's transaction before it leaves (an agent task's
// claim, or the sheet, notes it).
void run_mass_send(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status, const SignButton& sign, MassPlan plan,
                   ctx::Unlocked wallet, BeforeSend note);

}  // namespace tarn_vault::pages::signer
