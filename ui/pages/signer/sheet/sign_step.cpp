#include "ui/pages/signer/sheet/sign_step.hpp"

#include "ui/pages/signer/review/vault_rules.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::pages::signer {

namespace {

void set_status(ConfirmSheet& sheet, const std::string& text) {
  gtk_label_set_text(GTK_LABEL(sheet.status.get()), text.c_str());
}

// Said at the field, which is ready for the next try; the status line goes
// back to what it said before the try.
void refuse_password(ConfirmSheet& sheet, const std::string& text, const std::string& before) {
  set_status(sheet, before);
  GtkWidget* error = sheet.error.get();
  gtk_label_set_text(GTK_LABEL(error), text.c_str());
  gtk_widget_set_visible(error, TRUE);
  field::show_error(sheet.entry.get());
}

void clear_password_error(ConfirmSheet& sheet) {
  gtk_label_set_text(GTK_LABEL(sheet.error.get()), "");
  gtk_widget_set_visible(sheet.error.get(), FALSE);
}

}  // namespace

std::optional<std::string> enforce_vault_rules(const ctx::Ctx& ctx, const SignerRequest& request,
                                               const Reviewed& reviewed, bool ack_given) {
  return vault_rules(*kind_row(request.kind).review, ack_given, [&ctx] { return ctx.rpc(); }, request, reviewed);
}

void sign_step(ConfirmSheet& sheet) {
  if (!sheet.ctx || !gtk_widget_get_sensitive(sheet.sign.get())) return;
  const SheetCells& cells = sheet.cells;
  const bool hardware = sheet.wallet.kind == SignerWallet::Hardware;
  if (auto gate = sheet_gate({*cells.fee_blocked, sheet.wallet.kind == SignerWallet::Watch, *cells.review_blocked,
                              *cells.ack_needed, *cells.ack_given})) {
    set_status(sheet, *gate);
    return;
  }
  const std::string before = gtk_label_get_text(GTK_LABEL(sheet.status.get()));
  set_status(sheet, hardware ? "Waiting for " + sheet.wallet.device + "…" : "Unlocking…");
  // The entry's own text is passed on without a copy of the password. Only
  // the request's wallet is opened, and only for this press: the run signs
  // with its own copy of the key.
  auto unlocked =
      ctx::unlock_for_signing(*sheet.ctx, sheet.record, gtk_editable_get_text(GTK_EDITABLE(sheet.entry.get())));
  if (!unlocked) {
    refuse_password(sheet, unlocked.error().text(), before);
    return;
  }
  clear_password_error(sheet);
  // Sheet-wide refusals stay on the status line under Sign: a toast would
  // cover Sign and Cancel.
  // What Sign signs: the request with the price picked now.
  SignerRequest signing = sheet.request;
  if (*cells.chosen_price >= 0) signing.chosen_price_micro = static_cast<std::uint64_t>(*cells.chosen_price);
  if (auto refusal = enforce_vault_rules(*sheet.ctx, signing, sheet.reviewed, *cells.ack_given)) {
    set_status(sheet, *refusal);
    gtk_widget_set_sensitive(sheet.sign.get(), TRUE);
    return;
  }
  gtk_editable_set_text(GTK_EDITABLE(sheet.entry.get()), "");
  gtk_widget_set_sensitive(sheet.sign.get(), FALSE);
  set_status(sheet, hardware ? "Confirm on the " + sheet.wallet.device + "…" : "Signing…");
  run_tx(*sheet.ctx, signing, sheet.reviewed, GTK_LABEL(sheet.status.get()),
         sheet.sign.get(), cells.answered, *cells.ack_given);
}

void connect_sign_step(const std::shared_ptr<ConfirmSheet>& sheet) {
  std::weak_ptr<ConfirmSheet> weak = sheet;
  gtk::connect(sheet->sign.get(), "clicked", [weak](GtkButton*) {
    if (auto s = weak.lock()) sign_step(*s);
  });
  gtk::connect(sheet->entry.get(), "activate", [weak](GtkWidget*) {
    if (auto s = weak.lock()) sign_step(*s);
  });
}

}  // namespace tarn_vault::pages::signer
