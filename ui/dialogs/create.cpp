#include "ui/dialogs/create.hpp"

#include <memory>
#include <utility>

#include "core/keys/mnemonic.hpp"
#include "core/model/bytes.hpp"
#include "core/model/text.hpp"
#include "ui/dialogs/create_model.hpp"
#include "ui/dialogs/kit.hpp"
#include "ui/dialogs/unlock.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"
#include "ui/widgets/busy.hpp"

namespace tarn_vault::dialogs {

namespace {

// The dialog's widgets; handlers belong to widgets inside the dialog, so
// plain pointers stay valid while a handler can run.
struct CreateDialog {
  explicit CreateDialog(ctx::Ctx c) : ctx(std::move(c)) {}
  ctx::Ctx ctx;
  GtkWindow* window = nullptr;
  GtkStack* stack = nullptr;
  GtkEditable* name = nullptr;
  GtkEditable* password = nullptr;
  GtkEditable* confirm = nullptr;
  GtkLabel* phrase_label = nullptr;
  GtkCheckButton* ack = nullptr;
  tarn_core::bytes::SecretBytes phrase;  // the last phrase shown; wiped with the dialog
};

void back_to_form(CreateDialog& d) {
  d.phrase.wipe();
  gtk_label_set_text(d.phrase_label, "");
  gtk_check_button_set_active(d.ack, FALSE);
  gtk_stack_set_visible_child_name(d.stack, "form");
}

void generate(CreateDialog& d) {
  const char* password = gtk_editable_get_text(d.password);
  auto problem = form_problem(gtk_editable_get_text(d.name), password, gtk_editable_get_text(d.confirm));
  // The vault's password is checked before a phrase is shown: a phrase the
  // user wrote down must be one that can be stored.
  if (!problem) problem = require_vault_password(d.ctx, password);
  if (problem) {
    task::toast(d.ctx.toasts.get(), *problem);
    return;
  }
  d.phrase = tarn_core::mnemonic::generate(kPhraseWords);
  std::string shown(d.phrase.view());  // the label needs a terminated copy
  gtk_label_set_text(d.phrase_label, shown.c_str());
  tarn_core::bytes::wipe(shown);
  gtk_check_button_set_active(d.ack, FALSE);
  gtk_stack_set_visible_child_name(d.stack, "seed");
}

void encrypt(CreateDialog& d) {
  finish_save(d.ctx, d.window,
              save_mnemonic_wallet(d.ctx, gtk_editable_get_text(d.name), d.phrase.view(),
                                   gtk_editable_get_text(d.password)),
              "Wallet created");
}

}  // namespace

void create_wallet(const ctx::Ctx& ctx) {
  auto d = std::make_shared<CreateDialog>(ctx);

  GtkWidget* form = dialog_column();
  gtk_box_append(GTK_BOX(form), wrapped_label("A 12-word seed is generated on this machine. It is encrypted with "
                                              "Argon2id and never sent anywhere.",
                                              "mb-muted"));
  GtkWidget* name = wallet_name_field("Main");
  gtk_box_append(GTK_BOX(form), name);
  GtkWidget* password = password_field("Password (min 8 characters)");
  gtk_box_append(GTK_BOX(form), password);
  GtkWidget* confirm = password_field("Confirm password");
  gtk_box_append(GTK_BOX(form), confirm);
  GtkWidget* generate_button = primary_button("Generate seed");
  gtk_box_append(GTK_BOX(form), generate_button);

  GtkWidget* seed = dialog_column();
  gtk_box_append(GTK_BOX(seed), wrapped_label("Write these 12 words down. Anyone with this seed can spend your SOL. "
                                              "TARN Wallet cannot recover it.",
                                              "mb-muted"));
  GtkWidget* phrase = wrapped_label("", "mb-mnemonic");
  gtk_label_set_selectable(GTK_LABEL(phrase), TRUE);
  gtk_box_append(GTK_BOX(seed), phrase);
  GtkWidget* ack = gtk_check_button_new_with_label("I wrote this seed down and stored it offline");
  gtk_box_append(GTK_BOX(seed), ack);
  GtkWidget* encrypt_button = primary_button("Encrypt and open wallet");
  gtk_widget_set_sensitive(encrypt_button, FALSE);
  gtk_box_append(GTK_BOX(seed), encrypt_button);
  GtkWidget* back_button = gtk_button_new_with_label("Back");
  gtk_widget_add_css_class(back_button, "mb-ghost");
  gtk_box_append(GTK_BOX(seed), back_button);
  connect_ack(GTK_CHECK_BUTTON(ack), encrypt_button);

  GtkWidget* stack = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(stack), GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
  gtk_stack_add_named(GTK_STACK(stack), form, "form");
  gtk_stack_add_named(GTK_STACK(stack), seed, "seed");
  gtk_stack_set_visible_child_name(GTK_STACK(stack), "form");

  d->window = modal_window(ctx, "Create wallet", 360, 340, stack);
  d->stack = GTK_STACK(stack);
  d->name = GTK_EDITABLE(name);
  d->password = GTK_EDITABLE(password);
  d->confirm = GTK_EDITABLE(confirm);
  d->phrase_label = GTK_LABEL(phrase);
  d->ack = GTK_CHECK_BUTTON(ack);

  gtk::connect(generate_button, "clicked", [d](GtkButton*) { generate(*d); });
  // Deriving the key takes a moment on the main loop: the button says so first.
  auto saving = std::make_shared<busy::Form>(GTK_BUTTON(encrypt_button), std::vector<GtkWidget*>{back_button, ack});
  gtk::connect(encrypt_button, "clicked",
               [d, saving](GtkButton*) { busy::run_blocking(saving, "Encrypting\u2026", [d] { encrypt(*d); }); });
  gtk::connect(back_button, "clicked", [d](GtkButton*) { back_to_form(*d); });
  gtk_window_present(d->window);
}

}  // namespace tarn_vault::dialogs
