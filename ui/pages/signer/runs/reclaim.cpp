#include "ui/pages/signer/runs/reclaim.hpp"

#include "core/model/format.hpp"
#include "core/model/jsonio.hpp"
#include "core/model/programs.hpp"
#include "core/model/text.hpp"
#include "core/tx/token.hpp"
#include "ui/pages/signer/runs/budget.hpp"
#include "ui/pages/signer/runs/burn.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

constexpr std::size_t kStateOffset = 108;
constexpr std::uint8_t kFrozen = 2;
constexpr std::size_t kAmountOffset = 64;
constexpr std::uint64_t kSignatureFee = 5'000;
constexpr std::size_t kReasonChars = 160;

std::size_t instruction_count(const ReclaimRow& row) {
  return 1 + (row.amount != 0 ? 1 : 0) + (row.withheld != 0 ? 1 : 0);
}

std::uint64_t amount_of(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_string()) return raw_amount(value.get<std::string>()).value_or(0);
  return 0;
}

std::uint64_t le_u64(const tc::bytes::Bytes& data, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | data[at + static_cast<std::size_t>(i)];
  return v;
}

std::string reason_line(const std::string& text) {
  return tc::text::first_chars(tc::text::trim(text.substr(0, text.find('\n'))), kReasonChars);
}

std::string account_list(const std::vector<SkippedAccount>& accounts) {
  std::string out;
  for (const auto& a : accounts) {
    if (!out.empty()) out += "; ";
    out += tc::format::shorten_address(a.account) + " (" + a.reason + ")";
  }
  return out;
}

}  // namespace

tc::Result<std::vector<ReclaimRow>> reclaim_rows(std::string_view json_text) {
  auto doc = tc::jsonio::parse(json_text);
  std::vector<ReclaimRow> rows;
  if (doc && doc->is_array()) {
    for (const auto& element : *doc) {
      if (!element.is_object()) continue;
      const auto account = element.find("account");
      if (account == element.end() || !account->is_string() || !tc::format::looks_like_pubkey(account->get<std::string>())) {
        continue;
      }
      ReclaimRow row;
      row.account = account->get<std::string>();
      const auto program = element.find("program");
      row.program = program == element.end() || !program->is_string() ? std::string(kSplTokenProgram)
                                                                       : program->get<std::string>();
      if (const auto mint = element.find("mint"); mint != element.end() && mint->is_string()) {
        row.mint = mint->get<std::string>();
      }
      if (const auto amount = element.find("amount"); amount != element.end()) row.amount = amount_of(*amount);
      rows.push_back(std::move(row));
    }
  }
  if (rows.empty()) return tc::Error::message("No accounts to close");
  return rows;
}

std::vector<ReclaimRow> refresh_reclaim_rows(const tc::rpc::Rpc& rpc, std::vector<ReclaimRow> rows,
                                             std::vector<SkippedAccount>& skipped) {
  std::vector<std::string> addresses;
  for (const auto& row : rows) addresses.push_back(row.account);
  auto accounts = rpc.get_multiple_accounts(addresses);
  if (!accounts || accounts->size() != rows.size()) return rows;
  std::vector<ReclaimRow> kept;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ReclaimRow row = std::move(rows[i]);
    const auto& account = (*accounts)[i];
    if (!account) {
      skipped.push_back({row.account, "already closed"});
      continue;
    }
    if (!tc::programs::ProgramIds::is_token_program(account->owner)) {
      skipped.push_back({row.account, "not a token account"});
      continue;
    }
    row.program = account->owner;
    const auto& data = account->data;
    if (data.size() > kStateOffset && data[kStateOffset] == kFrozen) {
      skipped.push_back({row.account, "frozen"});
      continue;
    }
    if (data.size() >= kAmountOffset + 8) row.amount = le_u64(data, kAmountOffset);
    row.withheld = tc::tx::token_account_withheld(data);
    // Closing a wrapped-SOL account hands its SOL back; nothing is burned.
    if (row.mint == kWrappedSolMint) {
      row.amount = 0;
      row.withheld = 0;
    }
    kept.push_back(std::move(row));
  }
  return kept;
}

std::vector<std::vector<ReclaimRow>> reclaim_chunks(const std::vector<ReclaimRow>& rows) {
  std::vector<std::vector<ReclaimRow>> chunks;
  std::vector<ReclaimRow> chunk;
  std::size_t count = 0;
  for (const auto& row : rows) {
    const std::size_t n = instruction_count(row);
    if (!chunk.empty() && count + n > kReclaimChunkInstructions) {
      chunks.push_back(std::move(chunk));
      chunk.clear();
      count = 0;
    }
    chunk.push_back(row);
    count += n;
  }
  if (!chunk.empty()) chunks.push_back(std::move(chunk));
  return chunks;
}

tc::Result<std::vector<tc::tx::Instruction>> reclaim_chunk_instructions(const std::vector<ReclaimRow>& chunk,
                                                                        std::string_view owner) {
  auto owner_key = tc::tx::PublicKey::parse(owner);
  if (!owner_key) return std::move(owner_key).error();
  std::vector<tc::tx::Instruction> ixs;
  for (const auto& row : chunk) {
    auto account = tc::tx::PublicKey::parse(row.account);
    if (!account) return std::move(account).error();
    auto program = tc::tx::PublicKey::parse(row.program);
    if (!program) return std::move(program).error();
    const bool burn = row.amount != 0 && tc::format::looks_like_pubkey(row.mint);
    if ((row.withheld != 0 && tc::programs::ProgramIds::is_token_2022(row.program)) || burn) {
      auto mint = tc::tx::PublicKey::parse(row.mint);
      if (!mint) return std::move(mint).error();
      if (row.withheld != 0 && tc::programs::ProgramIds::is_token_2022(row.program)) {
        ixs.push_back(tc::tx::harvest_withheld_to_mint(*mint, *account, *program));
      }
      if (burn) ixs.push_back(tc::tx::token_burn(*account, *mint, *owner_key, row.amount, *program));
    }
    ixs.push_back(tc::tx::token_close_account(*account, *owner_key, *owner_key, *program));
  }
  return ixs;
}

std::uint64_t reclaim_fee_lamports(const std::vector<ReclaimRow>& rows, std::uint64_t price_micro,
                                   std::uint32_t units) {
  const unsigned __int128 priority = (static_cast<unsigned __int128>(price_micro) * units + 999'999) / 1'000'000;
  const unsigned __int128 total = (kSignatureFee + priority) * reclaim_chunks(rows).size();
  return total > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(total);
}

tc::Result<std::string> ReclaimReport::result() const {
  if (failed.empty() && !closed.empty()) return last_signature;
  if (closed.empty() && failed.empty()) {
    return tc::Error::message("Those token accounts are gone or frozen: " + account_list(skipped) + ". Nothing was sent.");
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
  text += " Not closed: " + account_list(not_closed) + ".";
  if (!skipped.empty()) text += " Skipped: " + account_list(skipped) + ".";
  return tc::Error::message(text);
}

namespace {

// One transaction. When it left and its answer was lost, the chain is asked
// until it landed (its signature is the result) or can no longer land (the
// send's error is): either way nothing of it is still on its way.
tc::Result<std::string> send_settled(const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                     std::vector<tc::tx::Instruction> ixs, const SignerRequest& request,
                                     const BeforeSend& before_send, const tc::rpc::Sleep& sleep) {
  std::optional<tc::rpc::SentTransaction> left;
  const BeforeSend note = [&](const tc::rpc::SentTransaction& sent) -> tc::Status {
    if (before_send) TARN_TRY(before_send(sent));
    left = sent;
    return {};
  };
  auto sig = send_signed(rpc, wallet, std::move(ixs), request, note);
  if (sig || !left) return sig;
  auto landing = tc::rpc::await_landing(rpc, *left, tc::rpc::kLandingPoll, tc::rpc::kLandingMaxFailures, sleep);
  if (!landing) {
    return tc::Error::message("its answer was lost and it could not be looked up (" + landing.error().text() + ")");
  }
  if (landing->state == tc::rpc::Landing::Landed) return left->signature;
  if (landing->state == tc::rpc::Landing::FailedOnChain) return tc::Error::message(landing->detail);
  return sig;
}

}  // namespace

ReclaimReport run_reclaim(std::vector<ReclaimRow> rows, const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                          const SignerRequest& request, const BeforeSend& before_send, const tc::rpc::Sleep& sleep) {
  ReclaimReport report;
  report.listed = rows.size();
  rows = refresh_reclaim_rows(rpc, std::move(rows), report.skipped);
  const auto send = [&](const std::vector<ReclaimRow>& chunk) -> tc::Result<std::string> {
    auto ixs = reclaim_chunk_instructions(chunk, wallet.address);
    if (!ixs) return ixs.error();
    return send_settled(rpc, wallet, std::move(*ixs), request, before_send, sleep);
  };
  for (const auto& chunk : reclaim_chunks(rows)) {
    auto sig = send(chunk);
    if (sig) {
      report.last_signature = *sig;
      for (const auto& row : chunk) report.closed.push_back(row.account);
      continue;
    }
    // One bad account must not keep the others of its chunk open.
    for (const auto& row : chunk) {
      auto alone = send({row});
      if (alone) {
        report.last_signature = *alone;
        report.closed.push_back(row.account);
      } else {
        report.failed.push_back({row.account, alone.error().text()});
      }
    }
  }
  return report;
}

}  // namespace tarn_vault::pages::signer
