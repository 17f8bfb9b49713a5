#pragma once
// What every signer run shares: the signature of its result. The runs
// themselves are one file each beside this one (send, swap, stake, nonce,
// burn, reclaim, mass, mint, and the dApp's in dapp_model); those that build
// their own transaction sign and send it through sign_and_send, with the
// compute budget of plans/budget. Worker-thread code: none touches a widget.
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
