#pragma once
// A swap through Jupiter: its row in the table of kinds, and the functions
// the row points at (swap.cpp).
#include <vector>

#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/sheet/details_model.hpp"
#include "ui/pages/signer/sheet/flow_model.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"

namespace tarn_vault::pages::signer {

std::vector<FlowPart> swap_first_view(const SignerRequest& request);

// The chips of a swap: what is sold and what the order expects to buy, in
// each token's own units and symbol from the chain, and the order's route
// and price impact, once the review has read the plan (selling SOL needs no
// chain: its amount is shown before); then the bought mint.
std::vector<FlowPart> swap_flow(const SignerRequest& request, const SwapPlan* plan);

// A swap's lines as its plan gives them (swap_lines).
std::vector<DetailRow> swap_details(const SwapPlan& plan);

tarn_core::Result<PreparedRun> prepare_swap(const RunArgs& a);

// A swap's plan on the sheet once the review has read it: the chips of
// its tokens and the order it signs, and the order's lines among the details.
bool show_swap_plan(ConfirmSheet& sheet, const Reviewed& reviewed);

inline constexpr KindRow kSwapRow{.kind = RequestKind::Swap,
                                  .review = &kSwapReview,
                                  .first_view = swap_first_view,
                                  .show_reviewed = show_swap_plan,
                                  .fee_picker = true,
                                  .fee_by_jupiter = true,
                                  .run = RunWay::Prepared,
                                  .prepare = prepare_swap};

}  // namespace tarn_vault::pages::signer
