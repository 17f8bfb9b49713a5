#pragma once
// The swap run: the order the sheet showed, checked, signed here and executed.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/outbound/swap_run.hpp"
#include "core/model/error.hpp"
#include "core/net/jupiter.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/pages/signer/plans/swap_plan.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

// Signs the plan's held order through the shared swap run
// (core/outbound/swap_run.hpp), checked against the plan the sheet showed: the
// same tokens and amount, the wallet its fee payer (or another key, when the
// sheet said "Gasless: yes"), nothing taken from the wallet but the input,
// the declared service fee and the fees below, and at least the least output
// received in the node's trial run. The service is asked again when the order
// has outlived kOrderLifetime (measured at `now`), went to the service once
// already, or carries more priority fee than the one picked on the sheet (the
// client's); the new order must say what the sheet said, or nothing is
// signed. Its fees may be no more than the sheet showed: the order's own, or
// its signatures and the picked priority fee. `before_send` notes the swap
// before it leaves. Landed only when the chain says so; a failure says its
// step, and from Execute on what was noted.
tarn_core::swap_run::Outcome run_swap(const SwapPlan& plan, const tarn_core::jupiter::Client& client,
                                      const ctx::Unlocked& wallet, const tarn_core::rpc::Rpc& rpc,
                                      const BeforeSend& before_send = {},
                                      std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace tarn_vault::pages::signer
