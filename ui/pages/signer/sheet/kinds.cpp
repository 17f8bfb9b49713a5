#include "ui/pages/signer/sheet/kinds.hpp"

#include <array>
#include <cstdlib>

#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/sheet/details_model.hpp"
#include "ui/pages/signer/sheet/flow_model.hpp"
#include "ui/pages/signer/sheet/prepared_run.hpp"

namespace tarn_vault::pages::signer {

namespace {

std::vector<FlowPart> send_first_view(const SignerRequest& request) { return send_flow(request, std::nullopt); }
std::vector<FlowPart> swap_first_view(const SignerRequest& request) { return swap_flow(request, nullptr); }
std::vector<FlowPart> stake_first_view(const SignerRequest& request) { return stake_flow(request, std::nullopt); }
// Nothing of the launcher's counts: the chain is read first.
std::vector<FlowPart> reclaim_first_view(const SignerRequest&) { return reclaim_flow(std::nullopt); }
std::vector<FlowPart> mass_first_view(const SignerRequest& request) { return mass_flow(request, std::nullopt); }

// In the order of RequestKind's values, checked below when it builds.
constexpr std::array<KindRow, kRequestKinds> kKindRows{{
    {.kind = RequestKind::Send,
     .review = &kSendReview,
     .first_view = send_first_view,
     .details = send_details,
     .fee_picker = true,
     .run = RunWay::Prepared,
     .prepare = prepare_send},
    {.kind = RequestKind::Swap,
     .review = &kSwapReview,
     .first_view = swap_first_view,
     .fee_picker = true,
     .fee_by_jupiter = true,
     .run = RunWay::Prepared,
     .prepare = prepare_swap},
    {.kind = RequestKind::Stake,
     .review = &kStakeReview,
     .first_view = stake_first_view,
     .details = stake_details,
     .run = RunWay::Prepared,
     .prepare = prepare_stake},
    {.kind = RequestKind::Burn,
     .review = &kBurnReview,
     .first_view = burn_first_view,
     .details = burn_request_details,
     .run = RunWay::Prepared,
     .prepare = prepare_burn},
    {.kind = RequestKind::Reclaim,
     .review = &kReclaimReview,
     .first_view = reclaim_first_view,
     .details = reclaim_request_details,
     .run = RunWay::Prepared,
     .prepare = prepare_reclaim},
    {.kind = RequestKind::Dapp,
     .review = &kDappReview,
     .ack_label = "I understand the warnings above",
     .review_hint = "Vault is decoding the transaction and resolving lookup tables…",
     .run = RunWay::DappFile},
    {.kind = RequestKind::Mint,
     .review = &kMintReview,
     .first_view = mint_first_view,
     .details = mint_details,
     .run = RunWay::Prepared,
     .prepare = prepare_mint,
     .keep = keep_mint},
    {.kind = RequestKind::Nonce,
     .review = &kNonceReview,
     .first_view = nonce_first_view,
     .details = nonce_details,
     .run = RunWay::Prepared,
     .prepare = prepare_nonce,
     .keep = keep_nonce},
    {.kind = RequestKind::Mass,
     .review = &kMassReview,
     .first_view = mass_first_view,
     .details = mass_details,
     .places_fee_row = true,
     .run = RunWay::Batches},
    // Refused: nothing of the request is shown as if it could happen.
    {.kind = RequestKind::Bot, .review = &kBotReview, .run = RunWay::Refused},
}};

constexpr bool rows_in_order(const std::array<KindRow, kRequestKinds>& rows) {
  for (int i = 0; i < kRequestKinds; ++i) {
    if (static_cast<int>(rows[static_cast<std::size_t>(i)].kind) != i) return false;
  }
  return true;
}

static_assert(rows_in_order(kKindRows), "one row per request kind, in the order of its values");

}  // namespace

const KindRow& kind_row(RequestKind kind) {
  const int at = static_cast<int>(kind);
  // A request's kind comes from its reader, which knows no other value.
  if (at < 0 || at >= kRequestKinds) std::abort();
  return kKindRows[static_cast<std::size_t>(at)];
}

}  // namespace tarn_vault::pages::signer
