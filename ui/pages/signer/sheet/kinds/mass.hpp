#pragma once
// A mass send: one amount to each address of a list, paid batch by batch.
// Its row in the table of kinds, and the functions the row points at
// (mass.cpp; its run is sheet/mass_run.cpp).
#include <optional>
#include <vector>

#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/sheet/details_model.hpp"
#include "ui/pages/signer/sheet/flow_model.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"

namespace tarn_vault::pages::signer {

std::vector<FlowPart> mass_first_view(const SignerRequest& request);

// The chips of a mass send: what each recipient gets and the total, in the
// token's own units and symbol from the chain once the review has read its
// mint (SOL needs no chain), and the number of wallets on the list.
std::vector<FlowPart> mass_flow(const SignerRequest& request, const std::optional<MassPlan>& plan);

// The priority fee, then every address the list pays and a token's mint.
bool mass_details(std::vector<DetailRow>& rows, const DetailInputs& in);

// A mass send's chips (`reviewed.mass`), in the token's units and symbol once
// its mint is read, and the token's row among the details with that symbol
// beside its mint. A review that blocks shows the first view again.
bool show_mass_plan(ConfirmSheet& sheet, const Reviewed& reviewed);

inline constexpr KindRow kMassRow{.kind = RequestKind::Mass,
                                  .review = &kMassReview,
                                  .first_view = mass_first_view,
                                  .details = mass_details,
                                  .show_reviewed = show_mass_plan,
                                  .places_fee_row = true,
                                  .run = RunWay::Batches};

}  // namespace tarn_vault::pages::signer
