#pragma once
// What a reclaim request lists, and the accounts as the chain holds them:
// the sheet shows them and the run closes exactly them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"

namespace tarn_vault::pages::signer {


inline constexpr std::size_t kReclaimChunkInstructions = 12;

// TARN_RECLAIM_ACCOUNTS: a JSON array of {"account", "program", "mint",
// "amount"}; elements whose "account" is no key are skipped, and a "mint" or
// "program" given that is no key refuses the list. An account listed again
// with the same values is kept once; with other values it refuses the list.
// "No accounts to close" when nothing usable is left.
tarn_core::Result<std::vector<ReclaimRow>> reclaim_rows(std::string_view json_text);

// The listed accounts as the chain holds them: `accounts` answers one
// getMultipleAccounts of the listed addresses, in their order; `lookup`
// reads each mint once for its symbol and decimals. Accounts that are gone,
// frozen or not token accounts are left out and named. Refused: an account
// another wallet owns, one whose mint is not the listed one, one that holds
// more than the request says may be burned, and a list with nothing left.
tarn_core::Result<ReclaimPlan> plan_reclaim(const std::vector<ReclaimRow>& listed,
                                            const tarn_core::rpc::AccountStates& accounts,
                                            std::string_view owner, const MintLookup& lookup);

// plan_reclaim over the chain: one read of the accounts, then one of each mint.
tarn_core::Result<ReclaimPlan> read_reclaim(const tarn_core::rpc::Rpc& rpc, const std::vector<ReclaimRow>& listed,
                                            std::string_view owner);

// "Abc…xyz (frozen); …": the accounts and why each was left out.
std::string skipped_accounts_text(const std::vector<SkippedAccount>& accounts);

// Why the chain no longer holds what the sheet showed; nothing when it does.
std::optional<std::string> reclaim_changed(const ReclaimPlan& shown, const ReclaimPlan& now);

// "5,000 USDC" style amounts of each burn, for the acknowledgement box; empty
// when nothing is burned.
std::string reclaim_ack_words(const ReclaimPlan& plan);

// The amount burned from one account, in its token's units and symbol.
std::string reclaim_burn_text(const ReclaimAccount& account);

// How many transactions a reclaim of these rows sends at most: each holds
// at most 12 instructions, and each row takes a close, a burn when it may
// hold tokens and a harvest when it holds withheld fees.
std::size_t reclaim_transactions(const std::vector<ReclaimRow>& rows);

// The SOL a reclaim of these rows takes out of the wallet: the fees of its
// transactions (the rent comes back and is not spent).
std::uint64_t reclaim_fee_lamports(const std::vector<ReclaimRow>& rows, std::uint64_t price_micro,
                                   std::uint32_t units);

}  // namespace tarn_vault::pages::signer
