#pragma once
// What the wallet dialogs share: the saves of a new wallet and the parts of
// their forms.
#include <adwaita.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/keys/keypair.hpp"
#include "core/store/wallets.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::dialogs {

// Nothing when the wallet was stored and joined the session; else the text
// to show, and the state and the files are as they were.
std::optional<std::string> save_mnemonic_wallet(const ctx::Ctx& ctx, std::string_view name, std::string_view phrase,
                                                std::string_view password);
std::optional<std::string> save_import_wallet(const ctx::Ctx& ctx, std::string_view name, std::string_view input,
                                              std::string_view password);

// Installs the store, appends the wallet to the session as its active row and
// saves. A failed save puts the previous store and session back and returns
// its text. Outside signer mode it then shows the main page, rebuilds the
// wallet list and refreshes.
std::optional<std::string> attach_wallet(const ctx::Ctx& ctx, tarn_core::store::WalletStore store,
                                         tarn_core::store::WalletRecord record, tarn_core::keypair::Keypair keypair);

// A modal window over the context's window with a header bar above `child`;
// the dialogs of this folder share it.
GtkWindow* modal_window(const ctx::Ctx& ctx, const char* title, int width, int height, GtkWidget* child);
// A vertical box with spacing 12 and margins 18/18/22/22.
GtkWidget* dialog_column();
GtkWidget* wrapped_label(const char* text, const char* css_class);
GtkWidget* password_field(const char* placeholder);
// The "Wallet name" entry, holding `initial` until the user changes it.
GtkWidget* wallet_name_field(const char* initial);
// The password fields of the create and import dialogs: with a vault in the
// store, its password once ("Vault password"); else a new password
// (`new_placeholder`) and its confirmation. Captions included in `box`.
struct PasswordFields {
  GtkWidget* box = nullptr;
  GtkWidget* password = nullptr;
  GtkWidget* confirm = nullptr;  // none for an existing vault
};
PasswordFields password_fields(const ctx::Ctx& ctx, const char* new_placeholder);
// The form the create and import dialogs open with, appended to `column`:
// the hint, the name field holding `initial_name`, `middle` when there is
// one, the password fields (`new_placeholder` for a new vault), the error
// line and the primary button.
struct WalletForm {
  GtkWidget* name = nullptr;
  PasswordFields passwords;
  GtkLabel* error = nullptr;
  GtkWidget* button = nullptr;
};
WalletForm wallet_form(const ctx::Ctx& ctx, GtkWidget* column, const char* hint, const char* initial_name,
                       GtkWidget* middle, const char* new_placeholder, const char* button_label);
// The form checks on what is typed now: the name, the password and, for a
// new vault, its confirmation.
std::optional<std::string> typed_form_problem(GtkWidget* name, const PasswordFields& f);
// The field a form problem is about (`input` for anything else).
GtkWidget* problem_field(const std::string& problem, GtkWidget* name, const PasswordFields& f, GtkWidget* input);
// Enter in any entry of the dialog presses `button`.
void submit_with(GtkWindow* dialog, GtkWidget* button);
// Empties every password entry and text box under `root`, a password
// entry by giving it a new buffer (field::forget_password): what was typed
// in them is not left for the widgets' finalization.
void empty_secrets(GtkWidget* root);
// When `dialog` closes, its password entries and text boxes are emptied and
// `also` runs (the dialog's own copies are wiped there), so nothing typed
// waits in the closed dialog for its widgets to be freed.
void empty_on_close(GtkWindow* dialog, std::function<void()> also = {});
// A hidden line for a dialog's errors, in the error style.
GtkWidget* error_label();
// Shows `text` on the error line (hidden when empty) and marks `field`,
// which takes the focus with its text selected.
void show_problem(GtkLabel* label, GtkWidget* field, const std::string& text);
// A button that carries the dialog's main action.
GtkWidget* primary_button(const char* text);
// After a save: a failure is shown and the dialog stays with what was typed;
// a success is shown as `saved_text` and the dialog closes.
void finish_save(const ctx::Ctx& ctx, GtkWindow* dialog, const std::optional<std::string>& failed,
                 const char* saved_text);

}  // namespace tarn_vault::dialogs
