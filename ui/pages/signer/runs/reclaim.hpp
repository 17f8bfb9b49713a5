#pragma once
// The token-account reclaim run: closes a list of the wallet's token
// accounts for their rent, burning what they still hold and first moving
// Token-2022 fees withheld in them to their mint. Worker-thread code: owned
// rows in, a report of what was closed, skipped and failed out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/tx.hpp"
#include "ui/pages/signer/request.hpp"
#include "ui/pages/signer/runs/budget.hpp"
#include "ui/pages/signer/runs/plan_model.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

struct ReclaimRow {
  std::string account;
  std::string program;
  std::string mint;
  std::uint64_t amount = 0;    // raw units the request says may be burned: the most it allows
  std::uint64_t withheld = 0;  // raw units of Token-2022 fees withheld in the account

  bool operator==(const ReclaimRow&) const = default;
};

inline constexpr std::size_t kReclaimChunkInstructions = 12;

// TARN_RECLAIM_ACCOUNTS: a JSON array of {"account", "program", "mint",
// "amount"}; elements without an address-shaped "account" are skipped.
// "No accounts to close" when nothing usable is left.
tarn_core::Result<std::vector<ReclaimRow>> reclaim_rows(std::string_view json_text);

// The listed accounts as the chain holds them: `accounts` answers one
// getMultipleAccounts of the listed addresses, in their order; `lookup`
// reads each mint once for its symbol and decimals. Accounts that are gone,
// frozen or not token accounts are left out and named. Refused: an account
// another wallet owns, one whose mint is not the listed one, one that holds
// more than the request says may be burned, and a list with nothing left.
tarn_core::Result<ReclaimPlan> plan_reclaim(const std::vector<ReclaimRow>& listed,
                                            const std::vector<std::optional<tarn_core::rpc::BatchAccount>>& accounts,
                                            std::string_view owner, const MintLookup& lookup);

// plan_reclaim over the chain: one read of the accounts, then one of each mint.
tarn_core::Result<ReclaimPlan> read_reclaim(const tarn_core::rpc::Rpc& rpc, const std::vector<ReclaimRow>& listed,
                                            std::string_view owner);

// Why the chain no longer holds what the sheet showed; nothing when it does.
std::optional<std::string> reclaim_changed(const ReclaimPlan& shown, const ReclaimPlan& now);

// "5,000 USDC" style amounts of each burn, for the acknowledgement box; empty
// when nothing is burned.
std::string reclaim_ack_words(const ReclaimPlan& plan);

// The amount burned from one account, in its token's units and symbol.
std::string reclaim_burn_text(const ReclaimAccount& account);

// In order, each chunk at most 12 instructions.
std::vector<std::vector<ReclaimAccount>> reclaim_chunks(const std::vector<ReclaimAccount>& accounts);

tarn_core::Result<std::vector<tarn_core::tx::Instruction>> reclaim_chunk_instructions(
    const std::vector<ReclaimAccount>& chunk, std::string_view owner);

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
  std::optional<std::string> refused;  // the chain changed since the sheet: nothing was sent

  bool partial() const { return !closed.empty() && !failed.empty(); }
  // Success: the last signature. Every other outcome: the text that says what
  // was closed, what was not and why.
  tarn_core::Result<std::string> result() const;
};

// The accounts are read again first; when they differ from `shown`, nothing
// is sent. Each transaction passes `before_send` before it leaves; one whose answer is
// lost is looked up until it landed or can no longer land before the run
// goes on, so no account is closed by a second transaction while the first
// may still land. The report is then final.
ReclaimReport run_reclaim(const ReclaimPlan& shown, const std::vector<ReclaimRow>& listed, const tarn_core::rpc::Rpc& rpc,
                          const ctx::Unlocked& wallet, const SignerRequest& request,
                          const BeforeSend& before_send = {}, const tarn_core::rpc::Sleep& sleep = {});

}  // namespace tarn_vault::pages::signer
