// The signer window's entry: which sheet the request asks for.
#include "ui/pages/signer/signer.hpp"

#include "ui/pages/signer/sheet/deferred.hpp"
#include "ui/pages/signer/sheet/keys_model.hpp"
#include "ui/pages/signer/sheet/parts.hpp"

namespace tarn_vault::pages::signer {

namespace {

// The create and import sheets are not part of this version: say so, then go.
constexpr unsigned kUnavailableCloseSeconds = 8;

}  // namespace

GtkWidget* build(const ctx::Ctx& ctx) {
  const SignerRequest request = read_request();
  switch (request.sheet) {
    case Sheet::Reveal: return build_reveal(ctx, request);
    case Sheet::Create: return build_manage(ctx, false);
    case Sheet::Import: return build_manage(ctx, true);
    case Sheet::Confirm: break;
  }
  return build_sign(ctx, request);
}

GtkWidget* build_manage(const ctx::Ctx& ctx, bool import) {
  GtkWindow* window = GTK_WINDOW(ctx.window.get());
  GtkWidget* card = signer_card(import ? "IMPORT WALLET" : "CREATE WALLET");

  GtkWidget* text = gtk_label_new(import ? "Importing a wallet from this window is not available yet. "
                                           "Use the wallet's Wallets page instead. This window closes itself."
                                         : "Creating a wallet from this window is not available yet. "
                                           "Use the wallet's Wallets page instead. This window closes itself.");
  gtk_widget_add_css_class(text, "mb-signer-hint");
  gtk_label_set_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 36);
  gtk_widget_set_halign(text, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(card), text);

  GtkWidget* close = gtk_button_new_with_label("Close");
  gtk_widget_add_css_class(close, "mb-primary");
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_window_close), window);
  gtk_box_append(GTK_BOX(card), close);

  schedule_close_seconds(window, kUnavailableCloseSeconds);
  schedule_focus(close);
  return sheet_shell(card, window);
}

}  // namespace tarn_vault::pages::signer
