#pragma once
// A swap service's order taken to the chain: checked against what the person
// was shown (swap_order::check, with the node's trial run), signed through
// the wallet's signer callback, noted before it leaves, handed back to the
// service, which broadcasts it, and looked up on the chain. The service's
// answer is never the last word: a success that names the transaction's own
// signature is only the id the run waits for the node to see landed. The one
// swap run of the wallet window's Swap page and the signer's swap run: each
// finds its order and what it showed in its own way, both sign through this,
// and both word its outcome by its step.
//
//   auto done = swap_run::run(client, order, shown, node, wallet_signer, note);
//   if (!done && done.failure().noted) look_up(*done.failure().noted);  // it may have gone
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/outbound/landing.hpp"
#include "core/outbound/outcome.hpp"
#include "core/inspect/swap_order.hpp"
#include "core/model/error.hpp"
#include "core/net/jupiter.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/message.hpp"

namespace tarn_core::swap_run {

// Runs once the order is signed, before it is handed to the service; an error
// keeps it from being sent. A window notes it here so that a lost answer is
// looked up before anything is signed again.
using BeforeSend = std::function<Status(const outbound::SentTransaction&)>;

inline constexpr std::string_view kNoTransaction = "The swap service sent no transaction. Nothing was signed.";

// The step a run stopped at. Nothing was signed before Sign, nothing left
// before Execute; from Execute on the swap may have gone, and the failure
// carries what was noted.
enum class Step { Check, Sign, Note, Execute, Landing };

struct Landed {
  std::string signature;  // the transaction's own, seen landed by the node
  jupiter::Execution answer;
};

struct Failure {
  Step step = Step::Check;
  Error error;
  // What was noted, from Execute on: the swap may have landed all the same.
  // Empty after a Landing failure the chain settled (failed on chain or
  // expired): it can no longer land.
  std::optional<outbound::SentTransaction> noted;
};

using Outcome = outbound::Outcome<Landed, Failure>;

// What is noted of a signed swap: its id when the wallet signs the first
// slot; otherwise the wallet's own signature and address, by which it is
// found once the blockhash's last valid height has passed.
Result<outbound::SentTransaction> noted_swap(const jupiter::OrderTransaction& order, std::span<const std::uint8_t> signed_wire,
                                        const tx::PublicKey& wallet, const rpc::Rpc& node);

// The service's execute answer judged: the id to look up only when it names
// the transaction's own signature, the first slot's, which is the fee payer's
// over the message the wallet signed (a slot the wallet's bytes already fill
// must be that very one). Anything else is jupiter::kNotConfirmed.
Result<jupiter::Execution> verdict(const jupiter::OrderTransaction& order, std::span<const std::uint8_t> signed_wire,
                                   const jupiter::Execution& answer);

using Wait = outbound::Wait;

// Checks `order` against `shown`, signs it as `shown.wallet` with `sign`,
// notes it through `before_send` (when set), executes it, and waits for the
// chain to see the transaction the answer named. Landed only when the node
// says so; nothing is signed when the check fails, nothing is sent when the
// note fails.
Outcome run(const jupiter::Client& client, const jupiter::Order& order, const swap_order::Shown& shown,
            const rpc::Rpc& node, const tx::MessageSigner& sign, const BeforeSend& before_send = {},
            const Wait& wait = {});

// The words a window has for a failed run after the swap may have left: the
// error, then that the swap may have gone through and is looked up first.
inline constexpr std::string_view kMayHaveGone =
    "The swap may have gone through: it is looked up on the chain before anything is signed again.";
// A failure as the windows show it, in the user's language: the error's
// sentence (its details as they are), then kMayHaveGone when the swap may
// have left.
std::string failure_text(const Failure& failure);

}  // namespace tarn_core::swap_run
