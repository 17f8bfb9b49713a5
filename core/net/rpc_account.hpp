#pragma once
// The account-read seam between transaction inspection and the JSON-RPC
// client: lookup-table resolution, the review and the interface fetch read
// accounts through an AccountFetch, which the client provides.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/tx/public_key.hpp"

namespace tarn_core::rpc {

// One account as getAccountInfo (base64 encoding) returns it.
struct Account {
  std::string owner;  // base58 program id; empty when the node sent none
  std::uint64_t lamports = 0;
  bytes::Bytes data;
  bool executable = false;
};

// One account per address asked, in order; nothing where it does not exist.
using AccountStates = std::vector<std::optional<Account>>;

// nullopt: the account does not exist. An error: the read itself failed.
using AccountFetch = std::function<Result<std::optional<Account>>(const tx::PublicKey& address)>;

}  // namespace tarn_core::rpc
