#pragma once
// What every signer run shares: the readers of its inputs that more than one
// kind needs, and the signature of its result. The runs themselves are one
// file each beside this one (send, swap, stake). Worker-thread code: none
// touches a widget.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc.hpp"

namespace tarn_vault::pages::signer {

// A secret as a JSON list of bytes: every element must be an integer from 0
// to 255, else the whole list is refused (a wrapped or skipped element would
// make another key).
tarn_core::Result<tarn_core::bytes::SecretBytes> secret_byte_list(const nlohmann::json& list);

// The signature of a run's result: its first line, trimmed.
std::string signature_line(std::string_view result);

}  // namespace tarn_vault::pages::signer
