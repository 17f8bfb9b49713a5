#include "ui/pages/signer/runs/mass.hpp"

#include <algorithm>

#include "core/outbound/landing.hpp"
#include "core/model/shown_text.hpp"
#include "core/net/token_facts.hpp"
#include "core/tx/system.hpp"
#include "core/tx/token.hpp"
#include "core/tx/tx.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

// The token's mint read again at Sign: a mint the chain does not hold, or
// other decimals or another program than the plan's, is a refusal.
tc::Status check_mint_unchanged(const MassPlan& plan, const tc::rpc::Rpc& rpc) {
  if (!plan.mint || !plan.program) return tc::Error::message("The token's mint was not read. Nothing was paid.");
  const std::string mint = plan.mint->text();
  auto facts = tc::rpc::mint_facts(rpc, mint);
  if (!facts) {
    return tc::Error::message("Can\u2019t read the token " + mint + ": " + facts.error().text());
  }
  if (facts->decimals != plan.decimals) {
    return tc::Error::message("The token's mint on chain has " + std::to_string(facts->decimals) +
                              " decimals, not the " + std::to_string(plan.decimals) + " shown. Nothing was paid.");
  }
  if (facts->program != plan.program->text()) {
    return tc::Error::message("The token's mint on chain belongs to another program than the one read. Nothing was paid.");
  }
  return {};
}

std::string range_text(std::size_t first, std::size_t count) {
  if (count == 1) return "recipient " + std::to_string(first + 1);
  return "recipients " + std::to_string(first + 1) + "\u2013" + std::to_string(first + count);
}

}  // namespace

MassOutcome run_mass(const MassPlan& plan, const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                     const SignerRequest& request, const BeforeSend& before_send, const tc::outbound::Sleep& sleep) {
  using tc::tx::PublicKey;
  MassOutcome outcome;
  const auto& recipients = plan.list.addresses;
  outcome.recipients = recipients.size();
  auto owner = wallet.public_key();
  if (!owner) {
    outcome.error = owner.error().text();
    return outcome;
  }
  // A token's plan from before its mint was read has no amounts counted yet.
  if (plan.raw_amount == 0) {
    outcome.error = "Invalid amount";
    return outcome;
  }
  PublicKey program, mint, source;
  if (!plan.native) {
    if (auto unchanged = check_mint_unchanged(plan, rpc); !unchanged) {
      outcome.error = unchanged.error().text();
      return outcome;
    }
    program = *plan.program;
    mint = *plan.mint;
    auto from = tc::tx::associated_token_key(*owner, mint, program);
    if (!from) {
      outcome.error = from.error().text();
      return outcome;
    }
    source = *from;
  }
  const std::size_t size = plan.batch_size();
  for (std::size_t first = 0; first < recipients.size(); first += size) {
    const std::size_t count = std::min(size, recipients.size() - first);
    std::vector<tc::tx::Instruction> ixs;
    for (std::size_t i = first; i < first + count; ++i) {
      const PublicKey& to = recipients[i];
      if (plan.native) {
        ixs.push_back(tc::tx::system_transfer(*owner, to, plan.raw_amount));
        continue;
      }
      auto target = tc::tx::associated_token_key(to, mint, program);
      if (!target) {
        outcome.error = target.error().text();
        return outcome;
      }
      auto create = tc::tx::create_associated_token_account_idempotent(*owner, to, mint, program);
      if (!create) {
        outcome.error = create.error().text();
        return outcome;
      }
      ixs.push_back(std::move(*create));
      ixs.push_back(tc::tx::token_transfer_checked(source, mint, *target, *owner, plan.raw_amount, plan.decimals,
                                                   program));
    }
    std::optional<tc::outbound::SentTransaction> left;
    const BeforeSend note = [&](const tc::outbound::SentTransaction& sent) -> tc::Status {
      if (before_send) TARN_TRY(before_send(sent));
      left = sent;
      return {};
    };
    auto sent = send_signed(rpc, wallet, std::move(ixs), request, note);
    if (!sent && left) {
      // The batch left and its answer was lost: the chain says whether it paid,
      // and the next batch waits for that.
      auto landing = tc::outbound::await_landing(rpc, *left, tc::outbound::Wait{tc::outbound::kLandingPoll, sleep});
      if (!landing) {
        outcome.unknown = MassBatch{first, count, left->signature};
        outcome.error = sent.error().text() + "; it could not be looked up on the chain (" + landing.error().text() + ")";
        return outcome;
      }
      if (landing->state == tc::outbound::Landing::Landed) {
        sent = left->signature;
      } else if (landing->state == tc::outbound::Landing::FailedOnChain) {
        sent = tc::Error::message("it reached the chain but failed (" + landing->detail + ")");
      }
    }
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
  // Appended, not "\n" + text: GCC 12 warns falsely about an insert at the front.
  for (const auto& batch : outcome.landed) {
    text += '\n';
    text += range_text(batch.first, batch.count);
    text += ": ";
    text += batch.signature;
  }
  return text;
}

std::string mass_partial_text(const MassOutcome& outcome, const MassPlan& plan) {
  // What a retry needs comes first: an agent task keeps only the start of it.
  const std::size_t maybe = outcome.unknown ? outcome.unknown->count : 0;
  const std::size_t unpaid_from = outcome.paid + maybe;
  std::string text = "Paid " + std::to_string(outcome.paid) + " of " + std::to_string(outcome.recipients) + " recipients";
  if (outcome.unknown) {
    // Never "unpaid": until the chain is read, its transaction may have paid them.
    text += "; " + range_text(outcome.unknown->first, outcome.unknown->count) + " may have been paid";
  }
  if (unpaid_from < plan.list.addresses.size()) {
    text += "; nothing was paid from recipient " + std::to_string(unpaid_from + 1) + " (" +
            plan.list.addresses[unpaid_from].text() + ") on (" +
            std::to_string(outcome.recipients - unpaid_from) + " unpaid)";
  }
  if (outcome.unknown) {
    text += ".\nA batch's answer was lost: " + outcome.error.value_or("unknown error") + "\nLook up " +
            outcome.unknown->signature + " in History: a new request must leave out the paid ones, and " +
            range_text(outcome.unknown->first, outcome.unknown->count) + " if it landed.";
  } else {
    text += ".\nA batch failed: " + outcome.error.value_or("unknown error") +
            "\nA new request for the rest must leave out the paid ones.";
  }
  for (const auto& batch : outcome.landed) text += "\nPaid " + range_text(batch.first, batch.count) + ": " + batch.signature;
  return text;
}

}  // namespace tarn_vault::pages::signer
