/*
 * Carries a swap's last question and its good news. Before signing, a dialog shows the review and
 * both mints and holds its "sign" response disabled until a check button is ticked; the callback
 * then runs from the "response" signal, after the function that opened the dialog has returned.
 * Once a swap has landed, a second dialog and a notification with a toast offer the same explorer
 * link, built from the signature and the cluster selected at that moment.
 */
#include "ui/dialogs/swap_confirm.hpp"

#include <adwaita.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/model/i18n.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"
#include "ui/dialogs/confirm_generic.hpp"
#include "ui/widgets/wrap.hpp"

namespace tarn_vault::dialogs {

using tarn_core::i18n::tr;

namespace {

// The cluster is read at the time of the call. Callers keep the resulting string, so a dialog or
// toast still on screen opens the cluster it was made for even if the setting changes.
std::string explorer_link(const ctx::Ctx& ctx, const std::string& signature) {
  return ctx.state->settings.selected_cluster().explorer_tx_url(signature);
}

void open_link(const std::string& link) {
  GError* error = nullptr;
  // On failure GLib allocates the error and leaves it to the caller, so it is freed here.
  if (!g_app_info_launch_default_for_uri(link.c_str(), nullptr, &error)) g_clear_error(&error);
}

GtkWidget* mint_label(const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  // A mint is one long word.
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  // Selectable text lets the mint be copied and compared elsewhere.
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_widget_add_css_class(label, "monospace");
  wrap::no_hyphens(label);
  return label;
}

}  // namespace

void confirm_swap(const ctx::Ctx& ctx, const SwapReview& review, std::function<void()> sign) {
  GtkWidget* dialog = adw_message_dialog_new(GTK_WINDOW(ctx.window.get()), tr("Confirm swap"), review.body.c_str());
  auto* d = ADW_MESSAGE_DIALOG(dialog);
  adw_message_dialog_add_responses(d, "cancel", tr("Cancel"), "sign", tr("Sign and swap"), nullptr);
  name_responses_once(d);
  // The colour is the only thing the impact flag changes here: the tick is required either way.
  adw_message_dialog_set_response_appearance(
      d, "sign",
      review.very_high_impact ? ADW_RESPONSE_DESTRUCTIVE : ADW_RESPONSE_SUGGESTED);
  // Enter and closing both lead to "cancel", so neither can start a swap.
  adw_message_dialog_set_default_response(d, "cancel");
  adw_message_dialog_set_close_response(d, "cancel");

  GtkWidget* extra = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_set_margin_top(extra, 8);
  gtk_box_append(GTK_BOX(extra), mint_label(review.pay_mint));
  gtk_box_append(GTK_BOX(extra), mint_label(review.receive_mint));
  GtkWidget* ack = gtk_check_button_new_with_label(tr("I verified the destination mint. Sign this swap."));
  gtk_box_append(GTK_BOX(extra), ack);
  adw_message_dialog_set_extra_child(d, extra);

  // A new check button is unticked and "toggled" fires only on a change, so the starting state has
  // to be set by hand.
  adw_message_dialog_set_response_enabled(d, "sign", FALSE);
  // Follows the check both ways: taking the tick off disables "sign" again.
  gtk::connect(ack, "toggled", [d](GtkCheckButton* b) {
    adw_message_dialog_set_response_enabled(d, "sign", gtk_check_button_get_active(b));
  });

  // Emptied by the first response, so one confirmation swaps at most once.
  auto slot = std::make_shared<std::function<void()>>(std::move(sign));
  gtk::connect(dialog, "response", [slot](AdwMessageDialog*, const char* response) {
    // Whichever response comes first takes the callback out. After "cancel" it is dropped
    // uncalled, so unlike confirm_send the page is not told of a refusal.
    std::function<void()> taken = std::exchange(*slot, nullptr);
    if (taken && std::string_view(response) == "sign") taken();
  });
  gtk_window_present(GTK_WINDOW(dialog));
}

void swap_landed(const ctx::Ctx& ctx, const std::string& signature, const std::string& pay_text,
                 const std::string& receive_text) {
  const std::string link = explorer_link(ctx, signature);
  // With "1 SOL" paid and "150 USDC" received the body reads "1 SOL → 150 USDC", then a blank
  // line, then the link.
  const std::string body = pay_text + " \u2192 " + receive_text + "\n\n" + link;
  GtkWidget* dialog = adw_message_dialog_new(GTK_WINDOW(ctx.window.get()), tr("Swap confirmed"), nullptr);
  auto* d = ADW_MESSAGE_DIALOG(dialog);
  // The dialog is created with a null body because the text is set here instead; the long link in
  // it should not be broken with hyphens.
  set_unhyphenated_body(d, body);
  adw_message_dialog_add_responses(d, "close", tr("Close"), "solscan", tr("Open Solscan"), nullptr);
  name_responses_once(d);
  adw_message_dialog_set_response_appearance(d, "solscan", ADW_RESPONSE_SUGGESTED);
  // Enter opens the explorer here, where confirm_swap puts it on "cancel": the swap is already
  // done and the link only shows it.
  adw_message_dialog_set_default_response(d, "solscan");
  adw_message_dialog_set_close_response(d, "close");
  // The link is captured by value, since the handler runs after this function and its locals are
  // gone.
  gtk::connect(dialog, "response", [link](AdwMessageDialog*, const char* response) {
    if (std::string_view(response) == "solscan") open_link(link);
  });
  gtk_window_present(GTK_WINDOW(dialog));
}

void notify_swap(const ctx::Ctx& ctx, const std::string& signature, const std::string& summary,
                 const std::string& notification_id) {
  const std::string link = explorer_link(ctx, signature);
  // A null window gives a null application, which skips the desktop notification; the toast below
  // is still added.
  GtkApplication* app = ctx.window ? gtk_window_get_application(GTK_WINDOW(ctx.window.get())) : nullptr;
  // Without a session bus there is nobody to deliver a notification to.
  if (app && g_application_get_is_registered(G_APPLICATION(app)) &&
      g_application_get_dbus_connection(G_APPLICATION(app)) != nullptr) {
    GNotification* note = g_notification_new(tr("TARN Wallet \u2014 swap confirmed"));
    const std::string body = summary + "\n" + tr("Tap to open Solscan");
    g_notification_set_body(note, body.c_str());
    g_notification_set_priority(note, G_NOTIFICATION_PRIORITY_HIGH);
    // "s" is the GVariant type of the target, a single string. The action gets the signature, not
    // the link, so whatever handles "app.open-solscan" has to build the address itself.
    g_notification_set_default_action_and_target(note, "app.open-solscan", "s", signature.c_str());
    // GApplication replaces an earlier notification sent with the same id, so swaps that should
    // stay listed side by side need different ids.
    g_application_send_notification(G_APPLICATION(app), notification_id.c_str(), note);
    // Sending does not take over the caller's reference.
    g_object_unref(note);
  }

  // A toast title is read as Pango markup, so the text is escaped: a token called "A&B" becomes
  // "A&amp;B" and shows as written, where the bare "&" would be invalid markup.
  gchar* escaped = g_markup_escape_text((summary + "  " + tr("confirmed")).c_str(), -1);
  AdwToast* toast = adw_toast_new(escaped);
  g_free(escaped);
  adw_toast_set_button_label(toast, "Solscan");
  // It goes like any other: libadwaita shows one toast at a time, and a
  // failure after it must be seen when it happens. The swap's dialog and its
  // history line stay.
  adw_toast_set_timeout(toast, task::kToastSeconds);
  gtk::connect(toast, "button-clicked", [link](AdwToast*) { open_link(link); });
  // The overlay takes ownership of the toast, so there is no unref here, and the handler is
  // connected before it is handed over.
  adw_toast_overlay_add_toast(ctx.toasts.get(), toast);
}

}  // namespace tarn_vault::dialogs
