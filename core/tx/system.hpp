#pragma once
// Instructions of the native programs the wallet uses besides the token
// programs: System (transfers, accounts, durable nonces), Compute Budget and
// Memo. Builders only build: no signing, fetching or balance checks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tx/accounts.hpp"  // the nonce account's layout
#include "core/tx/tx.hpp"

namespace tarn_core::tx {

inline constexpr std::uint8_t kSetComputeUnitLimit = 2;
inline constexpr std::uint8_t kSetComputeUnitPrice = 3;
Instruction set_compute_unit_limit(std::uint32_t units);
Instruction set_compute_unit_price(std::uint64_t micro_lamports);
// A Compute Budget instruction's data read back, beside the builders as the
// layout's one reader (the fee guard and the typed parse read through it):
// its tag, and the limit or the price it sets, absent when the data ends first.
struct ComputeBudgetData {
  std::optional<std::uint8_t> tag;
  std::optional<std::uint32_t> units;  // SetComputeUnitLimit
  std::optional<std::uint64_t> price;  // SetComputeUnitPrice, micro-lamports per unit
};
ComputeBudgetData read_compute_budget(std::span<const std::uint8_t> data);
Instruction memo(const PublicKey& signer, std::string_view text);

Instruction system_transfer(const PublicKey& from, const PublicKey& to, std::uint64_t lamports);
Result<Instruction> create_account(const PublicKey& funder, const PublicKey& new_account, std::uint64_t lamports,
                                   std::uint64_t space, const PublicKey& owner);

Instruction nonce_advance(const PublicKey& nonce_account, const PublicKey& authority);
Instruction nonce_withdraw(const PublicKey& nonce_account, const PublicKey& authority, const PublicKey& recipient,
                           std::uint64_t lamports);
Result<Instruction> nonce_initialize(const PublicKey& nonce_account, const PublicKey& authority);

// The advance instruction first, then the given ones in their order.
std::vector<Instruction> with_durable_nonce(const PublicKey& nonce_account, const PublicKey& authority,
                                            std::vector<Instruction> instructions);

}  // namespace tarn_core::tx
