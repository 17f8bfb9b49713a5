#pragma once
// The confirm sheet's parts that the review, the Sign step and the runs of
// each request kind take over.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtk/gtk.h>

#include "core/store/wallets.hpp"
#include "ui/session/ctx.hpp"
#include "ui/base/gobject.hpp"
#include "ui/pages/signer/sheet/details_model.hpp"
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
  PriceCell chosen_price = make_price_cell();
};

struct ConfirmSheet {
  ConfirmSheet(ctx::Ctx c, SignerRequest r) : ctx(std::move(c)), request(std::move(r)), kind(request.kind) {}
  // Let go of with the sheet when the window closes (the context holds the
  // toast overlay the sheet lives in).
  std::optional<ctx::Ctx> ctx;
  const SignerRequest request;
  const RequestKind kind;
  std::optional<tarn_core::store::WalletRecord> record;
  SignerWallet wallet;
  // How Sign starts once the review and the Sign step take the sheet over.
  SignStart start = SignStart::Never;
  SheetCells cells;
  // What the review worked out: the Sign step and the run take it from here.
  Reviewed reviewed;
  // Says a fee picked on the sheet where the kind's own rows show the fees
  // (a swap's NETWORK FEES line); none until the kind sets it.
  std::function<void()> fee_picked;
  // `error`: the line under the password entry for what is wrong with it.
  gtk::Ref<GtkWidget> sign, entry, error, status, ack, review_area, review_hint, flow, details;
};

// What a kind's painter of the review's plan (its row's `show_reviewed`)
// draws with: the flow area drawn again from `parts`; rows added below the
// details; the details made again with what the review read in place of the
// request's own rows.
void redraw_flow(ConfirmSheet& sheet, const std::vector<FlowPart>& parts);
std::vector<GtkWidget*> add_details(ConfirmSheet& sheet, const std::vector<DetailRow>& rows);
void redo_details(ConfirmSheet& sheet, const Reviewed& reviewed);

// A review that blocks: the stand-ins of what it had still to read give way
// to dashes (unless a plan replaced them), and the password entry goes.
void show_review_blocked(ConfirmSheet& sheet, bool plan_shown);

// The confirm sheet for a signing request.
GtkWidget* build_sign(const ctx::Ctx& ctx, const SignerRequest& request);

}  // namespace tarn_vault::pages::signer
