#include "ui/pages/signer/review/dapp_request.hpp"

#include <set>

#include "core/inspect/policy.hpp"
#include "core/store/contacts.hpp"
#include "core/store/paths.hpp"
#include "core/tx/tx.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;
using tc::txcheck::Finding;
using tc::txcheck::Review;

namespace {

constexpr std::uint64_t kWarnFeeLamports = 10'000'000;
constexpr std::uint64_t kMaxFeeLamports = 50'000'000;
// What one sheet can show a person: every finding, and the account and
// instruction lines as far as they fit.
constexpr std::size_t kMaxFindingLines = 200;
constexpr std::size_t kMaxShownLines = 400;

// A request whose findings a person could not read through is refused.
// Otherwise the account and instruction lines of the transactions are shown
// in order while they fit; from the first that does not fit on, a
// transaction shows its findings and a line that says its others are left out.
void bound_lines(std::vector<Review>& reviews) {
  std::size_t findings = 0;
  for (const Review& r : reviews) findings += r.findings.size();
  if (findings > kMaxFindingLines) {
    reviews = {blocking_review("This request has " + std::to_string(findings) + " findings, more than " +
                               std::to_string(kMaxFindingLines) + " can be shown; the vault does not sign it")};
    return;
  }
  std::size_t room = kMaxShownLines - findings;
  for (Review& r : reviews) {
    const std::size_t lines = r.line_count();
    if (lines <= room) {
      room -= lines;
      continue;
    }
    room = 0;
    r.drop_lines();
    r.findings.push_back(Finding{"Its accounts and instructions are not shown: the request has more lines than one "
                                 "sheet can show.",
                                 "LINES", tc::txcheck::kInfo});
  }
}

}  // namespace

Review blocking_review(std::string text) {
  Review r;
  r.findings.push_back(Finding{std::move(text), "R15", tc::txcheck::kBlock});
  return r;
}

tc::txcheck::ReviewContext dapp_review_context(const tc::store::WalletRecord& record) {
  tc::txcheck::ReviewContext ctx;
  if (auto wallet = tc::tx::PublicKey::parse(record.address)) ctx.wallet = *wallet;
  std::set<tc::tx::PublicKey> seen;
  for (const auto& path : {tc::store::desk_contacts_path(), tc::store::contacts_path()}) {
    if (path.empty()) continue;
    for (const auto& contact : tc::store::load_contacts(path)) {
      // A contact whose address is no key can match no account.
      auto key = tc::tx::PublicKey::parse(contact.address);
      if (key && seen.insert(*key).second) ctx.contact_addresses.push_back(*key);
    }
  }
  ctx.max_sol_per_tx = record.max_sol_per_tx;
  ctx.warn_fee_lamports = kWarnFeeLamports;
  ctx.max_fee_lamports = kMaxFeeLamports;
  ctx.show_pending = true;
  ctx.block_infinite_approve = record.block_infinite_approve;
  // Paid before: the contacts and the sent ledger, as for the wallet's own sends.
  ctx.known_payee = [](const tc::tx::PublicKey& address) { return tc::policy::known_payee(address.text()); };
  return ctx;
}

std::vector<Review> review_wc_request(const DappPlan& plan, const tc::store::WalletRecord& record,
                                      const tc::rpc::AccountFetch& fetch) {
  if (plan.refusal) return {blocking_review(*plan.refusal)};
  auto ctx = dapp_review_context(record);
  switch (plan.asks) {
    case DappAsk::Message: {
      if (!tc::txcheck::message_payload_is_transaction(plan.message)) return {Review{}};
      Review r;
      r.findings.push_back(Finding{"This \"message\" is really a Solana transaction. Signing it could move your "
                                   "funds, so the vault blocks it.",
                                   "R11", tc::txcheck::kBlock});
      return {r};
    }
    case DappAsk::Transactions: {
      auto reviews = tc::txcheck::review_batch(plan.transactions, ctx, fetch);
      bound_lines(reviews);
      return reviews;
    }
    case DappAsk::Transaction: break;
  }
  // A plan that asks for one transaction holds exactly one.
  if (plan.transactions.size() != 1) return {blocking_review("dApp did not send a readable transaction")};
  std::vector<Review> reviews{tc::txcheck::review_wire(plan.transactions.front(), ctx, fetch)};
  bound_lines(reviews);
  return reviews;
}

std::vector<Review> review_wc_request(const DappPlan& plan, const tc::store::WalletRecord& record,
                                      const tc::rpc::Rpc& rpc) {
  return review_wc_request(plan, record, rpc.account_fetch());
}

}  // namespace tarn_vault::pages::signer
