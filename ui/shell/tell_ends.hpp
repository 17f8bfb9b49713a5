#pragma once
// The ends of what left the wallet, told to the person once, by the first
// window that shows the wallet: after the look-up at start and whenever the
// window begins to show a wallet (unlock, a wallet switch). A landed swap
// is told as the Swap page tells its own (notification, toast and dialog),
// any other end with a toast. A record that cannot be read is named at
// start, and set aside only when the person chooses it.
#include "ui/session/ctx.hpp"

namespace tarn_vault::tell_ends {

// The shell's refresh of a wallet the window had not shown (unlock, a wallet
// switch) tells its untold ends as well; call once the shell's hooks are
// installed.
void install(const ctx::Ctx& ctx);

// Settles what earlier runs left open (startup_settle), in the background;
// then the balances are read again when the chain moved something, and the
// shown wallet's ends are told.
void settle_at_start(const ctx::Ctx& ctx);

// Tells the shown wallet's ends no window has told yet.
void tell_untold(const ctx::Ctx& ctx);

}  // namespace tarn_vault::tell_ends
