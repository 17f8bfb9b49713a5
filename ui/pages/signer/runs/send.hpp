#pragma once
// The send run: SOL or a token to one address.
#include <cstdint>
#include <string>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

struct SendInputs {
  std::optional<tarn_core::tx::PublicKey> mint;  // none for SOL
  tarn_core::tx::PublicKey destination;
  std::optional<tarn_core::tx::PublicKey> program;  // the token program that owns the mint
  std::uint64_t raw_amount = 0;
  std::uint8_t decimals = 9;
};

// The worker's inputs: exactly the plan the sheet showed.
SendInputs send_inputs(const SendPlan& plan);

tarn_core::Result<std::string> run_send(const SendInputs& in, const tarn_core::rpc::Rpc& rpc,
                                        const ctx::Unlocked& wallet, const SignerRequest& request,
                                        const BeforeSend& before_send = {});

}  // namespace tarn_vault::pages::signer
