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
#include "ui/pages/signer/sheet/sign_button.hpp"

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
  // What the review worked out: the Sign step and the run take it from here.
  Reviewed reviewed;
  // What a person's request noted as sent from this sheet: Sign looks it up
  // before it signs again.
  const std::shared_ptr<NotedSend> noted_send = std::make_shared<NotedSend>();
  // `error`: the line under the password entry for what is wrong with it.
  gtk::Ref<GtkWidget> sign, entry, error, status, ack, review_area, review_hint, flow, details;
};

// A send's plan on the sheet once the review has read it: the chips rewritten
// from it and the token's row (symbol and mint) among the details.
void show_send_plan(ConfirmSheet& sheet, const SendPlan& plan);
// The same for a swap's tokens and the order it signs.
void show_swap_plan(ConfirmSheet& sheet, const SwapPlan& plan);
// The same for the accounts a reclaim closes: one row each, with its mint.
void show_reclaim_plan(ConfirmSheet& sheet, const ReclaimPlan& plan);
// The same for a burn (`reviewed.burn`): its token and account from the chain
// stand where the request's mint stood.
void show_burn_plan(ConfirmSheet& sheet, const Reviewed& reviewed);
// A mass send's chips (`reviewed.mass`), in the token's units and symbol once
// its mint is read, and the token's row among the details with that symbol
// beside its mint.
void show_mass_plan(ConfirmSheet& sheet, const Reviewed& reviewed);
// The same for a stake account's lamports.
void show_stake_lamports(ConfirmSheet& sheet, std::uint64_t lamports);
// A review that blocks: the stand-ins of what it had still to read give way
// to dashes (unless a plan replaced them), and the password entry goes.
void show_review_blocked(ConfirmSheet& sheet, bool plan_shown);

// The confirm sheet for a signing request.
GtkWidget* build_sign(const ctx::Ctx& ctx, const SignerRequest& request);

}  // namespace tarn_vault::pages::signer
