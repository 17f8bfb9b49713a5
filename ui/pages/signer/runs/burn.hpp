#pragma once
// The burn run: burns tokens of one mint from the wallet's token account and
// closes the account when the burn empties it, so its rent comes back.
// Worker-thread code: owned inputs in, the signature or an error text out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/tx.hpp"
#include "ui/pages/signer/plans/burn.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

// Reads the burn again and refuses when it is not what the sheet showed;
// then burns the shown amount, closing the account when that empties it.
tarn_core::Result<std::string> run_burn(const BurnPlan& shown, const BurnInputs& in, const tarn_core::rpc::Rpc& rpc,
                                        const ctx::Unlocked& wallet, const SignerRequest& request,
                                        const BeforeSend& before_send = {});

// The instructions of a burn of `amount` from an account holding `held`:
// the burn, then the close only when nothing is left.
std::vector<tarn_core::tx::Instruction> burn_instructions(const tarn_core::tx::PublicKey& account,
                                                         const tarn_core::tx::PublicKey& mint,
                                                         const tarn_core::tx::PublicKey& owner, std::uint64_t amount,
                                                         std::uint64_t held, const tarn_core::tx::PublicKey& program);

}  // namespace tarn_vault::pages::signer
