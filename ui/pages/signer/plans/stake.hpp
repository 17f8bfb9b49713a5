#pragma once
// What a stake request names, and the stake account it acts on as the chain
// holds it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/plans/request.hpp"

namespace tarn_vault::pages::signer {

// The same from the account already read at that address (nothing where no
// account is).
tarn_core::Result<std::uint64_t> stake_account_lamports(const std::string& account,
                                                        const std::optional<tarn_core::rpc::Account>& found);

// The lamports of the stake account a deactivation or withdrawal acts on;
// refused when there is no such account.
tarn_core::Result<std::uint64_t> stake_account_lamports(const tarn_core::rpc::Rpc& rpc, const std::string& account);
tarn_core::Result<std::uint64_t> stake_account_lamports(const tarn_core::rpc::Rpc& rpc,
                                                        const std::optional<tarn_core::tx::PublicKey>& account);

// The action a stake request names: empty, "stake" or "delegate" create and
// delegate; "deactivate"/"unstake" and "withdraw" act on an account. The
// known words are matched in any letter case; anything else is refused, so
// a misspelt deactivation can never move SOL into a new stake account.
tarn_core::Result<StakeAction> stake_action(std::string_view text);

// The action's word: "delegate", "deactivate" or "withdraw".
std::string stake_word(StakeAction action);

// The stake the request names, as read with it; an error is the text the
// sheet shows.
tarn_core::Result<StakeInputs> stake_inputs(const SignerRequest& request);

}  // namespace tarn_vault::pages::signer
