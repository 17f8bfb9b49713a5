#include "ui/pages/signer/sheet/sign_step.hpp"

#include "ui/pages/signer/review/vault_rules.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"
#include "ui/widgets/busy.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::pages::signer {

namespace {

void set_status(ConfirmSheet& sheet, const std::string& text) {
  gtk_label_set_text(GTK_LABEL(sheet.status.get()), text.c_str());
}

// Said at the field, which is ready for the next try and is described by
// the line, as the lock page's is; the status line goes back to what it said
// before the try.
void refuse_password(ConfirmSheet& sheet, const std::string& text, const std::string& before) {
  set_status(sheet, before);
  field::say_error(GTK_LABEL(sheet.error.get()), sheet.entry.get(), text);
}

void clear_password_error(ConfirmSheet& sheet) { field::say_error(GTK_LABEL(sheet.error.get()), nullptr, ""); }

void unlock_and_sign(ConfirmSheet& sheet, const std::string& before) {
  if (!sheet.ctx) return;
  const SheetCells& cells = sheet.cells;
  const bool hardware = sheet.wallet.kind == SignerWallet::Hardware;
  // The entry's own text is passed on without a copy of the password. Only
  // the request's wallet is opened, and only for this press: the run signs
  // with its own copy of the key.
  auto unlocked =
      ctx::unlock_for_signing(*sheet.ctx, sheet.record, gtk_editable_get_text(GTK_EDITABLE(sheet.entry.get())));
  if (!unlocked) {
    gtk_widget_set_sensitive(sheet.sign.get(), TRUE);
    refuse_password(sheet, unlocked.error().text(), before);
    return;
  }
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
  field::forget_password(sheet.entry.get());
  set_status(sheet, hardware ? "Confirm on the " + sheet.wallet.device + "…" : "Signing…");
  run_tx(*sheet.ctx, signing, sheet.reviewed, GTK_LABEL(sheet.status.get()),
         sheet.sign.get(), cells.answered, *cells.ack_given);
}

}  // namespace

std::optional<std::string> enforce_vault_rules(const ctx::Ctx& ctx, const SignerRequest& request,
                                               const Reviewed& reviewed, bool ack_given) {
  return vault_rules(*kind_row(request.kind).review, ack_given, [&ctx] { return ctx.rpc(); }, request, reviewed);
}

void sign_step(const std::shared_ptr<ConfirmSheet>& held) {
  ConfirmSheet& sheet = *held;
  if (!sheet.ctx || !gtk_widget_get_sensitive(sheet.sign.get())) return;
  const SheetCells& cells = sheet.cells;
  const bool hardware = sheet.wallet.kind == SignerWallet::Hardware;
  if (auto gate = sheet_gate({*cells.fee_blocked, sheet.wallet.kind == SignerWallet::Watch, *cells.review_blocked,
                              *cells.ack_needed, *cells.ack_given})) {
    set_status(sheet, *gate);
    return;
  }
  const std::string before = gtk_label_get_text(GTK_LABEL(sheet.status.get()));
  // The last try's refusal goes as this one starts, and the sheet says what
  // it does before opening the wallet blocks the window; Sign is held, so
  // neither a press nor Enter starts a second try meanwhile.
  clear_password_error(sheet);
  set_status(sheet, hardware ? "Waiting for " + sheet.wallet.device + "…" : "Unlocking…");
  gtk_widget_set_sensitive(sheet.sign.get(), FALSE);
  busy::after_next_frame(sheet.sign.get(), [weak = std::weak_ptr<ConfirmSheet>(held), before] {
    if (auto still = weak.lock()) unlock_and_sign(*still, before);
  });
}

void connect_sign_step(const std::shared_ptr<ConfirmSheet>& sheet) {
  std::weak_ptr<ConfirmSheet> weak = sheet;
  gtk::connect(sheet->sign.get(), "clicked", [weak](GtkButton*) {
    if (auto s = weak.lock()) sign_step(s);
  });
  gtk::connect(sheet->entry.get(), "activate", [weak](GtkWidget*) {
    if (auto s = weak.lock()) sign_step(s);
  });
}

}  // namespace tarn_vault::pages::signer
