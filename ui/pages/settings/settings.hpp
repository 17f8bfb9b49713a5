#pragma once
// The Settings page: custom endpoint and fallbacks, slippage, API keys, the
// endpoint check, locking and About.
#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::settings {

// Shows a cluster on the header's switch, which the shell draws.
using ShowCluster = std::function<void(std::string_view cluster)>;

// `cluster_selector` is the header's, which the page follows; a Save that
// changes the cluster shows it there through `show_cluster`.
GtkWidget* build(const ctx::Ctx& ctx, GtkDropDown* cluster_selector, ShowCluster show_cluster);

}  // namespace tarn_vault::pages::settings
