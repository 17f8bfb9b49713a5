#pragma once
// The swap run: an order from the swap service, signed here and executed.
#include <cstdint>
#include <optional>
#include <string>

#include "core/model/error.hpp"
#include "core/net/jupiter.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/runs/budget.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

struct SwapInputs {
  std::string in_mint;
  std::string out_mint;
  std::uint64_t raw_amount = 0;
  std::optional<std::uint16_t> slippage_bps;
};

// The decimals a swap's input amount is written in: 9 for SOL, else the
// mint's own decimals read from the chain. TARN_SWAP_IN_DECIMALS, when set,
// must be those same decimals, or the request is refused.
tarn_core::Result<std::uint8_t> swap_in_decimals(const tarn_core::rpc::Rpc& rpc, const SignerRequest& request);

// The inputs run_tx reads and checks before the worker starts; an error is
// the text the sheet shows.
tarn_core::Result<SwapInputs> swap_inputs(const tarn_core::rpc::Rpc& rpc, std::uint16_t settings_slippage_bps,
                                          const SignerRequest& request);

// The order's transaction against the swap asked for, before anything is
// signed: the same tokens and amount, the wallet its fee payer, and nothing
// taken from the wallet but the input and the fees (the core's swap order
// check, with the node's trial run). The error is the sheet's sentence.
tarn_core::Result<void> check_order(const SwapInputs& in, const tarn_core::jupiter::Order& order,
                                    const tarn_core::bytes::Pubkey& wallet, const tarn_core::rpc::Rpc& rpc);

// The client carries the fee picked on the sheet, if any; the order's own
// priority fee is held against it before anything is signed.
// `rpc` gives the block height the swap's lifetime is measured against when
// `before_send` notes it.
tarn_core::Result<std::string> run_swap(const SwapInputs& in, const tarn_core::jupiter::Client& client,
                                        const ctx::Unlocked& wallet, const tarn_core::rpc::Rpc& rpc,
                                        const BeforeSend& before_send = {});

}  // namespace tarn_vault::pages::signer
