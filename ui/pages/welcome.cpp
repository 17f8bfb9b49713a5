/*
 * Builds the page that offers a first wallet: a centred column with a short introduction and two
 * buttons, under a header bar. Each button hands the context to its dialog, and the page itself
 * keeps no state and does not react to what the dialog achieves.
 */
#include "ui/pages/welcome.hpp"

#include <adwaita.h>

#include "core/model/i18n.hpp"
#include "ui/dialogs/create.hpp"
#include "ui/dialogs/import.hpp"
#include "ui/base/gobject.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::pages::welcome {

namespace {

// Sets no alignment, so the text keeps GTK's default and is centred in its label.
GtkWidget* label(const char* text, const char* css_class) {
  GtkWidget* l = gtk_label_new(text);
  gtk_widget_add_css_class(l, css_class);
  return l;
}

}  // namespace

GtkWidget* build(const ctx::Ctx& ctx) {
  using tarn_core::i18n::tr;
  GtkWidget* clamp = adw_clamp_new();
  // The side margins count towards this cap: 560 less 24 on each side leaves at most 512 for the
  // text and buttons.
  adw_clamp_set_maximum_size(ADW_CLAMP(clamp), 560);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(box, 48);
  gtk_widget_set_margin_bottom(box, 48);
  gtk_widget_set_margin_start(box, 24);
  gtk_widget_set_margin_end(box, 24);
  adw_clamp_set_child(ADW_CLAMP(clamp), box);

  gtk_box_append(GTK_BOX(box), label(tr("SOLANA \u00b7 SELF-CUSTODY"), "mb-hero-kicker"));
  GtkWidget* title = field::heading("TARN Wallet", "mb-page-title", 1);
  // Sets the title's text in the middle, in line with the centred labels around it.
  gtk_label_set_xalign(GTK_LABEL(title), 0.5f);
  gtk_box_append(GTK_BOX(box), title);
  GtkWidget* intro = label(tr("Keys stay on this computer, encrypted with Argon2id. Create a wallet or import a "
                              "seed to get started."),
                           "mb-muted");
  gtk_label_set_wrap(GTK_LABEL(intro), TRUE);
  // Wrapping makes several lines, and justification is what centres them against one another; the
  // label's alignment only places the block as a whole.
  gtk_label_set_justify(GTK_LABEL(intro), GTK_JUSTIFY_CENTER);
  gtk_box_append(GTK_BOX(box), intro);

  GtkWidget* create = gtk_button_new_with_label(tr("Create wallet"));
  gtk_widget_add_css_class(create, "mb-primary");
  gtk_box_append(GTK_BOX(box), create);
  GtkWidget* import = gtk_button_new_with_label(tr("Import seed or secret key"));
  gtk_widget_add_css_class(import, "mb-ghost");
  gtk_box_append(GTK_BOX(box), import);

  gtk::connect(create, "clicked", [ctx](GtkButton*) { dialogs::create_wallet(ctx); });
  gtk::connect(import, "clicked", [ctx](GtkButton*) { dialogs::import_wallet(ctx); });
  // The window shows this page alone, so it carries the header bar that
  // lets the window be moved and closed.
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(page), adw_header_bar_new());
  // Gives the clamp all the height left under the header bar. Without it the column would get just
  // its natural height and sit at the top, leaving its vertical centring no room to work.
  gtk_widget_set_vexpand(clamp, TRUE);
  gtk_box_append(GTK_BOX(page), clamp);
  return page;
}

}  // namespace tarn_vault::pages::welcome
