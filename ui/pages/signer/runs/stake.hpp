#pragma once
// The stake runs: a new stake account delegated to a validator, or an
// existing one deactivated or withdrawn.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/request.hpp"
#include "ui/pages/signer/runs/budget.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

enum class StakeAction { CreateAndDelegate, Deactivate, Withdraw };

struct StakeInputs {
  StakeAction action = StakeAction::CreateAndDelegate;
  std::string stake_account;  // TARN_UNSTAKE_ACCOUNT
  std::string amount_text;    // TARN_STAKE_AMOUNT, SOL
  std::string vote_account;   // TARN_STAKE_VOTE
  // A withdrawal: the stake account's lamports the sheet showed, read from the chain.
  std::optional<std::uint64_t> shown_lamports;
};

// The lamports of the stake account a deactivation or withdrawal acts on;
// refused when there is no such account.
tarn_core::Result<std::uint64_t> stake_account_lamports(const tarn_core::rpc::Rpc& rpc, const std::string& account);

// The action a stake request names: empty, "stake" or "delegate" create and
// delegate; "deactivate"/"unstake" and "withdraw" act on an account. The
// known words are matched in any letter case; anything else is refused, so
// a misspelt deactivation can never move SOL into a new stake account.
tarn_core::Result<StakeAction> stake_action(std::string_view text);

// The inputs run_tx reads and checks before the worker starts; an error is
// the text the sheet shows.
tarn_core::Result<StakeInputs> stake_inputs(const SignerRequest& request);

// A withdrawal takes exactly the lamports shown, and is refused when the
// account holds another amount now.
tarn_core::Result<std::string> run_stake(const StakeInputs& in, const tarn_core::rpc::Rpc& rpc,
                                         const ctx::Unlocked& wallet, const SignerRequest& request,
                                         const BeforeSend& before_send = {});

}  // namespace tarn_vault::pages::signer
