/*
 * Nests the widgets from the outside in: a root box, a scroller, a width clamp, a column, and a
 * card around the caller's list. The list must not have a parent yet, because the card becomes its
 * parent; the caller gets the root to place.
 */
#include "ui/pages/assets.hpp"
#include "ui/widgets/field.hpp"

#include <adwaita.h>

#include <string>

namespace tarn_vault::pages::assets {

GtkWidget* page(std::string_view kicker, std::string_view title, GtkWidget* list) {
  GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(root, "mb-content");
  GtkWidget* scroller = gtk_scrolled_window_new();
  // The scroller takes all the height the root has, so a long list scrolls inside it.
  gtk_widget_set_vexpand(scroller, TRUE);
  GtkWidget* clamp = adw_clamp_new();
  // Past this width the column stops growing and stays centred.
  adw_clamp_set_maximum_size(ADW_CLAMP(clamp), 1360);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(column, 24);
  gtk_widget_set_margin_bottom(column, 32);
  gtk_widget_set_margin_start(column, 16);
  gtk_widget_set_margin_end(column, 16);
  // A string_view need not end in a null byte, so it is copied for GTK, which keeps its own copy.
  GtkWidget* kicker_label = gtk_label_new(std::string(kicker).c_str());
  gtk_widget_add_css_class(kicker_label, "mb-hero-kicker");
  gtk_label_set_xalign(GTK_LABEL(kicker_label), 0);
  GtkWidget* title_label = field::heading(std::string(title), "mb-page-title", 2);
  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_add_css_class(card, "mb-card");
  gtk_box_append(GTK_BOX(card), list);

  gtk_box_append(GTK_BOX(column), kicker_label);
  gtk_box_append(GTK_BOX(column), title_label);
  gtk_box_append(GTK_BOX(column), card);
  adw_clamp_set_child(ADW_CLAMP(clamp), column);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), clamp);
  gtk_box_append(GTK_BOX(root), scroller);
  return root;
}

}  // namespace tarn_vault::pages::assets
