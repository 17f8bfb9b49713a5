// A burn's review: its token, amount and account as the chain holds them.
// What the mint's authorities can do no longer matters for tokens burned, so
// it names no mint whose risks are shown.
#include <optional>
#include <string>

#include "ui/pages/signer/plans/burn.hpp"
#include "ui/pages/signer/plans/budget.hpp"
#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/review/review_model.hpp"
#include "ui/pages/signer/review/review_parts.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

void burn_accounts(AccountsAhead& ahead, const SignerRequest& request, const tc::store::WalletRecord&) {
  if (request.burn.value) add_mint(ahead.accounts, request.burn.value->mint.text());
}

bool burn_reads_holdings(const SignerRequest&) { return true; }

// Read the way the run reads them again at Sign. Inputs the run would
// refuse are blocked with their own words by the request's refusal.
std::optional<std::string> burn_plan(ReviewPaint& paint, const ReviewInputs& in) {
  auto inputs = burn_inputs(in.request);
  if (!inputs) return std::nullopt;
  auto mint = in.mints(inputs->mint.text());
  if (!mint) return mint.error().text();
  if (!in.facts.holdings) return std::string("the wallet's token accounts were not read");
  if (!*in.facts.holdings) return in.facts.holdings->error().text();
  auto plan = plan_burn(*inputs, **in.facts.holdings, *mint, in.record.address);
  if (!plan) return plan.error().text();
  paint.reviewed.burn = std::move(*plan);
  return std::nullopt;
}

std::optional<BudgetShape> burn_budget(const SignerRequest&) { return BudgetShape{1, kSendUnits}; }

}  // namespace

const ReviewKind kBurnReview{
    .kind = RequestKind::Burn,
    .accounts = burn_accounts,
    .reads_holdings = burn_reads_holdings,
    .plan = burn_plan,
    .budget = burn_budget,
};

}  // namespace tarn_vault::pages::signer
