/*
 * Looks up a kind's review row by using the kind's value as an index into a fixed table, so the
 * table's order is checked at build time. The priority fees of a request go through the same
 * lookup: the row's budget column gives the shape of its transactions, and that shape is then
 * priced with the request.
 */
#include "ui/pages/signer/review/review_kind.hpp"

#include <array>
#include <cstdlib>

namespace tarn_vault::pages::signer {

namespace {

struct KindReview {
  RequestKind kind;
  const ReviewKind* row;
};

// In the order of RequestKind's values, checked below when it builds.
constexpr std::array<KindReview, kRequestKinds> kReviewKinds{{
    {RequestKind::Send, &kSendReview},
    {RequestKind::Swap, &kSwapReview},
    {RequestKind::Stake, &kStakeReview},
    {RequestKind::Burn, &kBurnReview},
    {RequestKind::Reclaim, &kReclaimReview},
    {RequestKind::Dapp, &kDappReview},
    {RequestKind::Mint, &kMintReview},
    {RequestKind::Nonce, &kNonceReview},
    {RequestKind::Mass, &kMassReview},
    {RequestKind::Bot, &kBotReview},
}};

// A row left out of the table fails too: the array fills its end with a zeroed row, whose kind 0
// does not match its place there.
constexpr bool rows_in_order(const std::array<KindReview, kRequestKinds>& rows) {
  for (int i = 0; i < kRequestKinds; ++i) {
    if (static_cast<int>(rows[static_cast<std::size_t>(i)].kind) != i) return false;
  }
  return true;
}

static_assert(rows_in_order(kReviewKinds), "one review row per request kind, in the order of its values");

}  // namespace

const ReviewKind& review_kind(RequestKind kind) {
  const int at = static_cast<int>(kind);
  // A request's kind comes from its reader, which knows no other value.
  if (at < 0 || at >= kRequestKinds) std::abort();
  return *kReviewKinds[static_cast<std::size_t>(at)].row;
}

std::optional<PriorityFees> request_priority_fees(const SignerRequest& request) {
  const auto budget = review_kind(request.kind).budget;
  if (!budget) return std::nullopt;
  const auto shape = budget(request);
  if (!shape) return std::nullopt;
  return priority_fees_of(*shape, request);
}

}  // namespace tarn_vault::pages::signer
