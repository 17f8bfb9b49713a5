#pragma once
// What a signer transaction pays and carries besides its own instructions:
// the compute budget in front and the optional memo of a send, from the
// request alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/tx/tx.hpp"
#include "ui/pages/signer/plans/request.hpp"

namespace tarn_vault::pages::signer {

inline constexpr std::uint32_t kSendUnits = 80'000;
inline constexpr std::uint32_t kExtraSignerUnits = 400'000;
inline constexpr std::size_t kMemoChars = 200;

// The price the next transaction pays: the sheet's choice, else
// TARN_PRIORITY_MICROLAMPORTS ("+" and digits), else the "normal" preset.
std::uint64_t budget_price(const SignerRequest& request);

// The compute-unit limit and price in front of `instructions`; unchanged
// when the price is 0. The limit is TARN_COMPUTE_UNITS, else `default_units`.
std::vector<tarn_core::tx::Instruction> with_budget_units(std::vector<tarn_core::tx::Instruction> instructions,
                                                          std::uint32_t default_units,
                                                          const SignerRequest& request);

// The priority fee of the transactions a request's own run builds, as that
// run sets their compute budget: each one's price and units, how many there
// are, and what they pay at most, each and together.
struct PriorityFees {
  std::uint64_t price = 0;  // micro-lamports per compute unit
  std::uint32_t units = 0;  // each transaction's limit
  std::size_t transactions = 0;
  std::uint64_t per_transaction = 0;  // lamports, at most
  std::uint64_t total = 0;            // lamports, at most, all transactions together

  bool operator==(const PriorityFees&) const = default;
};

// How many transactions a request's run sends and the units each asks for
// unless the request names its own.
struct BudgetShape {
  std::size_t transactions = 0;
  std::uint32_t default_units = kSendUnits;
};

// The priority fees of a run of that shape at the request's price and units.
PriorityFees priority_fees_of(const BudgetShape& shape, const SignerRequest& request);

// The vault's fee guard on all of a request's transactions together: its
// refusal, or nothing. Each transaction is judged again as it is signed.
std::optional<std::string> priority_total_refusal(const PriorityFees& fees);

// TARN_SEND_MEMO cut to its first 200 characters, signed by `signer`; none
// when it is blank.
std::optional<tarn_core::tx::Instruction> send_memo_ix(const tarn_core::tx::PublicKey& signer,
                                                       const SignerRequest& request);

}  // namespace tarn_vault::pages::signer
