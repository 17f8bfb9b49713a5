#pragma once
// The wallet shell's widgets that painting a snapshot rewrites. The window
// build fills the record after every page exists; a signer window has none.
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/base/gobject.hpp"

namespace tarn_vault::busy {
class Form;  // ui/widgets/busy.hpp
}

namespace tarn_vault::donut {
struct Slice;  // ui/widgets/donut.hpp
}

namespace tarn_vault::ctx {

struct ShellWidgets {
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
  gtk::Ref<GtkBox> wallets_list;
  gtk::Ref<GtkLabel> receive_label;
  // Read by the receive QR code's draw function.
  std::shared_ptr<std::string> qr_address;
  gtk::Ref<GtkDrawingArea> qr_area;
  gtk::Ref<GtkDropDown> cluster_selector;
  // The data folder's SOL image, which the holdings show.
  std::optional<std::filesystem::path> sol_image;
};

}  // namespace tarn_vault::ctx
