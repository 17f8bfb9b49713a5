/*
 * Asks the user to confirm one step and, on "ok", runs it away from the main loop. confirm_generic
 * builds the dialog from the other functions here: the note becomes its body, the review rows its
 * grid, and the finished buttons are then tidied for screen readers. The task waits in a slot
 * shared with the response handler, which takes it out, starts its work and passes the outcome to
 * its completion.
 */
#include "ui/dialogs/confirm_generic.hpp"

#include <adwaita.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/model/i18n.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"

namespace tarn_vault::dialogs {

using tarn_core::i18n::tr;

void set_unhyphenated_body(AdwMessageDialog* dialog, const std::string& text) {
  // The body is parsed as markup, so the text's own special characters are escaped first: "a < b"
  // becomes "a &lt; b". Unescaped, such a note could break the parsing or be taken for formatting.
  gchar* escaped = g_markup_escape_text(text.c_str(), -1);
  const std::string markup = std::string("<span insert_hyphens=\"false\">") + escaped + "</span>";
  g_free(escaped);
  adw_message_dialog_set_body_use_markup(dialog, TRUE);
  adw_message_dialog_set_body(dialog, markup.c_str());
}

namespace {

GtkWidget* row_label(const std::string& text, bool dim) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  // Top alignment keeps a name level with the first line of a value that wraps over several.
  gtk_widget_set_valign(label, GTK_ALIGN_START);
  if (dim) gtk_widget_add_css_class(label, "dim-label");
  return label;
}

}  // namespace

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
      // Ordinary values wrap at about 36 characters, so a long one grows downwards and doesn't
      // widen the dialog. Addresses skip this to stay on one line.
      gtk_label_set_wrap(GTK_LABEL(value), TRUE);
      gtk_label_set_max_width_chars(GTK_LABEL(value), 36);
    }
    gtk_widget_set_hexpand(value, TRUE);
    gtk_grid_attach(GTK_GRID(grid), value, 1, line, 1, 1);
    ++line;
  }
  return grid;
}

void name_responses_once(AdwMessageDialog* dialog) {
  // A std::function, because the lambda has to call itself to reach buttons nested at any depth.
  // It captures itself by reference, which holds since it is not used after this function returns.
  std::function<void(GtkWidget*)> walk = [&walk](GtkWidget* w) {
    if (GTK_IS_BUTTON(w)) {
      GtkWidget* text = gtk_button_get_child(GTK_BUTTON(w));
      // A label whose mnemonic widget is the button is the button's name.
      if (text && GTK_IS_LABEL(text) && gtk_label_get_mnemonic_widget(GTK_LABEL(text)) == w)
        gtk_accessible_reset_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL);
    }
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c);
  };
  walk(GTK_WIDGET(dialog));
  // The dialog lays its answers out twice, in a row and in a column, and
  // shows the one that fits: the other, though of no size, is still
  // "visible" to GTK and would be read too. It is kept out of the tree.
  std::function<GtkWidget*(GtkWidget*)> squeezer = [&squeezer](GtkWidget* w) -> GtkWidget* {
    if (ADW_IS_SQUEEZER(w)) return w;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
      if (GtkWidget* found = squeezer(c)) return found;
    return nullptr;
  };
  GtkWidget* layouts = squeezer(GTK_WIDGET(dialog));
  // Without a squeezer there is no second layout to hide, and the names fixed above are all that
  // is needed.
  if (layouts == nullptr) return;
  const auto one_shown = [](AdwSqueezer* s) {
    GtkWidget* shown = adw_squeezer_get_visible_child(s);
    for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(s)); c; c = gtk_widget_get_next_sibling(c)) {
      // The shown layout has its hidden state reset, not merely left alone, because it may have
      // been marked hidden while the other one was showing. The -1 below ends GTK's argument list.
      if (c == shown) gtk_accessible_reset_state(GTK_ACCESSIBLE(c), GTK_ACCESSIBLE_STATE_HIDDEN);
      else gtk_accessible_update_state(GTK_ACCESSIBLE(c), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    }
  };
  one_shown(ADW_SQUEEZER(layouts));
  // The layouts swap when the available width changes, so the marking is done again each time.
  // Otherwise the buttons on screen would stay hidden from a screen reader after a swap.
  gtk::connect(layouts, "notify::visible-child", [one_shown](AdwSqueezer* s, GParamSpec*) { one_shown(s); });
}

void confirm_generic(const ctx::Ctx& ctx, const std::string& heading, const std::vector<ReviewRow>& rows,
                     const std::string& note, const std::string& confirm_label, ConfirmTask task) {
  GtkWidget* dialog = adw_message_dialog_new(GTK_WINDOW(ctx.window.get()), heading.c_str(), nullptr);
  auto* d = ADW_MESSAGE_DIALOG(dialog);
  set_unhyphenated_body(d, note);
  adw_message_dialog_set_extra_child(d, review_grid(rows));
  // The response handler compares against the id "ok", so the ids must stay as they are whatever
  // the labels say. The list ends with a null pointer.
  adw_message_dialog_add_responses(d, "cancel", tr("Cancel"), "ok", confirm_label.c_str(), nullptr);
  name_responses_once(d);
  adw_message_dialog_set_response_appearance(d, "ok", ADW_RESPONSE_SUGGESTED);
  // Both Enter and closing the dialog count as "cancel", so the step runs only when the confirm
  // button is chosen.
  adw_message_dialog_set_default_response(d, "cancel");
  adw_message_dialog_set_close_response(d, "cancel");

  // Held before the dialog appears. Each way out of the response handler must give the form back,
  // or it would stay locked.
  if (task.form) task.form->hold();
  // Emptied by the first response, so one confirmation runs its step at most once.
  auto slot = std::make_shared<std::optional<ConfirmTask>>(std::move(task));
  gtk::connect(dialog, "response", [ctx, slot](AdwMessageDialog*, const char* response) {
    std::optional<ConfirmTask> taken = std::exchange(*slot, std::nullopt);
    if (!taken) return;
    // Any other answer, closing included, releases the form and drops the task unrun.
    if (std::string_view(response) != "ok") {
      if (taken->form) taken->form->finish();
      return;
    }
    // This has to come before the spawn, which moves the form out of the task.
    if (taken->form) taken->form->start(taken->progress);
    task::spawn([rpc = ctx.rpc(), work = std::move(taken->work)]() { return work(rpc); },
                [ctx, done = std::move(taken->done), form = std::move(taken->form)](
                    tarn_core::Result<std::string> outcome) {
                  if (form) form->finish();
                  done(ctx, std::move(outcome));
                });
  });
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace tarn_vault::dialogs
