#include "ui/dialogs/import.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/i18n.hpp"
#include "ui/dialogs/kit.hpp"
#include "ui/dialogs/create_model.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"
#include "ui/widgets/busy.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::dialogs {

using tarn_core::i18n::tr;

namespace {

struct ImportDialog {
  explicit ImportDialog(ctx::Ctx c) : ctx(std::move(c)) {}
  ctx::Ctx ctx;
  GtkWindow* window = nullptr;
  GtkWidget* name = nullptr;
  GtkWidget* input = nullptr;
  PasswordFields passwords;
  GtkLabel* error = nullptr;
};

void import(ImportDialog& d) {
  std::optional<std::string> problem = typed_form_problem(d.name, d.passwords);
  if (!problem) {
    // Read in place: the entry's own storage is the only copy, and it is wiped.
    problem = save_import_wallet(d.ctx, gtk_editable_get_text(GTK_EDITABLE(d.name)),
                                 gtk_editable_get_text(GTK_EDITABLE(d.input)),
                                 gtk_editable_get_text(GTK_EDITABLE(d.passwords.password)));
  }
  if (problem) {
    show_problem(d.error, problem_field(*problem, d.name, d.passwords, d.input), *problem);
    return;
  }
  finish_save(d.ctx, d.window, std::nullopt, tr("Wallet imported"));
}

}  // namespace

void import_wallet(const ctx::Ctx& ctx) {
  auto d = std::make_shared<ImportDialog>(ctx);
  // A password entry keeps what is typed in storage that is wiped when it is
  // freed; a text view's buffer would leave the phrase in the heap after the
  // dialog and Lock. The peek icon shows it as typed.
  GtkWidget* input = gtk_password_entry_new();
  gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(input), TRUE);
  gtk_widget_set_hexpand(input, TRUE);
  GtkWidget* phrase_box = field::labelled(tr("Seed phrase or secret key"), input);
  // The path is one token: a line break inside it would read as two paths.
  GtkWidget* path_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* path_caption = gtk_label_new(tr("Seed path:"));
  gtk_widget_add_css_class(path_caption, "mb-muted");
  GtkWidget* path = gtk_label_new("m/44'/501'/0'/0'");
  gtk_label_set_wrap(GTK_LABEL(path), FALSE);
  gtk_widget_add_css_class(path, "mb-mono");
  gtk_box_append(GTK_BOX(path_row), path_caption);
  gtk_box_append(GTK_BOX(path_row), path);
  gtk_box_append(GTK_BOX(phrase_box), path_row);

  GtkWidget* column = dialog_column();
  const WalletForm form = wallet_form(ctx, column,
                                      tr("Paste a 12/24-word seed or a 64-byte JSON / base58 secret key."),
                                      tr("Imported"), phrase_box, tr("Password to encrypt this wallet"), tr("Import"));
  GtkWidget* name = form.name;
  GtkWidget* button = form.button;
  d->passwords = form.passwords;

  // The form is taller than a small screen: it scrolls.
  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), column);
  d->window = modal_window(ctx, tr("Import wallet"), 420, 460, scrolled);
  d->name = name;
  d->input = input;
  d->error = form.error;
  // Deriving the key takes a moment on the main loop: the button says so first.
  std::vector<GtkWidget*> fields{name, input, d->passwords.password};
  if (d->passwords.confirm) fields.push_back(d->passwords.confirm);
  auto saving = std::make_shared<busy::Form>(GTK_BUTTON(button), std::move(fields));
  gtk::connect(button, "clicked",
               [d, saving](GtkButton*) { busy::run_blocking(saving, tr("Encrypting\u2026"), [d] { import(*d); }); });
  submit_with(d->window, button);
  // Enter goes on from the name to the phrase, from the phrase to the
  // password (and from a new vault's password to its confirmation) as Tab
  // does; the last one imports.
  field::moves_on(name, input);
  field::moves_on(input, d->passwords.password);
  if (d->passwords.confirm) field::moves_on(d->passwords.password, d->passwords.confirm);
  empty_on_close(d->window);
  gtk_window_present(d->window);
}

}  // namespace tarn_vault::dialogs
