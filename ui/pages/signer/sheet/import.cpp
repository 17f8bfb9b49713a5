// The import-wallet sheet: a name, a pasted recovery phrase or secret key,
// and the vault password; the wallet is sealed and saved in one step.
#include <memory>
#include <optional>

#include "core/model/bytes.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"
#include "ui/dialogs/kit.hpp"
#include "ui/pages/signer/sheet/deferred.hpp"
#include "ui/pages/signer/sheet/manage.hpp"
#include "ui/pages/signer/sheet/parts.hpp"

namespace tarn_vault::pages::signer {

namespace {

using tarn_vault::gtk::Ref;

constexpr int kSecretPixels = 88;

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
  const auto secret = dialogs::secret_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(s.secret.get())));
  gtk_widget_set_sensitive(s.import.get(), FALSE);
  gtk_widget_remove_css_class(s.status.get(), "mb-signer-risk");
  gtk_widget_add_css_class(s.status.get(), "mb-signer-secure");
  gtk_label_set_text(GTK_LABEL(s.status.get()), "Importing…");
  if (auto failed = dialogs::save_import_wallet(ctx, name, secret.view(), password)) {
    // Nothing was kept; what was typed stays for another try.
    gtk_widget_set_sensitive(s.import.get(), TRUE);
    manage_say(ctx, s.status.get(), *failed);
    return;
  }
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(s.secret.get())), "", 0);
  task::toast(ctx.toasts.get(), "Wallet imported");
  gtk_window_close(GTK_WINDOW(ctx.window.get()));
}

}  // namespace

GtkWidget* build_import(const ctx::Ctx& ctx) {
  auto s = std::make_shared<ImportSheet>(ctx);
  GtkWindow* window = GTK_WINDOW(ctx.window.get());

  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), kSecretPixels);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_add_css_class(scroller, "mb-signer-secret-wrap");
  GtkWidget* secret = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(secret), GTK_WRAP_WORD_CHAR);
  gtk_widget_set_hexpand(secret, TRUE);
  gtk_widget_add_css_class(secret, "mb-signer-secret");
  gtk_accessible_update_property(GTK_ACCESSIBLE(secret), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Recovery phrase or secret key", -1);
  // A hyphen at a wrap would read as part of a key.
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(secret));
  GtkTextTag* whole = gtk_text_buffer_create_tag(buffer, nullptr, "insert-hyphens", FALSE, nullptr);
  gtk::connect(buffer, "changed", [whole](GtkTextBuffer* b) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(b, &start, &end);
    gtk_text_buffer_apply_tag(b, whole, &start, &end);
  });
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), secret);

  GtkWidget* import = gtk_button_new_with_label("Import");
  const ManageForm form = manage_form(ctx, true, scroller, import);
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
  manage_forget_with(window, [s] { s->ctx.reset(); });
  schedule_focus_first_empty(GTK_ENTRY(form.name), secret);
  return manage_shell(stack, window);
}

}  // namespace tarn_vault::pages::signer
