#include "core/tx/stake.hpp"

#include <string>
#include <utility>

namespace tarn_core::tx {

namespace {

// Stake program instructions open with a 32-bit instruction number.
Bytes stake_data(std::uint32_t number) {
  Bytes d;
  bytes::append_le(d, number, 4);
  return d;
}

constexpr std::uint32_t kInitialize = 0;
constexpr std::uint32_t kDelegateStake = 2;
constexpr std::uint32_t kWithdraw = 4;
constexpr std::uint32_t kDeactivate = 5;
// Lockup: Unix timestamp (i64), epoch (u64), custodian key; all zero.
constexpr std::size_t kLockupSize = 8 + 8 + 32;

std::string s(std::string_view v) { return std::string(v); }

}  // namespace

Result<Instruction> stake_initialize(std::string_view stake_account, std::string_view staker,
                                     std::string_view withdrawer) {
  auto st = decode_pubkey(staker);
  if (!st) return st.error();
  auto wd = decode_pubkey(withdrawer);
  if (!wd) return wd.error();
  Bytes d = stake_data(kInitialize);
  d.insert(d.end(), st->begin(), st->end());
  d.insert(d.end(), wd->begin(), wd->end());
  d.insert(d.end(), kLockupSize, 0);
  return Instruction{s(kStakeProgram), {writable(s(stake_account)), readonly(s(kRentSysvar))}, std::move(d)};
}

Instruction stake_delegate(std::string_view stake_account, std::string_view vote_account,
                           std::string_view authority) {
  return {s(kStakeProgram),
          {writable(s(stake_account)), readonly(s(vote_account)), readonly(s(kClockSysvar)),
           readonly(s(kStakeHistorySysvar)), readonly(s(kStakeConfig)), signer(s(authority))},
          stake_data(kDelegateStake)};
}

Instruction stake_deactivate(std::string_view stake_account, std::string_view authority) {
  return {s(kStakeProgram),
          {writable(s(stake_account)), readonly(s(kClockSysvar)), signer(s(authority))},
          stake_data(kDeactivate)};
}

Instruction stake_withdraw(std::string_view stake_account, std::string_view recipient,
                           std::string_view authority, std::uint64_t lamports) {
  Bytes d = stake_data(kWithdraw);
  bytes::append_le(d, lamports, 8);
  return {s(kStakeProgram),
          {writable(s(stake_account)), writable(s(recipient)), readonly(s(kClockSysvar)),
           readonly(s(kStakeHistorySysvar)), signer(s(authority))},
          std::move(d)};
}

}  // namespace tarn_core::tx
