#pragma once
// The swap confirmation: "Confirm swap" shows the review the swap page
// wrote (what is paid, about and at least received, the route, the price impact and
// both mints); "Sign and swap", available once the destination mint is
// acknowledged, starts the page's swap once. "Swap confirmed"
// and the notification show a swap that landed.
#include <functional>
#include <string>

#include "ui/dialogs/confirm_generic.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::dialogs {

// What the confirmation shows, in the page's words.
struct SwapReview {
  std::string body;          // paid, received, route, impact and fees
  std::string pay_mint;      // the pay mint's line, whole
  std::string receive_mint;  // the receive mint's line, whole
  bool very_high_impact = false;  // "Sign and swap" is drawn as destructive
};

// `sign` runs once, on the main loop, when "Sign and swap" is pressed: the
// page starts its swap. Closing the dialog starts nothing.
void confirm_swap(const ctx::Ctx& ctx, const SwapReview& review, std::function<void()> sign);

// The "Swap confirmed" dialog.
void swap_landed(const ctx::Ctx& ctx, const std::string& signature, const std::string& pay_text,
                 const std::string& receive_text);

// The desktop notification (when the window's application is on a session
// bus) with its id, and a toast that goes like any other; `summary` says
// what was paid and received.
void notify_swap(const ctx::Ctx& ctx, const std::string& signature, const std::string& summary,
                 const std::string& notification_id);

}  // namespace tarn_vault::dialogs
