#pragma once
// Native staking instructions of the Stake program.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/tx/tx.hpp"

namespace tarn_core::tx {

// The data a stake account holds.
inline constexpr std::uint64_t kStakeAccountSpace = 200;
// The smallest delegation assumed when the network's own cannot be read: 1 SOL.
inline constexpr std::uint64_t kFallbackMinimumDelegation = 1'000'000'000;

// Staker and withdrawer go into the data; the lockup is all zero.
Result<Instruction> stake_initialize(const PublicKey& stake_account, const PublicKey& staker,
                                     const PublicKey& withdrawer);
Instruction stake_delegate(const PublicKey& stake_account, const PublicKey& vote_account,
                           const PublicKey& authority);
Instruction stake_deactivate(const PublicKey& stake_account, const PublicKey& authority);
// Note the order: recipient before authority (the nonce withdraw is the other way round).
Instruction stake_withdraw(const PublicKey& stake_account, const PublicKey& recipient,
                           const PublicKey& authority, std::uint64_t lamports);

// A new stake account delegated to a validator, in one transaction: created
// by the wallet with `lamports` to stake and the account's `rent` (the sum
// saturates), initialized with the wallet as staker and withdrawer, then
// delegated with the wallet as authority. The new account signs too.
Result<std::vector<Instruction>> delegate_new_stake(const PublicKey& wallet, const PublicKey& stake_account,
                                                    const PublicKey& vote_account, std::uint64_t lamports,
                                                    std::uint64_t rent);

}  // namespace tarn_core::tx
