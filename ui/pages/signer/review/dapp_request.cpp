#include "ui/pages/signer/review/dapp_request.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>

#include "core/inspect/anchor_idl_decode.hpp"
#include "core/inspect/policy.hpp"
#include "core/store/contacts.hpp"
#include "core/store/paths.hpp"
#include "core/tx/fees.hpp"
#include "core/tx/message.hpp"
#include "core/tx/parse.hpp"
#include "core/tx/tx.hpp"
#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/review/review_model.hpp"
#include "ui/pages/signer/review/review_parts.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;
using tc::txcheck::Finding;
using tc::txcheck::Review;

namespace {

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
  ctx.warn_fee_lamports = tc::fees::kWarnLamports;
  ctx.max_fee_lamports = tc::fees::kVaultMaxLamports;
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

namespace {

// The most accounts of a dApp request read ahead: one getMultipleAccounts,
// so what a request can make the sheet hold at once stays one answer.
constexpr std::size_t kDappAccountsAhead = 100;

// What a dApp's transactions make the review read: the lookup tables they
// load accounts from and the writable accounts they name (a payee, a token
// account, a mint the rules look at), up to kDappAccountsAhead, and the IDL
// accounts of the programs they call that this process has not looked up yet.
void dapp_accounts(AccountsAhead& ahead, const SignerRequest& request, const tc::store::WalletRecord& record) {
  auto& accounts = ahead.accounts;
  auto& idls = ahead.idls;
  if (!request.dapp || request.dapp->refusal) return;
  const auto& wires = request.dapp->transactions;
  auto& global = tc::anchor_idl::global();
  std::lock_guard lock(global.mutex);
  for (std::size_t i = 0; i < wires.size(); ++i) {
    auto parts = tc::txcheck::split_wire(wires[i]);
    if (!parts) continue;
    auto message = tc::txcheck::parse_message(parts->message);
    if (!message) continue;
    for (const auto& lookup : message->lookups) {
      if (accounts.size() < kDappAccountsAhead) add_unique(accounts, lookup.table.text());
    }
    std::vector<bool> program(message->account_keys.size(), false);
    for (const auto& ix : message->instructions) {
      if (ix.program_index < program.size()) program[ix.program_index] = true;
    }
    // Static keys: signers first, then the writable rest, then the read-only rest.
    const std::size_t keys = message->account_keys.size();
    const std::size_t writable_end = keys - std::min<std::size_t>(keys, message->num_readonly_unsigned);
    for (std::size_t k = message->num_required_signatures; k < writable_end; ++k) {
      const std::string key = message->account_keys[k].text();
      if (!program[k] && key != record.address && accounts.size() < kDappAccountsAhead) add_unique(accounts, key);
    }
    if (i >= kAnchorTransactions) continue;
    for (std::size_t k = 0; k < keys; ++k) {
      if (!program[k]) continue;
      const std::string id = message->account_keys[k].text();
      if (tc::anchor_idl::is_native(id) || global.registry.loaded.contains(id)) continue;
      // No more than the IDL lookups of one review may read.
      if (idls.size() >= tc::anchor_idl::FetchBudget::kDefaultFetches) break;
      if (auto idl = tc::anchor_idl::idl_address(id)) add_unique(idls, std::move(*idl));
    }
  }
}

void anchor_lines(ReviewPaint& paint, const DappPlan& plan, const tc::rpc::Rpc& rpc, const ChainFacts& facts) {
  const auto& wires = plan.transactions;
  if (plan.refusal || wires.empty()) return;
  auto& global = tc::anchor_idl::global();
  std::lock_guard lock(global.mutex);
  const tc::rpc::Rpc client = tc::rpc::Rpc(rpc).with_timeout(kAnchorTimeoutSeconds);
  // The lookup tables were read with the review's accounts, the IDLs beside them.
  const tc::rpc::AccountFetch tables = read_from(facts.accounts, client);
  const tc::rpc::AccountFetch fetch = [&](const tc::tx::PublicKey& address) {
    if (facts.idls && facts.idls->contains(address.text())) return read_from(facts.idls, client)(address);
    return tables(address);
  };
  auto budget = tc::anchor_idl::FetchBudget::confirm_default();
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < wires.size() && i < kAnchorTransactions; ++i) {
    std::vector<std::string> described;
    try {
      described = tc::anchor_idl::describe_wire(wires[i], global.registry, budget, fetch);
    } catch (const std::exception&) {
      continue;  // display only: a description that fails shows nothing
    }
    for (const auto& line : described) {
      lines.push_back(wires.size() > 1 ? "Tx " + std::to_string(i + 1) + " · " + line : line);
    }
  }
  if (lines.empty()) return;
  // Built in place: GCC 12 warns falsely about moving a string made of a literal.
  paint.infos.emplace_back(
      "Anchor IDL decode — names come from the program's own IDL. Display only: the vault checks above are unchanged.");
  for (auto& line : lines) paint.infos.push_back(shown(line));
}

void dapp_lines(ReviewPaint& paint, const ReviewInputs& in) {
  if (!in.request.dapp) {
    paint.block = "Missing WalletConnect request";
    return;
  }
  add_dapp_review(paint, *in.request.dapp, in.record, read_from(in.facts.accounts, in.rpc));
  anchor_lines(paint, *in.request.dapp, in.rpc, in.facts);
}

}  // namespace

void add_dapp_review(ReviewPaint& paint, const DappPlan& plan, const tc::store::WalletRecord& record,
                     const tc::rpc::AccountFetch& fetch) {
  // Refused as it was read: the refusal is the block line, and nothing of it is reviewed.
  if (plan.refusal) {
    if (!paint.block) paint.block = *plan.refusal;
    return;
  }
  const auto reviews = review_wc_request(plan, record, fetch);
  for (std::size_t n = 0; n < reviews.size(); ++n) {
    const auto& review = reviews[n];
    const std::string prefix = reviews.size() > 1 ? "Tx " + std::to_string(n + 1) + " · " : "";
    for (const auto& finding : review.findings) {
      std::string line = prefix + "[" + finding.rule + "] " + shown(finding.text());
      if (finding.level == tc::txcheck::kInfo) {
        paint.infos.push_back(std::move(line));
      } else if (finding.level == tc::txcheck::kAcknowledge) {
        paint.warnings.push_back(std::move(line));
      } else if (!paint.block) {
        paint.block = "Blocked by the vault: " + line;
      } else {
        paint.risks.push_back(std::move(line));
      }
    }
    const auto lines = review.lines();
    if (!lines.accounts.empty()) {
      paint.infos.push_back(prefix + "Vault decode (" + (review.version.empty() ? "unparsed" : review.version) +
                            "): " + std::to_string(lines.accounts.size()) + " accounts, " +
                            std::to_string(review.lookup_accounts) + " from lookup tables");
      for (const auto& line : lines.summary) paint.infos.push_back(prefix + shown(line));
      for (const auto& line : lines.accounts) paint.infos.push_back(prefix + shown(line));
    }
    if (review.needs_ack()) paint.needs_ack = true;
  }
}

const ReviewKind kDappReview{
    .kind = RequestKind::Dapp,
    .accounts = dapp_accounts,
    .lines = dapp_lines,
    .shared_lines = false,
};

}  // namespace tarn_vault::pages::signer
