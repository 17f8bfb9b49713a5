/*
 * Wraps a title in a status page that takes up spare height.
 */
#include "ui/pages/placeholder.hpp"

#include <adwaita.h>

#include <string>

namespace tarn_vault::pages {

GtkWidget* placeholder(std::string_view title) {
  GtkWidget* page = adw_status_page_new();
  // The copy adds the terminating null a string_view may lack.
  adw_status_page_set_title(ADW_STATUS_PAGE(page), std::string(title).c_str());
  gtk_widget_add_css_class(page, "mb-content");
  gtk_widget_set_vexpand(page, TRUE);
  return page;
}

}  // namespace tarn_vault::pages
