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
#include "ui/pages/dashboard.hpp"

namespace tarn_vault::ctx {

// The dashboard's own record, which its page fills, and the rest.
struct ShellWidgets : pages::dashboard::Widgets {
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
