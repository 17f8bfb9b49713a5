// A nonce account request's review has no step of its own: the request's
// reader read all of it. Its sheet shows the priority fee of its one
// transaction.
#include <optional>

#include "ui/pages/signer/plans/budget.hpp"
#include "ui/pages/signer/review/review_kind.hpp"

namespace tarn_vault::pages::signer {

namespace {

std::optional<BudgetShape> nonce_budget(const SignerRequest& request) {
  auto nonce = request.nonce.result();
  if (!nonce) return std::nullopt;
  // A new nonce account signs too: its run asks for the larger budget.
  return BudgetShape{1, nonce->action == NonceAction::Create ? kExtraSignerUnits : kSendUnits};
}

}  // namespace

const ReviewKind kNonceReview{.kind = RequestKind::Nonce, .budget = nonce_budget};

}  // namespace tarn_vault::pages::signer
