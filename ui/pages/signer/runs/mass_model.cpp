#include "ui/pages/signer/runs/mass_model.hpp"

#include <charconv>
#include <limits>
#include <set>

#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/model/programs.hpp"
#include "core/model/shown_text.hpp"
#include "core/net/token_facts.hpp"
#include "core/tx/system.hpp"
#include "core/tx/token.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

constexpr double kLamportsPerSol = 1e9;

bool separator(char c) {
  return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool decodes_to_key(const std::string& piece) {
  auto bytes = tc::codec::base58_decode(piece);
  return bytes && bytes->size() == 32;
}

// The token's program, read from its mint on chain with its decimals; a mint
// the chain does not hold, or other decimals than the plan's, is a refusal.
tc::Result<std::string> token_program_of(const MassPlan& plan, const tc::rpc::Rpc& rpc) {
  auto facts = tc::rpc::mint_facts(rpc, plan.mint);
  if (!facts) {
    return tc::Error::message("Can\u2019t read the token " + tc::decode::one_line(plan.mint, 60) + ": " +
                              facts.error().text());
  }
  if (facts->decimals != plan.decimals) {
    return tc::Error::message("The token's mint on chain has " + std::to_string(facts->decimals) +
                              " decimals, not the " + std::to_string(plan.decimals) + " shown. Nothing was paid.");
  }
  return facts->program;
}

std::string range_text(std::size_t first, std::size_t count) {
  if (count == 1) return "recipient " + std::to_string(first + 1);
  return "recipients " + std::to_string(first + 1) + "\u2013" + std::to_string(first + count);
}

}  // namespace

RecipientList parse_recipients(std::string_view list) {
  RecipientList out;
  std::set<std::string> seen;
  std::size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && separator(list[at])) ++at;
    std::size_t end = at;
    while (end < list.size() && !separator(list[end])) ++end;
    if (end == at) break;
    std::string piece(list.substr(at, end - at));
    at = end;
    if (!tc::format::looks_like_pubkey(piece) || !decodes_to_key(piece)) {
      ++out.left_out;
    } else if (!seen.insert(piece).second) {
      ++out.repeats;
    } else {
      out.addresses.push_back(std::move(piece));
    }
  }
  return out;
}

std::optional<std::uint64_t> MassPlan::total_raw() const {
  const std::uint64_t n = list.addresses.size();
  if (n != 0 && raw_amount > std::numeric_limits<std::uint64_t>::max() / n) return std::nullopt;
  return raw_amount * n;
}

std::size_t MassPlan::batches() const {
  const std::size_t size = batch_size();
  return (list.addresses.size() + size - 1) / size;
}

tc::Result<MassPlan> mass_plan(const SignerRequest& request) {
  if (!request.mass_list_error.empty()) return tc::Error::message(request.mass_list_error);
  MassPlan plan;
  plan.list = parse_recipients(request.mass_list);
  plan.amount_text = request.text(sv::kSendAmount);
  plan.mint = request.text(sv::kSendMint);
  plan.native = is_native_mint(plan.mint);
  // The launcher's symbol is never shown: a token's comes from its mint.
  if (plan.native) plan.symbol = "SOL";
  if (plan.list.addresses.empty()) return tc::Error::message("No valid addresses");
  if (plan.native) {
    plan.decimals = tc::format::kSolDecimals;
  } else {
    // A token's amount in the wrong decimals pays a thousandfold: never a guess.
    const std::string& given = request.text(sv::kSendDecimals);
    auto decimals = decimals_text(given);
    if (!decimals) {
      return tc::Error::message(given.empty() ? std::string("The request does not give the token's decimals")
                                              : "The request's decimals \u201c" + tc::decode::one_line(given, 12) +
                                                    "\u201d are not a whole number from 0 to 255");
    }
    plan.decimals = *decimals;
  }
  auto raw = tc::format::parse_ui_amount(plan.amount_text, plan.decimals);
  if (!raw || *raw == 0) return tc::Error::message("Invalid amount");
  plan.raw_amount = *raw;
  if (!plan.total_raw()) return tc::Error::message("The total is too large");
  return plan;
}

tc::Result<MassPlan> mass_plan(const SignerRequest& request, const MintLookup& lookup) {
  auto plan = mass_plan(request);
  if (!plan || plan->native) return plan;
  auto asset = plan_asset(plan->mint, request.text(sv::kSendDecimals), lookup);
  if (!asset) return std::move(asset).error();
  plan->symbol = asset->symbol;
  plan->program = asset->program;
  return plan;
}

std::string mass_unit(const MassPlan& plan) {
  if (plan.native) return "SOL";
  return plan.symbol.empty() ? std::string("tokens") : plan.symbol;
}

std::string mass_total_text(const MassPlan& plan) {
  auto total = plan.total_raw();
  return total ? tc::format::format_ui_amount(*total, plan.decimals) : "too large";
}

double mass_sol_total(const MassPlan& plan) {
  if (!plan.native) return 0;
  auto total = plan.total_raw();
  return total ? static_cast<double>(*total) / kLamportsPerSol : std::numeric_limits<double>::infinity();
}

MassOutcome run_mass(const MassPlan& plan, const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                     const SignerRequest& request, const BeforeSend& first_send) {
  using tc::tx::PublicKey;
  MassOutcome outcome;
  const auto& recipients = plan.list.addresses;
  outcome.recipients = recipients.size();
  auto owner = wallet.public_key();
  if (!owner) {
    outcome.error = owner.error().text();
    return outcome;
  }
  PublicKey program, mint, source;
  if (!plan.native) {
    auto program_read = token_program_of(plan, rpc);
    if (!program_read) {
      outcome.error = program_read.error().text();
      return outcome;
    }
    const std::string& program_text = *program_read;
    auto from = tc::tx::associated_token_address(wallet.address, plan.mint, program_text);
    if (!from) {
      outcome.error = from.error().text();
      return outcome;
    }
    auto program_key = PublicKey::parse(program_text);
    auto mint_key = PublicKey::parse(plan.mint);
    auto source_key = PublicKey::parse(*from);
    for (const auto* key : {&program_key, &mint_key, &source_key}) {
      if (!*key) {
        outcome.error = key->error().text();
        return outcome;
      }
    }
    program = *program_key;
    mint = *mint_key;
    source = *source_key;
  }
  const std::size_t size = plan.batch_size();
  for (std::size_t first = 0; first < recipients.size(); first += size) {
    const std::size_t count = std::min(size, recipients.size() - first);
    std::vector<tc::tx::Instruction> ixs;
    for (std::size_t i = first; i < first + count; ++i) {
      auto to = PublicKey::parse(recipients[i]);
      if (!to) {
        outcome.error = to.error().text();
        return outcome;
      }
      if (plan.native) {
        ixs.push_back(tc::tx::system_transfer(*owner, *to, plan.raw_amount));
        continue;
      }
      auto target_text = tc::tx::associated_token_address(recipients[i], plan.mint, program.text());
      if (!target_text) {
        outcome.error = target_text.error().text();
        return outcome;
      }
      auto target = PublicKey::parse(*target_text);
      if (!target) {
        outcome.error = target.error().text();
        return outcome;
      }
      auto create = tc::tx::create_associated_token_account_idempotent(*owner, *to, mint, program);
      if (!create) {
        outcome.error = create.error().text();
        return outcome;
      }
      ixs.push_back(std::move(*create));
      ixs.push_back(tc::tx::token_transfer_checked(source, mint, *target, *owner, plan.raw_amount, plan.decimals,
                                                   program));
    }
    auto sent = send_signed(rpc, wallet, std::move(ixs), request, first == 0 ? first_send : BeforeSend{});
    if (!sent) {
      outcome.error = sent.error().text();
      return outcome;
    }
    outcome.landed.push_back({first, count, std::move(*sent)});
    outcome.paid += count;
  }
  return outcome;
}

std::string mass_success_text(const MassOutcome& outcome) {
  std::string text = outcome.landed.empty() ? std::string() : outcome.landed.back().signature;
  const std::size_t n = outcome.landed.size();
  text += "\nPaid " + std::to_string(outcome.paid) + " recipients in " + std::to_string(n) +
          (n == 1 ? " transaction:" : " transactions:");
  for (const auto& batch : outcome.landed) text += "\n" + range_text(batch.first, batch.count) + ": " + batch.signature;
  return text;
}

std::string mass_partial_text(const MassOutcome& outcome, const MassPlan& plan) {
  // What a retry needs comes first: an agent task keeps only the start of it.
  const std::size_t unpaid_from = outcome.paid;
  std::string text = "Paid " + std::to_string(outcome.paid) + " of " + std::to_string(outcome.recipients) + " recipients";
  if (unpaid_from < plan.list.addresses.size()) {
    text += "; nothing was paid from recipient " + std::to_string(unpaid_from + 1) + " (" +
            plan.list.addresses[unpaid_from] + ") on (" + std::to_string(outcome.recipients - outcome.paid) +
            " unpaid)";
  }
  text += ".\nA batch failed: " + outcome.error.value_or("unknown error") +
          "\nA new request for the rest must leave out the paid ones.";
  for (const auto& batch : outcome.landed) text += "\nPaid " + range_text(batch.first, batch.count) + ": " + batch.signature;
  return text;
}

}  // namespace tarn_vault::pages::signer
