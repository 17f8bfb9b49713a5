// A reclaim of token accounts' rent: its chips, its rows and its run.
#include "ui/pages/signer/sheet/kinds/reclaim.hpp"

#include "core/model/format.hpp"
#include "ui/pages/signer/plans/reclaim.hpp"
#include "ui/pages/signer/runs/reclaim.hpp"
#include "ui/pages/signer/sheet/confirm.hpp"
#include "ui/pages/signer/sheet/prepared_run.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

// Nothing of the launcher's counts: the chain is read first.
std::vector<FlowPart> reclaim_first_view(const SignerRequest&) { return reclaim_flow(std::nullopt); }

std::vector<FlowPart> reclaim_flow(const std::optional<ReclaimPlan>& plan) {
  std::vector<FlowPart> f;
  if (!plan) {
    f.push_back(unread(token_flow_chip("ACCOUNTS", "…", "Reading the accounts on chain…", true)));
    f.push_back(arrow("emblem-synchronizing-symbolic", 32, "actions/reclaim-glyph-48.png"));
    f.push_back(unread(chip("SOL BACK", "…", "SOL", false, "native")));
    return f;
  }
  std::size_t burning = 0;
  for (const auto& account : plan->accounts) burning += account.burn != 0 ? 1 : 0;
  const std::size_t n = plan->accounts.size();
  f.push_back(token_flow_chip("ACCOUNTS", std::to_string(n),
                              burning == 0 ? "empty, closed" : std::to_string(burning) + " burned, then closed", true));
  f.push_back(arrow("emblem-synchronizing-symbolic", 32, "actions/reclaim-glyph-48.png"));
  f.push_back(chip("SOL BACK", tarn_core::format::format_sol(plan->lamports_back()), "SOL", false, "native"));
  return f;
}

// The accounts a reclaim closes come once the review has read them.
bool reclaim_request_details(std::vector<DetailRow>&, const DetailInputs&) { return true; }

std::vector<DetailRow> reclaim_details(const ReclaimPlan& plan) {
  std::vector<DetailRow> rows;
  const std::size_t n = plan.accounts.size();
  for (std::size_t i = 0; i < n; ++i) {
    const ReclaimAccount& a = plan.accounts[i];
    const std::string caption = n == 1 ? "ACCOUNT" : "ACCOUNT " + std::to_string(i + 1);
    const std::string burn = a.burn == 0 ? "Nothing to burn" : "Burns " + reclaim_burn_text(a);
    rows.push_back(
        address_row(caption, burn + " · " + tc::format::format_sol(a.lamports) + " SOL back", a.account.text()));
    rows.push_back(
        address_row("MINT", a.symbol.empty() ? "Unknown token: check its mint address" : a.symbol, a.mint.text()));
  }
  return rows;
}

tc::Result<PreparedRun> prepare_reclaim(const RunArgs& a) {
  // The accounts the sheet showed are the ones closed; the run reads them again first.
  if (!a.reviewed.reclaim) return tc::Error::message("This reclaim was not reviewed; nothing was signed");
  auto rows = a.request.reclaim.result();
  if (!rows) return std::move(rows).error();
  const ReclaimPlan& shown = *a.reviewed.reclaim;
  ActivityTexts activity{"reclaim", tc::format::format_sol(shown.lamports_back()),
                         std::to_string(shown.accounts.size()), "native", ""};
  return PreparedRun{std::move(activity), [shown, rows = std::move(*rows), rpc = a.rpc, w = a.wallet,
                                           request = a.request](const BeforeSend& note) {
                       // Some accounts may close and others not: the report says which, and every
                       // transaction it sent is settled by then.
                       const ReclaimReport report = run_reclaim(shown, rows, rpc, w, request, note);
                       return WorkOutcome{report.result(), report.partial() ? report.last_signature : std::string(),
                                          true};
                     },
                     true};
}

bool show_reclaim_plan(ConfirmSheet& sheet, const Reviewed& reviewed) {
  if (!reviewed.reclaim) return false;
  const ReclaimPlan& plan = *reviewed.reclaim;
  redraw_flow(sheet, reclaim_flow(plan));
  add_details(sheet, reclaim_details(plan));
  return true;
}

}  // namespace tarn_vault::pages::signer
