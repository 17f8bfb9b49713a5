#pragma once
// Reading transactions that somebody else built: address-lookup-table
// accounts and a parsed message's full account list (the parser itself is
// core/tx/parse.hpp). Failures are short English texts: they end up inside
// review findings.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc_account.hpp"
#include "core/tx/parse.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::txcheck {

inline constexpr std::string_view kLookupTableProgram = programs::kLookupTableProgram;

struct AltTable {
  tx::PublicKey key;
  std::vector<tx::PublicKey> addresses;
  std::optional<tx::PublicKey> authority;
  std::uint64_t deactivation_slot = 0;
  std::uint64_t last_extended_slot = 0;
};

struct AccountSource {
  tx::PublicKey table;
  std::uint8_t index = 0;
};

struct ResolvedAccount {
  tx::PublicKey key;
  bool signer = false;
  bool writable = false;
  std::optional<AccountSource> source;  // absent for a static key
};

struct ResolvedMessage {
  ParsedMessage message;
  // Static keys in order, then writable loaded accounts, then readonly ones.
  std::vector<ResolvedAccount> accounts;
  std::vector<tx::Instruction> instructions;

  const tx::PublicKey& fee_payer() const { return accounts.front().key; }
  std::size_t from_lookup_count() const;
};

Outcome<AltTable> parse_alt_account(const tx::PublicKey& table, std::string_view owner,
                                    std::span<const std::uint8_t> data);
// Fetches each distinct lookup table once, in message order.
Outcome<ResolvedMessage> resolve(const ParsedMessage& message, const rpc::AccountFetch& fetch);
// The same, keeping the message without a copy; a message that does not
// resolve is left as it was.
Outcome<ResolvedMessage> resolve(ParsedMessage&& message, const rpc::AccountFetch& fetch);
// The static keys in order, signer and writable as the header makes them.
std::vector<ResolvedAccount> static_accounts(const ParsedMessage& message);
// The message's instructions over its account list (static keys, then loaded accounts).
Outcome<std::vector<tx::Instruction>> instructions_over(const ParsedMessage& message,
                                                        const std::vector<ResolvedAccount>& accounts);
// Whether bytes offered as a plain message are really a message or a transaction.
bool message_payload_is_transaction(std::span<const std::uint8_t> payload);

// The shortened address used in texts ("Abcd…wxyz").
std::string short_address(std::string_view text);

}  // namespace tarn_core::txcheck
