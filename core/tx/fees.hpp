#pragma once
// Priority-fee arithmetic, grading and the vault's fee guard (R14b), which
// every signature passes before a signer is asked.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/tx/public_key.hpp"

namespace tarn_core::txcheck {
struct ParsedMessage;
}

namespace tarn_core::fees {

inline constexpr std::uint32_t kComputeUnitCap = 1'400'000;
inline constexpr std::uint32_t kDefaultUnitsPerInstruction = 200'000;
inline constexpr std::uint64_t kWarnLamports = 10'000'000;       // 0.01 SOL
inline constexpr std::uint64_t kVaultMaxLamports = 50'000'000;   // 0.05 SOL
inline constexpr std::uint64_t kCustomPriceCap = 10'000'000;     // micro-lamports per CU
inline constexpr std::uint64_t kSwapSlackLamports = 5'000;
inline constexpr std::uint64_t kLamportsPerSignature = 5'000;
inline constexpr std::string_view kGuardPrefix = "Blocked by the vault [R14b]: ";

// The named prices the signer sheet offers, in micro-lamports per compute
// unit; the tool server lists them by id.
struct FeePreset {
  std::string_view id;
  std::string_view name;
  std::uint64_t micro_lamports = 0;
};
inline constexpr std::array<FeePreset, 4> kFeePresets{{
    {"low", "Low", 1'000}, {"normal", "Normal", 25'000}, {"high", "High", 250'000}, {"turbo", "Turbo", 2'000'000}}};
// The price a transaction pays when nobody picked one.
inline constexpr const FeePreset& kNormalPreset = kFeePresets[1];
static_assert(kNormalPreset.id == "normal");

// The verdict on a priority fee. Block and Capped refuse the fee; Warn cautions.
struct FeeCheck {
  enum Kind { Ok, Warn, Block, Capped };
  Kind kind = Ok;
  std::string text;  // empty for Ok

  bool operator==(const FeeCheck&) const = default;
};

struct ComputeBudget {
  std::uint32_t units = 0;
  std::uint64_t price = 0;  // micro-lamports per compute unit

  bool operator==(const ComputeBudget&) const = default;
};

// ceil(min(units, cap) × price / 1e6), saturating at the largest 64-bit value.
std::uint64_t priority_fee_lamports(std::uint32_t units, std::uint64_t price);
FeeCheck check_fee(std::uint32_t units, std::uint64_t price);
// For a price the user typed.
FeeCheck check_custom(std::uint32_t units, std::uint64_t price);
std::string describe(std::uint32_t units, std::uint64_t price);
std::string group(std::uint64_t value);
std::optional<std::uint64_t> parse_micro(std::string_view text);

// The signatures an instruction of a signature-verifying precompile declares
// (its first data byte); 0 for any other program.
std::uint64_t declared_signatures(const tx::PublicKey& program_id, std::span<const std::uint8_t> data);
// What the declared signatures of `count` cost, saturating.
std::uint64_t signature_fee_lamports(std::uint64_t count);
// The fee the guard judges: the priority fee and the precompiles' signatures.
// Block when it is above the vault maximum, Warn above the warning.
FeeCheck check_total(std::uint64_t priority_lamports, std::uint64_t precompile_signatures);

// The limit and price a legacy or version-0 message carries; nothing when it
// does not parse.
std::optional<ComputeBudget> budget_from_message(std::span<const std::uint8_t> message);
// R14b on a message about to be signed: a text blocks signing. A message that
// does not parse is blocked too: a fee that cannot be read is never waved through.
std::optional<std::string> check_message(std::span<const std::uint8_t> message);
// The limit and price of a message already parsed: its last Compute Budget
// settings, and for a missing limit the default per other instruction.
ComputeBudget budget_of(const txcheck::ParsedMessage& message);
// R14b, and R14b against the picked fee, on a message already parsed.
std::optional<std::string> check_parsed(const txcheck::ParsedMessage& message);
std::optional<std::string> check_parsed_against(const txcheck::ParsedMessage& message, std::uint64_t picked_lamports);

}  // namespace tarn_core::fees
