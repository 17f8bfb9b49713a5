#pragma once
// What both halves of the swap check read: what the person was shown, an
// account before and after the node's trial run, and the refusal's words.
// The static reading (swap_order) and the trial run (swap_trial) include this
// one way.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/model/error.hpp"
#include "core/net/rpc_account.hpp"
#include "core/tx/public_key.hpp"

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
  ShownOutput output;
  std::optional<DeclaredFee> service_fee;
  // "Gasless: yes": another key pays the fee; the wallet pays none.
  bool gasless = false;
};

// One account before and after the node's trial run (nothing: no account).
struct AccountChange {
  tx::PublicKey key;
  std::optional<rpc::Account> before;
  std::optional<rpc::Account> after;
};

// The refusal's sentence, then that nothing was signed.
Error refusal(std::string text);

// What the wallet may pay of each token from its own accounts: the input,
// and the fee the order declares.
std::map<tx::PublicKey, unsigned __int128> token_allowances(const Shown& shown);

}  // namespace tarn_core::swap_order
