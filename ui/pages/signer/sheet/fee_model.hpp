#pragma once
// The priority-fee picker's choices and the state each choice leads to,
// without widgets.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/pages/signer/plans/request.hpp"

namespace tarn_vault::pages::signer {

struct FeeChoice {
  std::string label;
  std::optional<std::uint64_t> price;  // micro-lamports per compute unit; none is "Auto (Jupiter)"
  bool operator==(const FeeChoice&) const = default;
};

inline constexpr std::uint32_t kSwapComputeUnits = 400'000;
inline constexpr std::uint32_t kSendComputeUnits = 80'000;

// 400,000 for a swap; a send's TARN_COMPUTE_UNITS, else 80,000.
std::uint32_t fee_units(RequestKind kind, const SignerRequest& request);
// The list before "Custom…", whose position is the list's length.
std::vector<FeeChoice> fee_choices(RequestKind kind, const SignerRequest& request);
std::size_t initial_fee_selection(RequestKind kind, const std::vector<FeeChoice>& choices,
                                  const SignerRequest& request);
// The drop-down's labels: the choices, then "Custom…".
std::vector<std::string> fee_labels(const std::vector<FeeChoice>& choices);

struct FeeState {
  bool custom_visible = false;
  std::int64_t chosen_micro = -1;  // the price the sheet signs with; -1: the request's own
  bool blocked = false;            // the fee stops Sign
  std::string info;
  // A custom price not typed yet is refused, but its line is held back
  // until something is typed (or Enter asks for it).
  bool warning_visible = false;
  bool warning_blocks = false;  // the warning line carries "mb-signer-block"
  std::string warning;
};

// The picker after an update: `selected` is the drop-down position (past
// "Custom…" means nothing is selected), `custom_text` the entry's text.
FeeState fee_state(RequestKind kind, std::uint32_t units, const std::vector<FeeChoice>& choices,
                   std::size_t selected, const std::string& custom_text);

}  // namespace tarn_vault::pages::signer
