#pragma once
// The dApp run on the sheet: the worker started after Sign, its completion
// that writes the answer to the result file, and the close of the window,
// which answers a request nobody signed with one rejection. Main thread.
#include <gtk/gtk.h>

#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/sheet/fee_picker.hpp"
#include "ui/session/ctx.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

// How long the window stays after the answer was written.
inline constexpr unsigned kDappCloseAfterMs = 500;

// Reads the request, starts the worker; the completion writes the answer
// (or shows why it could not) and closes the window.
void run_dapp(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status, GtkWidget* sign,
              const Cell& answered, bool ack_given, ctx::Unlocked wallet);

// Whether the worker Sign started is out, so a close now waits for it.
bool dapp_run_in_flight();

// Every close of a dApp request's window (Cancel, the close button, the
// window manager) goes through here: while a run is under way the window
// stays; before any answer it writes the rejection once. A rejection that
// cannot be written is shown, and the window stays until the next close.
void connect_dapp_close(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status, const Cell& answered);

}  // namespace tarn_vault::pages::signer
