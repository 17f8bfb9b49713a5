#pragma once
// A swap service's order taken to the service's execute: checked against what
// the person was shown (swap_order::check, with the node's trial run), signed
// through the wallet's signer callback, noted before it leaves when the caller
// asks, handed back to the service, which broadcasts it, and its answer
// judged. The one swap run of the wallet window's Swap page and the signer's
// swap run: each finds its order and what it showed in its own way, both sign
// through this, and both only show its verdict.
//
//   auto done = swap_run::run(client, order, shown, node, wallet_signer);
//   if (!done) show(done.error().text());  // not landed; maybe nothing was sent
#include <functional>

#include "core/inspect/landing.hpp"
#include "core/inspect/swap_order.hpp"
#include "core/model/error.hpp"
#include "core/net/jupiter.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/message.hpp"

namespace tarn_core::swap_run {

// Runs once the order is signed, before it is handed to the service; an error
// keeps it from being sent. A signer notes it here so that a lost answer can
// be looked up later.
using BeforeSend = std::function<Status(const rpc::SentTransaction&)>;

inline constexpr std::string_view kNoTransaction = "The swap service sent no transaction. Nothing was signed.";

// What is noted of a signed swap. When another key signs the first slot at
// execute the id is not known yet: noted without one, it is never looked up
// and never signed again.
Result<rpc::SentTransaction> noted_swap(const jupiter::OrderTransaction& order, std::span<const std::uint8_t> signed_wire,
                                        const rpc::Rpc& node);

// The service's execute answer judged: landed only when it names the
// transaction's own signature, the first slot's, which is the fee payer's
// over the message the wallet signed (a slot the wallet's bytes already fill
// must be that very one). Anything else is jupiter::kNotConfirmed.
Result<jupiter::Execution> verdict(const jupiter::OrderTransaction& order, std::span<const std::uint8_t> signed_wire,
                                   const jupiter::Execution& answer);

// Checks `order` against `shown`, signs it as `shown.wallet` with `sign`,
// notes it through `before_send` (when set), executes it and judges the
// answer. The landed swap, or the error; nothing is signed when the check
// fails, and nothing is sent when the note fails.
Result<jupiter::Execution> run(const jupiter::Client& client, const jupiter::Order& order,
                               const swap_order::Shown& shown, const rpc::Rpc& node, const tx::MessageSigner& sign,
                               const BeforeSend& before_send = {});

}  // namespace tarn_core::swap_run
