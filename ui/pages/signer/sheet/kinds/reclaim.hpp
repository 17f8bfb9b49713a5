#pragma once
// A reclaim of token accounts' rent: its row in the table of kinds, and the
// functions the row points at (reclaim.cpp).
#include <optional>
#include <vector>

#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/sheet/details_model.hpp"
#include "ui/pages/signer/sheet/flow_model.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"

namespace tarn_vault::pages::signer {

std::vector<FlowPart> reclaim_first_view(const SignerRequest& request);

// The chips of a reclaim: the accounts and the SOL back, once the review has
// read them from the chain.
std::vector<FlowPart> reclaim_flow(const std::optional<ReclaimPlan>& plan);

bool reclaim_request_details(std::vector<DetailRow>& rows, const DetailInputs& in);

// A reclaim's accounts, each with its mint, what is burned from it and the
// SOL its close hands back, as the chain holds them.
std::vector<DetailRow> reclaim_details(const ReclaimPlan& plan);

tarn_core::Result<PreparedRun> prepare_reclaim(const RunArgs& a);

// A reclaim's plan on the sheet once the review has read it: the chips
// rewritten from it and the accounts it closes, one row each with its mint.
bool show_reclaim_plan(ConfirmSheet& sheet, const Reviewed& reviewed);

inline constexpr KindRow kReclaimRow{.kind = RequestKind::Reclaim,
                                     .review = &kReclaimReview,
                                     .first_view = reclaim_first_view,
                                     .details = reclaim_request_details,
                                     .show_reviewed = show_reclaim_plan,
                                     .run = RunWay::Prepared,
                                     .prepare = prepare_reclaim};

}  // namespace tarn_vault::pages::signer
