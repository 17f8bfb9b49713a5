// The mint studio's review: what an action on an existing mint moves, read
// from the chain, and the box when a new mint gives a power to another key.
// Its plan is read from the request here, not by the request's reader.
#include <optional>
#include <string>

#include "ui/pages/signer/plans/mint_plan.hpp"
#include "ui/pages/signer/plans/budget.hpp"
#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/review/review_model.hpp"
#include "ui/pages/signer/review/review_parts.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

void mint_accounts(AccountsAhead& ahead, const SignerRequest& request, const tc::store::WalletRecord&) {
  if (auto plan = mint_plan(request); plan && mint_review_reads_mint(*plan)) {
    add_mint(ahead.accounts, plan->mint->text());
  }
}

// A mint studio burn's holdings are read beside the accounts.
bool mint_reads_holdings(const SignerRequest& request) {
  auto plan = mint_plan(request);
  return plan && mint_review_reads_holdings(*plan);
}

std::optional<std::string> mint_lines(ReviewPaint& paint, const ReviewInputs& in) {
  auto plan = mint_plan(in.request);
  if (!plan) return std::nullopt;
  MintChainFacts chain{tc::rpc::MintFacts{}, in.facts.holdings};
  if (mint_review_reads_mint(*plan)) chain.mint = in.mints(plan->mint->text());
  auto lines = mint_review_lines(*plan, chain);
  if (!lines) return lines.error().text();
  for (const auto& line : *lines) paint.infos.push_back(shown(line));
  if (plan->action == MintAction::Burn && in.facts.holdings && *in.facts.holdings) {
    paint.reviewed.studio_held = studio_held(*plan, **in.facts.holdings);
  }
  if (auto words = mint_ack_words(*plan, in.record.address); !words.empty()) {
    paint.needs_ack = true;
    paint.ack_label = std::move(words);
  }
  return std::nullopt;
}

std::optional<std::string> mint_refusal(const SignerRequest& request) {
  if (auto plan = mint_plan(request); !plan) return plan.error().text();
  return std::nullopt;
}

// A new mint's power given to a key that is not this wallet: never without the box.
std::optional<std::string> mint_box_refusal(const SignerRequest& request, const Reviewed&,
                                            const tc::store::WalletRecord& record) {
  if (auto plan = mint_plan(request); plan && !mint_ack_words(*plan, record.address).empty()) {
    return "Tick the box: this mint gives a power to a key that is not this wallet";
  }
  return std::nullopt;
}

std::optional<BudgetShape> mint_budget(const SignerRequest& request) {
  auto plan = mint_plan(request);
  if (!plan) return std::nullopt;
  // A new mint account signs too.
  return BudgetShape{1, plan->action == MintAction::Create ? kExtraSignerUnits : kSendUnits};
}

}  // namespace

const ReviewKind kMintReview{
    .kind = RequestKind::Mint,
    .accounts = mint_accounts,
    .reads_holdings = mint_reads_holdings,
    .after_plan = mint_lines,
    .refusal = mint_refusal,
    .box_refusal = mint_box_refusal,
    .budget = mint_budget,
};

}  // namespace tarn_vault::pages::signer
