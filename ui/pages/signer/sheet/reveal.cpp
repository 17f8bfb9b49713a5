// The view-keys sheet: the vault password, then the wallet's phrase and
// secret key, copy buttons with a clipboard wipe, and a window that closes
// itself.
#include <memory>
#include <optional>
#include <string>

#include "core/model/bytes.hpp"
#include "core/model/i18n.hpp"
#include "ui/base/gobject.hpp"
#include "ui/pages/signer/sheet/deferred.hpp"
#include "ui/pages/signer/sheet/keys_model.hpp"
#include "ui/pages/signer/sheet/parts.hpp"
#include "ui/pages/signer/sheet/reveal.hpp"
#include "ui/dialogs/kit.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/wrap.hpp"

namespace tarn_vault::pages::signer {

namespace {

using tarn_core::bytes::SecretBytes;
using tarn_vault::gtk::Ref;

constexpr int kLineChars = 36;
// The signer's address size, for the keys, which break anywhere.
constexpr double kMonoPixels = 11.5;
// The wallet's address stays whole on one line in the narrowest window: 44
// characters of DejaVu Sans Mono, the fallback where Adwaita Mono is missing
// (0.6 em each), fit its card at this size and are wider than it at the keys'.
constexpr double kAddressPixels = 10.5;

struct RevealSheet {
  RevealSheet(ctx::Ctx c, SignerRequest r, RevealTimings t) : ctx(std::move(c)), request(std::move(r)), timings(t) {}
  // Dropped with the window: the sheet's handlers hold this state, and the
  // context holds the toast overlay the sheet lives in.
  std::optional<ctx::Ctx> ctx;
  SignerRequest request;
  RevealTimings timings;
  Ref<GtkWidget> reveal, cancel, status, entry, error, identity, seed, copy_seed, key, copy_key, result, hint;
  // What the copy buttons put on the clipboard; wiped when the sheet goes.
  SecretBytes phrase, secret;
  bool revealed = false;
  bool copied = false;
};

GtkWidget* hint_line(const char* text, bool wrap_width) {
  GtkWidget* label = gtk_label_new(text);
  gtk_widget_add_css_class(label, "mb-signer-hint");
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  if (wrap_width) gtk_label_set_max_width_chars(GTK_LABEL(label), kLineChars);
  return label;
}

// A key or a phrase is read character by character: from `from` (a byte
// offset) to the end the label's text is monospace, as the sheets' other
// addresses are. Where it breaks no hyphen is added, which would read as
// part of the key.
void monospace_from(GtkWidget* label, unsigned from, double pixels) {
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
  PangoAttribute* family = pango_attr_family_new("Adwaita Mono, DejaVu Sans Mono, monospace");
  family->start_index = from;
  pango_attr_list_insert(attrs, family);
  PangoAttribute* size = pango_attr_size_new_absolute(static_cast<int>(pixels * PANGO_SCALE));
  size->start_index = from;
  pango_attr_list_insert(attrs, size);
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  pango_attr_list_unref(attrs);
}

// A heading, a line break and the secret, which is in monospace and wraps
// anywhere: a new label, named `name`, put in the result box after `after`.
GtkWidget* add_secret_line(RevealSheet& s, const SecretBytes& text, const char* name, GtkWidget* after) {
  GtkWidget* label = secret_label(text.view(), name);
  gtk_widget_add_css_class(label, "mb-signer-hint");
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kLineChars);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  monospace_from(label, static_cast<unsigned>(text.view().find('\n') + 1), kMonoPixels);
  gtk_box_insert_child_after(GTK_BOX(s.result.get()), label, after);
  return label;
}

// "name · address": the line breaks only at a space, so never inside the
// address, which is monospace.
void set_identity(GtkWidget* label, const std::string& identity) {
  constexpr std::string_view kDot = " \u00b7 ";
  gtk_label_set_text(GTK_LABEL(label), identity.c_str());
  const std::size_t dot = identity.rfind(kDot);
  monospace_from(label, static_cast<unsigned>(dot == std::string::npos ? 0 : dot + kDot.size()), kAddressPixels);
}

void copy_secret(RevealSheet& s, const SecretBytes& text) {
  copy_text(text.view());
  s.copied = true;
  schedule_clipboard_wipe(s.timings.wipe_seconds);
}

void set_status(RevealSheet& s, const std::string& text) { gtk_label_set_text(GTK_LABEL(s.status.get()), text.c_str()); }

void on_reveal(RevealSheet& s) {
  if (!s.ctx || !gtk_widget_get_sensitive(s.reveal.get()) || s.revealed) return;
  const std::string before = gtk_label_get_text(GTK_LABEL(s.status.get()));
  set_status(s, "Unlocking…");
  SecretBytes password(std::string_view(gtk_editable_get_text(GTK_EDITABLE(s.entry.get()))));
  auto record = reveal_record(s.ctx->state->store, s.request);
  if (!record) {
    set_status(s, record.error().text());
    return;
  }
  // Opening the wallet shown is the password's check: no other is opened.
  auto keys = reveal_keys(s.ctx->state->store, *record, password.view());
  if (!keys) {
    // Said at the field, which is ready for the next try; only a wrong
    // password marks it, as typing again mends nothing else.
    set_status(s, before);
    gtk_label_set_text(GTK_LABEL(s.error.get()), reveal_failure_text(keys.error()).c_str());
    gtk_widget_set_visible(s.error.get(), TRUE);
    if (keys.error().kind() == tarn_core::error::Kind::WrongPassword) field::show_error(s.entry.get());
    return;
  }
  gtk_widget_set_visible(s.error.get(), FALSE);
  s.revealed = true;
  field::forget_password(s.entry.get());
  gtk_widget_set_visible(s.entry.get(), FALSE);
  gtk_widget_set_visible(s.reveal.get(), FALSE);
  set_identity(s.identity.get(), keys->identity);
  // What is left to do is to close the window.
  gtk_button_set_label(GTK_BUTTON(s.cancel.get()), "Close");
  s.phrase = std::move(keys->phrase);
  s.secret = std::move(keys->secret);
  bool has_phrase = !s.phrase.empty();
  // The secrets' labels are made now, named before they join the window.
  const SecretBytes seed_text = has_phrase ? headed("Seed", s.phrase) : SecretBytes("Seed\n" + keys->phrase_problem);
  s.seed = gtk::share(add_secret_line(s, seed_text, tarn_core::i18n::tr("Recovery phrase"), s.identity.get()));
  // A sentence about the phrase reads in the sheet's own font.
  if (!has_phrase) gtk_label_set_attributes(GTK_LABEL(s.seed.get()), nullptr);
  gtk_widget_set_visible(s.seed.get(), has_phrase || !keys->phrase_problem.empty());
  gtk_widget_set_visible(s.copy_seed.get(), has_phrase);
  s.key = gtk::share(
      add_secret_line(s, headed("Private key", s.secret), tarn_core::i18n::tr("Private key"), s.seed.get()));
  gtk_widget_set_visible(s.result.get(), TRUE);
  std::string hint = "Write it down offline. This window closes in 60 seconds.";
  if (has_phrase && !keys->phrase_note.empty()) hint = keys->phrase_note + "\n" + hint;
  gtk_label_set_text(GTK_LABEL(s.hint.get()), hint.c_str());
  set_status(s, "Closes in 60s · clipboard wipe 30s after copy");
  // The password field that had the focus is gone: the first copy button
  // takes it, where a screen reader names what it reaches, once the window
  // has moved the focus on from the hidden field by itself.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* button = static_cast<GtkWidget*>(data);
        if (gtk_widget_get_mapped(button)) gtk_widget_grab_focus(button);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(has_phrase ? s.copy_seed.get() : s.copy_key.get()), g_object_unref);
  schedule_close_seconds(GTK_WINDOW(s.ctx->window.get()), s.timings.close_seconds);
}

// The sheet lets go of the keys as it closes: its own copies are wiped, the
// labels are emptied, and a copy still on the clipboard goes too, since the
// process ends before its wipe timer would fire.
void forget_keys(RevealSheet& s) {
  if (s.seed) let_go_of_secret(s.seed.get());
  if (s.key) let_go_of_secret(s.key.get());
  if (s.copied) copy_text("");
  if (s.entry) dialogs::empty_secrets(s.entry.get());
  s.phrase.wipe();
  s.secret.wipe();
  s.ctx.reset();
}

}  // namespace

GtkWidget* build_reveal(const ctx::Ctx& ctx, const SignerRequest& request, RevealTimings timings) {
  auto s = std::make_shared<RevealSheet>(ctx, request, timings);
  GtkWindow* window = GTK_WINDOW(ctx.window.get());

  GtkWidget* card = signer_card("VIEW KEYS");

  GtkWidget* hint = hint_line(
      "Confirm with the vault password. Anyone with this seed or key can spend. This window closes itself.", true);
  gtk_widget_set_halign(hint, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(card), hint);

  GtkWidget* entry = gtk_password_entry_new();
  gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(entry), TRUE);
  g_object_set(entry, "placeholder-text", "Vault password", nullptr);
  gtk_widget_set_hexpand(entry, TRUE);
  gtk_widget_add_css_class(entry, "mb-signer-pass");
  field::name(entry, "Vault password");
  gtk_box_append(GTK_BOX(card), entry);
  GtkWidget* error = dialogs::error_label();
  gtk_box_append(GTK_BOX(card), error);

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
  GtkWidget* cancel = gtk_button_new_with_label("Cancel");
  gtk_widget_add_css_class(cancel, "mb-ghost");
  GtkWidget* reveal = gtk_button_new_with_label("Reveal");
  gtk_widget_add_css_class(reveal, "mb-primary");
  gtk_box_append(GTK_BOX(buttons), cancel);
  gtk_box_append(GTK_BOX(buttons), reveal);
  gtk_box_append(GTK_BOX(card), buttons);

  GtkWidget* result = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_widget_set_visible(result, FALSE);
  gtk_widget_set_hexpand(result, TRUE);
  GtkWidget* identity = hint_line("", false);
  gtk_label_set_selectable(GTK_LABEL(identity), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(identity), PANGO_WRAP_WORD);
  gtk_box_append(GTK_BOX(result), identity);
  // The seed's and the key's lines come after the identity once revealed.
  // One under the other: side by side they ask for more than the narrowest
  // window's card, which would widen as the keys are shown.
  GtkWidget* copies = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  GtkWidget* copy_seed = gtk_button_new_with_label("Copy seed");
  gtk_widget_add_css_class(copy_seed, "mb-ghost");
  gtk_widget_set_visible(copy_seed, FALSE);
  GtkWidget* copy_key = gtk_button_new_with_label("Copy private key");
  gtk_widget_add_css_class(copy_key, "mb-ghost");
  gtk_box_append(GTK_BOX(copies), copy_seed);
  gtk_box_append(GTK_BOX(copies), copy_key);
  gtk_box_append(GTK_BOX(result), copies);
  gtk_box_append(GTK_BOX(card), result);

  GtkWidget* status = gtk_label_new("On-device · never sent");
  gtk_widget_add_css_class(status, "mb-signer-secure");
  gtk_label_set_wrap(GTK_LABEL(status), TRUE);
  gtk_box_append(GTK_BOX(card), status);

  s->reveal = gtk::share(reveal);
  s->cancel = gtk::share(cancel);
  s->status = gtk::share(status);
  s->entry = gtk::share(entry);
  s->error = gtk::share(error);
  s->identity = gtk::share(identity);
  s->copy_seed = gtk::share(copy_seed);
  s->copy_key = gtk::share(copy_key);
  s->result = gtk::share(result);
  s->hint = gtk::share(hint);

  // A wallet id that names nothing in a vault that has wallets: refuse up
  // front rather than show another wallet's keys.
  if (!ctx.state->store.wallets.empty()) {
    if (auto record = reveal_record(ctx.state->store, request); !record) {
      gtk_label_set_text(GTK_LABEL(status), record.error().text().c_str());
      gtk_widget_set_sensitive(reveal, FALSE);
      gtk_widget_set_sensitive(entry, FALSE);
    }
  }

  gtk::connect(reveal, "clicked", [s](GtkButton*) { on_reveal(*s); });
  gtk::connect(entry, "activate", [s](GtkPasswordEntry*) { on_reveal(*s); });
  gtk::connect(copy_seed, "clicked", [s](GtkButton*) { copy_secret(*s, s->phrase); });
  gtk::connect(copy_key, "clicked", [s](GtkButton*) { copy_secret(*s, s->secret); });
  gtk::connect(cancel, "clicked", [window](GtkButton*) { gtk_window_close(window); });

  GtkWidget* outer = sheet_shell(card, window);
  // The window is not disposed while the context holds it, so its going is
  // seen at the close request (every close of this sheet) and, for a window
  // destroyed without one, when it is unrealized.
  gtk::connect(window, "close-request", [s](GtkWindow*) -> gboolean {
    forget_keys(*s);
    return FALSE;
  });
  gtk::connect(window, "unrealize", [s](GtkWidget*) { forget_keys(*s); });
  schedule_focus(entry);
  return outer;
}

}  // namespace tarn_vault::pages::signer
