#pragma once
// The mass send's recipient list as it is parsed once, and the plan that the
// sheet, the caps and the run all read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"

namespace tarn_vault::pages::signer {

// The mass send of the list read with the request and the send's values,
// checked: "No valid addresses", "Invalid amount", "The total is too large",
// or the list file's error. The request reader calls it once.
tarn_core::Result<MassPlan> read_mass_plan(const SendValues& send, const std::string& list,
                                           const std::string& list_error,
                                           std::optional<std::uint32_t> claimed_count = std::nullopt);

// The request's mass send, as read with the request, checked:
// "No valid addresses", "Invalid amount", "The total is too large", or the
// list file's error. A token's amounts wait for its mint unless the request
// names its decimals: show and pay the plan read with the chain.
tarn_core::Result<MassPlan> mass_plan(const SignerRequest& request);

// The same, with the token read from its mint on chain as a single send reads
// it: symbol, program and decimals, the amounts counted in them. Decimals the
// request names must be the mint's (a mint that cannot be read, or other
// decimals, is a refusal). Worker threads only.
tarn_core::Result<MassPlan> mass_plan(const SignerRequest& request, const MintLookup& lookup);

// The unit the plan's amounts are written in: "SOL", the token's symbol, or
// "tokens" when the chain knows no symbol (the mint is shown beside it).
std::string mass_unit(const MassPlan& plan);

// The total in the send's own units ("11.5").
std::string mass_total_text(const MassPlan& plan);
// Whether the list holds `wallet` itself (at most once: repeats are merged).
bool pays_itself(const MassPlan& plan, std::string_view wallet);
// What leaves `wallet`, in the send's own units: the total less what the
// list pays the wallet itself.
std::string mass_leaving_text(const MassPlan& plan, std::string_view wallet);

// The lamports the plan spends, for the per-transaction cap; 0 for a token,
// nothing when the total is past 64 bits.
std::optional<std::uint64_t> mass_lamports(const MassPlan& plan);

}  // namespace tarn_vault::pages::signer
