/*
 * Builds a page whose button launches a separate program, and does the launching itself. Each
 * click runs start_desk, and its result sets the visibility of a notice that starts out hidden: a
 * failed start shows it, a later successful one hides it again. Once started, the program is not
 * tracked, so further clicks start it again.
 */
#include "ui/pages/tools/desk.hpp"

#include <adwaita.h>

#include "core/model/i18n.hpp"
#include "ui/base/gobject.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::pages::tools {

bool start_desk() {
  // GLib finds the end of the arguments by the closing null pointer. The cast is needed because
  // the parameter is a plain char**.
  char* argv[] = {const_cast<char*>(kDeskProgram), nullptr};
  // Without DO_NOT_REAP_CHILD GLib reaps the process itself, so none is left
  // behind as a zombie while the wallet runs.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN);
  // The last null is the error slot, so the reason for a failure is dropped and the caller gets
  // only true or false. True means the program was executed, not that it is still running.
  return g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, nullptr);
}

GtkWidget* desk(const ctx::Ctx&) {
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(page, "mb-content");
  GtkWidget* clamp = adw_clamp_new();
  // The cap includes the column's side margins: 640 less 24 on each side leaves at most 592 for
  // the content.
  adw_clamp_set_maximum_size(ADW_CLAMP(clamp), 640);
  gtk_box_append(GTK_BOX(page), clamp);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(column, 32);
  gtk_widget_set_margin_start(column, 24);
  gtk_widget_set_margin_end(column, 24);
  adw_clamp_set_child(ADW_CLAMP(clamp), column);

  GtkWidget* title = field::heading(tarn_core::i18n::tr("Net worth desk"), "mb-page-title", 2);
  gtk_box_append(GTK_BOX(column), title);

  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_widget_add_css_class(card, "mb-card");
  gtk_box_append(GTK_BOX(column), card);
  GtkWidget* text = gtk_label_new(tarn_core::i18n::tr("The TARN Wallet desk tracks crypto lots, metals, cash, real estate, and P/L. "
                                     "Open it beside this vault \u2014 keys stay here."));
  gtk_label_set_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_box_append(GTK_BOX(card), text);
  GtkWidget* open = gtk_button_new_with_label(tarn_core::i18n::tr("Open net worth desk"));
  gtk_widget_add_css_class(open, "mb-primary");
  gtk_box_append(GTK_BOX(card), open);
  // The click handler holds this label as a bare pointer, which works because it sits in the same
  // card as the button.
  GtkWidget* missing = gtk_label_new(
      tarn_core::i18n::tr("The net worth desk could not be started: the program \u201ctarn-wallet\u201d is not installed on this "
          "computer, or cannot be run."));
  gtk_label_set_wrap(GTK_LABEL(missing), TRUE);
  gtk_label_set_xalign(GTK_LABEL(missing), 0);
  gtk_widget_add_css_class(missing, "mb-notice");
  gtk_widget_set_visible(missing, FALSE);
  gtk_box_append(GTK_BOX(card), missing);
  // A button that does nothing would leave the user guessing.
  gtk::connect(open, "clicked", [missing](GtkButton*) { gtk_widget_set_visible(missing, !start_desk()); });
  return page;
}

}  // namespace tarn_vault::pages::tools
