#include "ui/dialogs/create.hpp"

#include <memory>
#include <string>
#include <utility>

#include "core/model/i18n.hpp"
#include "core/keys/mnemonic.hpp"
#include "core/model/bytes.hpp"
#include "core/model/text.hpp"
#include "ui/dialogs/create_model.hpp"
#include "ui/dialogs/kit.hpp"
#include "ui/dialogs/unlock.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"
#include "ui/widgets/busy.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::dialogs {

using tarn_core::i18n::tr;

namespace {

// The dialog's widgets; handlers belong to widgets inside the dialog, so
// plain pointers stay valid while a handler can run.
struct CreateDialog {
  explicit CreateDialog(ctx::Ctx c) : ctx(std::move(c)) {}
  ctx::Ctx ctx;
  GtkWindow* window = nullptr;
  GtkStack* stack = nullptr;
  GtkWidget* name = nullptr;
  PasswordFields passwords;
  GtkLabel* form_error = nullptr;
  GtkLabel* seed_error = nullptr;
  GtkWidget* words = nullptr;  // the grid of numbered words
  GtkCheckButton* ack = nullptr;
  GtkWidget* generate_button = nullptr;
  GtkWidget* encrypt_button = nullptr;
  tarn_core::bytes::SecretBytes phrase;  // the last phrase shown; wiped with the dialog
};

const char* password_text(const CreateDialog& d) { return gtk_editable_get_text(GTK_EDITABLE(d.passwords.password)); }

void clear_words(CreateDialog& d) {
  // Only the labels hold the words; each is emptied before it goes.
  while (GtkWidget* child = gtk_widget_get_first_child(d.words)) {
    if (GTK_IS_LABEL(child)) gtk_label_set_text(GTK_LABEL(child), "");
    gtk_grid_remove(GTK_GRID(d.words), child);
  }
}

// Numbered words in reading order, three to a row; nothing is selected.
void show_words(CreateDialog& d) {
  clear_words(d);
  std::string word;
  int index = 0;
  const auto place = [&] {
    if (word.empty()) return;
    GtkWidget* cell = gtk_label_new((std::to_string(index + 1) + ". " + word).c_str());
    gtk_label_set_xalign(GTK_LABEL(cell), 0);
    gtk_widget_add_css_class(cell, "mb-word");
    gtk_widget_set_hexpand(cell, TRUE);
    gtk_grid_attach(GTK_GRID(d.words), cell, index % 3, index / 3, 1, 1);
    tarn_core::bytes::wipe(word);
    word.clear();
    ++index;
  };
  for (char c : d.phrase.view()) {
    if (c == ' ') place();
    else word.push_back(c);
  }
  place();
}

void back_to_form(CreateDialog& d) {
  d.phrase.wipe();
  clear_words(d);
  gtk_check_button_set_active(d.ack, FALSE);
  show_problem(d.seed_error, nullptr, "");
  gtk_stack_set_visible_child_name(d.stack, "form");
  gtk_window_set_default_widget(d.window, d.generate_button);
}

void generate(CreateDialog& d) {
  auto problem = typed_form_problem(d.name, d.passwords);
  // The vault's password is checked before a phrase is shown: a phrase the
  // user wrote down must be one that can be stored.
  if (!problem) problem = require_vault_password(d.ctx, password_text(d));
  if (problem) {
    show_problem(d.form_error, problem_field(*problem, d.name, d.passwords, nullptr), *problem);
    return;
  }
  show_problem(d.form_error, nullptr, "");
  d.phrase = tarn_core::mnemonic::generate(kPhraseWords);
  show_words(d);
  gtk_check_button_set_active(d.ack, FALSE);
  gtk_stack_set_visible_child_name(d.stack, "seed");
  // The words are what this page is for: the focus starts on them, not on
  // the box below them that says they were written down.
  gtk_widget_grab_focus(d.words);
  gtk_window_set_default_widget(d.window, d.encrypt_button);
}

void encrypt(CreateDialog& d) {
  auto failed =
      save_mnemonic_wallet(d.ctx, gtk_editable_get_text(GTK_EDITABLE(d.name)), d.phrase.view(), password_text(d));
  if (failed) {
    show_problem(d.seed_error, nullptr, *failed);
    return;
  }
  finish_save(d.ctx, d.window, std::nullopt, tr("Wallet created"));
}

}  // namespace

void create_wallet(const ctx::Ctx& ctx) {
  auto d = std::make_shared<CreateDialog>(ctx);

  GtkWidget* form = dialog_column();
  const WalletForm parts = wallet_form(ctx, form,
                                       tr("A 12-word seed is generated on this computer. It is encrypted with "
                                          "Argon2id and never sent anywhere."),
                                       free_wallet_name(ctx.state->store, tr("Main"), tr("Wallet")).c_str(), nullptr,
                                       tr("Password (min 8 characters)"), tr("Generate seed"));
  d->passwords = parts.passwords;
  GtkWidget* generate_button = parts.button;

  GtkWidget* seed = dialog_column();
  gtk_box_append(GTK_BOX(seed), wrapped_label(tr("Write these 12 words down, in order. Anyone with this seed can spend "
                                                 "your SOL. TARN Wallet cannot recover it."),
                                              "mb-muted"));
  GtkWidget* words = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(words), 6);
  gtk_grid_set_column_spacing(GTK_GRID(words), 6);
  gtk_grid_set_column_homogeneous(GTK_GRID(words), TRUE);
  field::name(words, tr("Recovery phrase"));
  // One stop for Tab, between the sentence above and the box below.
  gtk_widget_set_focusable(words, TRUE);
  gtk_widget_add_css_class(words, "mb-phrase-words");
  gtk_box_append(GTK_BOX(seed), words);
  GtkWidget* ack = gtk_check_button_new_with_label(tr("I wrote this seed down and stored it offline"));
  gtk_box_append(GTK_BOX(seed), ack);
  GtkWidget* seed_error = error_label();
  gtk_box_append(GTK_BOX(seed), seed_error);
  GtkWidget* encrypt_button = primary_button(tr("Encrypt and open wallet"));
  gtk_widget_set_sensitive(encrypt_button, FALSE);
  gtk_box_append(GTK_BOX(seed), encrypt_button);
  GtkWidget* back_button = gtk_button_new_with_label(tr("Back"));
  gtk_widget_add_css_class(back_button, "mb-ghost");
  gtk_box_append(GTK_BOX(seed), back_button);
  connect_ack(GTK_CHECK_BUTTON(ack), encrypt_button);

  GtkWidget* stack = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(stack), GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
  gtk_stack_add_named(GTK_STACK(stack), form, "form");
  gtk_stack_add_named(GTK_STACK(stack), seed, "seed");
  gtk_stack_set_visible_child_name(GTK_STACK(stack), "form");

  d->window = modal_window(ctx, tr("Create wallet"), 420, 440, stack);
  d->stack = GTK_STACK(stack);
  d->name = parts.name;
  d->form_error = parts.error;
  d->seed_error = GTK_LABEL(seed_error);
  d->words = words;
  d->ack = GTK_CHECK_BUTTON(ack);
  d->generate_button = generate_button;
  d->encrypt_button = encrypt_button;

  gtk::connect(generate_button, "clicked", [d](GtkButton*) { generate(*d); });
  // Deriving the key takes a moment on the main loop: the button says so first.
  auto saving = std::make_shared<busy::Form>(GTK_BUTTON(encrypt_button), std::vector<GtkWidget*>{back_button, ack});
  gtk::connect(encrypt_button, "clicked",
               [d, saving](GtkButton*) { busy::run_blocking(saving, tr("Encrypting\u2026"), [d] { encrypt(*d); }); });
  gtk::connect(back_button, "clicked", [d](GtkButton*) { back_to_form(*d); });
  submit_with(d->window, generate_button);
  // Enter goes on from the name to the password and to its confirmation, as
  // Tab does; the last field generates.
  field::moves_on(d->name, d->passwords.password);
  if (d->passwords.confirm) field::moves_on(d->passwords.password, d->passwords.confirm);
  empty_on_close(d->window, [d] {
    d->phrase.wipe();
    clear_words(*d);
  });
  gtk_window_present(d->window);
}

}  // namespace tarn_vault::dialogs
