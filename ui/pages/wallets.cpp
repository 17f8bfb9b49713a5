/*
 * Lays out the wallets page: headings, a row of three buttons, then a list box handed in by the
 * caller. The page neither fills nor reads that list; it only gives it a place. Each button opens
 * its own dialog, which receives the context and takes over from there.
 */
#include "ui/pages/wallets.hpp"

#include <adwaita.h>

#include "core/model/i18n.hpp"
#include "ui/dialogs/create.hpp"
#include "ui/dialogs/hardware.hpp"
#include "ui/dialogs/import.hpp"
#include "ui/base/gobject.hpp"
#include "ui/pages/page_column.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::pages::wallets {

namespace {

// Shows the text as given, so the caller translates it first, unlike button below.
GtkWidget* label(const char* text, const char* css_class) {
  GtkWidget* l = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  gtk_widget_add_css_class(l, css_class);
  return l;
}

// Translates the text itself: callers pass the English wording, and passing an already translated
// one would look it up twice.
GtkWidget* button(const char* text, const char* css_class) {
  GtkWidget* b = gtk_button_new_with_label(tarn_core::i18n::tr(text));
  gtk_widget_add_css_class(b, css_class);
  return b;
}

}  // namespace

GtkWidget* build(const ctx::Ctx& ctx, GtkBox* wallets_list) {
  const PageColumn layout = scrolled_page_column(760, 14);
  GtkWidget* page = layout.page;
  GtkWidget* column = layout.column;

  gtk_box_append(GTK_BOX(column), label(tarn_core::i18n::tr("ACCOUNTS"), "mb-hero-kicker"));
  gtk_box_append(GTK_BOX(column), field::heading(tarn_core::i18n::tr("Wallets"), "mb-page-title", 2));
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  GtkWidget* create = button("Create", "mb-primary");
  GtkWidget* import = button("Import", "mb-ghost");
  GtkWidget* hardware = button("Hardware", "mb-ghost");
  gtk_box_append(GTK_BOX(buttons), create);
  gtk_box_append(GTK_BOX(buttons), import);
  gtk_box_append(GTK_BOX(buttons), hardware);
  gtk_box_append(GTK_BOX(column), buttons);
  // GTK accepts only a child without a parent here, so the list must not still sit in another
  // container, such as an earlier page, when build is called.
  gtk_box_append(GTK_BOX(column), GTK_WIDGET(wallets_list));

  // These handlers run long after build has returned, so each keeps its own copy of the context
  // rather than the reference.
  gtk::connect(create, "clicked", [ctx](GtkButton*) { dialogs::create_wallet(ctx); });
  gtk::connect(import, "clicked", [ctx](GtkButton*) { dialogs::import_wallet(ctx); });
  gtk::connect(hardware, "clicked", [ctx](GtkButton*) { dialogs::connect_hardware(ctx); });
  return page;
}

}  // namespace tarn_vault::pages::wallets
