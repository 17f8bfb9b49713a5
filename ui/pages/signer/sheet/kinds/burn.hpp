#pragma once
// A burn of a token account's tokens: its row in the table of kinds, and the
// functions the row points at (burn.cpp).
#include <optional>
#include <string>
#include <vector>

#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/sheet/details_model.hpp"
#include "ui/pages/signer/sheet/flow_model.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"

namespace tarn_vault::pages::signer {

// The chips a burn opens with, before the review reads the chain.
std::vector<FlowPart> burn_first_view(const SignerRequest& request);

// The chips of a burn: the amount in the token's units and its symbol, once
// the review has read them from the chain.
std::vector<FlowPart> burn_flow(const std::string& mint, const std::optional<BurnPlan>& plan);
// A burn's token as the chain names it: its symbol, and its name from the
// mint's metadata beside it where it has one.
std::string burn_token_text(const BurnPlan& plan);

// The request's mint and account until the review has read them; then
// burn_details.
bool burn_request_details(std::vector<DetailRow>& rows, const DetailInputs& in);

// A burn's token from its mint, the launcher's name marked as the
// launcher's, and a line when the whole balance goes and the account closes.
std::vector<DetailRow> burn_details(const BurnPlan& plan, const std::string& launcher_name);

tarn_core::Result<PreparedRun> prepare_burn(const RunArgs& a);

// A burn's plan on the sheet once the review has read it: its token and
// account from the chain stand where the request's mint stood.
bool show_burn_plan(ConfirmSheet& sheet, const Reviewed& reviewed);

inline constexpr KindRow kBurnRow{.kind = RequestKind::Burn,
                                  .review = &kBurnReview,
                                  .first_view = burn_first_view,
                                  .details = burn_request_details,
                                  .show_reviewed = show_burn_plan,
                                  .run = RunWay::Prepared,
                                  .prepare = prepare_burn};

}  // namespace tarn_vault::pages::signer
