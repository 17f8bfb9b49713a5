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
// closing its wrapped-SOL account back to it) and one route instruction of
// a router the wallet knows; a program the wallet does not know never gets
// its signature, and a stake, vote, nonce, loader, lookup-table or metadata
// use of the wallet is refused by name. What the route does is seen in the
// node's trial run (swap_trial.cpp), a second check: its changes to the
// wallet's balances must agree with what was shown, the wallet's own account
// must stay a bare System account, and no other account the wallet has
// authority over may change.
//
//   swap_order::Shown shown{wallet_key, input_mint_key, input_raw, fee_lamports};
//   if (auto ok = swap_order::check(*order.wire, shown, rpc); !ok) {
//     show(ok.error().text());  // a sentence for the person; nothing is signed
//   }
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/jupiter.hpp"
#include "core/net/rpc_account.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::rpc {
class Rpc;
}

namespace tarn_core::swap_order {

// A fee the service's order declares, taken from the wallet besides the input.
struct DeclaredFee {
  tx::PublicKey mint;  // the wrapped-SOL mint for SOL
  std::uint64_t amount = 0;  // raw units
};

// The output the person was shown: its least amount after slippage.
struct ShownOutput {
  tx::PublicKey mint;  // the wrapped-SOL mint for SOL
  std::uint64_t least = 0;  // raw units
  std::uint8_t decimals = 0;
};

// What the person was shown before Sign.
struct Shown {
  tx::PublicKey wallet;
  tx::PublicKey in_mint;         // the wrapped-SOL mint for SOL
  std::uint64_t in_amount = 0;   // raw units of the input
  std::uint64_t fee_lamports = 0;  // the most the signature and priority fees may take
  std::optional<ShownOutput> output;  // none: the output is not held to anything
  std::optional<DeclaredFee> service_fee;
  // "Gasless: yes": another key may pay the fee; the wallet pays none.
  bool gasless = false;
};

// What an order's transaction costs its fee payer, as its bytes state it.
struct OrderFee {
  std::uint64_t signature_lamports = 0;  // its signatures and those its precompiles declare
  std::uint64_t priority_lamports = 0;   // its compute-unit limit times its price
  std::uint64_t total() const;
};
OrderFee order_fee(const jupiter::OrderTransaction& order);

// The network fees the wallet is shown for a quoted order: exactly what its
// transaction's signatures and priority fee take when the wallet pays them,
// 0 when another key does. Nothing for an order whose transaction does not
// read.
std::optional<std::uint64_t> fee_allowance(const jupiter::Order& order, const tx::PublicKey& wallet);

// Only the programs an order gives the wallet's signature to: a program the
// wallet does not know is refused by name. The sheet asks this before the
// password; check_wire and check hold the rest at Sign.
Result<void> check_programs(const jupiter::OrderTransaction& order, const tx::PublicKey& wallet,
                            const rpc::AccountFetch* fetch = nullptr);

// The static reading of an order's transaction. Lookup tables are read
// through `fetch`; without one, a transaction that uses them is refused.
Result<void> check_wire(const jupiter::OrderTransaction& order, const Shown& shown,
                        const rpc::AccountFetch* fetch = nullptr);
// The same of wire bytes.
Result<void> check_wire(std::span<const std::uint8_t> wire, const Shown& shown,
                        const rpc::AccountFetch* fetch = nullptr);

// One account before and after the node's trial run (nothing: no account).
struct AccountChange {
  tx::PublicKey key;
  std::optional<rpc::Account> before;
  std::optional<rpc::Account> after;
};

// The wallet's side of a trial run: its SOL (the wallet account and the
// lamports of its token accounts) may fall by at most the input (for SOL)
// and the fees; its input token by at most the input; the declared fee's
// token by at most that fee; no other token of it may fall, none of its token
// accounts may get another owner, delegate or close authority, and the
// output must grow by at least the least output shown (SOL: net of the fees).
// The wallet's account must stay owned by the System program, without data
// and not executable; a token account of the wallet's that is there before
// and after keeps its program, size and executable flag. No other account
// the wallet has authority over (a stake account it stakes or withdraws, a
// nonce account, a token account it is delegate or close authority of, a mint
// naming it as any authority, a lookup table, a program, a vote account,
// token metadata) may change at all.
Result<void> check_changes(const std::vector<AccountChange>& changes, const Shown& shown);

// Both, against the node: the static reading (lookup tables read through
// it), then a trial run with the writable accounts' states. A node that
// cannot be asked, a failing trial run, or one without account states is a
// refusal.
Result<void> check(const jupiter::OrderTransaction& order, const Shown& shown, const rpc::Rpc& node);

}  // namespace tarn_core::swap_order
