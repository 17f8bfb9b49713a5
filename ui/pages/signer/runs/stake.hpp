#pragma once
// The stake runs: a new stake account delegated to a validator, or an
// existing one deactivated or withdrawn.
#include <string>
#include <string_view>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/request.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

enum class StakeAction { CreateAndDelegate, Deactivate, Withdraw };

struct StakeInputs {
  StakeAction action = StakeAction::CreateAndDelegate;
  std::string stake_account;  // TARN_UNSTAKE_ACCOUNT
  std::string amount_text;    // TARN_STAKE_AMOUNT, SOL
  std::string vote_account;   // TARN_STAKE_VOTE
};

// The action a stake request names: empty, "stake" or "delegate" create and
// delegate; "deactivate"/"unstake" and "withdraw" act on an account. The
// known words are matched in any letter case; anything else is refused, so
// a misspelt deactivation can never move SOL into a new stake account.
tarn_core::Result<StakeAction> stake_action(std::string_view text);

// The inputs run_tx reads and checks before the worker starts; an error is
// the text the sheet shows.
tarn_core::Result<StakeInputs> stake_inputs(const SignerRequest& request);

tarn_core::Result<std::string> run_stake(const StakeInputs& in, const tarn_core::rpc::Rpc& rpc,
                                         const ctx::Unlocked& wallet, const SignerRequest& request);

}  // namespace tarn_vault::pages::signer
