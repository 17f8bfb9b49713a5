#pragma once
// The swap order check's second half: the node's trial run of an order the
// static reading passed, judged by check_changes (swap_order.hpp). Also the
// two pieces both halves share.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/inspect/swap_order.hpp"
#include "core/model/error.hpp"
#include "core/tx/public_key.hpp"

namespace tarn_core::swap_order {

// The refusal's sentence, then that nothing was signed.
Error refusal(std::string text);

// What the wallet may pay of each token from its own accounts: the input,
// and the fee the order declares.
std::map<tx::PublicKey, unsigned __int128> token_allowances(const Shown& shown);

// The order run on the node with the states of `writable` before and after.
// A node that cannot be asked, a failing run, or a run without the accounts'
// states is a refusal: only the states show what the swap changes.
Result<void> trial_run(std::string_view transaction_b64, const std::vector<tx::PublicKey>& writable,
                       const Shown& shown, const rpc::Rpc& node);

}  // namespace tarn_core::swap_order
