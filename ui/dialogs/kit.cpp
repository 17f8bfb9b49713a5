/*
 * Supplies the window, form and cleanup parts of the wallet dialogs, and the saves behind them. A
 * save checks the name and the vault password, builds the wallet on a copy of the store, and hands
 * the result to attach_wallet, which installs it in the shared state and undoes that if the file
 * cannot be written. Problems travel as optional English text, where empty means success; the text
 * also decides which field is marked, so it is translated only when shown.
 */
#include "ui/dialogs/kit.hpp"

#include <functional>
#include <utility>
#include <vector>

#include "core/model/i18n.hpp"
#include "core/model/text.hpp"
#include "ui/dialogs/create_model.hpp"
#include "ui/dialogs/unlock.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::dialogs {

using tarn_core::i18n::tr;

namespace store = tarn_core::store;

// Returns the window without presenting it, so the caller can still connect handlers and set the
// default button. The child takes all height left under the header bar.
GtkWindow* modal_window(const ctx::Ctx& ctx, const char* title, int width, int height, GtkWidget* child) {
  GtkWidget* window = adw_window_new();
  gtk_window_set_title(GTK_WINDOW(window), title);
  // The main window's look (its font included) is carried by this class.
  gtk_widget_add_css_class(window, "mb-window");
  field::close_on_escape(GTK_WINDOW(window));
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
  // Without a main window the dialog stands alone, with no parent to sit above or be destroyed
  // with.
  if (ctx.window) gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(ctx.window.get()));
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), adw_header_bar_new());
  gtk_widget_set_vexpand(child, TRUE);
  gtk_box_append(GTK_BOX(box), child);
  adw_window_set_content(ADW_WINDOW(window), box);
  return GTK_WINDOW(window);
}

// Call it once the content is in the window: only entries found in the tree at that moment are set
// up, and one added later would not submit on Enter.
void submit_with(GtkWindow* dialog, GtkWidget* button) {
  gtk_window_set_default_widget(dialog, button);
  // A std::function, because the lambda calls itself by name for each child.
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    if (GTK_IS_ENTRY(w)) gtk_entry_set_activates_default(GTK_ENTRY(w), TRUE);
    // A password entry is not a GtkEntry, so the entry setter does not apply and the property is
    // set instead.
    if (GTK_IS_PASSWORD_ENTRY(w)) g_object_set(w, "activates-default", TRUE, nullptr);
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c);
  };
  walk(GTK_WIDGET(dialog));
}

// Visits the whole tree under root, root included. Plain entries, such as the wallet name, keep
// their text.
void empty_secrets(GtkWidget* root) {
  if (GTK_IS_PASSWORD_ENTRY(root)) field::forget_password(root);
  if (GTK_IS_TEXT_VIEW(root)) gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(root)), "", 0);
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) empty_secrets(c);
}

void empty_on_close(GtkWindow* dialog, std::function<void()> also) {
  // Closing destroys the dialog, which unrealizes it while its children are
  // still attached (they are not by "destroy", and destroying hides it
  // without the "hide" signal).
  gtk::connect(dialog, "unrealize", [also = std::move(also)](GtkWidget* w) {
    // The widgets are emptied before the dialog's own cleanup runs, while the tree can still be
    // walked.
    empty_secrets(w);
    if (also) also();
  });
}

GtkWidget* error_label() {
  GtkWidget* label = gtk_label_new("");
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_add_css_class(label, "mb-field-error");
  gtk_widget_set_visible(label, FALSE);
  return label;
}

// Takes the untranslated text. An empty text is passed on as it is, since gettext-style lookups
// can give an empty key a special meaning.
void show_problem(GtkLabel* label, GtkWidget* field, const std::string& text) {
  // Marked, tied to its field and focused with its text selected, so what is
  // typed next replaces what was refused. A problem is translated only here:
  // its field is found by its English text.
  field::say_error(label, field, text.empty() ? text : std::string(tr(text)));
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
  // GTK offers no setter function for a password entry's placeholder, only the property.
  g_object_set(entry, "placeholder-text", placeholder, nullptr);
  gtk_widget_set_hexpand(entry, TRUE);
  field::name(entry, placeholder);
  return entry;
}

GtkWidget* wallet_name_field(const char* initial) {
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), tr("Wallet name"));
  gtk_editable_set_text(GTK_EDITABLE(entry), initial);
  return entry;
}

// confirm stays null when the store already has a vault; callers have to test it before use.
PasswordFields password_fields(const ctx::Ctx& ctx, const char* new_placeholder) {
  PasswordFields f;
  if (has_vault(ctx.state->store)) {
    // A new wallet joins the vault under the password it already has.
    f.password = password_field(tr("Vault password"));
    f.box = field::labelled(tr("Vault password (the one you unlock with)"), f.password);
    return f;
  }
  f.password = password_field(new_placeholder);
  f.confirm = password_field(tr("Confirm password"));
  f.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_box_append(GTK_BOX(f.box), field::labelled(tr("New vault password"), f.password));
  gtk_box_append(GTK_BOX(f.box), field::labelled(tr("Confirm password"), f.confirm));
  return f;
}

// Works on the untranslated problem text; a translated one would not be recognised. A null result
// means that no field is to be marked.
GtkWidget* problem_field(const std::string& problem, GtkWidget* name, const PasswordFields& f, GtkWidget* input) {
  switch (problem_field_of(problem)) {
    case ProblemField::Name: return name;
    // Not null in practice for a mismatch: with an existing vault typed_form_problem compares the
    // password with itself, so that problem cannot arise.
    case ProblemField::Confirm: return f.confirm;
    case ProblemField::Password: return f.password;
    case ProblemField::None: return nullptr;
    // Leaves the switch for the shared return below, which also covers a value outside the enum.
    case ProblemField::Input: break;
  }
  return input;
}

// The order of the appends is the order on screen. The widgets belong to the column once appended,
// so the returned pointers are borrowed and last only as long as it does.
WalletForm wallet_form(const ctx::Ctx& ctx, GtkWidget* column, const char* hint, const char* initial_name,
                       GtkWidget* middle, const char* new_placeholder, const char* button_label) {
  WalletForm f;
  gtk_box_append(GTK_BOX(column), wrapped_label(hint, "mb-muted"));
  f.name = wallet_name_field(initial_name);
  gtk_box_append(GTK_BOX(column), field::labelled(tr("Wallet name"), f.name));
  if (middle) gtk_box_append(GTK_BOX(column), middle);
  f.passwords = password_fields(ctx, new_placeholder);
  gtk_box_append(GTK_BOX(column), f.passwords.box);
  GtkWidget* error = error_label();
  gtk_box_append(GTK_BOX(column), error);
  f.error = GTK_LABEL(error);
  f.button = primary_button(button_label);
  gtk_box_append(GTK_BOX(column), f.button);
  return f;
}

std::optional<std::string> typed_form_problem(GtkWidget* name, const PasswordFields& f) {
  // These pointers lead into the entries' own text, so no further copy of the password is made
  // here; they must not be kept past a change to the entries.
  const char* password = gtk_editable_get_text(GTK_EDITABLE(f.password));
  // With no confirmation field the password stands in for it, so the check for a difference
  // passes.
  const char* confirm = f.confirm ? gtk_editable_get_text(GTK_EDITABLE(f.confirm)) : password;
  return form_problem(gtk_editable_get_text(GTK_EDITABLE(name)), password, confirm);
}

GtkWidget* primary_button(const char* text) {
  GtkWidget* button = gtk_button_new_with_label(text);
  gtk_widget_add_css_class(button, "mb-primary");
  return button;
}

// The failure text is translated here, but saved_text must arrive translated. The dialog is
// destroyed only on success, so the caller must not use its window afterwards.
void finish_save(const ctx::Ctx& ctx, GtkWindow* dialog, const std::optional<std::string>& failed,
                 const char* saved_text) {
  if (failed) {
    task::toast(ctx.toasts.get(), std::string(tr(*failed)));
    return;
  }
  task::toast(ctx.toasts.get(), saved_text);
  gtk_window_destroy(dialog);
}

// Swaps in the new store and session, saves, and swaps the old ones back on failure. The store
// passed in must already contain the record.
std::optional<std::string> attach_wallet(const ctx::Ctx& ctx, store::WalletStore store, store::WalletRecord record,
                                         tarn_core::keypair::Keypair keypair) {
  std::vector<ctx::Unlocked> rows;
  // Copied, not moved: the previous session has to stay whole in case it must be restored.
  if (ctx.state->session) rows = ctx.state->session->unlocked;
  rows.push_back(ctx::unlocked_row(record, std::move(keypair)));
  // The new row is last and becomes the active one: two unlocked rows give three with active 2,
  // and no session gives one row with active 0.
  const std::size_t active = rows.size() - 1;

  // Both exchanges come before the save, which works from the shared state, and both old values
  // are kept for the way back.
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

  // In signer mode the wallet is saved and in the session by now; only the main window's updates
  // are left out.
  if (signer_mode()) return std::nullopt;
  if (ctx.stack) gtk_stack_set_visible_child_name(ctx.stack.get(), "main");
  ctx.refresh_wallets_list();
  ctx.refresh();
  return std::nullopt;
}

// The store goes to add_phrase_wallet by value, so a refused phrase leaves the shared one
// untouched. The name is trimmed only for the check; the wallet gets it as passed in.
std::optional<std::string> save_mnemonic_wallet(const ctx::Ctx& ctx, std::string_view name, std::string_view phrase,
                                                std::string_view password) {
  if (tarn_core::text::trim(name).empty()) return "Name this wallet";
  // Comes before the wallet is built, so a refused password ends the save with nothing added.
  if (auto refused = require_vault_password(ctx, password)) return refused;
  auto added = add_phrase_wallet(ctx.state->store, name, phrase, password);
  if (!added) return added.error().text();
  return attach_wallet(ctx, std::move(added->store), std::move(added->record), std::move(added->keypair));
}

// Takes the same route as save_mnemonic_wallet, with one more check: a blank input is reported
// before the password is looked at, so the user hears about the missing key first.
std::optional<std::string> save_import_wallet(const ctx::Ctx& ctx, std::string_view name, std::string_view input,
                                              std::string_view password) {
  if (tarn_core::text::trim(name).empty()) return "Name this wallet";
  if (is_blank(input)) return "Paste a seed or secret key";
  if (auto refused = require_vault_password(ctx, password)) return refused;
  auto added = add_imported_wallet(ctx.state->store, name, input, password);
  if (!added) return added.error().text();
  return attach_wallet(ctx, std::move(added->store), std::move(added->record), std::move(added->keypair));
}

}  // namespace tarn_vault::dialogs
