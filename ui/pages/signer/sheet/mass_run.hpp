#pragma once
// The mass send on the sheet: what Sign checks before a list is paid, the
// worker it starts and its completion, which tells a whole payment from a
// partial one. Main thread.
#include <gtk/gtk.h>

#include "ui/pages/signer/plans/plan_model.hpp"
#include "ui/pages/signer/runs/mass.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::signer {

// Sign on a mass send: the list the sheet showed (`reviewed.mass`), never
// paid twice (an agent task is claimed once; a batch of this request still
// in the record of what left refuses it), then paid batch by batch, each
// batch noted before it leaves.
void run_mass(const ctx::Ctx& ctx, const SignerRequest& request, const Reviewed& reviewed, GtkLabel* status,
              GtkWidget* sign, ctx::Unlocked wallet);

}  // namespace tarn_vault::pages::signer
