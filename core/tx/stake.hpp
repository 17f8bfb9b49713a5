#pragma once
// Native staking instructions of the Stake program.
#include <cstdint>
#include <string_view>

#include "core/tx/tx.hpp"

namespace tarn_core::tx {

// Staker and withdrawer go into the data; the lockup is all zero.
Result<Instruction> stake_initialize(std::string_view stake_account, std::string_view staker,
                                     std::string_view withdrawer);
Instruction stake_delegate(std::string_view stake_account, std::string_view vote_account,
                           std::string_view authority);
Instruction stake_deactivate(std::string_view stake_account, std::string_view authority);
// Note the order: recipient before authority (the nonce withdraw is the other way round).
Instruction stake_withdraw(std::string_view stake_account, std::string_view recipient,
                           std::string_view authority, std::uint64_t lamports);

}  // namespace tarn_core::tx
