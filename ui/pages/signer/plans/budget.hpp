#pragma once
// What a signer transaction pays and carries besides its own instructions:
// the compute budget in front and the optional memo of a send, from the
// request alone.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/tx/tx.hpp"
#include "ui/pages/signer/plans/request.hpp"

namespace tarn_vault::pages::signer {

inline constexpr std::uint64_t kDefaultPriceMicro = 25'000;
inline constexpr std::uint32_t kSendUnits = 80'000;
inline constexpr std::uint32_t kExtraSignerUnits = 400'000;
inline constexpr std::size_t kMemoChars = 200;

// The price the next transaction pays: the sheet's choice, else
// TARN_PRIORITY_MICROLAMPORTS ("+" and digits), else 25,000.
std::uint64_t budget_price(const SignerRequest& request);

// The compute-unit limit and price in front of `instructions`; unchanged
// when the price is 0. The limit is TARN_COMPUTE_UNITS, else `default_units`.
std::vector<tarn_core::tx::Instruction> with_budget_units(std::vector<tarn_core::tx::Instruction> instructions,
                                                          std::uint32_t default_units,
                                                          const SignerRequest& request);

// TARN_SEND_MEMO cut to its first 200 characters, signed by `signer`; none
// when it is blank.
std::optional<tarn_core::tx::Instruction> send_memo_ix(const tarn_core::tx::PublicKey& signer,
                                                       const SignerRequest& request);

}  // namespace tarn_vault::pages::signer
