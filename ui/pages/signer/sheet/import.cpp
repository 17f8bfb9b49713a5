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

namespace tarn_vault::pages::signer {

namespace {

using tarn_vault::gtk::Ref;

struct ImportSheet {
  explicit ImportSheet(ctx::Ctx c) : ctx(std::move(c)) {}
  std::optional<ctx::Ctx> ctx;  // dropped with the window
  bool first_vault = false;
  Ref<GtkWidget> name, secret, password, confirm, import, status;
};

void on_import(ImportSheet& s) {
  if (!s.ctx || !gtk_widget_get_sensitive(s.import.get())) return;
  const ctx::Ctx ctx = *s.ctx;
  const char* name = gtk_editable_get_text(GTK_EDITABLE(s.name.get()));
  const char* password = gtk_editable_get_text(GTK_EDITABLE(s.password.get()));
  if (s.first_vault && std::string_view(password) != gtk_editable_get_text(GTK_EDITABLE(s.confirm.get()))) {
    manage_say(ctx, s.status.get(), "Passwords do not match");
    return;
  }
  gtk_widget_set_sensitive(s.import.get(), FALSE);
  gtk_widget_remove_css_class(s.status.get(), "mb-signer-risk");
  gtk_widget_add_css_class(s.status.get(), "mb-signer-secure");
  gtk_label_set_text(GTK_LABEL(s.status.get()), "Importing…");
  // Read in place: the entry's own storage is the only copy, and it is wiped.
  const char* secret = gtk_editable_get_text(GTK_EDITABLE(s.secret.get()));
  if (auto failed = dialogs::save_import_wallet(ctx, name, secret, password)) {
    // Nothing was kept; what was typed stays for another try.
    gtk_widget_set_sensitive(s.import.get(), TRUE);
    manage_say(ctx, s.status.get(), *failed);
    return;
  }
  gtk_editable_set_text(GTK_EDITABLE(s.secret.get()), "");
  task::toast(ctx.toasts.get(), "Wallet imported");
  gtk_window_close(GTK_WINDOW(ctx.window.get()));
}

}  // namespace

GtkWidget* build_import(const ctx::Ctx& ctx) {
  auto s = std::make_shared<ImportSheet>(ctx);
  GtkWindow* window = GTK_WINDOW(ctx.window.get());

  // A password entry keeps what is pasted in storage that is wiped when it
  // is freed, where a text view's buffer would leave it in the heap; the
  // peek icon shows it as typed.
  GtkWidget* secret = manage_password_entry("Recovery phrase or secret key");
  gtk_accessible_update_property(GTK_ACCESSIBLE(secret), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Recovery phrase or secret key", -1);

  GtkWidget* import = gtk_button_new_with_label("Import");
  const ManageForm form = manage_form(ctx, true, secret, import);
  s->first_vault = form.first_vault;
  if (form.confirm) s->confirm = gtk::share(form.confirm);

  // One page: the stack keeps the layout of the create sheet.
  GtkWidget* stack = gtk_stack_new();
  gtk_stack_add_named(GTK_STACK(stack), form.box, "form");

  s->name = gtk::share(form.name);
  s->secret = gtk::share(secret);
  s->password = gtk::share(form.password);
  s->import = gtk::share(import);
  s->status = gtk::share(form.status);

  gtk::connect(import, "clicked", [s](GtkButton*) { on_import(*s); });
  gtk::connect(form.password, "activate", [s](GtkPasswordEntry*) { on_import(*s); });
  // Enter after pasting goes on to the password, as Tab does.
  gtk::connect(secret, "activate", [s](GtkPasswordEntry*) { gtk_widget_grab_focus(s->password.get()); });
  manage_forget_with(window, [s] { s->ctx.reset(); });
  schedule_focus_first_empty(GTK_ENTRY(form.name), secret);
  return manage_shell(stack, window);
}

}  // namespace tarn_vault::pages::signer
