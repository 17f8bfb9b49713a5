/*
 * Builds the form for adding a wallet, by import or not, and handles its messages and its clean-up
 * on closing. The texts depend on how many wallets the store holds, and the same texts decide
 * whether a second password entry is made. manage_form assembles the smaller builders into one
 * column and returns the widgets that later calls need. Those calls share the status line:
 * manage_say turns it into a warning, and manage_refuse puts it back or sends a problem to the
 * field it belongs to.
 */
#include "ui/pages/signer/sheet/manage.hpp"

#include "ui/base/gobject.hpp"
#include "ui/dialogs/kit.hpp"
#include "ui/pages/signer/sheet/parts.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::pages::signer {

namespace {

// Caps the natural width of the hint and status labels, so long text wraps and does not widen the
// window.
constexpr int kLineChars = 36;
// The status line's resting text: manage_form sets it, and manage_refuse restores it after a
// warning.
constexpr const char* kKeysStay = "On-device · keys stay in the vault";

// Sets wrapping but no width limit; callers that need one add kLineChars themselves.
GtkWidget* centred(const std::string& text, const char* css) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_widget_add_css_class(label, css);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
  return label;
}

}  // namespace

// Counts the wallets on each call, so the texts fit the store as it is now. With 0 wallets the
// first-wallet flag is true; with 2 it is false and the count is 2.
ManageTexts manage_texts_for(const ctx::Ctx& ctx, bool import) {
  const std::size_t wallets = ctx.state->store.wallets.size();
  return manage_texts(import, wallets == 0, wallets);
}

GtkWidget* manage_hint(const std::string& text) {
  GtkWidget* hint = centred(text, "mb-signer-hint");
  gtk_label_set_max_width_chars(GTK_LABEL(hint), kLineChars);
  return hint;
}

GtkWidget* manage_name_entry(const std::string& preset) {
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "Wallet name");
  // The preset is real, editable text; the placeholder shows only once the entry is empty.
  gtk_editable_set_text(GTK_EDITABLE(entry), preset.c_str());
  gtk_widget_set_hexpand(entry, TRUE);
  gtk_widget_add_css_class(entry, "mb-signer-pass");
  return entry;
}

GtkWidget* manage_password_entry(const std::string& placeholder) {
  GtkWidget* entry = gtk_password_entry_new();
  gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(entry), TRUE);
  // Set as a property because GtkPasswordEntry has no setter function for its placeholder; the
  // closing nullptr ends the property list.
  g_object_set(entry, "placeholder-text", placeholder.c_str(), nullptr);
  gtk_widget_set_hexpand(entry, TRUE);
  gtk_widget_add_css_class(entry, "mb-signer-pass");
  return entry;
}

// The primary button comes from the caller, which must connect its action; only its style and
// place are set here.
GtkWidget* manage_buttons(GtkWindow* window, GtkWidget* primary) {
  // Not of one width: Cancel as wide as "Encrypt and save" would widen the
  // window past the width it opened with. Each takes a share of the rest.
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* cancel = gtk_button_new_with_label("Cancel");
  gtk_widget_set_hexpand(cancel, TRUE);
  gtk_widget_set_hexpand(primary, TRUE);
  gtk_widget_add_css_class(cancel, "mb-ghost");
  // Swapped, so the window is the argument to gtk_window_close. That call raises close-request,
  // which means Cancel also triggers the clean-up from manage_forget_with.
  g_signal_connect_swapped(cancel, "clicked", G_CALLBACK(gtk_window_close), window);
  gtk_widget_add_css_class(primary, "mb-primary");
  gtk_box_append(GTK_BOX(row), cancel);
  gtk_box_append(GTK_BOX(row), primary);
  return row;
}

GtkWidget* manage_status(const std::string& text) {
  GtkWidget* status = centred(text, "mb-signer-secure");
  gtk_label_set_max_width_chars(GTK_LABEL(status), kLineChars);
  return status;
}

// The order of the appends is the order on screen. middle may be null and is then left out; action
// becomes the primary button beside Cancel.
ManageForm manage_form(const ctx::Ctx& ctx, bool import, GtkWidget* middle, GtkWidget* action) {
  const ManageTexts texts = manage_texts_for(ctx, import);
  ManageForm f;
  // The flag follows confirm_entry, so it is true exactly when the confirm entry is built below.
  f.first_vault = texts.confirm_entry;
  f.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_box_append(GTK_BOX(f.box), kicker_line(texts.kicker.c_str()));
  gtk_box_append(GTK_BOX(f.box), manage_hint(texts.hint));
  f.name = manage_name_entry(texts.name_preset);
  gtk_box_append(GTK_BOX(f.box), field::labelled("Wallet name", f.name));
  if (middle) gtk_box_append(GTK_BOX(f.box), middle);
  f.password = manage_password_entry(texts.password_placeholder);
  gtk_box_append(GTK_BOX(f.box), field::labelled(texts.password_caption, f.password));
  if (texts.confirm_entry) {
    f.confirm = manage_password_entry("Confirm password");
    gtk_box_append(GTK_BOX(f.box), field::labelled("Confirm password", f.confirm));
  }
  f.error = dialogs::error_label();
  gtk_box_append(GTK_BOX(f.box), f.error);
  gtk_box_append(GTK_BOX(f.box), manage_buttons(GTK_WINDOW(ctx.window.get()), action));
  f.status = manage_status(kKeysStay);
  gtk_box_append(GTK_BOX(f.box), f.status);
  return f;
}

// Handles three cases: an empty problem clears earlier messages, one that belongs to a field is
// shown in the error label with that field, and one with no field goes to the status line.
void manage_refuse(const ctx::Ctx& ctx, const ManageForm& form, const std::string& problem) {
  // Not translated: the signer's sheets speak English only.
  GtkWidget* at = problem.empty()
                      ? nullptr
                      : dialogs::problem_field(problem, form.name, {nullptr, form.password, form.confirm}, nullptr);
  if (at == nullptr && !problem.empty()) {
    // Clears the field error first, so an older message does not stand beside the new one in the
    // status line.
    field::say_error(GTK_LABEL(form.error), nullptr, "");
    manage_say(ctx, form.status, problem);
    return;
  }
  // Undoes what manage_say may have done, since the message now belongs to a field or there is
  // none.
  gtk_widget_remove_css_class(form.status, "mb-signer-risk");
  gtk_widget_add_css_class(form.status, "mb-signer-secure");
  gtk_label_set_text(GTK_LABEL(form.status), kKeysStay);
  field::say_error(GTK_LABEL(form.error), at, problem);
}

// forget can run twice for one window, on the close request and again on unrealize, so it must
// tolerate repeated calls. Each handler holds its own copy.
void manage_forget_with(GtkWindow* window, std::function<void()> forget) {
  gtk::connect(window, "close-request", [forget](GtkWindow*) -> gboolean {
    forget();
    // FALSE lets GTK go on and close the window; TRUE would keep it open after its data was
    // forgotten.
    return FALSE;
  });
  // Covers a window destroyed directly, for which GTK raises no close-request.
  gtk::connect(window, "unrealize", [forget](GtkWidget*) { forget(); });
}

GtkWidget* manage_shell(GtkWidget* stack, GtkWindow* window) {
  GtkWidget* card = signer_card(nullptr);
  gtk_box_append(GTK_BOX(card), stack);
  return sheet_shell(card, window);
}

void manage_say(const ctx::Ctx&, GtkWidget* status, const std::string& text) {
  // A failure reads as one, not as the grey line about where keys stay; on
  // the sheet only, since a toast would cover its buttons.
  gtk_widget_remove_css_class(status, "mb-signer-secure");
  // The two classes are swapped as a pair, here and in manage_refuse, so the line does not carry
  // both styles.
  gtk_widget_add_css_class(status, "mb-signer-risk");
  gtk_label_set_text(GTK_LABEL(status), text.c_str());
}

}  // namespace tarn_vault::pages::signer
