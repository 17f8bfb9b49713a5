// The create-wallet sheet: a name and the vault password, then a new
// 12-word phrase shown once, then the wallet sealed and saved after the box
// says the phrase was written down.
#include <memory>
#include <optional>

#include "core/keys/mnemonic.hpp"
#include "core/model/bytes.hpp"
#include "core/model/i18n.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"
#include "ui/dialogs/kit.hpp"
#include "ui/dialogs/create_model.hpp"
#include "ui/pages/signer/sheet/deferred.hpp"
#include "ui/pages/signer/sheet/manage.hpp"
#include "ui/pages/signer/sheet/parts.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/wrap.hpp"

namespace tarn_vault::pages::signer {

namespace {

using tarn_vault::gtk::Ref;

struct CreateSheet {
  explicit CreateSheet(ctx::Ctx c) : ctx(std::move(c)) {}
  // Dropped with the window, with the phrase.
  std::optional<ctx::Ctx> ctx;
  bool first_vault = false;
  ManageForm form;  // its widgets live as long as the window
  Ref<GtkWidget> stack, name, password, confirm, status, seed, hint, phrase_line, check, check_error, save, seed_status;
  tarn_core::bytes::SecretBytes phrase;  // shown once; wiped with the sheet
};

std::string text_of(const Ref<GtkWidget>& entry) {
  return entry ? gtk_editable_get_text(GTK_EDITABLE(entry.get())) : "";
}

void on_generate(CreateSheet& s) {
  if (!s.ctx) return;
  const char* password = gtk_editable_get_text(GTK_EDITABLE(s.password.get()));
  // The password is held against the vault before a phrase exists: a phrase
  // written down must be one this vault can keep.
  if (auto problem = manage_form_problem(s.ctx->state->store, s.first_vault, text_of(s.name), password,
                                         s.confirm ? gtk_editable_get_text(GTK_EDITABLE(s.confirm.get())) : "")) {
    manage_refuse(*s.ctx, s.form, *problem);
    return;
  }
  manage_refuse(*s.ctx, s.form, "");
  s.phrase = tarn_core::mnemonic::generate(dialogs::kPhraseWords);
  if (s.phrase_line) gtk_box_remove(GTK_BOX(s.seed.get()), s.phrase_line.get());
  GtkWidget* phrase = secret_label(s.phrase.view(), tarn_core::i18n::tr("Recovery phrase"));
  gtk_widget_add_css_class(phrase, "mb-mnemonic");
  gtk_label_set_wrap(GTK_LABEL(phrase), TRUE);
  gtk_label_set_selectable(GTK_LABEL(phrase), TRUE);
  gtk_label_set_justify(GTK_LABEL(phrase), GTK_JUSTIFY_CENTER);
  gtk_label_set_xalign(GTK_LABEL(phrase), 0.5f);
  gtk_box_insert_child_after(GTK_BOX(s.seed.get()), phrase, s.hint.get());
  s.phrase_line = gtk::share(phrase);
  gtk_stack_set_visible_child_name(GTK_STACK(s.stack.get()), "seed");
  // Focus on the phrase selects it all, one key press from the clipboard.
  gtk_widget_grab_focus(s.check.get());
  gtk_label_select_region(GTK_LABEL(s.phrase_line.get()), 0, 0);
}

void on_save(CreateSheet& s) {
  if (!s.ctx) return;
  if (!gtk_check_button_get_active(GTK_CHECK_BUTTON(s.check.get()))) {
    // Said at the box it is about; a toast would cover Cancel and Save.
    gtk_label_set_text(GTK_LABEL(s.check_error.get()), "Tick this box once the seed is written down");
    gtk_widget_set_visible(s.check_error.get(), TRUE);
    field::show_error(s.check.get());
    return;
  }
  gtk_widget_set_sensitive(s.save.get(), FALSE);
  const ctx::Ctx ctx = *s.ctx;
  auto failed = dialogs::save_mnemonic_wallet(ctx, text_of(s.name), s.phrase.view(),
                                              gtk_editable_get_text(GTK_EDITABLE(s.password.get())));
  if (failed) {
    // Nothing was kept: the sheet stays with the same phrase for another try.
    gtk_widget_set_sensitive(s.save.get(), TRUE);
    manage_say(ctx, s.seed_status.get(), *failed);
    return;
  }
  task::toast(ctx.toasts.get(), "Wallet created");
  gtk_window_close(GTK_WINDOW(ctx.window.get()));
}

// The sheet lets go of the phrase as it closes: its own copy is wiped, the
// label is emptied, and the password fields let go of what was typed.
void forget(CreateSheet& s) {
  if (s.phrase_line) let_go_of_secret(s.phrase_line.get());
  if (s.stack) dialogs::empty_secrets(s.stack.get());
  s.phrase.wipe();
  s.ctx.reset();
}

}  // namespace

GtkWidget* build_create(const ctx::Ctx& ctx) {
  auto s = std::make_shared<CreateSheet>(ctx);
  GtkWindow* window = GTK_WINDOW(ctx.window.get());
  GtkWidget* generate = gtk_button_new_with_label("Generate seed");
  const ManageForm form = manage_form(ctx, false, nullptr, generate);
  s->first_vault = form.first_vault;
  s->form = form;
  if (form.confirm) s->confirm = gtk::share(form.confirm);

  GtkWidget* seed = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_box_append(GTK_BOX(seed), kicker_line("SAVE YOUR SEED"));
  GtkWidget* hint = manage_hint("Write these 12 words down. Anyone with this seed can spend. TARN cannot recover it.");
  gtk_box_append(GTK_BOX(seed), hint);
  // The phrase's label comes under the hint once there is a phrase.
  GtkWidget* check = gtk_check_button_new_with_label("I wrote this seed down and stored it offline");
  // Its words on one line would make the window wider than it opened.
  wrap::check_label_wraps(GTK_CHECK_BUTTON(check));
  gtk_widget_add_css_class(check, "mb-signer-check");
  gtk_box_append(GTK_BOX(seed), check);
  GtkWidget* check_error = dialogs::error_label();
  gtk_box_append(GTK_BOX(seed), check_error);
  // Save stays pressable: pressed too early, it says why at the box.
  GtkWidget* save = gtk_button_new_with_label("Encrypt and save");
  gtk_box_append(GTK_BOX(seed), manage_buttons(window, save));
  GtkWidget* seed_status = manage_status("");
  gtk_box_append(GTK_BOX(seed), seed_status);

  GtkWidget* stack = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(stack), GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
  gtk_stack_add_named(GTK_STACK(stack), form.box, "form");
  gtk_stack_add_named(GTK_STACK(stack), seed, "seed");
  gtk_stack_set_visible_child_name(GTK_STACK(stack), "form");

  s->stack = gtk::share(stack);
  s->name = gtk::share(form.name);
  s->password = gtk::share(form.password);
  s->status = gtk::share(form.status);
  s->seed = gtk::share(seed);
  s->hint = gtk::share(hint);
  s->check = gtk::share(check);
  s->check_error = gtk::share(check_error);
  s->save = gtk::share(save);
  s->seed_status = gtk::share(seed_status);

  gtk::connect(generate, "clicked", [s](GtkButton*) { on_generate(*s); });
  gtk::connect(save, "clicked", [s](GtkButton*) { on_save(*s); });
  gtk::connect(check, "toggled", [s](GtkCheckButton*) { gtk_widget_set_visible(s->check_error.get(), FALSE); });
  manage_forget_with(window, [s] { forget(*s); });
  schedule_focus_first_empty(GTK_ENTRY(form.name), form.password);
  return manage_shell(stack, window);
}

}  // namespace tarn_vault::pages::signer
