/*
 * Nests scroller, clamp and column inside one page box and returns the box with the two inner
 * widgets that callers still need.
 */
#include "ui/pages/page_column.hpp"

#include <adwaita.h>

namespace tarn_vault::pages {

PageColumn scrolled_page_column(int clamp_width, int spacing) {
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(page, "mb-content");
  GtkWidget* scroller = gtk_scrolled_window_new();
  // Without this the scroller would stay at its small minimum height.
  gtk_widget_set_vexpand(scroller, TRUE);
  gtk_box_append(GTK_BOX(page), scroller);
  GtkWidget* clamp = adw_clamp_new();
  adw_clamp_set_maximum_size(ADW_CLAMP(clamp), clamp_width);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), clamp);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, spacing);
  gtk_widget_set_margin_top(column, 24);
  gtk_widget_set_margin_bottom(column, 32);
  // Side margins count within the clamp: a clamp_width of 600 leaves rows at most 552.
  gtk_widget_set_margin_start(column, 24);
  gtk_widget_set_margin_end(column, 24);
  adw_clamp_set_child(ADW_CLAMP(clamp), column);
  return {page, GTK_SCROLLED_WINDOW(scroller), column};
}

}  // namespace tarn_vault::pages
