// A mass send's review: its list as it will be paid, batch by batch.
#include <string>
#include <vector>

#include "ui/pages/signer/plans/mass_model.hpp"
#include "ui/pages/signer/plans/budget.hpp"
#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/review/review_model.hpp"
#include "ui/pages/signer/review/review_parts.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

// The one token every address is paid in.
std::vector<std::string> mass_mints(const SignerRequest& request) {
  if (request.send.asset && request.send.asset->mint) return {request.send.asset->mint->text()};
  return {};
}

void mass_lines(ReviewPaint& paint, const ReviewInputs& in) {
  const std::string& wallet = in.record.address;
  // A token's symbol and decimals as its mint on chain says, as for a single send.
  auto plan = mass_plan(in.request, in.mints);
  if (!plan) {
    paint.block = shown(plan.error().text());
    return;
  }
  paint.reviewed.mass = *plan;
  const std::size_t n = plan->list.addresses.size();
  const std::size_t batches = plan->batches();
  const std::string unit = shown(mass_unit(*plan));
  std::string total = std::to_string(n) + " wallets \u00d7 " + shown(plan->amount_text) + " " + unit + " each = " +
                      mass_total_text(*plan) + " " + unit + ", in " + std::to_string(batches) +
                      (batches == 1 ? " transaction." : " transactions.");
  if (pays_itself(*plan, wallet)) {
    // Its own share stays: only the rest leaves the wallet.
    total += " One of them is this wallet itself: " + mass_leaving_text(*plan, wallet) + " " + unit +
             " leaves it.";
  }
  paint.infos.push_back(std::move(total));
  if (const auto claimed = plan->claimed_count; claimed && *claimed != n) {
    paint.warnings.push_back("The request says " + std::to_string(*claimed) + " wallets; its list holds " +
                             std::to_string(n) + ". The list is what gets paid.");
  }
  if (const std::size_t n = plan->list.left_out; n != 0) {
    paint.warnings.push_back(n == 1 ? "1 entry of the list is not an address and is left out."
                                    : std::to_string(n) + " entries of the list are not addresses and are left out.");
  }
  if (const std::size_t n = plan->list.repeats; n != 0) {
    paint.infos.push_back(n == 1 ? "1 address is given again and is paid once."
                                 : std::to_string(n) + " addresses are given again and are paid once.");
  }
  // Built in place: GCC 12 warns falsely about moving a string made of a literal.
  paint.warnings.emplace_back(
      "Each batch is its own transaction. If one fails, the batches before it stay paid and the rest is not paid.");
}

// Every address of the list is paid, whatever count the request claims.
tc::Result<std::uint64_t> mass_cap_lamports(const SignerRequest& request) {
  auto plan = mass_plan(request);
  if (!plan) return std::move(plan).error();
  auto total = mass_lamports(*plan);
  if (!total) return tc::Error::message("The total is too large");
  return *total;
}

std::optional<BudgetShape> mass_budget(const SignerRequest& request) {
  auto plan = request.mass.result();
  if (!plan) return std::nullopt;
  return BudgetShape{plan->batches(), kSendUnits};
}

}  // namespace

const ReviewKind kMassReview{
    .kind = RequestKind::Mass,
    .mints = mass_mints,
    .lines = mass_lines,
    .cap_lamports = mass_cap_lamports,
    .budget = mass_budget,
};

}  // namespace tarn_vault::pages::signer
