#include "ui/pages/signer/review/review_model.hpp"

#include <exception>
#include <mutex>

#include "core/inspect/anchor_idl_decode.hpp"
#include "core/inspect/policy.hpp"
#include "core/model/shown_text.hpp"
#include "core/model/codec.hpp"
#include "core/net/token_facts.hpp"
#include "core/net/usd_value.hpp"
#include "core/model/format.hpp"
#include "core/model/text.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "core/tx/tx.hpp"
#include "ui/pages/signer/review/dapp_request.hpp"
#include "ui/pages/signer/review/vault_rules.hpp"
#include "ui/pages/signer/runs/burn.hpp"
#include "ui/pages/signer/runs/mass_model.hpp"
#include "ui/pages/signer/runs/reclaim.hpp"
#include "ui/pages/signer/runs/stake.hpp"
#include "ui/pages/signer/runs/swap_plan.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

constexpr std::size_t kAnchorTransactions = 8;
constexpr std::uint64_t kAnchorTimeoutSeconds = 6;

// Texts from a node, a file or a program go on one line each; long enough
// for a node's explained error to keep its point.
constexpr std::size_t kShownChars = 400;
std::string shown(std::string_view text) { return tc::decode::one_line(text, kShownChars); }

void agent_line(ReviewPaint& paint, const tc::agents::Task& task) {
  const char* how = task.approved_by_human ? "approved on the desk" : "within its caps";
  paint.warnings.push_back("Requested by AI agent \u201c" + shown(task.agent_name) + "\u201d (task " + shown(task.id) +
                           ", " + how + "). Check every detail before you sign.");
}

void mass_lines(ReviewPaint& paint, const SignerRequest& request, const tc::rpc::Rpc& rpc) {
  // A token's symbol and decimals as its mint on chain says, as for a single send.
  auto plan = mass_plan(request, [&rpc](const std::string& mint) { return tc::rpc::mint_facts(rpc, mint); });
  if (!plan) {
    paint.block = shown(plan.error().text());
    return;
  }
  const std::size_t n = plan->list.addresses.size();
  const std::size_t batches = plan->batches();
  const std::string unit = shown(mass_unit(*plan));
  paint.infos.push_back(std::to_string(n) + " wallets \u00d7 " + shown(plan->amount_text) + " " + unit +
                        " each = " + mass_total_text(*plan) + " " + unit + ", in " +
                        std::to_string(batches) + (batches == 1 ? " transaction." : " transactions."));
  const std::string& claimed = request.text(sv::kMassCount);
  if (!claimed.empty() && claimed != std::to_string(n)) {
    paint.warnings.push_back("The request says " + shown(claimed) + " wallets; its list holds " + std::to_string(n) +
                             ". The list is what gets paid.");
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

void kind_lines(ReviewPaint& paint, RequestKind kind, const SignerRequest& request, const tc::rpc::Rpc& rpc) {
  switch (kind) {
    case RequestKind::Send: {
      const std::string dest = request.text(sv::kSendDest);
      if (tc::format::looks_like_pubkey(dest) && !tc::policy::known_payee(dest)) {
        paint.warnings.push_back("You've never paid this pubkey.");
      }
      break;
    }
    case RequestKind::Mass: mass_lines(paint, request, rpc); break;
    default: break;
  }
}

void mint_lines(ReviewPaint& paint, RequestKind kind, const tc::store::WalletRecord& record,
                const tc::rpc::Rpc& rpc, const SignerRequest& request) {
  for (const auto& mint : review_mints(kind, request)) {
    auto risks = rpc.mint_risks(mint);
    if (!risks) {
      paint.warnings.push_back("Could not inspect mint: " + shown(risks.error().text()));
      continue;
    }
    for (auto& line : risks->lines()) paint.risks.push_back(std::move(line));
    if (record.token2022_extra_confirm && needs_extra_confirm(*risks)) paint.needs_ack = true;
  }
}

// The transfer the send run would sign, simulated unsigned.
tc::Result<std::string> simulate_send(const tc::store::WalletRecord& record, const tc::rpc::Rpc& rpc,
                                      const SendPlan& plan) {
  auto blockhash = rpc.get_latest_blockhash();
  if (!blockhash) return std::move(blockhash).error();
  auto from = tc::tx::PublicKey::parse(record.address);
  if (!from) return std::move(from).error();
  auto to = tc::tx::PublicKey::parse(plan.destination);
  if (!to) return std::move(to).error();
  auto hash = tc::tx::parse_blockhash(*blockhash);
  if (!hash) return std::move(hash).error();
  auto wire = tc::tx::unsigned_legacy(*from, *hash, {tc::tx::system_transfer(*from, *to, plan.amount.raw)});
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
      return std::optional<Spend>(Spend{plan.asset.mint, plan.amount.raw, plan.amount.decimals});
    }
    case RequestKind::Swap: {
      if (!reviewed.swap) return tc::Error::message("the swap could not be read");
      const SwapSell& sell = reviewed.swap->sell;
      return std::optional<Spend>(Spend{sell.asset.mint, sell.amount.raw, sell.amount.decimals});
    }
    case RequestKind::Stake: {
      auto sol = cap_sol_amount(kind, request);
      if (!sol) return std::move(sol).error();
      if (*sol == 0) return std::optional<Spend>();
      auto amount = plan_amount(request.text(sv::kStakeAmount), kSolDecimals, "Invalid stake amount");
      if (!amount) return std::move(amount).error();
      return std::optional<Spend>(Spend{"", amount->raw, kSolDecimals});
    }
    default: return tc::Error::message("this kind of request has no value the vault can price");
  }
}

void value_in_usd(Reviewed& reviewed, RequestKind kind, const SignerRequest& request,
                  const std::optional<tc::coingecko::Client>& market) {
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
  auto value = tc::coingecko::usd_value(*market, (*spend)->mint, (*spend)->raw, (*spend)->decimals);
  if (!value) {
    reviewed.usd_problem = shown(value.error().text());
    return;
  }
  reviewed.usd = *value;
}

std::vector<std::string> dapp_transaction_texts(const nlohmann::json& request) {
  if (!request.is_object()) return {};
  const auto found = request.find("method");
  const std::string method = found != request.end() && found->is_string() ? found->get<std::string>() : "";
  if (method == "solana_signMessage") return {};
  if (method == "solana_signAllTransactions") return wc_transactions(request);
  auto it = request.find("transaction");
  if (it == request.end() || !it->is_string()) return {};
  return {it->get<std::string>()};
}

void anchor_lines(ReviewPaint& paint, const nlohmann::json& request, const tc::rpc::Rpc& rpc) {
  const auto texts = dapp_transaction_texts(request);
  if (texts.empty()) return;
  auto& global = tc::anchor_idl::global();
  std::lock_guard lock(global.mutex);
  const tc::rpc::Rpc client = tc::rpc::Rpc(rpc).with_timeout(kAnchorTimeoutSeconds);
  auto budget = tc::anchor_idl::FetchBudget::confirm_default();
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < texts.size() && i < kAnchorTransactions; ++i) {
    auto wire = tc::tx::decode_b64(texts[i]);
    if (!wire) continue;
    std::vector<std::string> described;
    try {
      described = tc::anchor_idl::describe_wire(*wire, global.registry, budget, client);
    } catch (const std::exception&) {
      continue;  // display only: a description that fails shows nothing
    }
    for (const auto& line : described) {
      lines.push_back(texts.size() > 1 ? "Tx " + std::to_string(i + 1) + " · " + line : line);
    }
  }
  if (lines.empty()) return;
  paint.infos.push_back(
      "Anchor IDL decode — names come from the program's own IDL. Display only: the vault checks above are unchanged.");
  for (auto& line : lines) paint.infos.push_back(shown(line));
}

void dapp_lines(ReviewPaint& paint, const tc::store::WalletRecord& record, const tc::rpc::Rpc& rpc,
                const SignerRequest& request) {
  auto wc = wc_request(request);
  if (!wc) {
    paint.block = "Blocked by the vault: " + shown(wc.error().text());
    return;
  }
  const auto reviews = review_wc_request(*wc, record, rpc);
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
  anchor_lines(paint, *wc, rpc);
}

}  // namespace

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

  // What the send signs is read from the chain once; the sheet shows it and the run signs it.
  if (kind == RequestKind::Send) {
    auto plan = plan_send(request.text(sv::kSendDest), request.text(sv::kSendAmount), request.text(sv::kSendMint),
                          request.text(sv::kSendDecimals),
                          [&rpc](const std::string& mint) { return tc::rpc::mint_facts(rpc, mint); });
    if (!plan) {
      paint.block = "Blocked by the vault: " + shown(plan.error().text());
      return paint;
    }
    paint.reviewed.send = std::move(*plan);
  }
  // A swap's tokens from the chain and the service's order: the sheet shows that order and Sign signs it.
  // A swap the SOL cap refuses is not ordered: the cap says why below.
  const auto capped = [&] {
    auto sol = cap_sol_amount(kind, request);
    return sol && tc::policy::check_max_sol(record, *sol).has_value();
  };
  if (kind == RequestKind::Swap && !capped()) {
    auto plan = read_swap_plan(request, rpc, swap, record.address);
    if (!plan) {
      paint.block = "Blocked by the vault: " + shown(plan.error().text());
      return paint;
    }
    paint.reviewed.swap = std::move(*plan);
  }

  // The accounts a reclaim closes, read from the chain: each row, every burn and the SOL back come from there.
  if (kind == RequestKind::Reclaim) {
    // A list the run would refuse is blocked below with its own words.
    auto listed = reclaim_rows(request.text(sv::kReclaimAccounts));
    if (listed) {
      auto plan = read_reclaim(rpc, *listed, record.address);
      if (!plan) {
        paint.block = "Blocked by the vault: " + shown(plan.error().text());
        return paint;
      }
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
    }
  }

  // A burn's token, amount and account as the chain holds them.
  if (kind == RequestKind::Burn) {
    auto in = burn_inputs(request);
    // Inputs the run would refuse are blocked below with their own words.
    auto plan = in ? read_burn(rpc, *in, record.address) : tc::Result<BurnPlan>(in.error());
    if (in && !plan) {
      paint.block = "Blocked by the vault: " + shown(plan.error().text());
      return paint;
    }
    if (plan) paint.reviewed.burn = std::move(*plan);
  }

  // What a deactivation or withdrawal acts on: the stake account's lamports on chain.
  if (kind == RequestKind::Stake) {
    auto in = stake_inputs(request);
    if (in && in->action != StakeAction::CreateAndDelegate) {
      auto lamports = stake_account_lamports(rpc, in->stake_account);
      if (!lamports) {
        paint.block = "Blocked by the vault: " + shown(lamports.error().text());
        return paint;
      }
      paint.reviewed.stake_lamports = *lamports;
    }
  }

  // An amount the run would refuse is not blocked here: the simulation line
  // or the Sign step says what is wrong with it.
  if (auto sol = cap_sol_amount(kind, request)) {
    if (auto text = tc::policy::check_max_sol(record, *sol)) paint.block = *text;
  }
  if (record.max_usd_per_tx > 0 && !unsupported_run(kind)) {
    value_in_usd(paint.reviewed, kind, request, market);
    if (auto text = usd_cap(record, paint.reviewed)) paint.block = *text;
  }
  if (auto refusal = request_refusal(kind, request)) paint.block = *refusal;

  if (kind == RequestKind::Dapp) {
    dapp_lines(paint, record, rpc, request);
    return paint;
  }
  kind_lines(paint, kind, request, rpc);
  mint_lines(paint, kind, record, rpc, request);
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
