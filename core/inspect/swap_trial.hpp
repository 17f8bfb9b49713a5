#pragma once
// The swap order check's second half: the node's trial run of an order the
// static reading passed (swap_order.hpp), judged by check_changes.
#include <string_view>
#include <vector>

#include "core/inspect/swap_shown.hpp"
#include "core/model/error.hpp"
#include "core/tx/public_key.hpp"

namespace tarn_core::rpc {
class Rpc;
}

namespace tarn_core::swap_trial {

using swap_order::AccountChange;
using swap_order::Shown;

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

// The order run on the node with the states of `writable` before and after.
// A node that cannot be asked, a failing run, or a run without the accounts'
// states is a refusal: only the states show what the swap changes.
Result<void> run(std::string_view transaction_b64, const std::vector<tx::PublicKey>& writable, const Shown& shown,
                 const rpc::Rpc& node);

}  // namespace tarn_core::swap_trial
