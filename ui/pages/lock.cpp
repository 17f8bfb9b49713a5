#include "ui/pages/lock.hpp"

#include <adwaita.h>

#include "core/model/i18n.hpp"
#include "ui/dialogs/unlock.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::pages::lock {

namespace {

GtkWidget* label(const char* text, const char* css_class, bool wrap) {
  GtkWidget* l = gtk_label_new(text);
  gtk_widget_add_css_class(l, css_class);
  gtk_label_set_wrap(GTK_LABEL(l), wrap);
  if (wrap) gtk_label_set_xalign(GTK_LABEL(l), 0);
  return l;
}

// The line under the field keeps its room while it is empty, so the card,
// centred in the page, stays where it is when a refusal comes; empty, it is
// nothing to a screen reader.
void say_at_field(GtkLabel* error, GtkWidget* entry, const std::string& text) {
  field::say_error(error, entry, text);
  gtk_widget_set_visible(GTK_WIDGET(error), TRUE);
  if (text.empty()) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(error), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  } else {
    gtk_accessible_reset_state(GTK_ACCESSIBLE(error), GTK_ACCESSIBLE_STATE_HIDDEN);
  }
}

void attempt(const ctx::Ctx& ctx, GtkEditable* entry, GtkLabel* error) {
  // The window blocks while the password is checked; the text is read in place.
  auto failed = dialogs::try_unlock(ctx, gtk_editable_get_text(entry));
  if (failed) {
    // Said at the field; only a wrong password marks it, ties the sentence to
    // it and readies it for the next try: a damaged wallet or missing memory
    // is not the typing's fault.
    say_at_field(error, failed->wrong_password ? GTK_WIDGET(entry) : nullptr, failed->text);
    return;
  }
  say_at_field(error, nullptr, "");
  field::forget_password(GTK_WIDGET(entry));
}

}  // namespace

GtkWidget* build(const ctx::Ctx& ctx) {
  namespace i18n = tarn_core::i18n;
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_hexpand(page, TRUE);
  gtk_widget_set_vexpand(page, TRUE);
  gtk_widget_set_halign(page, GTK_ALIGN_FILL);
  gtk_widget_set_valign(page, GTK_ALIGN_FILL);
  gtk_widget_add_css_class(page, "mb-content");

  GtkWidget* clamp = adw_clamp_new();
  adw_clamp_set_maximum_size(ADW_CLAMP(clamp), 340);
  gtk_widget_set_halign(clamp, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(clamp, GTK_ALIGN_CENTER);
  gtk_widget_set_hexpand(clamp, TRUE);
  gtk_widget_set_vexpand(clamp, TRUE);
  gtk_box_append(GTK_BOX(page), clamp);

  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(card, 18);
  gtk_widget_set_margin_bottom(card, 18);
  gtk_widget_set_margin_start(card, 18);
  gtk_widget_set_margin_end(card, 18);
  gtk_widget_add_css_class(card, "mb-card");
  adw_clamp_set_child(ADW_CLAMP(clamp), card);

  GtkWidget* title = field::heading(i18n::tr("Unlock"), "mb-heading", 1);
  gtk_label_set_xalign(GTK_LABEL(title), 0.5f);
  gtk_box_append(GTK_BOX(card), title);
  gtk_box_append(GTK_BOX(card), label(i18n::tr("Enter the password for this vault."), "mb-muted", true));
  GtkWidget* entry = gtk_password_entry_new();
  gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(entry), TRUE);
  gtk_widget_set_hexpand(entry, TRUE);
  g_object_set(entry, "placeholder-text", i18n::tr("Password"), nullptr);
  field::name(entry, i18n::tr("Vault password"));
  gtk_box_append(GTK_BOX(card), entry);
  GtkWidget* error = label("", "mb-field-error", true);
  gtk_box_append(GTK_BOX(card), error);
  say_at_field(GTK_LABEL(error), nullptr, "");
  GtkWidget* button = gtk_button_new_with_label(i18n::tr("Unlock"));
  gtk_widget_add_css_class(button, "mb-primary");
  gtk_box_append(GTK_BOX(card), button);
  gtk_box_append(GTK_BOX(card),
                 label(i18n::tr("Forgot the password? The seed phrase is the only recovery."), "mb-muted", true));

  // The entry is a child of the page, so a plain pointer in handlers owned by
  // the page's widgets stays valid as long as they can run.
  GtkEditable* editable = GTK_EDITABLE(entry);
  GtkLabel* error_label = GTK_LABEL(error);
  gtk::connect(button, "clicked", [ctx, editable, error_label](GtkButton*) { attempt(ctx, editable, error_label); });
  gtk::connect(entry, "activate", [ctx, editable, error_label](GtkPasswordEntry*) {
    attempt(ctx, editable, error_label);
  });
  // Shown at start and after Lock, the page is there to type the password.
  field::focus_when_shown(entry);
  // The window shows this page alone, so it carries the header bar that
  // lets the window be moved and closed.
  GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(outer), adw_header_bar_new());
  gtk_box_append(GTK_BOX(outer), page);
  return outer;
}

}  // namespace tarn_vault::pages::lock
