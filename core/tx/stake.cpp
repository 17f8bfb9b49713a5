/*
 * Builds Stake program instructions and chains three of them into a new delegation. Each builder
 * pairs an account list, whose order the program reads by position, with data that starts with the
 * instruction number. Nothing here signs or sends, and no state is kept between calls. Accounts
 * marked as signers must sign the transaction that carries the instruction.
 */
#include "core/tx/stake.hpp"

#include <limits>
#include <string>
#include <utility>

#include "core/tx/system.hpp"

namespace tarn_core::tx {

namespace {

// Stake program instructions open with a 32-bit instruction number.
Bytes stake_data(std::uint32_t number) {
  Bytes d;
  // Little-endian over four bytes, so 2 becomes 02 00 00 00.
  bytes::append_le(d, number, 4);
  return d;
}

constexpr std::uint32_t kInitialize = 0;
constexpr std::uint32_t kDelegateStake = 2;
constexpr std::uint32_t kWithdraw = 4;
constexpr std::uint32_t kDeactivate = 5;
// Lockup: Unix timestamp (i64), epoch (u64), custodian key; all zero.
constexpr std::size_t kLockupSize = 8 + 8 + 32;

}  // namespace

Result<Instruction> stake_initialize(const PublicKey& stake_account, const PublicKey& staker,
                                     const PublicKey& withdrawer) {
  const bytes::Pubkey* st = &staker.bytes();
  const bytes::Pubkey* wd = &withdrawer.bytes();
  // The data is 4 + 32 + 32 + 48 = 116 bytes: number, staker, withdrawer, lockup. Staker comes
  // first; swapping the two keys would still build, but would exchange their powers.
  Bytes d = stake_data(kInitialize);
  d.insert(d.end(), st->begin(), st->end());
  d.insert(d.end(), wd->begin(), wd->end());
  d.insert(d.end(), kLockupSize, 0);
  return Instruction{ids::kStakeProgram, {writable(stake_account), readonly(ids::kRentSysvar)}, std::move(d)};
}

Instruction stake_delegate(const PublicKey& stake_account, const PublicKey& vote_account,
                           const PublicKey& authority) {
  return {ids::kStakeProgram,
          {writable(stake_account), readonly(vote_account), readonly(ids::kClockSysvar),
           readonly(ids::kStakeHistorySysvar), readonly(ids::kStakeConfig), signer(authority)},
          stake_data(kDelegateStake)};
}

Instruction stake_deactivate(const PublicKey& stake_account, const PublicKey& authority) {
  return {ids::kStakeProgram,
          {writable(stake_account), readonly(ids::kClockSysvar), signer(authority)},
          stake_data(kDeactivate)};
}

Instruction stake_withdraw(const PublicKey& stake_account, const PublicKey& recipient,
                           const PublicKey& authority, std::uint64_t lamports) {
  Bytes d = stake_data(kWithdraw);
  // The amount follows the number directly, giving 4 + 8 = 12 bytes of data.
  bytes::append_le(d, lamports, 8);
  return {ids::kStakeProgram,
          {writable(stake_account), writable(recipient), readonly(ids::kClockSysvar),
           readonly(ids::kStakeHistorySysvar), signer(authority)},
          std::move(d)};
}

Result<std::vector<Instruction>> delegate_new_stake(const PublicKey& wallet, const PublicKey& stake_account,
                                                    const PublicKey& vote_account, std::uint64_t lamports,
                                                    std::uint64_t rent) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  // Comparing against the room left avoids the wrap that testing the sum would suffer. With
  // lamports at kMost - 5, a rent of 10 exceeds 5 and gives kMost, while a rent of 5 adds up to
  // exactly kMost.
  const std::uint64_t funded = rent > kMost - lamports ? kMost : lamports + rent;
  auto create = create_account(wallet, stake_account, funded, kStakeAccountSpace, ids::kStakeProgram);
  if (!create) return std::move(create).error();
  auto init = stake_initialize(stake_account, wallet, wallet);
  if (!init) return std::move(init).error();
  std::vector<Instruction> out;
  // The order is fixed: initialization needs the account to exist under the Stake program, and
  // delegation needs the staker that initialization records.
  out.push_back(std::move(*create));
  out.push_back(std::move(*init));
  out.push_back(stake_delegate(stake_account, vote_account, wallet));
  return out;
}

}  // namespace tarn_core::tx
