#pragma once
// Pieces the create-wallet and import-wallet sheets share: the form's lines
// and entries, the button row, and how an outcome is shown.
#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "ui/pages/signer/sheet/manage_model.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::signer {

GtkWidget* build_create(const ctx::Ctx& ctx);
GtkWidget* build_import(const ctx::Ctx& ctx);

// The first-vault decision and the texts, from the store the window loaded.
ManageTexts manage_texts_for(const ctx::Ctx& ctx, bool import);

GtkWidget* manage_hint(const std::string& text);
// Entries with the sheet's style; a password entry has its peek icon.
GtkWidget* manage_name_entry(const std::string& preset);
GtkWidget* manage_password_entry(const std::string& placeholder);
// "Cancel" (closes the window), then the primary button.
GtkWidget* manage_buttons(GtkWindow* window, GtkWidget* primary);
GtkWidget* manage_status(const std::string& text);
// The form both sheets open with: the kicker, the hint, the name entry,
// `middle` when there is one, the password (and its confirmation for a first
// vault), the line a field's refusal is said on, Cancel beside `action`, and
// the status line. Each entry has a caption above it that names it, also to
// a screen reader; `middle` brings its own.
struct ManageForm {
  GtkWidget* box = nullptr;
  GtkWidget* name = nullptr;
  GtkWidget* password = nullptr;
  GtkWidget* confirm = nullptr;  // a first vault's only
  GtkWidget* error = nullptr;    // hidden until a field is refused
  GtkWidget* status = nullptr;
  bool first_vault = false;
};
ManageForm manage_form(const ctx::Ctx& ctx, bool import, GtkWidget* middle, GtkWidget* action);
// A refusal said where it belongs. One about the name, the password or its
// confirmation goes on the error line at the form's fields: that field is
// described by the line, marked invalid and red, and takes the focus with its
// text selected; the status line says where keys stay again. Any other
// refusal goes on the status line (manage_say) and the error line goes. An
// empty problem takes the last one back.
void manage_refuse(const ctx::Ctx& ctx, const ManageForm& form, const std::string& problem);
// Runs `forget` when the window closes or goes away unclosed: what a sheet
// holds (its context, a phrase) does not outlive the window.
void manage_forget_with(GtkWindow* window, std::function<void()> forget);
// The card in its stack, under the shell with the close button.
GtkWidget* manage_shell(GtkWidget* stack, GtkWindow* window);

// A failure shown on the status line, in the failure style.
void manage_say(const ctx::Ctx& ctx, GtkWidget* status, const std::string& text);

}  // namespace tarn_vault::pages::signer
