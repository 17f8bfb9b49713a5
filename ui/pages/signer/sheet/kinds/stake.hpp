#pragma once
// A stake: a new delegation, a deactivation or a withdrawal. Its row in the
// table of kinds, and the functions the row points at (stake.cpp).
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/sheet/details_model.hpp"
#include "ui/pages/signer/sheet/flow_model.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"

namespace tarn_vault::pages::signer {

std::vector<FlowPart> stake_first_view(const SignerRequest& request);

// The chips of a stake: a deactivation or withdrawal shows the stake
// account's lamports once the review has read them, and where they go.
std::vector<FlowPart> stake_flow(const SignerRequest& request, const std::optional<std::uint64_t>& lamports);

// The vote account of a new delegation, or the stake account acted on.
bool stake_details(std::vector<DetailRow>& rows, const DetailInputs& in);

// Where a deactivated or withdrawn stake account's lamports go.
std::vector<DetailRow> stake_lamport_details(const SignerRequest& request, std::uint64_t lamports,
                                             const std::optional<tarn_core::store::WalletRecord>& payer);

tarn_core::Result<PreparedRun> prepare_stake(const RunArgs& a);

// A stake account's lamports on the sheet once the review has read them:
// the chips rewritten with them, and where they go among the details.
bool show_stake_lamports(ConfirmSheet& sheet, const Reviewed& reviewed);

inline constexpr KindRow kStakeRow{.kind = RequestKind::Stake,
                                   .review = &kStakeReview,
                                   .first_view = stake_first_view,
                                   .details = stake_details,
                                   .show_reviewed = show_stake_lamports,
                                   .run = RunWay::Prepared,
                                   .prepare = prepare_stake};

}  // namespace tarn_vault::pages::signer
