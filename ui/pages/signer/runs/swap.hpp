#pragma once
// The swap run: an order from the swap service, signed here and executed.
#include <cstdint>
#include <optional>
#include <string>

#include "core/model/error.hpp"
#include "core/net/jupiter.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/request.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

struct SwapInputs {
  std::string in_mint;
  std::string out_mint;
  std::uint64_t raw_amount = 0;
  std::optional<std::uint16_t> slippage_bps;
};

// The decimals a swap's input amount is written in: TARN_SWAP_IN_DECIMALS
// when it is a number up to 255, else 9 for native SOL, else the mint's own
// decimals read from the chain. A token's decimals are never
// guessed: "Can't read the input token's decimals".
tarn_core::Result<std::uint8_t> swap_in_decimals(const tarn_core::rpc::Rpc& rpc, const SignerRequest& request);

// The inputs run_tx reads and checks before the worker starts; an error is
// the text the sheet shows.
tarn_core::Result<SwapInputs> swap_inputs(const tarn_core::rpc::Rpc& rpc, std::uint16_t settings_slippage_bps,
                                          const SignerRequest& request);

// The client carries the fee picked on the sheet, if any; the order's own
// priority fee is held against it before anything is signed.
tarn_core::Result<std::string> run_swap(const SwapInputs& in, const tarn_core::jupiter::Client& client,
                                        const ctx::Unlocked& wallet);

}  // namespace tarn_vault::pages::signer
