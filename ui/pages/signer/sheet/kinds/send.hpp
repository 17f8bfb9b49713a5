#pragma once
// A send of SOL or a token to one address: its row in the table of kinds,
// and the functions the row points at (send.cpp).
#include <optional>
#include <vector>

#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/sheet/details_model.hpp"
#include "ui/pages/signer/sheet/flow_model.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"

namespace tarn_vault::pages::signer {

std::vector<FlowPart> send_first_view(const SignerRequest& request);

// The chips of a send: what leaves, written from the plan once the review
// has read the chain (SOL needs no chain: its plan is made here), then the
// recipient.
std::vector<FlowPart> send_flow(const SignerRequest& request, const std::optional<SendPlan>& plan);

// The recipient with its contact name, and the memo as it is signed.
bool send_details(std::vector<DetailRow>& rows, const DetailInputs& in);

tarn_core::Result<PreparedRun> prepare_send(const RunArgs& a);

// A send's plan on the sheet once the review has read it: the chips
// rewritten from it and the token's row (symbol and mint) among the details.
bool show_send_plan(ConfirmSheet& sheet, const Reviewed& reviewed);

inline constexpr KindRow kSendRow{.kind = RequestKind::Send,
                                  .review = &kSendReview,
                                  .first_view = send_first_view,
                                  .details = send_details,
                                  .show_reviewed = show_send_plan,
                                  .fee_picker = true,
                                  .run = RunWay::Prepared,
                                  .prepare = prepare_send};

}  // namespace tarn_vault::pages::signer
