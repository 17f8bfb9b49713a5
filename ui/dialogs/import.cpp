#include "ui/dialogs/import.hpp"

#include <cstring>
#include <memory>

#include "core/model/bytes.hpp"
#include "ui/dialogs/kit.hpp"
#include "ui/dialogs/create_model.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"
#include "ui/widgets/busy.hpp"

namespace tarn_vault::dialogs {

namespace {

struct ImportDialog {
  explicit ImportDialog(ctx::Ctx c) : ctx(std::move(c)) {}
  ctx::Ctx ctx;
  GtkWindow* window = nullptr;
  GtkEditable* name = nullptr;
  GtkTextBuffer* input = nullptr;
  GtkEditable* password = nullptr;
  GtkEditable* confirm = nullptr;
};

// The text view's whole text, moved into wiping storage.
tarn_core::bytes::SecretBytes input_text(GtkTextBuffer* buffer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  tarn_core::bytes::SecretBytes secret{std::string_view(text)};
  tarn_core::bytes::wipe(text, std::strlen(text));
  g_free(text);
  return secret;
}

void import(ImportDialog& d) {
  const char* password = gtk_editable_get_text(d.password);
  if (auto problem = form_problem(gtk_editable_get_text(d.name), password, gtk_editable_get_text(d.confirm))) {
    task::toast(d.ctx.toasts.get(), *problem);
    return;
  }
  const auto input = input_text(d.input);
  finish_save(d.ctx, d.window, save_import_wallet(d.ctx, gtk_editable_get_text(d.name), input.view(), password),
              "Wallet imported");
}

}  // namespace

void import_wallet(const ctx::Ctx& ctx) {
  auto d = std::make_shared<ImportDialog>(ctx);
  GtkWidget* column = dialog_column();
  gtk_box_append(GTK_BOX(column), wrapped_label("Paste a 12/24-word seed (path m/44'/501'/0'/0') or a "
                                                "64-byte JSON / base58 secret key.",
                                                "mb-muted"));
  GtkWidget* name = wallet_name_field("Imported");
  gtk_box_append(GTK_BOX(column), name);

  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), 140);
  gtk_widget_add_css_class(scroller, "mb-card");
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD);
  gtk_widget_set_hexpand(view, TRUE);
  gtk_widget_set_vexpand(view, TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), view);
  gtk_box_append(GTK_BOX(column), scroller);

  GtkWidget* password = password_field("Password to encrypt this wallet");
  gtk_box_append(GTK_BOX(column), password);
  GtkWidget* confirm = password_field("Confirm password");
  gtk_box_append(GTK_BOX(column), confirm);
  GtkWidget* button = primary_button("Import");
  gtk_box_append(GTK_BOX(column), button);

  d->window = modal_window(ctx, "Import wallet", 360, 420, column);
  d->name = GTK_EDITABLE(name);
  d->input = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  d->password = GTK_EDITABLE(password);
  d->confirm = GTK_EDITABLE(confirm);
  // Deriving the key takes a moment on the main loop: the button says so first.
  auto saving = std::make_shared<busy::Form>(GTK_BUTTON(button), std::vector<GtkWidget*>{name, view, password, confirm});
  gtk::connect(button, "clicked",
               [d, saving](GtkButton*) { busy::run_blocking(saving, "Encrypting\u2026", [d] { import(*d); }); });
  gtk_window_present(d->window);
}

}  // namespace tarn_vault::dialogs
