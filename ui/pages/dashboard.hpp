#pragma once
// The dashboard: hero card with value, chart and legend, three quiet metrics,
// quick actions and the holdings list. Snapshot painting fills it.
#include <gtk/gtk.h>

#include <memory>
#include <string_view>
#include <vector>

#include "ui/base/gobject.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::busy {
class Form;  // ui/widgets/busy.hpp
}

namespace tarn_vault::donut {
struct Slice;  // ui/widgets/donut.hpp
}

namespace tarn_vault::pages::dashboard {

// The page's widgets that painting a snapshot rewrites: all the shell paints
// of the dashboard, and all the page hands it.
struct Widgets {
  gtk::Ref<GtkLabel> balance_label;
  gtk::Ref<GtkLabel> summary_label;
  gtk::Ref<GtkLabel> address_label;
  gtk::Ref<GtkLabel> cluster_chip;
  gtk::Ref<GtkLabel> info_label;
  // What the last refresh could not reach; hidden when everything answered.
  gtk::Ref<GtkLabel> notice_label;
  // The network library's words under the notice, folded away.
  gtk::Ref<GtkExpander> notice_details;
  gtk::Ref<GtkLabel> notice_details_text;
  // The dashboard's Refresh: held, with a spinner, while a refresh runs.
  std::shared_ptr<busy::Form> refresh_form;
  gtk::Ref<GtkLabel> change_label;
  gtk::Ref<GtkLabel> sol_metric;
  gtk::Ref<GtkLabel> tokens_metric;
  gtk::Ref<GtkLabel> market_metric;
  gtk::Ref<GtkDrawingArea> donut;
  // Read by the chart's draw function; painting replaces the contents.
  std::shared_ptr<std::vector<donut::Slice>> slices;
  gtk::Ref<GtkBox> legend;
  gtk::Ref<GtkBox> holdings_list;
  gtk::Ref<GtkBox> activity_list;
  gtk::Ref<GtkBox> assets_list;
};

struct QuietMetric {
  GtkWidget* box;
  GtkLabel* value;  // "—" until painted
};
QuietMetric quiet_metric(std::string_view title);

// Lays out the page for the content stack `content` and fills `shell`.
// Returns the page, which the caller adds as "dashboard".
GtkWidget* build(const ctx::Ctx& ctx, GtkStack* content, Widgets& shell);

// Copies the active wallet's address to the clipboard with the toast
// "Address copied"; nothing without an unlocked wallet or a display.
void copy_active_address(const ctx::Ctx& ctx);

}  // namespace tarn_vault::pages::dashboard
