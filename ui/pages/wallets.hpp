#pragma once
// The Wallets page: the wallet list under the create, import and hardware buttons.
#include <gtk/gtk.h>

#include "ui/session/ctx.hpp"
#include "ui/shell/shell_widgets.hpp"

namespace tarn_vault::pages::wallets {

// Places the shell's wallets list, which the wallet list painting fills.
GtkWidget* build(const ctx::Ctx& ctx, const ctx::ShellWidgets& shell);

}  // namespace tarn_vault::pages::wallets
