#pragma once
// The Wallets page: the wallet list under the create, import and hardware buttons.
#include <gtk/gtk.h>

#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::wallets {

// Places the shell's wallets list, which the wallet list painting fills.
GtkWidget* build(const ctx::Ctx& ctx, GtkBox* wallets_list);

}  // namespace tarn_vault::pages::wallets
