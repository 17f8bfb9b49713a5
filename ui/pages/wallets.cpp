#include "ui/pages/wallets.hpp"

#include <adwaita.h>

#include "core/model/i18n.hpp"
#include "ui/dialogs/create.hpp"
#include "ui/dialogs/hardware.hpp"
#include "ui/dialogs/import.hpp"
#include "ui/gobject.hpp"

namespace tarn_vault::pages::wallets {

namespace {

GtkWidget* label(const char* text, const char* css_class) {
  GtkWidget* l = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  gtk_widget_add_css_class(l, css_class);
  return l;
}

GtkWidget* button(const char* text, const char* css_class) {
  GtkWidget* b = gtk_button_new_with_label(tarn_core::i18n::tr(text));
  gtk_widget_add_css_class(b, css_class);
  return b;
}

}  // namespace

GtkWidget* build(const ctx::Ctx& ctx, const ctx::ShellWidgets& shell) {
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(page, "mb-content");
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_widget_set_vexpand(scroller, TRUE);
  gtk_box_append(GTK_BOX(page), scroller);
  GtkWidget* clamp = adw_clamp_new();
  adw_clamp_set_maximum_size(ADW_CLAMP(clamp), 760);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), clamp);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 14);
  gtk_widget_set_margin_top(column, 24);
  gtk_widget_set_margin_bottom(column, 32);
  gtk_widget_set_margin_start(column, 24);
  gtk_widget_set_margin_end(column, 24);
  adw_clamp_set_child(ADW_CLAMP(clamp), column);

  gtk_box_append(GTK_BOX(column), label("ACCOUNTS", "mb-hero-kicker"));
  gtk_box_append(GTK_BOX(column), label("Wallets", "mb-page-title"));
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  GtkWidget* create = button("Create", "mb-primary");
  GtkWidget* import = button("Import", "mb-ghost");
  GtkWidget* hardware = button("Hardware", "mb-ghost");
  gtk_box_append(GTK_BOX(buttons), create);
  gtk_box_append(GTK_BOX(buttons), import);
  gtk_box_append(GTK_BOX(buttons), hardware);
  gtk_box_append(GTK_BOX(column), buttons);
  gtk_box_append(GTK_BOX(column), GTK_WIDGET(shell.wallets_list.get()));

  gtk::connect(create, "clicked", [ctx](GtkButton*) { dialogs::create_wallet(ctx); });
  gtk::connect(import, "clicked", [ctx](GtkButton*) { dialogs::import_wallet(ctx); });
  gtk::connect(hardware, "clicked", [ctx](GtkButton*) { dialogs::connect_hardware(ctx); });
  return page;
}

}  // namespace tarn_vault::pages::wallets
