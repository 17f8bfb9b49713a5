/*
 * Asks for the last word on a send without blocking: the dialog is built, presented, and the
 * function returns while it is still open. The answer comes back later through the "response"
 * signal, which hands the page's callback true or false.
 */
#include "ui/dialogs/send_confirm.hpp"

#include <adwaita.h>

#include <memory>
#include <utility>

#include "core/model/i18n.hpp"
#include "ui/base/gobject.hpp"
#include "ui/dialogs/confirm_generic.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::dialogs {

void confirm_send(const ctx::Ctx& ctx, std::vector<ReviewRow> rows, SendAnswer answered) {
  GtkWidget* dialog =
      adw_message_dialog_new(GTK_WINDOW(ctx.window.get()), tarn_core::i18n::tr("Review send"),
                             tarn_core::i18n::tr(std::string(kReviewNote).c_str()));
  adw_message_dialog_set_extra_child(ADW_MESSAGE_DIALOG(dialog), review_grid(rows));
  adw_message_dialog_add_responses(ADW_MESSAGE_DIALOG(dialog), "cancel", tarn_core::i18n::tr("Cancel"), "send",
                                   tarn_core::i18n::tr("Simulate and send"),
                                   nullptr);
  name_responses_once(ADW_MESSAGE_DIALOG(dialog));
  adw_message_dialog_set_response_appearance(ADW_MESSAGE_DIALOG(dialog), "send", ADW_RESPONSE_SUGGESTED);
  // Enter falls on "cancel", so sending takes a deliberate choice of the other button.
  adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), "cancel");
  // Escape or closing the window reports "cancel" too, so the page hears false instead of waiting
  // for an answer.
  adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), "cancel");

  // Emptied by the first response, so one confirmation sends once.
  auto slot = std::make_shared<SendAnswer>(std::move(answered));
  gtk::connect(dialog, "response", [slot](AdwMessageDialog*, const char* response) {
    // The slot is emptied before the call, so a response raised while the callback runs finds
    // nothing to call.
    SendAnswer once = std::exchange(*slot, nullptr);
    if (once) once(std::string_view(response) == "send");
  });
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace tarn_vault::dialogs
