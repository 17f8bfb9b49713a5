// A swap through Jupiter: its chips, its rows and its run.
#include "ui/pages/signer/sheet/kinds/swap.hpp"

#include "core/model/format.hpp"
#include "core/model/shown_text.hpp"
#include "core/tx/fees.hpp"
#include "ui/pages/signer/runs/swap.hpp"
#include "ui/pages/signer/sheet/confirm.hpp"
#include "ui/pages/signer/sheet/fee_model.hpp"
#include "ui/pages/signer/sheet/prepared_run.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

// The priority fee the service is asked for at a price picked on the sheet.
std::uint64_t picked_fee_lamports(std::uint64_t price_micro) {
  // Both the run and the NETWORK FEES line go through this function with the same fixed
  // kSwapComputeUnits, so a given price yields the same priority fee in both places.
  return tc::fees::priority_fee_lamports(kSwapComputeUnits, price_micro);
}

}  // namespace

// A null plan means the review has not read the order yet.
std::vector<FlowPart> swap_first_view(const SignerRequest& request) { return swap_flow(request, nullptr); }

// Each side of the swap is drawn from the plan when there is one. Before that, only a SOL amount
// can be shown on the SELL side, and the BUY side is a placeholder.
std::vector<FlowPart> swap_flow(const SignerRequest& request, const SwapPlan* plan) {
  // With a plan, the icons come from the ask stored in it, so the chips match the order that was
  // reviewed even if the request differs.
  const SwapAsk& ask = plan ? plan->ask : request.swap;
  // Gives an empty string for an asset that did not parse or has no mint; the check before the
  // mint line relies on that to leave the line out.
  const auto mint_of = [](const Parsed<AssetName>& asset) {
    return asset && asset->mint ? asset->mint->text() : std::string();
  };
  std::vector<FlowPart> f;
  if (plan) {
    const PlannedAsset& asset = plan->sell.asset;
    FlowPart sold = chip("SELL", plan->sell.amount.shown,
                         asset.native ? "SOL" : (asset.symbol.empty() ? "Unknown token" : asset.symbol), true,
                         asset.mint_text(), ask.in_icon);
    // Set from the chain's facts in the plan: SOL is not marked as a token, anything else is.
    sold.chip.token = !asset.native;
    f.push_back(std::move(sold));
  } else if (auto lamports = swap_sol_lamports(ask); lamports && *lamports) {
    // Selling SOL needs no chain; a token's amount waits for the review to read its decimals.
    f.push_back(chip("SELL", tarn_core::format::format_sol(**lamports), "SOL", true, "", ask.in_icon));
  } else if (ask.sells_sol()) {
    // Reached when SOL is sold but its amount gives no usable lamports; a dash is shown, and not
    // the unread mark, as there is nothing to wait for.
    f.push_back(chip("SELL", "—", "SOL", true));
  } else {
    f.push_back(unread(token_flow_chip("SELL", "…", "Reading the token on chain…", true, mint_of(ask.in))));
  }
  f.push_back(arrow("emblem-synchronizing-symbolic", 22, "actions/swap-glyph.png", true));
  if (plan) {
    const PlannedAsset& asset = plan->buy;
    // The tilde marks an expected amount. out_raw counts the bought asset's smallest units, so
    // 1500000 at 6 decimals stands for 1.5.
    FlowPart bought = chip("BUY", "~ " + tarn_core::format::format_ui_amount(plan->out_raw, asset.decimals),
                           asset.native ? "SOL" : (asset.symbol.empty() ? "Unknown token" : asset.symbol), false,
                           asset.mint_text(), ask.out_icon);
    bought.chip.token = !asset.native;
    f.push_back(std::move(bought));
    // The route and the price impact are each optional; the part is added only if at least one
    // pill exists, so no empty row appears. The router's name comes from the service and is
    // therefore kept to one line and 24 characters.
    FlowPart pills;
    pills.type = FlowPart::PillsPart;
    if (!plan->order.router.empty()) pills.pills.push_back(upper(tarn_core::decode::one_line(plan->order.router, 24)));
    if (plan->order.price_impact) {
      pills.pills.push_back("IMPACT  " + tarn_core::format::fixed_decimal(*plan->order.price_impact, 4) + "%");
    }
    if (!pills.pills.empty()) f.push_back(std::move(pills));
  } else {
    f.push_back(unread(token_flow_chip("BUY", "…", "Asking the swap service…", false, mint_of(ask.out))));
  }
  // Once the plan is read, the details show both mints whole.
  if (!plan && !mint_of(ask.out).empty()) f.push_back(mint_line_part(mint_of(ask.out)));
  return f;
}

// Makes one row for each plan line, in the same order; show_swap_plan matches rows to their
// widgets by index and depends on this.
std::vector<DetailRow> swap_details(const SwapPlan& plan) {
  std::vector<DetailRow> rows;
  for (auto& line : swap_lines(plan)) {
    rows.push_back(DetailRow{std::move(line.caption), std::move(line.title), std::move(line.value), line.address});
  }
  return rows;
}

// Builds the run from the reviewed plan alone and refuses when there is none, before the swap
// client is set up.
tc::Result<PreparedRun> prepare_swap(const RunArgs& a) {
  // The order the sheet shows is the one signed.
  if (!a.reviewed.swap) return tc::Error::message("This swap was not reviewed; nothing was signed");
  // A shared pointer, so the closure can keep the plan alive after the RunArgs are gone.
  std::shared_ptr<const SwapPlan> plan = a.reviewed.swap;
  ActivityTexts activity{"swap", amount_with_symbol(plan->sell.amount, plan->sell.asset), "~ " + bought_text(*plan),
                         traded_mint(plan->sell.asset), traded_mint(plan->buy)};
  // The client takes the key and slippage from the settings as they are now. Its priority fee is
  // replaced only when a price was picked on the sheet; otherwise the service's default setup
  // stands.
  auto client = swap_service(a.ctx.state->settings.jupiter_api_key, a.ctx.state->settings.slippage_bps).client;
  if (a.request.chosen_price_micro) {
    client.priority_fee_lamports = picked_fee_lamports(*a.request.chosen_price_micro);
  }
  // Read before the plan is moved into the closure: the flag is an argument after it, and by then
  // plan would be null.
  const bool wallet_pays_fee = !plan->others_pay_fee;
  std::string paid = activity.pay + " \u2192 " + activity.recv;
  return PreparedRun{std::move(activity),
                     [plan = std::move(plan), client = std::move(client), w = a.wallet, rpc = a.rpc](const BeforeSend& note) {
                       // A success carries only the signature onward. A failure keeps its error
                       // and an empty signature, and its step decides whether the outcome is
                       // settled.
                       auto done = run_swap(*plan, client, w, rpc, note);
                       if (done) return signed_by(done->signature);
                       const auto& failure = done.failure();
                       // Settled by the chain (failed there, or expired): not looked up again.
                       const bool settled = failure.step == tc::swap_run::Step::Landing && !failure.noted;
                       // For example, a failure at Landing with noted unset is settled; one at an
                       // earlier step, or with noted set, is not.
                       return WorkOutcome{failure.error, {}, settled};
                     },
                     false, wallet_pays_fee, std::move(paid)};
}

// Redraws the chips, adds the plan's rows and hooks the fee line to the fee picker. Without a swap
// plan it returns false and changes nothing.
bool show_swap_plan(ConfirmSheet& sheet, const Reviewed& reviewed) {
  if (!reviewed.swap) return false;
  const SwapPlan& plan = *reviewed.swap;
  redraw_flow(sheet, swap_flow(sheet.request, &plan));
  const auto rows = swap_details(plan);
  // add_details hands back the value widgets, paired with rows by index; the loop stops at the
  // shorter of the two.
  const auto values = add_details(sheet, rows);
  // The NETWORK FEES line says what the run may take with the fee picked now.
  for (std::size_t i = 0; i < rows.size() && i < values.size(); ++i) {
    // The line is found by its caption text, so a change of that caption in swap_lines must be
    // made here too, or the fee line stops following the picker.
    if (rows[i].caption != "NETWORK FEES") continue;
    // The closure outlives this call. It holds the plan through its shared pointer, and it reads
    // chosen anew each time, so it sees the current pick.
    sheet.fee_picked = [line = gtk::share(values[i]), chosen = sheet.cells.chosen_price, held = reviewed.swap] {
      std::optional<std::uint64_t> picked;
      // A negative price means nothing was picked and leaves picked empty; 0 is a real pick and
      // gives a fee computed from a price of zero.
      if (*chosen >= 0) picked = picked_fee_lamports(static_cast<std::uint64_t>(*chosen));
      const auto allowance = swap_fee_allowance(*held, picked);
      gtk_label_set_text(GTK_LABEL(line.get()), allowance ? network_fees_text(*allowance).c_str() : "The swap service's transaction could not be read.");
    };
    // Run once at once, so the line already reflects a price picked before the plan arrived.
    sheet.fee_picked();
  }
  return true;
}

}  // namespace tarn_vault::pages::signer
