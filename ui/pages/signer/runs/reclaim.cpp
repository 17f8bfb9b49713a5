/*
 * Closes a batch of token accounts and reports what became of them. The accounts are read again
 * and compared with the plan that was shown; only then are they split into chunks, turned into
 * instructions and sent one transaction at a time. A chunk that fails is retried account by
 * account, so a report can mix closed and failed ones. Its `result` reduces that to one signature
 * or one error text.
 */
#include "ui/pages/signer/runs/reclaim.hpp"

#include <algorithm>
#include <map>

#include "core/model/format.hpp"
#include "core/model/jsonio.hpp"
#include "core/model/programs.hpp"
#include "core/model/text.hpp"
#include "core/net/token_facts.hpp"
#include "core/tx/token.hpp"
#include "core/tx/tx.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/pages/signer/plans/burn.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

constexpr std::size_t kReasonChars = 160;

// An error may span several lines; the first one, trimmed and cut to 160 characters, is kept so it
// fits in a sentence. Without a line feed `find` gives npos and the whole text is taken.
std::string reason_line(const std::string& text) {
  return tc::text::first_chars(tc::text::trim(text.substr(0, text.find('\n'))), kReasonChars);
}

}  // namespace

std::vector<std::vector<ReclaimAccount>> reclaim_chunks(const std::vector<ReclaimAccount>& accounts) {
  std::vector<std::vector<ReclaimAccount>> chunks;
  std::vector<ReclaimAccount> chunk;
  std::size_t count = 0;
  for (const auto& account : accounts) {
    // One close, plus one each for a burn and a harvest, so 1 to 3. This must not fall below what
    // `reclaim_chunk_instructions` emits for the account, or a chunk could exceed the limit.
    const std::size_t n = 1 + (account.burn != 0 ? 1 : 0) + (account.withheld != 0 ? 1 : 0);
    if (!chunk.empty() && count + n > kReclaimChunkInstructions) {
      chunks.push_back(std::move(chunk));
      chunk.clear();
      count = 0;
    }
    chunk.push_back(account);
    count += n;
  }
  if (!chunk.empty()) chunks.push_back(std::move(chunk));
  return chunks;
}

tc::Result<std::vector<tc::tx::Instruction>> reclaim_chunk_instructions(const std::vector<ReclaimAccount>& chunk,
                                                                        std::string_view owner) {
  auto owner_key = tc::tx::PublicKey::parse(owner);
  if (!owner_key) return std::move(owner_key).error();
  std::vector<tc::tx::Instruction> ixs;
  for (const auto& row : chunk) {
    // Order matters: the token program refuses to close an account that still holds tokens or
    // withheld fees, so the harvest and the burn precede the close. The owner is both the closing
    // authority and the receiver of the rent.
    if (row.withheld != 0 && row.program == tc::tx::ids::kToken2022Program) {
      ixs.push_back(tc::tx::harvest_withheld_to_mint(row.mint, row.account, row.program));
    }
    if (row.burn != 0) ixs.push_back(tc::tx::token_burn(row.account, row.mint, *owner_key, row.burn, row.program));
    ixs.push_back(tc::tx::token_close_account(row.account, *owner_key, *owner_key, row.program));
  }
  return ixs;
}

tc::Result<std::string> ReclaimReport::result() const {
  if (refused) return tc::Error::message(*refused);
  // Success needs at least one closed account and no failure; skipped ones don't spoil it. With 3
  // closed and 1 failed the outcome is an error that starts "Closed 3 of 4 token accounts".
  if (failed.empty() && !closed.empty()) return last_signature;
  if (closed.empty() && failed.empty()) {
    return tc::Error::message("Those token accounts are gone or frozen: " + skipped_accounts_text(skipped) + ". Nothing was sent.");
  }
  std::string text;
  if (closed.empty()) {
    text = failed.back().reason.empty() ? "Could not close these accounts" : failed.back().reason;
    text = "No token account was closed: " + reason_line(text) + ".";
  } else {
    text = "Closed " + std::to_string(closed.size()) + " of " + std::to_string(closed.size() + failed.size()) +
           " token accounts (last transaction " + last_signature + ").";
  }
  std::vector<SkippedAccount> not_closed;
  for (const auto& f : failed) not_closed.push_back({f.account, reason_line(f.reason)});
  text += " Not closed: " + skipped_accounts_text(not_closed) + ".";
  if (!skipped.empty()) text += " Skipped: " + skipped_accounts_text(skipped) + ".";
  return tc::Error::message(text);
}

namespace {

// One transaction. When it left and its answer was lost, the chain is asked
// until it landed (its signature is the result) or can no longer land (the
// send's error is): either way nothing of it is still on its way.
tc::Result<std::string> send_settled(const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                     std::vector<tc::tx::Instruction> ixs, const SignerRequest& request,
                                     const BeforeSend& before_send, const tc::outbound::Sleep& sleep) {
  std::optional<tc::outbound::SentTransaction> left;
  const BeforeSend note = [&](const tc::outbound::SentTransaction& sent) -> tc::Status {
    if (before_send) TARN_TRY(before_send(sent));
    // Set only once the caller's hook has agreed, so an empty `left` after an error means the send
    // was never reached and there is no landing to wait for.
    left = sent;
    return {};
  };
  auto sig = send_signed(rpc, wallet, std::move(ixs), request, note);
  if (sig || !left) return sig;
  auto landing = tc::outbound::await_landing(rpc, *left, tc::outbound::Wait{tc::outbound::kLandingPoll, sleep});
  if (!landing) {
    return tc::Error::message("its answer was lost and it could not be looked up (" + landing.error().text() + ")");
  }
  if (landing->state == tc::outbound::Landing::Landed) return left->signature;
  if (landing->state == tc::outbound::Landing::FailedOnChain) return tc::Error::message(landing->detail);
  return sig;
}

}  // namespace

ReclaimReport run_reclaim(const ReclaimPlan& shown, const std::vector<ReclaimRow>& listed, const tc::rpc::Rpc& rpc,
                          const ctx::Unlocked& wallet, const SignerRequest& request, const BeforeSend& before_send,
                          const tc::outbound::Sleep& sleep) {
  ReclaimReport report;
  report.listed = listed.size();
  // What is signed is what the sheet showed, as the chain still holds it.
  auto now = read_reclaim(rpc, listed, wallet.address);
  if (!now) {
    report.refused = now.error().text();
    return report;
  }
  if (auto changed = reclaim_changed(shown, *now)) {
    report.refused = *changed;
    return report;
  }
  // Past both refusals, so a refused report carries no account lists. The rows below come from the
  // shown plan; the fresh read served only for the comparison.
  report.skipped = shown.skipped;
  const std::vector<ReclaimAccount>& rows = shown.accounts;
  const auto send = [&](const std::vector<ReclaimAccount>& chunk) -> tc::Result<std::string> {
    auto ixs = reclaim_chunk_instructions(chunk, wallet.address);
    if (!ixs) return ixs.error();
    return send_settled(rpc, wallet, std::move(*ixs), request, before_send, sleep);
  };
  for (const auto& chunk : reclaim_chunks(rows)) {
    auto sig = send(chunk);
    if (sig) {
      report.last_signature = *sig;
      for (const auto& row : chunk) report.closed.push_back(row.account.text());
      continue;
    }
    // One bad account must not keep the others of its chunk open.
    for (const auto& row : chunk) {
      // A transaction applies whole or not at all, so one bad account fails its neighbours too. If
      // B of A, B and C can't be closed, A and C can still go through alone, and B is listed with
      // its own reason.
      auto alone = send({row});
      if (alone) {
        report.last_signature = *alone;
        report.closed.push_back(row.account.text());
      } else {
        report.failed.push_back({row.account.text(), alone.error().text()});
      }
    }
  }
  return report;
}

}  // namespace tarn_vault::pages::signer
