#pragma once
// The review of a transaction somebody else built, before the wallet signs
// it: account and instruction lines, and findings under the vault's numbered
// rules. A review never fails; what cannot be read or resolved blocks.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/bytes.hpp"
#include "core/net/rpc_account.hpp"
#include "core/inspect/key_texts.hpp"
#include "core/inspect/wire.hpp"

namespace tarn_core::txcheck {

inline constexpr std::uint8_t kInfo = 0;
inline constexpr std::uint8_t kAcknowledge = 1;
inline constexpr std::uint8_t kBlock = 2;

struct Finding {
  std::string text;
  std::string rule;  // "R1" … "R18", "SIGNER", "FEE", "SIGNERS", "PENDING"
  std::uint8_t level = kInfo;

  bool operator==(const Finding&) const = default;
};

struct Review {
  std::vector<Finding> findings;
  std::vector<std::string> accounts;  // one line per account
  std::vector<std::string> summary;   // one line per instruction
  std::string version;                // "legacy", "v0", empty when unreadable
  std::size_t lookup_accounts = 0;

  bool blocked() const;
  bool needs_ack() const;
  std::optional<Finding> first_block() const;
};

struct ReviewContext {
  std::optional<tx::PublicKey> wallet;  // absent: no account is the wallet
  std::vector<tx::PublicKey> contact_addresses;
  double max_sol_per_tx = 0;  // 0 or less: no cap
  std::uint64_t warn_fee_lamports = 0;
  std::uint64_t max_fee_lamports = 0;  // 0, or 50,000,000 and more, stand for 50,000,000
  bool show_pending = false;           // also turns on the durable-nonce rule R13
  bool block_infinite_approve = false;
  // Whether the wallet has paid an address before; token sends from the
  // wallet to an address it never paid (nor a contact) need acknowledging.
  // Unset: only contacts and the wallet's own accounts count as paid.
  std::function<bool(const tx::PublicKey&)> known_payee;
};

Review review_wire(std::span<const std::uint8_t> wire, const ReviewContext& ctx, const rpc::AccountFetch& fetch);
// One review per transaction; one blocked transaction blocks the others (R10).
std::vector<Review> review_batch(const std::vector<bytes::Bytes>& wires, const ReviewContext& ctx,
                                 const rpc::AccountFetch& fetch);
std::vector<Finding> evaluate(const ResolvedMessage& message, const ReviewContext& ctx,
                              const rpc::AccountFetch& fetch);
// The same, taking key texts from (and leaving new ones in) `texts`.
std::vector<Finding> evaluate(const ResolvedMessage& message, const ReviewContext& ctx, const rpc::AccountFetch& fetch,
                              KeyTexts& texts);

bool known_program(const tx::PublicKey& program_id);
// The first contact whose first and last four characters match the address's.
std::optional<std::string> lookalike_of(std::string_view address, const std::vector<std::string>& contacts);
std::string account_line(std::size_t index, const ResolvedAccount& account);

// Readers of instruction data: nothing when the bytes end too early.
std::optional<std::uint32_t> u32_at(std::span<const std::uint8_t> data, std::size_t offset);
std::optional<std::uint64_t> u64_at(std::span<const std::uint8_t> data, std::size_t offset);
std::optional<tx::PublicKey> key_in(std::span<const std::uint8_t> data, std::size_t offset);

}  // namespace tarn_core::txcheck
