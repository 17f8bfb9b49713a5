#pragma once
// The Settings page: custom endpoint and fallbacks, slippage, API keys, the
// endpoint check, locking and About.
#include <gtk/gtk.h>

#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::settings {

// `cluster_selector` is the header's, which the page follows and updates.
GtkWidget* build(const ctx::Ctx& ctx, GtkDropDown* cluster_selector);

}  // namespace tarn_vault::pages::settings
