#include "ui/dialogs/create.hpp"

#include <memory>
#include <utility>

#include "core/keys/mnemonic.hpp"
#include "core/model/bytes.hpp"
#include "core/model/text.hpp"
#include "ui/dialogs/create_model.hpp"
#include "ui/dialogs/unlock.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"

namespace tarn_vault::dialogs {

namespace store = tarn_core::store;

GtkWindow* modal_window(const ctx::Ctx& ctx, const char* title, int width, int height, GtkWidget* child) {
  GtkWidget* window = adw_window_new();
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
  if (ctx.window) gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(ctx.window.get()));
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), adw_header_bar_new());
  gtk_widget_set_vexpand(child, TRUE);
  gtk_box_append(GTK_BOX(box), child);
  adw_window_set_content(ADW_WINDOW(window), box);
  return GTK_WINDOW(window);
}

GtkWidget* dialog_column() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(box, 18);
  gtk_widget_set_margin_bottom(box, 18);
  gtk_widget_set_margin_start(box, 22);
  gtk_widget_set_margin_end(box, 22);
  return box;
}

GtkWidget* wrapped_label(const char* text, const char* css_class) {
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_add_css_class(label, css_class);
  return label;
}

GtkWidget* password_field(const char* placeholder) {
  GtkWidget* entry = gtk_password_entry_new();
  gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(entry), TRUE);
  g_object_set(entry, "placeholder-text", placeholder, nullptr);
  gtk_widget_set_hexpand(entry, TRUE);
  return entry;
}

GtkWidget* wallet_name_field(const char* initial) {
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "Wallet name");
  gtk_editable_set_text(GTK_EDITABLE(entry), initial);
  return entry;
}

GtkWidget* primary_button(const char* text) {
  GtkWidget* button = gtk_button_new_with_label(text);
  gtk_widget_add_css_class(button, "mb-primary");
  return button;
}

void finish_save(const ctx::Ctx& ctx, GtkWindow* dialog, const std::optional<std::string>& failed,
                 const char* saved_text) {
  if (failed) {
    task::toast(ctx.toasts.get(), *failed);
    return;
  }
  task::toast(ctx.toasts.get(), saved_text);
  gtk_window_destroy(dialog);
}

std::optional<std::string> attach_wallet(const ctx::Ctx& ctx, store::WalletStore store, store::WalletRecord record,
                                         tarn_core::keypair::Keypair keypair) {
  std::vector<ctx::Unlocked> rows;
  if (ctx.state->session) rows = ctx.state->session->unlocked;
  rows.push_back(unlocked_row(record, std::move(keypair)));
  const std::size_t active = rows.size() - 1;

  store::WalletStore previous_store = std::exchange(ctx.state->store, std::move(store));
  std::optional<ctx::Session> previous_session = std::exchange(ctx.state->session, ctx::Session{std::move(rows), active});
  // Only the wallets file changes: either the wallet is on disk or nothing is.
  if (auto saved = ctx.persist_wallets(); !saved) {
    // A wallet that is not on disk is not kept: the phrase or key would be
    // lost with the window.
    ctx.state->store = std::move(previous_store);
    ctx.state->session = std::move(previous_session);
    return saved.error().text();
  }
  previous_session.reset();  // its copies of the keys are wiped here

  if (signer_mode()) return std::nullopt;
  if (ctx.stack) gtk_stack_set_visible_child_name(ctx.stack.get(), "main");
  ctx.refresh_wallets_list();
  ctx.refresh();
  return std::nullopt;
}

std::optional<std::string> save_mnemonic_wallet(const ctx::Ctx& ctx, std::string_view name, std::string_view phrase,
                                                std::string_view password) {
  if (tarn_core::text::trim(name).empty()) return "Name this wallet";
  if (auto refused = require_vault_password(ctx, password)) return refused;
  auto added = add_phrase_wallet(ctx.state->store, name, phrase, password);
  if (!added) return added.error().text();
  return attach_wallet(ctx, std::move(added->store), std::move(added->record), std::move(added->keypair));
}

std::optional<std::string> save_import_wallet(const ctx::Ctx& ctx, std::string_view name, std::string_view input,
                                              std::string_view password) {
  if (tarn_core::text::trim(name).empty()) return "Name this wallet";
  if (is_blank(input)) return "Paste a seed or secret key";
  if (auto refused = require_vault_password(ctx, password)) return refused;
  auto added = add_imported_wallet(ctx.state->store, name, input, password);
  if (!added) return added.error().text();
  return attach_wallet(ctx, std::move(added->store), std::move(added->record), std::move(added->keypair));
}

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
  gtk::connect(encrypt_button, "clicked", [d](GtkButton*) { encrypt(*d); });
  gtk::connect(back_button, "clicked", [d](GtkButton*) { back_to_form(*d); });
  gtk_window_present(d->window);
}

}  // namespace tarn_vault::dialogs
