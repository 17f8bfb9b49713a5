#pragma once
// The send confirmation: "Review send" shows what will happen; "Simulate and
// send" builds, signs, simulates and (only when the simulation passed) sends
// on a worker; the page that asked hears how it went.
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/model/error.hpp"
#include "ui/session/ctx.hpp"
#include "ui/pages/send/send_model.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::dialogs {

// Moved along, never shared: the wallet copy's key is wiped when it goes.
struct SendRequest {
  tarn_core::tx::Send send;
  ctx::Unlocked wallet;
};

// How the page that asked follows the send, each on the main loop.
struct SendSteps {
  std::function<void()> dismissed;  // closed without sending
  std::function<void()> sending;    // confirmed: the worker starts
  // The send ended: the signature the node accepted, or why it failed.
  std::function<void(const tarn_core::Result<std::string>& outcome)> done;
};

void confirm_send(const ctx::Ctx& ctx, const std::string& destination, const std::string& amount_text,
                  const pages::send::SendAsset& asset, SendRequest request, SendSteps steps);

}  // namespace tarn_vault::dialogs
