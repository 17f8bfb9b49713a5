#include "ui/dialogs/send_confirm.hpp"

#include <adwaita.h>

#include <memory>
#include <optional>
#include <utility>

#include "ui/pages/send.hpp"
#include "ui/base/task.hpp"

namespace tarn_vault::dialogs {

namespace send = pages::send;

namespace {

void complete(const ctx::Ctx& ctx, GtkLabel* status, const std::string& destination,
              const send::LedgerEntry& ledger, const tarn_core::cluster::Cluster& cluster,
              const tarn_core::Result<std::string>& outcome) {
  if (!outcome) {
    const std::string text = outcome.error().text();
    gtk_label_set_text(status, text.c_str());
    task::toast(ctx.toasts.get(), text);
    return;
  }
  send::save_contact_from_send(ctx, destination, ledger);
  std::optional<std::string> save_error;
  if (auto saved = ctx.persist(); !saved) save_error = saved.error().text();
  auto texts = send::sent_texts(*outcome, cluster, save_error);
  gtk_label_set_text(status, texts.status.c_str());
  task::toast(ctx.toasts.get(), texts.toast);
  ctx.refresh();
}

void start(const ctx::Ctx& ctx, SendRequest request) {
  gtk_label_set_text(request.status.get(), "Simulating\u2026");
  auto rpc = ctx.rpc();
  send::SendOrder order{request.destination, request.sender, request.asset, request.amount};
  const send::LedgerEntry ledger = send::ledger_entry(request.asset, request.amount);
  task::spawn(
      [rpc = std::move(rpc), order = std::move(order), wallet = std::move(request.wallet)]() {
        return send::run_send(rpc, order,
                              [&wallet](std::string_view payer, std::string_view blockhash,
                                        const std::vector<tarn_core::tx::Instruction>& ixs) {
                                return wallet.sign_legacy(payer, blockhash, ixs);
                              });
      },
      [ctx, status = request.status, destination = request.destination, ledger,
       cluster = request.cluster](tarn_core::Result<std::string> outcome) {
        complete(ctx, status.get(), destination, ledger, cluster, outcome);
      });
}

}  // namespace

void confirm_send(const ctx::Ctx& ctx, const std::string& destination, const std::string& amount_text,
                  const std::string& symbol, SendRequest request) {
  std::string sender;
  if (ctx.state->session) {
    if (const auto* row = ctx.state->session->active_row()) sender = row->address;
  }
  const std::string cluster_name(ctx.state->settings.selected_cluster().name());
  const std::string body = send::review_body(sender, destination, amount_text, symbol, cluster_name);

  // Addresses wrap mid-word; a hyphen Pango would add there reads as part of
  // the address, so the body is markup that turns hyphenation off.
  gchar* escaped = g_markup_escape_text(body.c_str(), -1);
  const std::string markup = std::string("<span insert_hyphens=\"false\">") + escaped + "</span>";
  g_free(escaped);
  GtkWidget* dialog = adw_message_dialog_new(GTK_WINDOW(ctx.window.get()), "Review send", nullptr);
  adw_message_dialog_set_body_use_markup(ADW_MESSAGE_DIALOG(dialog), TRUE);
  adw_message_dialog_set_body(ADW_MESSAGE_DIALOG(dialog), markup.c_str());
  adw_message_dialog_add_responses(ADW_MESSAGE_DIALOG(dialog), "cancel", "Cancel", "send", "Simulate and send",
                                   nullptr);
  adw_message_dialog_set_response_appearance(ADW_MESSAGE_DIALOG(dialog), "send", ADW_RESPONSE_DESTRUCTIVE);
  adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), "cancel");
  adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), "cancel");

  // Emptied by the first "send", so one confirmation sends once.
  auto slot = std::make_shared<std::optional<SendRequest>>(std::move(request));
  gtk::connect(dialog, "response", [ctx, slot](AdwMessageDialog*, const char* response) {
    std::optional<SendRequest> taken = std::exchange(*slot, std::nullopt);
    if (!taken || std::string_view(response) != "send") return;
    start(ctx, std::move(*taken));
  });
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace tarn_vault::dialogs
