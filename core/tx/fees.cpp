/*
 * Works out what a message will cost in priority fees and precompile signatures, and turns that
 * cost into a verdict or a blocking text. A parsed message is reduced to a compute budget and a
 * signature count, these become lamports, and check_total grades the sum against fixed thresholds.
 * Signing checks share one guard, while the swap check then also compares the same totals with the
 * picked fee. Amounts are integers that clamp at the 64-bit maximum, so a huge price cannot wrap
 * round to a small fee.
 */
#include "core/tx/fees.hpp"

#include <cstdio>
#include <limits>
#include <utility>

#include "core/model/text.hpp"
#include "core/tx/tx.hpp"
#include "core/tx/parse.hpp"
#include "core/tx/system.hpp"
#include "core/model/format.hpp"

namespace tarn_core::fees {

namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// Rounds for display only; the comparisons in this namespace are made on whole lamports, never on
// this text.
std::string sol_text(std::uint64_t lamports, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, format::lamports_as_sol(lamports));
  return buf;
}

// Compares by subtraction because kMax64 - b cannot wrap, whereas a + b could.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMax64 - b ? kMax64 : a + b; }

}  // namespace

// Each program_index is used unchecked here, so it must already lie within account_keys.
ComputeBudget budget_of(const txcheck::ParsedMessage& parsed) {
  std::optional<std::uint32_t> limit;
  std::optional<std::uint64_t> price;
  std::uint64_t others = 0;
  for (const auto& ix : parsed.instructions) {
    if (parsed.account_keys[ix.program_index] != tx::ids::kComputeBudgetProgram) {
      ++others;
      continue;
    }
    const tx::ComputeBudgetData read = tx::read_compute_budget(ix.data);
    // A later setting replaces an earlier one, field by field, so a limit and a price may come
    // from different instructions.
    if (read.units) limit = read.units;
    if (read.price) price = read.price;
  }
  ComputeBudget b;
  std::uint64_t fallback = others * kDefaultUnitsPerInstruction;
  // Three other instructions without a limit give 600,000 units; eight would give 1,600,000 and
  // are held to 1,400,000. An explicit limit is kept as carried and clamped only when the fee is
  // computed.
  b.units = limit ? *limit : static_cast<std::uint32_t>(fallback < kComputeUnitCap ? fallback : kComputeUnitCap);
  b.price = price.value_or(0);
  return b;
}

namespace {

std::uint64_t precompile_signatures(const txcheck::ParsedMessage& parsed) {
  std::uint64_t count = 0;
  for (const auto& ix : parsed.instructions) {
    count += declared_signatures(parsed.account_keys[ix.program_index], ix.data);
  }
  return count;
}

// R14b on a parsed message; when it passes, `budget` holds what the message
// carries and `signatures` what its precompiles declare.
std::optional<std::string> guard_parsed(const txcheck::ParsedMessage& parsed, ComputeBudget& budget,
                                        std::uint64_t& signatures) {
  budget = budget_of(parsed);
  signatures = precompile_signatures(parsed);
  FeeCheck c = check_total(priority_fee_lamports(budget.units, budget.price), signatures);
  // A Warn passes here: only a Block verdict stops signing.
  if (c.kind != FeeCheck::Block) return std::nullopt;
  return std::string(kGuardPrefix) + c.text;
}

// The same on a message's bytes, parsed once.
std::optional<std::string> guard(std::span<const std::uint8_t> message, ComputeBudget& budget,
                                 std::uint64_t& signatures) {
  auto parsed = txcheck::parse_message(message);
  if (!parsed) {
    return std::string(kGuardPrefix) + "the priority fee cannot be read (" + parsed.error() + "), so it is not signed.";
  }
  return guard_parsed(*parsed, budget, signatures);
}

// What a swap's guarded message carries against the fee the user picked.
std::optional<std::string> against_picked(const ComputeBudget& budget, std::uint64_t signatures,
                                          std::uint64_t picked_lamports) {
  const std::uint64_t fee = saturating_add(priority_fee_lamports(budget.units, budget.price),
                                           signature_fee_lamports(signatures));
  // The allowance is the pick plus a tenth plus a fixed slack: picking 100,000 lamports admits up
  // to 115,000, and picking 0 still admits 5,000.
  std::uint64_t allowed = saturating_add(saturating_add(picked_lamports, picked_lamports / 10), kSwapSlackLamports);
  if (fee <= allowed) return std::nullopt;
  const std::string carried = signatures == 0
                                  ? "a " + sol_text(fee, 6) + " SOL priority fee"
                                  : sol_text(fee, 6) + " SOL in priority and precompile signature fees";
  return std::string(kGuardPrefix) + "the swap carries " + carried + ", above the " + sol_text(picked_lamports, 6) +
         " SOL you picked.";
}

}  // namespace

std::uint64_t priority_fee_lamports(std::uint32_t units, std::uint64_t price) {
  unsigned __int128 u = units < kComputeUnitCap ? units : kComputeUnitCap;
  // The product needs 128 bits, since a large price times the units overflows 64. Adding 999,999
  // rounds up, so 200,000 units at 25,000 cost exactly 5,000 lamports, while 1 unit at price 1
  // costs 1 rather than 0.
  unsigned __int128 fee = (u * price + 999'999) / 1'000'000;
  return fee > kMax64 ? kMax64 : static_cast<std::uint64_t>(fee);
}

FeeCheck check_fee(std::uint32_t units, std::uint64_t price) {
  return check_total(priority_fee_lamports(units, price), 0);
}

std::uint64_t declared_signatures(const tx::PublicKey& program_id, std::span<const std::uint8_t> data) {
  // Must come before the read of data[0]; an empty instruction counts as declaring none.
  if (data.empty()) return 0;
  if (program_id == tx::ids::kEd25519Program || program_id == tx::ids::kSecp256k1Program ||
      program_id == tx::ids::kSecp256r1Program) {
    return data[0];
  }
  return 0;
}

std::uint64_t signature_fee_lamports(std::uint64_t count) {
  // Dividing the maximum first detects the overflow before the multiplication could wrap.
  return count > kMax64 / kLamportsPerSignature ? kMax64 : count * kLamportsPerSignature;
}

// Both limits are inclusive: 10,000,000 lamports is Ok, 50,000,000 is still Warn, and one more is
// Block. Signatures can tip the verdict: 45,000,000 in priority fees plus 1,001 signatures makes
// 50,005,000 and is blocked.
FeeCheck check_total(std::uint64_t priority_lamports, std::uint64_t precompile_signatures) {
  if (precompile_signatures == 0) {
    if (priority_lamports <= kWarnLamports) return {};
    if (priority_lamports <= kVaultMaxLamports) return {FeeCheck::Warn, "High priority fee: " + sol_text(priority_lamports, 4) + " SOL."};
    return {FeeCheck::Block, "Priority fee " + sol_text(priority_lamports, 4) + " SOL is above the vault maximum of " +
                                 sol_text(kVaultMaxLamports, 4) + " SOL."};
  }
  const std::uint64_t fee = saturating_add(priority_lamports, signature_fee_lamports(precompile_signatures));
  const std::string what = "Priority fee and " + std::to_string(precompile_signatures) + " precompile signatures: " +
                           sol_text(fee, 4) + " SOL";
  if (fee <= kWarnLamports) return {};
  if (fee <= kVaultMaxLamports) return {FeeCheck::Warn, "High fees. " + what + "."};
  return {FeeCheck::Block, what + " is above the vault maximum of " + sol_text(kVaultMaxLamports, 4) + " SOL."};
}

// A price at the cap is still accepted. With units clamped, it costs at most 14,000,000 lamports,
// so this path can warn but does not reach Block under the current constants.
FeeCheck check_custom(std::uint32_t units, std::uint64_t price) {
  if (price > kCustomPriceCap) {
    return {FeeCheck::Capped, "Custom price is capped at " + std::to_string(kCustomPriceCap) + " \xC2\xB5-lamports/CU."};
  }
  return check_fee(units, price);
}

std::string describe(std::uint32_t units, std::uint64_t price) {
  // Shows the clamped units so that the printed factors agree with the fee beside them.
  std::uint32_t capped = units < kComputeUnitCap ? units : kComputeUnitCap;
  // MIDDLE DOT, MICRO SIGN, MULTIPLICATION SIGN, ALMOST EQUAL TO.
  return "Priority fee \xC2\xB7 " + group(price) + " \xC2\xB5-lamports/CU \xC3\x97 " + group(capped) +
         " CU \xE2\x89\x88 " + sol_text(priority_fee_lamports(units, price), 6) + " SOL";
}

std::string group(std::uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in when the digits left are a multiple of three: 1234567 gets one before the 2
    // and one before the 5. The i > 0 test keeps 123 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::optional<std::uint64_t> parse_micro(std::string_view text) {
  std::string trimmed = text::trim(text);
  std::uint64_t value = 0;
  bool any = false;
  for (char c : trimmed) {
    if (c == ' ' || c == ',' || c == '_') continue;
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying, so a number past 64 bits is refused rather than
    // wrapped.
    if (value > (kMax64 - d) / 10) return std::nullopt;
    value = value * 10 + d;
    any = true;
  }
  // Text that is empty or holds only separators is no number, which keeps it distinct from a typed
  // 0.
  if (!any) return std::nullopt;
  return value;
}

std::optional<ComputeBudget> budget_from_message(std::span<const std::uint8_t> message) {
  auto parsed = txcheck::parse_message(message);
  if (!parsed) return std::nullopt;
  return budget_of(*parsed);
}

std::optional<std::string> check_message(std::span<const std::uint8_t> message) {
  ComputeBudget budget;
  std::uint64_t signatures = 0;
  return guard(message, budget, signatures);
}

std::optional<std::string> check_parsed(const txcheck::ParsedMessage& message) {
  ComputeBudget budget;
  std::uint64_t signatures = 0;
  return guard_parsed(message, budget, signatures);
}

std::optional<std::string> check_parsed_against(const txcheck::ParsedMessage& message, std::uint64_t picked_lamports) {
  ComputeBudget budget;
  std::uint64_t signatures = 0;
  // The vault limit comes first, so a generous pick cannot lift it, and this call also fills the
  // budget and signatures used next.
  if (auto blocked = guard_parsed(message, budget, signatures)) return blocked;
  return against_picked(budget, signatures, picked_lamports);
}

}  // namespace tarn_core::fees
