#pragma once
// The view-keys sheet: the vault password shows one wallet's phrase and key.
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

}  // namespace tarn_vault::pages::signer
