// A reclaim's review: its accounts as the chain holds them, each row, every
// burn and the SOL back from there.
#include <optional>
#include <string>
#include <vector>

#include "core/model/format.hpp"
#include "ui/pages/signer/plans/budget.hpp"
#include "ui/pages/signer/plans/reclaim.hpp"
#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/review/review_model.hpp"
#include "ui/pages/signer/review/review_parts.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

void reclaim_accounts(AccountsAhead& ahead, const SignerRequest& request, const tc::store::WalletRecord&) {
  if (auto rows = request.reclaim.result()) {
    for (const auto& row : *rows) add_unique(ahead.accounts, row.account.text());
    for (const auto& row : *rows) {
      if (row.mint) add_mint(ahead.accounts, row.mint->text());
    }
  }
}

// A list the run would refuse is not read here: the request's own refusal
// blocks it.
std::optional<std::string> reclaim_plan(ReviewPaint& paint, const ReviewInputs& in) {
  auto listed = in.request.reclaim.result();
  if (!listed) return std::nullopt;
  if (!in.facts.accounts) return in.facts.accounts.error().text();
  tc::rpc::AccountStates accounts;
  for (const auto& row : *listed) {
    auto account = account_in(in.facts.accounts, row.account.text(), in.rpc);
    if (!account) return account.error().text();
    accounts.push_back(std::move(*account));
  }
  auto plan = plan_reclaim(*listed, accounts, in.record.address, in.mints);
  if (!plan) return plan.error().text();
  const std::size_t n = plan->accounts.size();
  paint.infos.push_back("You get back " + tc::format::format_sol(plan->lamports_back()) + " SOL from " +
                        std::to_string(n) + (n == 1 ? " account." : " accounts."));
  for (const auto& skipped : plan->skipped) {
    paint.warnings.push_back("Left open: " + skipped.account + " (" + skipped.reason + ").");
  }
  if (plan->burns()) {
    paint.needs_ack = true;
    paint.ack_label = reclaim_ack_words(*plan);
  }
  paint.reviewed.reclaim = std::move(*plan);
  return std::nullopt;
}

// The fees of its transactions: the rent it gets back is not spent.
tc::Result<std::uint64_t> reclaim_cap_lamports(const SignerRequest& request) {
  auto rows = request.reclaim.result();
  if (!rows) return std::move(rows).error();
  return reclaim_fee_lamports(*rows, budget_price(request), compute_units(kSendUnits, request));
}

// Tokens burned by a reclaim are gone for good: never without the box.
std::optional<std::string> reclaim_box_refusal(const SignerRequest&, const Reviewed& reviewed,
                                               const tc::store::WalletRecord&) {
  if (reviewed.reclaim && reviewed.reclaim->burns()) {
    return "Tick the box: this reclaim burns tokens before it closes their accounts";
  }
  return std::nullopt;
}

std::optional<BudgetShape> reclaim_budget(const SignerRequest& request) {
  auto rows = request.reclaim.result();
  if (!rows) return std::nullopt;
  return BudgetShape{reclaim_transactions(*rows), kSendUnits};
}

}  // namespace

const ReviewKind kReclaimReview{
    .kind = RequestKind::Reclaim,
    .accounts = reclaim_accounts,
    .plan = reclaim_plan,
    .cap_lamports = reclaim_cap_lamports,
    .box_refusal = reclaim_box_refusal,
    .budget = reclaim_budget,
};

}  // namespace tarn_vault::pages::signer
