#pragma once
// The Sign step of the confirm sheet: the sheet's own refusals, the unlock,
// the vault rules read afresh from the files, then the hand-over to the run.
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "ui/session/ctx.hpp"
#include "ui/pages/signer/sheet/confirm.hpp"

namespace tarn_vault::pages::signer {

// The vault rules at this moment (main thread; may read mints over the network).
std::optional<std::string> enforce_vault_rules(const ctx::Ctx& ctx, const SignerRequest& request,
                                               const Reviewed& reviewed, bool ack_given);

// The run dispatch (dispatch.cpp): checks the request's inputs and starts its
// run in the background; the outcome reaches the sheet through `finish`.
void run_tx(const ctx::Ctx& ctx, const SignerRequest& request, const Reviewed& reviewed, GtkLabel* status,
            GtkWidget* sign, const Cell& answered, bool ack_given);

// One press of Sign or Enter in the password entry: the sheet's refusals at
// once; the unlock and what follows once the sheet shows that it started.
void sign_step(const std::shared_ptr<ConfirmSheet>& sheet);

// Connects Sign's "clicked" and the entry's "activate" to the Sign step. The
// handlers hold the sheet weakly: the sheet owns the widgets.
void connect_sign_step(const std::shared_ptr<ConfirmSheet>& sheet);

}  // namespace tarn_vault::pages::signer
