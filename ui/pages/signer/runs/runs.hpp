#pragma once
// What every signer run shares: the signature of its result. The runs
// themselves are one file each beside this one (send, swap, stake, nonce,
// burn, reclaim, mass, mint, dApp, and the compute budget and fee they all
// sign with). Worker-thread code: none touches a widget.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc.hpp"

namespace tarn_vault::pages::signer {

// The signature of a run's result: its first line, trimmed.
std::string signature_line(std::string_view result);

}  // namespace tarn_vault::pages::signer
