#include "ui/pages/signer/review/review_model.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <tuple>

#include "core/inspect/anchor_idl_decode.hpp"
#include "core/net/parallel.hpp"
#include "core/inspect/policy.hpp"
#include "core/model/shown_text.hpp"
#include "core/model/codec.hpp"
#include "core/net/token_facts.hpp"
#include "core/net/usd_value.hpp"
#include "core/model/format.hpp"
#include "core/model/text.hpp"
#include "core/model/tokens.hpp"
#include "core/tx/message.hpp"
#include "core/tx/parse.hpp"
#include "core/tx/system.hpp"
#include "core/tx/tx.hpp"
#include "ui/pages/signer/review/dapp_request.hpp"
#include "ui/pages/signer/review/vault_rules.hpp"
#include "ui/pages/signer/plans/burn.hpp"
#include "ui/pages/signer/plans/mass_model.hpp"
#include "ui/pages/signer/plans/reclaim.hpp"
#include "ui/pages/signer/plans/stake.hpp"
#include "ui/pages/signer/plans/mint_plan.hpp"
#include "ui/pages/signer/plans/swap_plan.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

// The review switches on the request's kind itself: it sits below the sheet,
// whose table of kinds it cannot see, and the sheet hangs from what it reads.

namespace {

constexpr std::size_t kAnchorTransactions = 8;
constexpr std::uint64_t kAnchorTimeoutSeconds = 6;
// The most accounts of a dApp request read ahead: one getMultipleAccounts,
// so what a request can make the sheet hold at once stays one answer.
constexpr std::size_t kDappAccountsAhead = 100;

// Texts from a node, a file or a program go on one line each; long enough
// for a node's explained error to keep its point.
constexpr std::size_t kShownChars = 400;
std::string shown(std::string_view text) { return tc::decode::one_line(text, kShownChars); }

void agent_line(ReviewPaint& paint, const tc::agents::Task& task) {
  const char* how = task.approved_by_human ? "approved on the desk" : "within its caps";
  paint.warnings.push_back("Requested by AI agent \u201c" + shown(task.agent_name) + "\u201d (task " + shown(task.id) +
                           ", " + how + "). Check every detail before you sign.");
}

// The accounts a review reads, by address; nothing where no account is.
using Accounts = std::map<std::string, std::optional<tc::rpc::Account>>;

// Every chain fact a review needs, read in one round trip: one
// getMultipleAccounts of the accounts the kind reads (its mints, their
// metadata records, the accounts it acts on), and beside it a burn's
// holdings, the on-chain IDLs of a dApp transaction's programs, a swap's
// order where its amount is known before the chain, and the market's price
// of what a request with a USD cap spends.
struct UnitPrice {
  std::string mint;  // as the spend names it: empty for SOL
  tc::Result<double> usd = 0.0;  // of one whole token
};
struct ChainFacts {
  tc::Result<Accounts> accounts = Accounts{};
  std::optional<tc::Result<std::vector<tc::rpc::TokenBalance>>> holdings;
  tc::Result<Accounts> idls = Accounts{};
  std::optional<AskedOrder> order;
  std::optional<UnitPrice> price;
};

void add_unique(std::vector<std::string>& out, std::string address) {
  if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(std::move(address));
}

void add_mint(std::vector<std::string>& out, const std::string& mint) {
  if (mint.empty() || tc::tokens::is_sol(mint) || !tc::format::looks_like_pubkey(mint)) return;
  for (auto& address : tc::rpc::mint_fact_addresses(mint)) add_unique(out, std::move(address));
}

tc::Result<Accounts> read_accounts(const tc::rpc::Rpc& rpc, const std::vector<std::string>& addresses) {
  Accounts out;
  if (addresses.empty()) return out;
  auto read = rpc.get_multiple_accounts(addresses);
  if (!read) return std::move(read).error();
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    auto& entry = out[addresses[i]];
    if (i >= read->size() || !(*read)[i]) continue;
    auto& found = *(*read)[i];
    entry = tc::rpc::Account{std::move(found.owner), found.lamports, std::move(found.data)};
  }
  return out;
}

// What a dApp's transactions make the review read: the lookup tables they
// load accounts from and the writable accounts they name (a payee, a token
// account, a mint the rules look at), up to kDappAccountsAhead, and the IDL
// accounts of the programs they call that this process has not looked up yet.
std::pair<std::vector<std::string>, std::vector<std::string>> dapp_accounts(const SignerRequest& request,
                                                                            const tc::store::WalletRecord& record) {
  std::vector<std::string> accounts, idls;
  if (!request.dapp || request.dapp->refusal) return {};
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
  return {std::move(accounts), std::move(idls)};
}

// What each kind reads from the chain, in one list.
std::vector<std::string> kind_accounts(RequestKind kind, const SignerRequest& request) {
  std::vector<std::string> out;
  for (const auto& mint : review_mints(kind, request)) add_mint(out, mint);
  switch (kind) {
    case RequestKind::Burn:
      if (request.burn.value) add_mint(out, request.burn.value->mint.text());
      break;
    case RequestKind::Reclaim:
      if (auto rows = request.reclaim.result()) {
        for (const auto& row : *rows) add_unique(out, row.account.text());
        for (const auto& row : *rows) {
          if (row.mint) add_mint(out, row.mint->text());
        }
      }
      break;
    // The stake account a deactivation or withdrawal acts on.
    case RequestKind::Stake:
      if (auto in = stake_inputs(request); in && in->action != StakeAction::CreateAndDelegate && in->stake_account) {
        add_unique(out, in->stake_account->text());
      }
      break;
    case RequestKind::Mint:
      if (auto plan = mint_plan(request); plan && mint_review_reads_mint(*plan)) add_mint(out, plan->mint->text());
      break;
    default: break;
  }
  return out;
}

// The burn's and a mint studio burn's holdings are read beside the accounts.
bool reads_holdings(RequestKind kind, const SignerRequest& request) {
  if (kind == RequestKind::Burn) return true;
  if (kind != RequestKind::Mint) return false;
  auto plan = mint_plan(request);
  return plan && mint_review_reads_holdings(*plan);
}

// The raw input a swap's order is asked for beside the chain read; nothing
// when only the input's mint on chain can tell it (a token input without
// named decimals: its order waits for the chain) or when the SOL cap refuses
// the swap, which is then not ordered at all.
std::optional<std::uint64_t> order_ahead(RequestKind kind, const tc::store::WalletRecord& record,
                                         const SignerRequest& request) {
  if (kind != RequestKind::Swap) return std::nullopt;
  if (auto lamports = cap_lamports(kind, request); lamports && tc::policy::check_max_lamports(record, *lamports)) {
    return std::nullopt;
  }
  return order_raw_ahead(request.swap);
}

// The mint whose price a request's USD cap needs, known from the request
// alone (its amount and decimals may wait for the chain); nothing when no
// price is asked for.
std::optional<std::string> priced_mint(RequestKind kind, const tc::store::WalletRecord& record,
                                       const SignerRequest& request,
                                       const std::optional<tc::coingecko::Client>& market) {
  if (record.max_usd_per_tx <= 0 || !market) return std::nullopt;
  switch (kind) {
    case RequestKind::Send: {
      const auto& asset = request.send.asset;
      if (!asset) return std::nullopt;
      return asset->native || !asset->mint ? std::string() : asset->mint->text();
    }
    case RequestKind::Swap: {
      const auto& in = request.swap.in;
      if (!in) return std::nullopt;
      return in->native || !in->mint ? std::string() : in->mint->text();
    }
    case RequestKind::Stake: {
      auto lamports = cap_lamports(kind, request);
      if (!lamports || *lamports == 0) return std::nullopt;
      return std::string();
    }
    default: return std::nullopt;
  }
}

ChainFacts read_chain_facts(RequestKind kind, const tc::store::WalletRecord& record, const tc::rpc::Rpc& rpc,
                            const SignerRequest& request, const SwapService& swap,
                            const std::optional<tc::coingecko::Client>& market) {
  ChainFacts facts;
  std::vector<std::string> addresses = kind_accounts(kind, request);
  std::vector<std::string> idls;
  if (kind == RequestKind::Dapp) std::tie(addresses, idls) = dapp_accounts(request, record);
  std::vector<tc::parallel::Job> jobs;
  if (!addresses.empty()) jobs.push_back([&] { facts.accounts = read_accounts(rpc, addresses); });
  // An IDL is display only: its read keeps the short time-out of the IDL lookups.
  if (!idls.empty()) {
    jobs.push_back([&] { facts.idls = read_accounts(tc::rpc::Rpc(rpc).with_timeout(kAnchorTimeoutSeconds), idls); });
  }
  if (reads_holdings(kind, request)) jobs.push_back([&] { facts.holdings = rpc.get_tokens(record.address); });
  if (auto raw = order_ahead(kind, record, request)) {
    jobs.push_back([&, raw = *raw] { facts.order = ask_order(request.swap, raw, swap, record.address); });
  }
  // The price of one whole token: the amount's units may wait for the chain.
  if (auto mint = priced_mint(kind, record, request, market)) {
    jobs.push_back([&, mint = *mint] { facts.price = UnitPrice{mint, tc::coingecko::usd_value(*market, mint, 1, 0)}; });
  }
  tc::parallel::run_all(std::move(jobs), 4);
  return facts;
}

// An account among those read; an address missing from the read (a path the
// list did not foresee) is read on its own.
tc::Result<std::optional<tc::rpc::Account>> account_in(const tc::Result<Accounts>& read, const std::string& address,
                                                       const tc::rpc::Rpc& rpc) {
  if (!read) return read.error();
  if (auto it = read->find(address); it != read->end()) return it->second;
  return rpc.get_account(address);
}

// A mint's facts from the accounts read, never a second read of the mint.
MintLookup read_mints(const ChainFacts& facts, const tc::rpc::Rpc& rpc) {
  return [&facts, &rpc](const std::string& mint) -> tc::Result<tc::rpc::MintFacts> {
    if (!tc::format::looks_like_pubkey(mint)) return tc::rpc::mint_facts_of(mint, std::nullopt, std::nullopt);
    if (!facts.accounts) return facts.accounts.error();
    const auto addresses = tc::rpc::mint_fact_addresses(mint);
    const bool all_read = std::all_of(addresses.begin(), addresses.end(),
                                      [&](const std::string& a) { return facts.accounts->contains(a); });
    if (!all_read) return tc::rpc::mint_facts(rpc, mint);
    const auto& record = addresses.size() > 1 ? facts.accounts->at(addresses[1]) : std::nullopt;
    return tc::rpc::mint_facts_of(mint, facts.accounts->at(addresses[0]), record);
  };
}

// A dApp's accounts are read together as a guess at what its review looks
// at: one that the read did not bring, also when the read failed as a whole
// (an account too large for one answer), is read on its own.
tc::rpc::AccountFetch read_from(const tc::Result<Accounts>& read, const tc::rpc::Rpc& rpc) {
  return [&read, &rpc](const tc::tx::PublicKey& address) -> tc::Result<std::optional<tc::rpc::Account>> {
    if (read) {
      if (auto it = read->find(address.text()); it != read->end()) return it->second;
    }
    return rpc.get_account(address.text());
  };
}

void mass_lines(ReviewPaint& paint, const SignerRequest& request, const MintLookup& mints, const std::string& wallet) {
  // A token's symbol and decimals as its mint on chain says, as for a single send.
  auto plan = mass_plan(request, mints);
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
  paint.warnings.push_back(
      "Each batch is its own transaction. If one fails, the batches before it stay paid and the rest is not paid.");
}

void kind_lines(ReviewPaint& paint, RequestKind kind, const SignerRequest& request, const MintLookup& mints,
                const std::string& wallet) {
  switch (kind) {
    case RequestKind::Send: {
      const std::string dest = request.send.destination ? request.send.destination->text() : std::string();
      if (!dest.empty() && !tc::policy::known_payee(dest)) {
        paint.warnings.push_back("You've never paid this pubkey.");
      }
      break;
    }
    case RequestKind::Mass: mass_lines(paint, request, mints, wallet); break;
    default: break;
  }
}

// The risks of each mint from its account already read for the plan.
void mint_lines(ReviewPaint& paint, RequestKind kind, const tc::store::WalletRecord& record,
                const tc::rpc::Rpc& rpc, const SignerRequest& request, const ChainFacts& facts) {
  std::vector<MintFacts> read;
  for (const auto& mint : review_mints(kind, request)) {
    auto account = account_in(facts.accounts, mint, rpc);
    if (!account) {
      paint.warnings.push_back("Could not inspect mint: " + shown(account.error().text()));
      continue;
    }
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

void simulation_line(ReviewPaint& paint, const tc::store::WalletRecord& record, const tc::rpc::Rpc& rpc,
                     const SendPlan& plan) {
  auto report = simulate_send(record, rpc, plan);
  if (report) {
    paint.infos.push_back("Simulated · " + shown(first_line(*report)));
    return;
  }
  const std::string text = shown(report.error().text());
  const std::string lower = tc::text::ascii_lower(text);
  if (lower.find("insufficient") != std::string::npos || lower.find("custom program error") != std::string::npos) {
    paint.block = "Simulation failed: " + text;
  } else {
    paint.warnings.push_back("Could not simulate yet: " + text);
  }
}

// What leaves the wallet, in base units; nothing for a request that spends
// nothing the market prices (a stake deactivation or withdrawal), an error
// when it cannot be told.
tc::Result<std::optional<Spend>> request_spend(RequestKind kind, const Reviewed& reviewed,
                                               const SignerRequest& request) {
  switch (kind) {
    case RequestKind::Send: {
      if (!reviewed.send) return tc::Error::message("the send could not be read");
      const SendPlan& plan = *reviewed.send;
      return std::optional<Spend>(Spend{plan.asset.mint_text(), plan.amount.raw, plan.amount.decimals});
    }
    case RequestKind::Swap: {
      if (!reviewed.swap) return tc::Error::message("the swap could not be read");
      const SwapSell& sell = reviewed.swap->sell;
      return std::optional<Spend>(Spend{sell.asset.mint_text(), sell.amount.raw, sell.amount.decimals});
    }
    case RequestKind::Stake: {
      auto lamports = cap_lamports(kind, request);
      if (!lamports) return std::move(lamports).error();
      if (*lamports == 0) return std::optional<Spend>();
      return std::optional<Spend>(Spend{"", *lamports, kSolDecimals});
    }
    default: return tc::Error::message("this kind of request has no value the vault can price");
  }
}

void value_in_usd(Reviewed& reviewed, RequestKind kind, const SignerRequest& request,
                  const std::optional<tc::coingecko::Client>& market, const std::optional<UnitPrice>& price) {
  auto spend = request_spend(kind, reviewed, request);
  if (!spend) {
    reviewed.usd_problem = shown(spend.error().text());
    return;
  }
  if (!*spend) {
    reviewed.usd = 0.0;
    return;
  }
  if (!market) {
    reviewed.usd_problem = "no market service to ask";
    return;
  }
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
  paint.infos.push_back(
      "Anchor IDL decode — names come from the program's own IDL. Display only: the vault checks above are unchanged.");
  for (auto& line : lines) paint.infos.push_back(shown(line));
}

void dapp_lines(ReviewPaint& paint, const tc::store::WalletRecord& record, const tc::rpc::Rpc& rpc,
                const SignerRequest& request, const ChainFacts& facts) {
  if (!request.dapp) {
    paint.block = "Missing WalletConnect request";
    return;
  }
  add_dapp_review(paint, *request.dapp, record, read_from(facts.accounts, rpc));
  anchor_lines(paint, *request.dapp, rpc, facts);
}

// The reclaim's accounts as the chain holds them: each row, every burn and
// the SOL back come from there. A list the run would refuse is not read here:
// the request's own refusal blocks it.
std::optional<std::string> reclaim_plan(ReviewPaint& paint, const tc::store::WalletRecord& record,
                                        const SignerRequest& request, const ChainFacts& facts,
                                        const MintLookup& mints, const tc::rpc::Rpc& rpc) {
  auto listed = request.reclaim.result();
  if (!listed) return std::nullopt;
  if (!facts.accounts) return facts.accounts.error().text();
  std::vector<std::optional<tc::rpc::BatchAccount>> accounts;
  for (const auto& row : *listed) {
    auto account = account_in(facts.accounts, row.account.text(), rpc);
    if (!account) return account.error().text();
    if (!*account) {
      accounts.emplace_back();
      continue;
    }
    accounts.push_back(tc::rpc::BatchAccount{(*account)->owner, (*account)->data, (*account)->lamports});
  }
  auto plan = plan_reclaim(*listed, accounts, record.address, mints);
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

// A burn's token, amount and account as the chain holds them, read the way
// the run reads them again at Sign. Inputs the run would refuse are blocked
// with their own words by the request's refusal.
std::optional<std::string> burn_plan(ReviewPaint& paint, const tc::store::WalletRecord& record,
                                     const SignerRequest& request, const ChainFacts& facts, const MintLookup& mints) {
  auto in = burn_inputs(request);
  if (!in) return std::nullopt;
  auto mint = mints(in->mint.text());
  if (!mint) return mint.error().text();
  if (!facts.holdings) return std::string("the wallet's token accounts were not read");
  if (!*facts.holdings) return facts.holdings->error().text();
  auto plan = plan_burn(*in, **facts.holdings, *mint, record.address);
  if (!plan) return plan.error().text();
  paint.reviewed.burn = std::move(*plan);
  return std::nullopt;
}

// Each kind's plan from the chain facts read; the text of what blocks it.
std::optional<std::string> plan_blocks(ReviewPaint& paint, RequestKind kind, const tc::store::WalletRecord& record,
                                       const SignerRequest& request, const ChainFacts& facts,
                                       const MintLookup& mints, const tc::rpc::Rpc& rpc, const SwapService& swap) {
  switch (kind) {
    case RequestKind::Send: {
      auto plan = plan_send(request.send, mints);
      if (!plan) return plan.error().text();
      paint.reviewed.send = std::move(*plan);
      return std::nullopt;
    }
    // A swap's tokens from the chain and the service's order: the sheet shows
    // that order and Sign signs it. A swap the SOL cap refuses is not
    // ordered: the cap says why below.
    case RequestKind::Swap: {
      if (auto lamports = cap_lamports(kind, request); lamports && tc::policy::check_max_lamports(record, *lamports)) {
        return std::nullopt;
      }
      auto plan = plan_swap(request.swap, mints, swap, record.address, facts.order);
      if (!plan) return plan.error().text();
      paint.reviewed.swap = std::make_shared<const SwapPlan>(std::move(*plan));
      return std::nullopt;
    }
    case RequestKind::Reclaim: return reclaim_plan(paint, record, request, facts, mints, rpc);
    case RequestKind::Burn: return burn_plan(paint, record, request, facts, mints);
    default: return std::nullopt;
  }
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

ReviewPaint collect_review(RequestKind kind, const tc::store::WalletRecord& record, const tc::rpc::Rpc& rpc,
                           const SignerRequest& request, const std::optional<tc::coingecko::Client>& market,
                           const SwapService& swap) {
  ReviewPaint paint;
  // A request this wallet refuses is not looked into at all.
  if (auto refusal = unsupported_run(kind)) {
    paint.block = *refusal;
    return paint;
  }
  TaskCheck task = agent_task_check(record.id, request);
  if (task.outcome == TaskCheck::Refused) {
    paint.block = task.refusal;
    return paint;
  }
  if (task.outcome == TaskCheck::Accepted) agent_line(paint, *task.task);

  // The chain facts every plan below needs, in one round trip; the sheet
  // shows the plans and the run signs them.
  const ChainFacts facts = read_chain_facts(kind, record, rpc, request, swap, market);
  const MintLookup mints = read_mints(facts, rpc);
  if (auto text = plan_blocks(paint, kind, record, request, facts, mints, rpc, swap)) {
    paint.block = "Blocked by the vault: " + shown(*text);
    return paint;
  }

  // What a deactivation or withdrawal acts on: the stake account's lamports on chain.
  if (kind == RequestKind::Stake) {
    auto in = stake_inputs(request);
    if (in && in->action != StakeAction::CreateAndDelegate) {
      auto lamports = [&]() -> tc::Result<std::uint64_t> {
        if (!in->stake_account) return tc::Error::message("Invalid stake account");
        const std::string address = in->stake_account->text();
        auto account = account_in(facts.accounts, address, rpc);
        if (!account) return std::move(account).error();
        return stake_account_lamports(address, *account);
      }();
      if (!lamports) {
        paint.block = "Blocked by the vault: " + shown(lamports.error().text());
        return paint;
      }
      paint.reviewed.stake_lamports = *lamports;
    }
  }

  // What an action on an existing mint moves, read from the chain, and the
  // box when a new mint gives a power to another key.
  if (kind == RequestKind::Mint) {
    if (auto plan = mint_plan(request)) {
      MintChainFacts chain{tc::rpc::MintFacts{}, facts.holdings};
      if (mint_review_reads_mint(*plan)) chain.mint = mints(plan->mint->text());
      auto lines = mint_review_lines(*plan, chain);
      if (!lines) {
        paint.block = "Blocked by the vault: " + shown(lines.error().text());
        return paint;
      }
      for (const auto& line : *lines) paint.infos.push_back(shown(line));
      if (plan->action == MintAction::Burn && facts.holdings && *facts.holdings) {
        paint.reviewed.studio_held = studio_held(*plan, **facts.holdings);
      }
      if (auto words = mint_ack_words(*plan, record.address); !words.empty()) {
        paint.needs_ack = true;
        paint.ack_label = std::move(words);
      }
    }
  }

  // An amount the run would refuse is not blocked here: the simulation line
  // or the Sign step says what is wrong with it.
  if (auto lamports = cap_lamports(kind, request)) {
    if (auto text = tc::policy::check_max_lamports(record, *lamports)) paint.block = *text;
  }
  if (record.max_usd_per_tx > 0 && !unsupported_run(kind)) {
    value_in_usd(paint.reviewed, kind, request, market, facts.price);
    if (auto text = usd_cap(record, paint.reviewed)) paint.block = *text;
  }
  if (auto refusal = request_refusal(kind, request)) paint.block = *refusal;

  if (kind == RequestKind::Dapp) {
    dapp_lines(paint, record, rpc, request, facts);
    return paint;
  }
  kind_lines(paint, kind, request, mints, record.address);
  mint_lines(paint, kind, record, rpc, request, facts);
  if (paint.reviewed.send && paint.reviewed.send->asset.native) simulation_line(paint, record, rpc, *paint.reviewed.send);
  paint.infos.push_back("RPC · " + rpc.active_label());
  return paint;
}

ReviewPaint failed_review(const std::string& reason) {
  ReviewPaint paint;
  paint.block = "The review could not finish: " + shown(reason) + ". Nothing can be signed from this sheet.";
  return paint;
}

ReviewPaint run_review(RequestKind kind, const tc::store::WalletRecord& record, const tc::rpc::Rpc& rpc,
                       const SignerRequest& request, const std::optional<tc::coingecko::Client>& market,
                       const SwapService& swap) {
  try {
    return collect_review(kind, record, rpc, request, market, swap);
  } catch (const std::exception& e) {
    return failed_review(e.what());
  } catch (...) {
    return failed_review("unknown error");
  }
}

}  // namespace tarn_vault::pages::signer
