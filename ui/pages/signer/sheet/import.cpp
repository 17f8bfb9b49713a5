// The import-wallet sheet: a name, a pasted recovery phrase or secret key,
// and the vault password; the wallet is sealed and saved in one step.
#include <memory>
#include <optional>

#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"
#include "ui/dialogs/kit.hpp"
#include "ui/pages/signer/sheet/deferred.hpp"
#include "ui/pages/signer/sheet/manage.hpp"
#include "ui/pages/signer/sheet/parts.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::pages::signer {

namespace {

using tarn_vault::gtk::Ref;

constexpr const char* kSecretCaption = "Recovery phrase or secret key";

struct ImportSheet {
  explicit ImportSheet(ctx::Ctx c) : ctx(std::move(c)) {}
  std::optional<ctx::Ctx> ctx;  // dropped with the window
  ManageForm form;              // the form's widgets, while `box` holds them
  Ref<GtkWidget> box, secret, import;
};

void on_import(ImportSheet& s) {
  if (!s.ctx || !gtk_widget_get_sensitive(s.import.get())) return;
  const ctx::Ctx ctx = *s.ctx;
  const char* name = gtk_editable_get_text(GTK_EDITABLE(s.form.name));
  const char* password = gtk_editable_get_text(GTK_EDITABLE(s.form.password));
  if (s.form.first_vault && std::string_view(password) != gtk_editable_get_text(GTK_EDITABLE(s.form.confirm))) {
    manage_refuse(ctx, s.form, "Passwords do not match");
    return;
  }
  manage_refuse(ctx, s.form, "");
  gtk_widget_set_sensitive(s.import.get(), FALSE);
  gtk_label_set_text(GTK_LABEL(s.form.status), "Importing…");
  // Read in place: the entry's own storage is the only copy, and it is wiped.
  const char* secret = gtk_editable_get_text(GTK_EDITABLE(s.secret.get()));
  if (auto failed = dialogs::save_import_wallet(ctx, name, secret, password)) {
    // Nothing was kept; what was typed stays for another try.
    gtk_widget_set_sensitive(s.import.get(), TRUE);
    manage_refuse(ctx, s.form, *failed);
    return;
  }
  task::toast(ctx.toasts.get(), "Wallet imported");
  gtk_window_close(GTK_WINDOW(ctx.window.get()));
}

// What was typed and the key it made leave with the sheet: the entries are
// emptied and let go, so they are freed with the window, and the session
// that holds the new wallet's key goes too, as this window signs nothing.
void forget(ImportSheet& s) {
  if (s.box) dialogs::empty_secrets(s.box.get());
  s.form = {};
  s.box.reset();
  s.secret.reset();
  s.import.reset();
  if (s.ctx) s.ctx->state->session.reset();
  s.ctx.reset();
}

}  // namespace

GtkWidget* build_import(const ctx::Ctx& ctx) {
  auto s = std::make_shared<ImportSheet>(ctx);
  GtkWindow* window = GTK_WINDOW(ctx.window.get());

  // A password entry keeps what is pasted in storage that is wiped when it
  // is freed, where a text view's buffer would leave it in the heap; the
  // peek icon shows it as typed.
  GtkWidget* secret = manage_password_entry(kSecretCaption);
  GtkWidget* import = gtk_button_new_with_label("Import");
  s->form = manage_form(ctx, true, field::labelled(kSecretCaption, secret), import);

  // One page: the stack keeps the layout of the create sheet.
  GtkWidget* stack = gtk_stack_new();
  gtk_stack_add_named(GTK_STACK(stack), s->form.box, "form");

  s->box = gtk::share(s->form.box);
  s->secret = gtk::share(secret);
  s->import = gtk::share(import);

  gtk::connect(import, "clicked", [s](GtkButton*) { on_import(*s); });
  gtk::connect(s->form.password, "activate", [s](GtkPasswordEntry*) { on_import(*s); });
  // Enter after pasting goes on to the password, as Tab does.
  field::moves_on(secret, s->form.password);
  manage_forget_with(window, [s] { forget(*s); });
  schedule_focus_first_empty(GTK_ENTRY(s->form.name), secret);
  return manage_shell(stack, window);
}

}  // namespace tarn_vault::pages::signer
