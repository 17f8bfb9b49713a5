/*
 * Turns a request into the review its sheet shows: lines, warnings, a box to tick and, where
 * something forbids the run, a blocking text. The early refusals come first, then one parallel
 * read of chain facts, then the kind's plan steps, the caps and refusal, and last the lines. The
 * plan steps must run before the caps, because the USD value is taken from what they leave in
 * paint.reviewed. Steps after the chain read share the same facts through ReviewInputs, and
 * addresses missing from them are read singly. Callers that must not see an exception use
 * run_review, which turns one into a blocked review.
 */
#include "ui/pages/signer/review/review_model.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/inspect/policy.hpp"
#include "core/model/format.hpp"
#include "core/model/shown_text.hpp"
#include "core/model/tokens.hpp"
#include "core/net/parallel.hpp"
#include "core/net/token_facts.hpp"
#include "core/net/usd_value.hpp"
#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/review/review_parts.hpp"
#include "ui/pages/signer/review/vault_rules.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

// The steps every kind's review shares, in their order; what differs by
// kind is a column of the kind's row (review_kind.hpp), read here and never
// asked of the kind itself.

// Long enough for a node's explained error to keep its point.
constexpr std::size_t kShownChars = 400;
std::string shown(std::string_view text) { return tc::decode::one_line(text, kShownChars); }

// The first text is the reason in plain words and the second the error as it came, left empty when
// that error already is the reason. The error's kind is tested before its text, so an Rpc error is
// put down to the network whatever it says.
Unsimulated unsimulated(const tc::Error& error) {
  const std::string words = shown(error.text());
  if (error.kind() == tc::error::Kind::Rpc) return {"the network could not be reached or did not answer.", words};
  // The node's name for a fee payer it has no account of: a wallet that never held SOL here.
  if (words.find("\"AccountNotFound\"") != std::string::npos) {
    return {"this wallet holds no SOL on this cluster, so nothing can pay the network fee. Fund it with SOL first.",
            words};
  }
  return {words, ""};
}

// The first place of an address is kept: adding A, B, A gives A, B.
void add_unique(std::vector<std::string>& out, std::string address) {
  if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(std::move(address));
}

// Text that is no address is dropped here without an error, because one malformed key makes a node
// refuse the whole batch read. The lookup from read_mints still answers for such a mint, as one
// with no account.
void add_mint(std::vector<std::string>& out, const std::string& mint) {
  if (mint.empty() || tc::tokens::is_sol(mint) || !tc::format::looks_like_pubkey(mint)) return;
  for (auto& address : tc::rpc::mint_fact_addresses(mint)) add_unique(out, std::move(address));
}

// An address present with an empty value was read and has no account on chain, so it is not asked
// for again; only an address absent from the map costs a read of its own. If the batch read
// failed, its error is returned for any address.
tc::Result<std::optional<tc::rpc::Account>> account_in(const tc::Result<Accounts>& read, const std::string& address,
                                                       const tc::rpc::Rpc& rpc) {
  if (!read) return read.error();
  if (auto it = read->find(address); it != read->end()) return it->second;
  return rpc.get_account(address);
}

// Unlike account_in, a failed batch read is not an error here: each address is then asked for
// singly. The returned function holds references to both arguments and must not outlive them.
tc::rpc::AccountFetch read_from(const tc::Result<Accounts>& read, const tc::rpc::Rpc& rpc) {
  return [&read, &rpc](const tc::tx::PublicKey& address) -> tc::Result<std::optional<tc::rpc::Account>> {
    if (read) {
      if (auto it = read->find(address.text()); it != read->end()) return it->second;
    }
    return rpc.get_account(address.text());
  };
}

namespace {

void agent_line(ReviewPaint& paint, const tc::agents::Task& task) {
  const char* how = task.approved_by_human ? "approved on the desk" : "within its caps";
  paint.warnings.push_back("Requested by AI agent \u201c" + shown(task.agent_name) + "\u201d (task " + shown(task.id) +
                           ", " + how + "). Check every detail before you sign.");
}

// Answers are paired with addresses by position, which relies on the node's reply keeping the
// order of the request. An empty list makes no call and counts as a successful, empty read.
tc::Result<Accounts> read_accounts(const tc::rpc::Rpc& rpc, const std::vector<std::string>& addresses) {
  Accounts out;
  if (addresses.empty()) return out;
  auto read = rpc.get_multiple_accounts(addresses);
  if (!read) return std::move(read).error();
  for (std::size_t i = 0; i < addresses.size(); ++i) out[addresses[i]] = std::move((*read)[i]);
  return out;
}

// What the kind reads ahead: its mints' facts, then its own accounts.
AccountsAhead accounts_ahead(const ReviewKind& row, const SignerRequest& request,
                             const tc::store::WalletRecord& record) {
  AccountsAhead ahead;
  for (const auto& mint : review_mints(row, request)) add_mint(ahead.accounts, mint);
  if (row.accounts) row.accounts(ahead, request, record);
  return ahead;
}

// Up to five reads run side by side, and each job writes a different field of facts, so they need
// no lock. A field without a job keeps its default: an empty map for accounts and IDLs, nothing
// for the rest. The jobs refer to locals of this function, so run_all has to finish them before it
// returns.
ChainFacts read_chain_facts(const ReviewKind& row, const tc::store::WalletRecord& record, const tc::rpc::Rpc& rpc,
                            const SignerRequest& request, const SwapService& swap,
                            const std::optional<tc::coingecko::Client>& market) {
  ChainFacts facts;
  const AccountsAhead ahead = accounts_ahead(row, request, record);
  const auto& addresses = ahead.accounts;
  const auto& idls = ahead.idls;
  std::vector<tc::parallel::Job> jobs;
  if (!addresses.empty()) jobs.push_back([&] { facts.accounts = read_accounts(rpc, addresses); });
  // An IDL is display only: its read keeps the short time-out of the IDL lookups.
  if (!idls.empty()) {
    // The time-out is set on a copy of the client, so the account read running beside it keeps its
    // own.
    jobs.push_back([&] { facts.idls = read_accounts(tc::rpc::Rpc(rpc).with_timeout(kAnchorTimeoutSeconds), idls); });
  }
  if (row.reads_holdings && row.reads_holdings(request)) {
    jobs.push_back([&] { facts.holdings = rpc.get_tokens(record.address); });
  }
  if (auto ask = row.order_ahead ? row.order_ahead(record, request, swap) : std::function<AskedOrder()>()) {
    // The callable is moved into the job because ask ends with this if statement, before the jobs
    // run.
    jobs.push_back([&facts, ask = std::move(ask)] { facts.order = ask(); });
  }
  // The price of one whole token: the amount's units may wait for the chain.
  if (record.max_usd_per_tx > 0 && market && row.priced_mint) {
    // An amount of 1 with 0 decimals is one whole token; value_in_usd multiplies the result by the
    // real amount later. The mint is copied into the job, as the local it comes from is gone when
    // the job runs.
    if (auto mint = row.priced_mint(request)) {
      jobs.push_back(
          [&, mint = *mint] { facts.price = UnitPrice{mint, tc::coingecko::usd_value(*market, mint, 1, 0)}; });
    }
  }
  tc::parallel::run_all(std::move(jobs), 4);
  return facts;
}

// A mint's facts from the accounts read, never a second read of the mint.
MintLookup read_mints(const ChainFacts& facts, const tc::rpc::Rpc& rpc) {
  // The lookup keeps references to facts and rpc, so it is usable only while both live;
  // collect_review holds them until it returns.
  return [&facts, &rpc](const std::string& mint) -> tc::Result<tc::rpc::MintFacts> {
    if (!tc::format::looks_like_pubkey(mint)) return tc::rpc::mint_facts_of(mint, std::nullopt, std::nullopt);
    if (!facts.accounts) return facts.accounts.error();
    const auto addresses = tc::rpc::mint_fact_addresses(mint);
    // Facts are put together from the batch only when all of the mint's addresses are in it. One
    // missing address sends the whole mint to a read of its own.
    const bool all_read = std::all_of(addresses.begin(), addresses.end(),
                                      [&](const std::string& a) { return facts.accounts->contains(a); });
    if (!all_read) return tc::rpc::mint_facts(rpc, mint);
    // The first address is the mint's own account and the second, where there is one, its metadata
    // record. The conditional yields a temporary copy, which the reference keeps alive to the end
    // of the function.
    const auto& record = addresses.size() > 1 ? facts.accounts->at(addresses[1]) : std::nullopt;
    return tc::rpc::mint_facts_of(mint, facts.accounts->at(addresses[0]), record);
  };
}

// The risks of each mint from its account already read for the plan.
void mint_lines(ReviewPaint& paint, const ReviewKind& row, const tc::store::WalletRecord& record,
                const tc::rpc::Rpc& rpc, const SignerRequest& request, const ChainFacts& facts) {
  // A mint that cannot be read gives a warning and does not block the review. It is also left out
  // of this list, so the box's words say nothing about its powers.
  std::vector<MintFacts> read;
  for (const auto& mint : review_mints(row, request)) {
    auto account = account_in(facts.accounts, mint, rpc);
    if (!account) {
      paint.warnings.push_back("Could not inspect mint: " + shown(account.error().text()));
      continue;
    }
    // A mint with no account on chain counts as one without risks.
    const auto risks = *account ? tc::rpc::mint_risks_of(**account) : tc::policy::MintRisks{};
    for (auto& line : risks.lines()) paint.risks.push_back(std::move(line));
    read.push_back({mint, risks});
  }
  // The box names only the powers these mints really have.
  if (auto words = mint_powers_words(read); record.token2022_extra_confirm && !words.empty()) {
    paint.needs_ack = true;
    paint.ack_label = "I understand " + words;
  }
}

// Leaves one of two results for usd_cap to judge: usd when the value is known, or usd_problem with
// the reason when it is not. A row without a spend column ends in usd_problem, so an unpriced kind
// is not mistaken for one that spends nothing.
void value_in_usd(Reviewed& reviewed, const ReviewKind& row, const SignerRequest& request,
                  const std::optional<tc::coingecko::Client>& market, const std::optional<UnitPrice>& price) {
  auto spend = row.spend ? row.spend(reviewed, request)
                         : tc::Result<std::optional<Spend>>(
                               tc::Error::message("this kind of request has no value the vault can price"));
  if (!spend) {
    reviewed.usd_problem = shown(spend.error().text());
    return;
  }
  // Nothing to price is a known value of zero, unlike an error, and needs no market service.
  if (!*spend) {
    reviewed.usd = 0.0;
    return;
  }
  if (!market) {
    reviewed.usd_problem = "no market service to ask";
    return;
  }
  // The price read ahead is used only if it is for the mint the plan really spends. For a raw
  // amount of 2500000 with 6 decimals at 1.50 USD, that gives 2.5 × 1.50 = 3.75. If that read
  // failed, its error stands and the market is not asked again.
  const Spend& what = **spend;
  // The price read with the chain facts, else asked here.
  auto value = price && price->mint == what.mint
                   ? (price->usd ? tc::Result<double>(static_cast<double>(what.raw) /
                                                      std::pow(10.0, what.decimals) * *price->usd)
                                 : tc::Result<double>(price->usd.error()))
                   : tc::coingecko::usd_value(*market, what.mint, what.raw, what.decimals);
  if (!value) {
    reviewed.usd_problem = shown(value.error().text());
    return;
  }
  reviewed.usd = *value;
}

}  // namespace

ReviewPaint collect_review(const ReviewKind& row, const tc::store::WalletRecord& record, const tc::rpc::Rpc& rpc,
                           const SignerRequest& request, const std::optional<tc::coingecko::Client>& market,
                           const SwapService& swap) {
  ReviewPaint paint;
  // A request this wallet refuses is not looked into at all.
  if (auto refusal = unsupported_run(row.kind)) {
    paint.block = *refusal;
    return paint;
  }
  // A refused task ends the review before any chain read. An accepted one only adds a warning, and
  // the checks below still apply to it in full.
  TaskCheck task = agent_task_check(record.id, request);
  if (task.outcome == TaskCheck::Refused) {
    paint.block = task.refusal;
    return paint;
  }
  if (task.outcome == TaskCheck::Accepted) agent_line(paint, *task.task);

  // The chain facts every plan below needs, in one round trip; the sheet
  // shows the plans and the run signs them.
  const ChainFacts facts = read_chain_facts(row, record, rpc, request, swap, market);
  const MintLookup mints = read_mints(facts, rpc);
  const ReviewInputs in{record, rpc, request, facts, mints, swap};
  // The plan runs first, as after_plan may build on what it left in paint. The first text returned
  // ends the review, so no cap is tested and no further lines are added, while those already in
  // paint stay.
  for (auto step : {row.plan, row.after_plan}) {
    if (!step) continue;
    if (auto text = step(paint, in)) {
      paint.block = "Blocked by the vault: " + shown(*text);
      return paint;
    }
  }

  // An amount the run would refuse is not blocked here: the simulation line
  // or the Sign step says what is wrong with it.
  if (auto lamports = cap_lamports(row, request)) {
    if (auto text = tc::policy::check_max_lamports(record, *lamports)) paint.block = *text;
  }
  // A limit of zero means no USD cap, so no value is worked out and no missing price can block the
  // request.
  if (record.max_usd_per_tx > 0 && !unsupported_run(row.kind)) {
    value_in_usd(paint.reviewed, row, request, market, facts.price);
    if (auto text = usd_cap(record, paint.reviewed)) paint.block = *text;
  }
  // These checks write the same field, so the last one to fail gives the text shown: the refusal
  // replaces the USD cap, which replaces the SOL cap. None of them clears an earlier block, and
  // the lines below are still collected for a blocked request.
  if (auto refusal = request_refusal(row, request)) paint.block = *refusal;

  if (row.lines) row.lines(paint, in);
  // A kind that turns the shared lines off also skips the simulation column, which is read only
  // after this return.
  if (!row.shared_lines) return paint;
  mint_lines(paint, row, record, rpc, request, facts);
  if (row.simulation) row.simulation(paint, in);
  paint.infos.push_back("RPC · " + rpc.active_label());
  return paint;
}

ReviewPaint collect_review(RequestKind kind, const tc::store::WalletRecord& record, const tc::rpc::Rpc& rpc,
                           const SignerRequest& request, const std::optional<tc::coingecko::Client>& market,
                           const SwapService& swap) {
  return collect_review(review_kind(kind), record, rpc, request, market, swap);
}

// Starts from an empty review, so lines collected before the failure are not shown beside a plan
// that was never finished.
ReviewPaint failed_review(const std::string& reason) {
  ReviewPaint paint;
  paint.block = "The review could not finish: " + shown(reason) + ". Nothing can be signed from this sheet.";
  return paint;
}

// No exception leaves this function, whether or not it derives from std::exception. A failure
// halfway through therefore reaches the sheet as a blocking text and not as a review with lines
// missing.
ReviewPaint run_review(const ReviewKind& row, const tc::store::WalletRecord& record, const tc::rpc::Rpc& rpc,
                       const SignerRequest& request, const std::optional<tc::coingecko::Client>& market,
                       const SwapService& swap) {
  try {
    return collect_review(row, record, rpc, request, market, swap);
  } catch (const std::exception& e) {
    return failed_review(e.what());
  } catch (...) {
    return failed_review("unknown error");
  }
}

ReviewPaint run_review(RequestKind kind, const tc::store::WalletRecord& record, const tc::rpc::Rpc& rpc,
                       const SignerRequest& request, const std::optional<tc::coingecko::Client>& market,
                       const SwapService& swap) {
  return run_review(review_kind(kind), record, rpc, request, market, swap);
}

}  // namespace tarn_vault::pages::signer
