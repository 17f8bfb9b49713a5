#pragma once
// The node's side of a swap's trial run: the states of the accounts a
// transaction writes, before it and as a run of it leaves them. Read
// strictly: a check that guards the wallet takes no default for a member the
// node left out, so an entry it cannot read fails the whole answer.
//
//   auto before = rpc::account_states(node, keys);
//   auto run = rpc::trial_run(node, transaction_b64, keys);
//   if (run && !run->failure && run->accounts) compare(*before, *run->accounts);
#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc_account.hpp"
#include "core/tx/public_key.hpp"

namespace tarn_core::rpc {

class Rpc;

struct TrialRun {
  std::optional<std::string> failure;     // the node's "err" as compact JSON; none: the run succeeded
  std::optional<AccountStates> accounts;  // none: the node sent no account states
};

// The accounts' states now, through the client's getMultipleAccounts.
Result<AccountStates> account_states(const Rpc& node, std::span<const tx::PublicKey> keys);

// A run of the transaction on the node (its blockhash replaced, signatures
// not verified) with the states it leaves `keys` in.
Result<TrialRun> trial_run(const Rpc& node, std::string_view transaction_b64, std::span<const tx::PublicKey> keys);

namespace read {
// A "value" array of base64 accounts, exactly `expected` long.
Result<AccountStates> account_states(const nlohmann::json& value, std::size_t expected);
// A getMultipleAccounts result whose "value" is such an array.
Result<AccountStates> multiple_accounts(const nlohmann::json& result, std::size_t expected);
// A simulateTransaction result whose "accounts", when present, are `expected` long.
Result<TrialRun> trial_run(const nlohmann::json& result, std::size_t expected);
}  // namespace read

}  // namespace tarn_core::rpc
