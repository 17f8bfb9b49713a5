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
#include "ui/pages/signer/request.hpp"
#include "ui/pages/signer/runs/budget.hpp"
#include "ui/pages/signer/runs/plan_model.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

struct BurnInputs {
  std::string mint;
  std::string program;  // TARN_BURN_PROGRAM; empty: the SPL Token program
  std::string account;  // TARN_BURN_ACCOUNT; not address-shaped: the holding's own account
  std::uint64_t amount = 1;  // raw units
};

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

// Reads the burn again and refuses when it is not what the sheet showed;
// then burns the shown amount, closing the account when that empties it.
tarn_core::Result<std::string> run_burn(const BurnPlan& shown, const BurnInputs& in, const tarn_core::rpc::Rpc& rpc,
                                        const ctx::Unlocked& wallet, const SignerRequest& request,
                                        const BeforeSend& before_send = {});

// The instructions of a burn of `amount` from an account holding `held`:
// the burn, then the close only when nothing is left.
tarn_core::Result<std::vector<tarn_core::tx::Instruction>> burn_instructions(std::string_view account,
                                                                            std::string_view mint,
                                                                            std::string_view owner,
                                                                            std::uint64_t amount, std::uint64_t held,
                                                                            std::string_view program);

// The held amount as the token program stores it; nullopt when the text is
// not "+"/digits that fit 64 bits.
std::optional<std::uint64_t> raw_amount(std::string_view text);

}  // namespace tarn_vault::pages::signer
