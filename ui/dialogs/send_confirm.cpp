#include "ui/dialogs/send_confirm.hpp"

#include <adwaita.h>

#include <memory>
#include <utility>

#include "core/model/i18n.hpp"
#include "ui/base/gobject.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::dialogs {

namespace {

GtkWidget* row_label(const std::string& text, bool dim) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_valign(label, GTK_ALIGN_START);
  if (dim) gtk_widget_add_css_class(label, "dim-label");
  return label;
}

// The send's lines: names on the left, values on the right; an address is
// one unbroken monospace line that can be selected.
GtkWidget* review_grid(const std::vector<ReviewRow>& rows) {
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  int line = 0;
  for (const auto& row : rows) {
    gtk_grid_attach(GTK_GRID(grid), row_label(row.label, true), 0, line, 1, 1);
    GtkWidget* value = row_label(row.value, false);
    gtk_label_set_selectable(GTK_LABEL(value), TRUE);
    if (row.address) {
      gtk_widget_add_css_class(value, "mb-mono");
      gtk_widget_add_css_class(value, "mb-review-address");
    } else {
      gtk_label_set_wrap(GTK_LABEL(value), TRUE);
      gtk_label_set_max_width_chars(GTK_LABEL(value), 36);
    }
    gtk_widget_set_hexpand(value, TRUE);
    gtk_grid_attach(GTK_GRID(grid), value, 1, line, 1, 1);
    ++line;
  }
  return grid;
}

}  // namespace

void confirm_send(const ctx::Ctx& ctx, std::vector<ReviewRow> rows, SendAnswer answered) {
  GtkWidget* dialog =
      adw_message_dialog_new(GTK_WINDOW(ctx.window.get()), tarn_core::i18n::tr("Review send"),
                             tarn_core::i18n::tr(std::string(kReviewNote).c_str()));
  adw_message_dialog_set_extra_child(ADW_MESSAGE_DIALOG(dialog), review_grid(rows));
  adw_message_dialog_add_responses(ADW_MESSAGE_DIALOG(dialog), "cancel", tarn_core::i18n::tr("Cancel"), "send",
                                   tarn_core::i18n::tr("Simulate and send"),
                                   nullptr);
  adw_message_dialog_set_response_appearance(ADW_MESSAGE_DIALOG(dialog), "send", ADW_RESPONSE_SUGGESTED);
  adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), "cancel");
  adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), "cancel");

  // Emptied by the first response, so one confirmation sends once.
  auto slot = std::make_shared<SendAnswer>(std::move(answered));
  gtk::connect(dialog, "response", [slot](AdwMessageDialog*, const char* response) {
    SendAnswer once = std::exchange(*slot, nullptr);
    if (once) once(std::string_view(response) == "send");
  });
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace tarn_vault::dialogs
