#pragma once
// The stake runs: a new stake account delegated to a validator, or an
// existing one deactivated or withdrawn.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/plans/stake.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

// A withdrawal takes exactly the lamports shown, and is refused when the
// account holds another amount now.
tarn_core::Result<std::string> run_stake(const StakeInputs& in, const tarn_core::rpc::Rpc& rpc,
                                         const ctx::Unlocked& wallet, const SignerRequest& request,
                                         const BeforeSend& before_send = {});

}  // namespace tarn_vault::pages::signer
