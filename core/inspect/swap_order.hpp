#pragma once
// The check a swap service's order transaction passes before the wallet signs
// it. The service builds the transaction, so nothing in it is taken on trust.
// It meets the vault's own review, every rule as for a dApp's transaction,
// and the swap's checks on top: the wallet must be its fee payer (or the
// order says it is gasless: the service pays and signs at execute) and take
// no more fees than the order states; its lifetime must be a recent
// blockhash (no durable nonce the service could send it on whenever it
// likes); another key it needs has signed these bytes or signs them at
// execute. No instruction may use the
// wallet but the compute budget, the swap's own steps the check reads
// (wrapping the input into the wallet's own wrapped-SOL account, the wallet's
// own associated token accounts, paying the input and a declared fee,
// closing its wrapped-SOL account back to it; the wallet pays rent only for
// its own accounts of the input and the output) and one route instruction of
// a router the wallet knows; a program the wallet does not know never gets
// its signature, and a stake, vote, nonce, loader, lookup-table or metadata
// use of the wallet is refused by name. What the route does is seen in the
// node's trial run (swap_trial.cpp), a second check: its changes to the
// wallet's balances must agree with what was shown, the wallet's own account
// must stay a bare System account, and no other account the wallet has
// authority over may change.
//
//   auto shown = swap_order::shown_for(order, wallet_key, {in_mint, in_raw, out_mint, out_decimals});
//   if (!shown) show(shown.error().text());  // at the quote: nothing to review
//   if (auto ok = swap_order::check(*order.wire, *shown, rpc); !ok) {
//     show(ok.error().text());  // a sentence for the person; nothing is signed
//   }
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/inspect/swap_shown.hpp"
#include "core/model/error.hpp"
#include "core/net/jupiter.hpp"
#include "core/net/rpc_account.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::rpc {
class Rpc;
}

namespace tarn_core::swap_order {

// An order that holds its output to nothing: the route could pay nothing.
inline constexpr std::string_view kNoLeastOutput =
    "The swap service's order does not say how much you get. Nothing was signed.";
// An order whose least output is below its output less the slippage the
// wallet asked for: the route could pay less than the person agreed to.
inline constexpr std::string_view kBelowSlippage =
    "The swap service's order holds you to at least {least} of the token you buy, less than its {out} less the "
    "{percent}% slippage you asked for. Nothing was signed.";
inline constexpr std::string_view kUnreadable = "The swap service's transaction could not be read. Nothing was signed.";

// What the person saw of a quote besides the order itself.
struct SeenQuote {
  tx::PublicKey in_mint;  // the wrapped-SOL mint for SOL
  std::uint64_t in_amount = 0;
  tx::PublicKey out_mint;
  std::uint8_t out_decimals = 0;
  std::optional<DeclaredFee> service_fee;
  // The slippage the wallet asked the order with (basis points); none: the
  // service chose it.
  std::optional<std::uint16_t> slippage_bps = std::nullopt;
};

// The one reading of what an order shows the wallet, for both windows: the
// least output (the order's threshold, which must be above 0 and no more than
// its output, and, when the wallet asked with a slippage, no less than the
// output less that slippage), and who pays, from the bytes: the wallet when it is the fee
// payer (its fees are the order's own), otherwise another key, only for an
// order marked gasless that needs the wallet's signature (the wallet pays no
// fee). Any other order is refused before anything is shown as signable.
Result<Shown> shown_for(const jupiter::Order& order, const tx::PublicKey& wallet, const SeenQuote& seen);

// What an order's transaction costs its fee payer, as its bytes state it.
struct OrderFee {
  std::uint64_t signature_lamports = 0;  // its signatures and those its precompiles declare
  std::uint64_t priority_lamports = 0;   // its compute-unit limit times its price
  std::uint64_t total() const;
};
OrderFee order_fee(const jupiter::OrderTransaction& order);

// Only the programs an order gives the wallet's signature to: a program the
// wallet does not know is refused by name. The sheet asks this before the
// password; check holds the rest at Sign.
Result<void> check_programs(const jupiter::OrderTransaction& order, const tx::PublicKey& wallet,
                            const rpc::AccountFetch* fetch = nullptr);

// The static reading of an order's transaction, the first half of check,
// alone: for tests and the fuzz target, which have no node to ask. Lookup
// tables are read through `fetch`; without one, a transaction that uses them
// is refused.
Result<void> check_wire(const jupiter::OrderTransaction& order, const Shown& shown,
                        const rpc::AccountFetch* fetch = nullptr);

// Both, against the node: the static reading (lookup tables read through
// it), then a trial run with the writable accounts' states. A node that
// cannot be asked, a failing trial run, or one without account states is a
// refusal.
Result<void> check(const jupiter::OrderTransaction& order, const Shown& shown, const rpc::Rpc& node);

}  // namespace tarn_core::swap_order
