#pragma once
// The Settings page: custom endpoint and fallbacks, slippage, API keys, the
// endpoint check, locking and About.
#include <gtk/gtk.h>

#include "ui/session/ctx.hpp"
#include "ui/shell/shell_widgets.hpp"

namespace tarn_vault::pages::settings {

GtkWidget* build(const ctx::Ctx& ctx, const ctx::ShellWidgets& shell);

}  // namespace tarn_vault::pages::settings
