#pragma once
// The swap confirmation: "Review swap" shows what is paid and roughly
// received, the route, the price impact and both mints; "Sign and swap"
// (available once the destination mint is acknowledged) asks for a fresh
// order for exactly the reviewed tokens and amount, signs and executes it on
// a worker. A landed swap is logged, notified, shown and refreshed.
#include <functional>
#include <optional>
#include <string>

#include "ui/pages/swap/swap_model.hpp"
#include "ui/session/ctx.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::dialogs {

// Moved along, never shared: the wallet copy's key is wiped when it goes.
struct SwapData {
  std::string pay_text;
  std::string receive_text;
  pages::swap::QuoteKey key;  // the pay mint, the receive mint, the raw amount
  std::string taker;
  ctx::Unlocked wallet;
  std::uint64_t fee_lamports = 0;  // the most fees the review shows
  std::uint64_t least_out = 0;     // the least output the review shows, in raw units
  std::uint8_t out_decimals = 0;
  // Told why nothing was swapped, on the main thread.
  std::function<void(const std::string&)> failed;
};

void confirm_swap(const ctx::Ctx& ctx, const std::string& pay_text, const std::string& receive_text,
                  const std::string& pay_mint, std::optional<double> price_impact, const std::string& receive_mint,
                  const std::string& route, SwapData data);

// The "Swap confirmed" dialog.
void swap_landed(const ctx::Ctx& ctx, const std::string& signature, const std::string& pay_text,
                 const std::string& receive_text);

// The desktop notification (when the window's application is on a session
// bus) and a toast that stays until dismissed.
void notify_swap(const ctx::Ctx& ctx, const std::string& signature, const std::string& pay_text,
                 const std::string& receive_text);

}  // namespace tarn_vault::dialogs
