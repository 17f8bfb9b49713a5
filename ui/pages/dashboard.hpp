#pragma once
// The dashboard: hero card with value, chart and legend, three quiet metrics,
// quick actions and the holdings list. Snapshot painting fills it.
#include <gtk/gtk.h>

#include <string_view>

#include "ui/session/ctx.hpp"
#include "ui/shell/shell_widgets.hpp"

namespace tarn_vault::pages::dashboard {

struct QuietMetric {
  GtkWidget* box;
  GtkLabel* value;  // "—" until painted
};
QuietMetric quiet_metric(std::string_view title);

// Lays out the page for the content stack `content` and sets the record's
// dashboard fields (balance_label to assets_list, and slices). Returns the
// page, which the caller adds as "dashboard".
GtkWidget* build(const ctx::Ctx& ctx, GtkStack* content, ctx::ShellWidgets& shell);

// Copies the active wallet's address to the clipboard with the toast
// "Address copied"; nothing without an unlocked wallet or a display.
void copy_active_address(const ctx::Ctx& ctx);

}  // namespace tarn_vault::pages::dashboard
