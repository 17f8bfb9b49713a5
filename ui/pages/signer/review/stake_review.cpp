// A stake request's review: the stake account a deactivation or withdrawal
// acts on, and the SOL a new stake account takes out.
#include <optional>
#include <string>

#include "ui/pages/signer/plans/stake.hpp"
#include "ui/pages/signer/plans/budget.hpp"
#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/review/review_model.hpp"
#include "ui/pages/signer/review/review_parts.hpp"
#include "ui/pages/signer/review/vault_rules.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

// The stake account a deactivation or withdrawal acts on.
void stake_accounts(AccountsAhead& ahead, const SignerRequest& request, const tc::store::WalletRecord&) {
  if (auto in = stake_inputs(request); in && in->action != StakeAction::CreateAndDelegate && in->stake_account) {
    add_unique(ahead.accounts, in->stake_account->text());
  }
}

std::optional<std::string> stake_priced_mint(const SignerRequest& request) {
  auto lamports = cap_lamports(kStakeReview, request);
  if (!lamports || *lamports == 0) return std::nullopt;
  return std::string();
}

// What a deactivation or withdrawal acts on: the stake account's lamports on chain.
std::optional<std::string> stake_lamports(ReviewPaint& paint, const ReviewInputs& in) {
  auto inputs = stake_inputs(in.request);
  if (!inputs || inputs->action == StakeAction::CreateAndDelegate) return std::nullopt;
  auto lamports = [&]() -> tc::Result<std::uint64_t> {
    if (!inputs->stake_account) return tc::Error::message("Invalid stake account");
    const std::string address = inputs->stake_account->text();
    auto account = account_in(in.facts.accounts, address, in.rpc);
    if (!account) return std::move(account).error();
    return stake_account_lamports(address, *account);
  }();
  if (!lamports) return lamports.error().text();
  paint.reviewed.stake_lamports = *lamports;
  return std::nullopt;
}

// A deactivation or withdrawal spends nothing the market prices.
tc::Result<std::optional<Spend>> stake_spend(const Reviewed&, const SignerRequest& request) {
  auto lamports = cap_lamports(kStakeReview, request);
  if (!lamports) return std::move(lamports).error();
  if (*lamports == 0) return std::optional<Spend>();
  return std::optional<Spend>(Spend{"", *lamports, kSolDecimals});
}

tc::Result<std::uint64_t> stake_cap_lamports(const SignerRequest& request) {
  auto stake = request.stake.result();
  if (!stake) return std::move(stake).error();
  // Only a new stake account takes SOL out.
  if (stake->action != StakeAction::CreateAndDelegate) return std::uint64_t{0};
  return stake->lamports;
}

std::optional<BudgetShape> stake_budget(const SignerRequest& request) {
  auto stake = request.stake.result();
  if (!stake) return std::nullopt;
  // A new stake account signs too: its run asks for the larger budget.
  return BudgetShape{1, stake->action == StakeAction::CreateAndDelegate ? kExtraSignerUnits : kSendUnits};
}

}  // namespace

const ReviewKind kStakeReview{
    .kind = RequestKind::Stake,
    .accounts = stake_accounts,
    .priced_mint = stake_priced_mint,
    .after_plan = stake_lamports,
    .spend = stake_spend,
    .cap_lamports = stake_cap_lamports,
    .budget = stake_budget,
};

}  // namespace tarn_vault::pages::signer
