// A swap's review: both tokens from the chain and the service's order, asked
// for beside the chain read when its amount is known from the request.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/inspect/policy.hpp"
#include "core/inspect/swap_order.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/tx.hpp"
#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/review/review_model.hpp"
#include "ui/pages/signer/review/vault_rules.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

// A swap the SOL cap refuses is not ordered at all: the cap says why.
bool sol_cap_refuses(const tc::store::WalletRecord& record, const SignerRequest& request) {
  auto lamports = cap_lamports(kSwapReview, request);
  return lamports && tc::policy::check_max_lamports(record, *lamports);
}

std::vector<std::string> swap_mints(const SignerRequest& request) {
  std::vector<std::string> mints;
  for (const Parsed<AssetName>* asset : {&request.swap.in, &request.swap.out}) {
    if (*asset && (*asset)->mint) mints.push_back((*asset)->mint->text());
  }
  return mints;
}

// Nothing when only the input's mint on chain can tell the raw input (a
// token input without named decimals: its order waits for the chain).
std::function<AskedOrder()> swap_order_ahead(const tc::store::WalletRecord& record, const SignerRequest& request,
                                             const SwapService& swap) {
  if (sol_cap_refuses(record, request)) return {};
  auto raw = order_raw_ahead(request.swap);
  if (!raw) return {};
  return [&record, &request, &swap, raw = *raw] { return ask_order(request.swap, raw, swap, record.address); };
}

std::optional<std::string> swap_priced_mint(const SignerRequest& request) {
  const auto& in = request.swap.in;
  if (!in) return std::nullopt;
  return in->native || !in->mint ? std::string() : in->mint->text();
}

// A program the wallet does not know is said on the sheet before the
// password, not after the person unlocked; Sign holds the order to the whole
// check again.
std::optional<std::string> order_refusal(const SwapPlan& plan, const ReviewInputs& in) {
  auto wallet = tc::tx::decode_pubkey(in.record.address);
  if (!wallet) return wallet.error().text();
  if (!plan.order.wire) return std::string(tc::swap_order::kUnreadable);
  const tc::rpc::AccountFetch fetch = in.rpc.account_fetch();
  if (auto checked = tc::swap_order::check_programs(*plan.order.wire, tc::tx::PublicKey(*wallet), &fetch); !checked) {
    return checked.error().text();
  }
  return std::nullopt;
}

// The sheet shows the service's order and Sign signs it.
std::optional<std::string> swap_plan(ReviewPaint& paint, const ReviewInputs& in) {
  if (sol_cap_refuses(in.record, in.request)) return std::nullopt;
  auto plan = plan_swap(in.request.swap, in.mints, in.swap, in.record.address, in.facts.order);
  if (!plan) return plan.error().text();
  if (auto refused = order_refusal(*plan, in)) return refused;
  paint.reviewed.swap = std::make_shared<const SwapPlan>(std::move(*plan));
  return std::nullopt;
}

tc::Result<std::optional<Spend>> swap_spend(const Reviewed& reviewed, const SignerRequest&) {
  if (!reviewed.swap) return tc::Error::message("the swap could not be read");
  const SwapSell& sell = reviewed.swap->sell;
  return std::optional<Spend>(Spend{sell.asset.mint_text(), sell.amount.raw, sell.amount.decimals});
}

tc::Result<std::uint64_t> swap_cap_lamports(const SignerRequest& request) {
  auto lamports = swap_sol_lamports(request.swap);
  if (!lamports) return std::move(lamports).error();
  return lamports->value_or(0);
}

}  // namespace

const ReviewKind kSwapReview{
    .kind = RequestKind::Swap,
    .mints = swap_mints,
    .order_ahead = swap_order_ahead,
    .priced_mint = swap_priced_mint,
    .plan = swap_plan,
    .spend = swap_spend,
    .cap_lamports = swap_cap_lamports,
};

}  // namespace tarn_vault::pages::signer
