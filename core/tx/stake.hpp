#pragma once
// Native staking instructions of the Stake program.
#include <cstdint>
#include <string_view>

#include "core/tx/tx.hpp"

namespace tarn_core::tx {

// Staker and withdrawer go into the data; the lockup is all zero.
Result<Instruction> stake_initialize(const PublicKey& stake_account, const PublicKey& staker,
                                     const PublicKey& withdrawer);
Instruction stake_delegate(const PublicKey& stake_account, const PublicKey& vote_account,
                           const PublicKey& authority);
Instruction stake_deactivate(const PublicKey& stake_account, const PublicKey& authority);
// Note the order: recipient before authority (the nonce withdraw is the other way round).
Instruction stake_withdraw(const PublicKey& stake_account, const PublicKey& recipient,
                           const PublicKey& authority, std::uint64_t lamports);

}  // namespace tarn_core::tx
