#pragma once
// Text forms of amounts and addresses, and the parsers of amounts users type.
// Amounts are unsigned 64-bit base units (lamports, raw token units);
// floating point appears only in the SOL and USD display forms.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/model/error.hpp"

namespace tarn_core::format {

inline constexpr std::uint8_t kSolDecimals = 9;
inline constexpr std::uint64_t kLamportsPerSol = 1'000'000'000;

// Lamports as SOL, for display and cap arithmetic (never for amounts signed).
constexpr double lamports_as_sol(std::uint64_t lamports) {
  return static_cast<double>(lamports) / static_cast<double>(kLamportsPerSol);
}

// Lamports as SOL: nine places, trailing zeros and point removed ("1.5", "0").
std::string format_sol(std::uint64_t lamports);
// Up to 12 bytes unchanged, else the first four, "…" and the last four.
std::string shorten_address(std::string_view text);
// 32 to 44 (resp. 80 to 90) bytes of the Base58 alphabet; not decoded.
bool looks_like_pubkey(std::string_view text);
bool looks_like_signature(std::string_view text);

// An amount a user typed, in base units of `decimals`; every amount that is
// signed goes through it. Commas may only separate thousands ("1,000.5") and
// the whole part has no leading zeros ("0.5", not "00.5"). Fails with the
// Message texts "enter an amount", "amount must be a number", "use commas only
// between groups of three digits", "remove the leading zeros", "max N decimal
// places" and "amount too large".
Result<std::uint64_t> parse_ui_amount(std::string_view text, std::uint8_t decimals);
Result<std::uint64_t> parse_sol(std::string_view text);
// Raw units as decimal text, exact for every number of decimals.
std::string format_ui_amount(std::uint64_t raw, std::uint8_t decimals);
// A trimmed unsigned decimal with an optional "+"; 0 for anything else.
std::uint64_t parse_raw_u64(std::string_view text);
// "$0.00" for zero or less, six places below one cent, else two places.
std::string format_usd(double value);
// The shortest decimal that reads back as the same double, never with an
// exponent and without a fraction when whole ("2", "0.5").
std::string shortest_decimal(double value);
// Fixed-point with exactly `places` decimals ("1.2500").
std::string fixed_decimal(double value, int places);

}  // namespace tarn_core::format
