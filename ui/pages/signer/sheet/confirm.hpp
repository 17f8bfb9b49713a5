#pragma once
// The confirm sheet's parts that the review, the Sign step and the runs of
// each request kind take over.
#include <optional>

#include <gtk/gtk.h>

#include "core/store/wallets.hpp"
#include "ui/session/ctx.hpp"
#include "ui/base/gobject.hpp"
#include "ui/pages/signer/sheet/fee_picker.hpp"
#include "ui/pages/signer/sheet/flow_model.hpp"

namespace tarn_vault::pages::signer {

// One set per signer window, all false at first.
struct SheetCells {
  Cell review_blocked = make_cell();
  Cell ack_needed = make_cell();
  Cell ack_given = make_cell();
  Cell fee_blocked = make_cell();
  Cell answered = make_cell();
};

struct ConfirmSheet {
  ConfirmSheet(ctx::Ctx c, SignerRequest r) : ctx(std::move(c)), request(std::move(r)), kind(request.kind) {}
  // Dropped with the window (the context holds the toast overlay the sheet
  // lives in, and the sheet's handlers hold this state).
  std::optional<ctx::Ctx> ctx;
  const SignerRequest request;
  const RequestKind kind;
  std::optional<tarn_core::store::WalletRecord> record;
  SignerWallet wallet;
  // How Sign starts once the review and the Sign step take the sheet over.
  SignStart start = SignStart::Never;
  SheetCells cells;
  gtk::Ref<GtkWidget> sign, entry, status, ack, review_area, review_hint;
};

}  // namespace tarn_vault::pages::signer
