// A single send's review: its plan from the mint on chain, the payee line,
// and the simulation of a SOL transfer.
#include <optional>
#include <string>
#include <vector>

#include "core/inspect/policy.hpp"
#include "core/model/codec.hpp"
#include "core/model/text.hpp"
#include "core/tx/system.hpp"
#include "core/tx/tx.hpp"
#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/review/review_model.hpp"
#include "ui/pages/signer/review/review_parts.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

std::vector<std::string> send_mints(const SignerRequest& request) {
  if (request.send.asset && request.send.asset->mint) return {request.send.asset->mint->text()};
  return {};
}

std::optional<std::string> send_priced_mint(const SignerRequest& request) {
  const auto& asset = request.send.asset;
  if (!asset) return std::nullopt;
  return asset->native || !asset->mint ? std::string() : asset->mint->text();
}

std::optional<std::string> send_plan(ReviewPaint& paint, const ReviewInputs& in) {
  auto plan = plan_send(in.request.send, in.mints);
  if (!plan) return plan.error().text();
  paint.reviewed.send = std::move(*plan);
  return std::nullopt;
}

void send_lines(ReviewPaint& paint, const ReviewInputs& in) {
  const std::string dest = in.request.send.destination ? in.request.send.destination->text() : std::string();
  if (!dest.empty() && !tc::policy::known_payee(dest)) {
    // Built in place: GCC 12 warns falsely about moving a string made of a literal.
    paint.warnings.emplace_back("You've never paid this pubkey.");
  }
}

// The transfer the send run would sign, simulated unsigned. The node puts
// its latest blockhash in (replaceRecentBlockhash), so none is read first;
// the run reads its own at Sign, as a sheet may stay open longer than a
// blockhash lives.
tc::Result<std::string> simulate_send(const tc::store::WalletRecord& record, const tc::rpc::Rpc& rpc,
                                      const SendPlan& plan) {
  auto from = tc::tx::PublicKey::parse(record.address);
  if (!from) return std::move(from).error();
  const tc::tx::PublicKey replaced_by_the_node;
  auto wire = tc::tx::unsigned_legacy(*from, replaced_by_the_node,
                                      {tc::tx::system_transfer(*from, plan.destination, plan.amount.raw)});
  if (!wire) return std::move(wire).error();
  return rpc.simulate(tc::codec::base64_encode(*wire));
}

std::string first_line(const std::string& report) {
  if (report.empty()) return "simulated";
  std::string line = report.substr(0, report.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return tc::text::trim(line);
}

// Only a SOL send is simulated here.
void send_simulation(ReviewPaint& paint, const ReviewInputs& in) {
  if (!paint.reviewed.send || !paint.reviewed.send->asset.native) return;
  auto report = simulate_send(in.record, in.rpc, *paint.reviewed.send);
  if (report) {
    paint.infos.push_back("Simulated · " + shown(first_line(*report)));
    return;
  }
  const std::string text = shown(report.error().text());
  const std::string lower = tc::text::ascii_lower(text);
  if (lower.find("insufficient") != std::string::npos || lower.find("custom program error") != std::string::npos) {
    paint.block = "Simulation failed: " + text;
    return;
  }
  const Unsimulated said = unsimulated(report.error());
  const std::string line = "Could not simulate yet: " + said.sentence;
  paint.warnings.push_back(line);
  if (!said.details.empty()) paint.details[line] = said.details;
}

tc::Result<std::optional<Spend>> send_spend(const Reviewed& reviewed, const SignerRequest&) {
  if (!reviewed.send) return tc::Error::message("the send could not be read");
  const SendPlan& plan = *reviewed.send;
  return std::optional<Spend>(Spend{plan.asset.mint_text(), plan.amount.raw, plan.amount.decimals});
}

tc::Result<std::uint64_t> send_cap_lamports(const SignerRequest& request) {
  // SOL is read in its own 9 decimals, and decimals the request names must be those.
  const MintLookup tokens_only = [](const std::string&) -> tc::Result<tc::rpc::MintFacts> {
    return tc::Error::message("not SOL");
  };
  const SendValues& send = request.send;
  if (!send.asset || !send.asset->native) return std::uint64_t{0};
  auto plan = plan_send(send, tokens_only);
  if (!plan) return std::move(plan).error();
  return plan->amount.raw;
}

}  // namespace

const ReviewKind kSendReview{
    .kind = RequestKind::Send,
    .mints = send_mints,
    .priced_mint = send_priced_mint,
    .plan = send_plan,
    .lines = send_lines,
    .simulation = send_simulation,
    .spend = send_spend,
    .cap_lamports = send_cap_lamports,
};

}  // namespace tarn_vault::pages::signer
