#pragma once
// The token-account reclaim run: closes a list of the wallet's token
// accounts for their rent, burning what they still hold and first moving
// Token-2022 fees withheld in them to their mint. Worker-thread code: owned
// rows in, a report of what was closed, skipped and failed out.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/tx.hpp"
#include "ui/pages/signer/request.hpp"
#include "ui/pages/signer/runs/budget.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

struct ReclaimRow {
  std::string account;
  std::string program;
  std::string mint;
  std::uint64_t amount = 0;    // raw units still held
  std::uint64_t withheld = 0;  // raw units of Token-2022 fees withheld in the account

  bool operator==(const ReclaimRow&) const = default;
};

inline constexpr std::size_t kReclaimChunkInstructions = 12;

// TARN_RECLAIM_ACCOUNTS: a JSON array of {"account", "program", "mint",
// "amount"}; elements without an address-shaped "account" are skipped.
// "No accounts to close" when nothing usable is left.
tarn_core::Result<std::vector<ReclaimRow>> reclaim_rows(std::string_view json_text);

// An account left out before anything is sent, and why.
struct SkippedAccount {
  std::string account;
  std::string reason;
};

// The rows as they stand on the chain now; accounts that are gone, not token
// accounts or frozen move to `skipped`. A read that fails keeps the rows.
std::vector<ReclaimRow> refresh_reclaim_rows(const tarn_core::rpc::Rpc& rpc, std::vector<ReclaimRow> rows,
                                             std::vector<SkippedAccount>& skipped);

// In order, each chunk at most 12 instructions.
std::vector<std::vector<ReclaimRow>> reclaim_chunks(const std::vector<ReclaimRow>& rows);

tarn_core::Result<std::vector<tarn_core::tx::Instruction>> reclaim_chunk_instructions(
    const std::vector<ReclaimRow>& chunk, std::string_view owner);

// The SOL a reclaim of these rows takes out of the wallet: the fees of its
// transactions (the rent comes back and is not spent).
std::uint64_t reclaim_fee_lamports(const std::vector<ReclaimRow>& rows, std::uint64_t price_micro,
                                   std::uint32_t units);

struct ReclaimReport {
  std::size_t listed = 0;
  std::vector<std::string> closed;
  std::vector<SkippedAccount> skipped;
  std::vector<SkippedAccount> failed;  // the reason is the send's error text
  std::string last_signature;

  bool partial() const { return !closed.empty() && !failed.empty(); }
  // Success: the last signature. Every other outcome: the text that says what
  // was closed, what was not and why.
  tarn_core::Result<std::string> result() const;
};

// Each transaction passes `before_send` before it leaves; one whose answer is
// lost is looked up until it landed or can no longer land before the run
// goes on, so no account is closed by a second transaction while the first
// may still land. The report is then final.
ReclaimReport run_reclaim(std::vector<ReclaimRow> rows, const tarn_core::rpc::Rpc& rpc,
                          const ctx::Unlocked& wallet, const SignerRequest& request,
                          const BeforeSend& before_send = {}, const tarn_core::rpc::Sleep& sleep = {});

}  // namespace tarn_vault::pages::signer
