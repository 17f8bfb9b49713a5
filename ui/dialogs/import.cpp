#include "ui/dialogs/import.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/i18n.hpp"
#include "core/model/bytes.hpp"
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
  GtkWidget* view = nullptr;
  GtkTextBuffer* input = nullptr;
  PasswordFields passwords;
  GtkLabel* error = nullptr;
};

void import(ImportDialog& d) {
  std::optional<std::string> problem = typed_form_problem(d.name, d.passwords);
  if (!problem) {
    const auto input = secret_text(d.input);
    problem = save_import_wallet(d.ctx, gtk_editable_get_text(GTK_EDITABLE(d.name)), input.view(),
                                 gtk_editable_get_text(GTK_EDITABLE(d.passwords.password)));
  }
  if (problem) {
    show_problem(d.error, problem_field(*problem, d.name, d.passwords, d.view), *problem);
    return;
  }
  finish_save(d.ctx, d.window, std::nullopt, tr("Wallet imported"));
}

}  // namespace

void import_wallet(const ctx::Ctx& ctx) {
  auto d = std::make_shared<ImportDialog>(ctx);
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), 120);
  gtk_widget_add_css_class(scroller, "mb-card");
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD);
  // Otherwise the next keystrokes, often the password, land in this box.
  single_entry_keys(GTK_TEXT_VIEW(view));
  gtk_widget_set_hexpand(view, TRUE);
  gtk_widget_set_vexpand(view, TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), view);
  GtkWidget* phrase_box = field::labelled(tr("Seed phrase or secret key"), scroller);
  // The caption names the text box alone: a name of its own, or one on the
  // scroller around it too, would be read twice.
  gtk_label_set_mnemonic_widget(GTK_LABEL(gtk_widget_get_first_child(phrase_box)), view);
  gtk_accessible_reset_relation(GTK_ACCESSIBLE(scroller), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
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
  d->window = modal_window(ctx, tr("Import wallet"), 420, 560, scrolled);
  d->name = name;
  d->view = view;
  d->input = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  d->error = form.error;
  // Deriving the key takes a moment on the main loop: the button says so first.
  std::vector<GtkWidget*> fields{name, view, d->passwords.password};
  if (d->passwords.confirm) fields.push_back(d->passwords.confirm);
  auto saving = std::make_shared<busy::Form>(GTK_BUTTON(button), std::move(fields));
  gtk::connect(button, "clicked",
               [d, saving](GtkButton*) { busy::run_blocking(saving, tr("Encrypting\u2026"), [d] { import(*d); }); });
  submit_with(d->window, button);
  empty_on_close(d->window);
  gtk_window_present(d->window);
}

}  // namespace tarn_vault::dialogs
