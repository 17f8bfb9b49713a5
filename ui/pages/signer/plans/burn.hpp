#pragma once
// What a burn request names, and the burn as the chain holds it: the sheet
// shows it and the run signs it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"
#include "ui/pages/signer/plans/request.hpp"

namespace tarn_vault::pages::signer {


// TARN_BURN_AMOUNT in raw units: empty gives 1; "+" and digits that fit 64
// bits; 0 and anything else are refused before anything is signed.
tarn_core::Result<std::uint64_t> burn_amount(std::string_view text);

// The run's inputs from the request: "Invalid mint" for a mint that is not
// address-shaped, the amount's refusal for a bad amount.
tarn_core::Result<BurnInputs> burn_inputs(const SignerRequest& request);

// The burn as the chain holds it: the wallet's holdings of the mint and the
// mint's facts. Refuses an account that is not the wallet's, an empty one
// and an amount over what the account holds.
tarn_core::Result<BurnPlan> plan_burn(const BurnInputs& in, const std::vector<tarn_core::rpc::TokenBalance>& holdings,
                                      const tarn_core::rpc::MintFacts& facts, std::string_view owner);

// plan_burn over the chain: the wallet's holdings and the mint, read once each.
tarn_core::Result<BurnPlan> read_burn(const tarn_core::rpc::Rpc& rpc, const BurnInputs& in, std::string_view owner);

// The held amount as the token program stores it; nullopt when the text is
// not "+"/digits that fit 64 bits.
std::optional<std::uint64_t> raw_amount(std::string_view text);

}  // namespace tarn_vault::pages::signer
