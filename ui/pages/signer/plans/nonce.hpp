#pragma once
// What a durable-nonce request names.
#include <string>
#include <string_view>

#include "core/model/error.hpp"
#include "ui/pages/signer/plans/request.hpp"

namespace tarn_vault::pages::signer {



// Empty or "create", "advance", "withdraw", "close", compared exactly. Any
// other word is refused: running a create in its place would spend rent the
// request never asked for.
tarn_core::Result<NonceAction> nonce_action(std::string_view text);

// The action's own word: "create", "advance", "withdraw" or "close".
std::string nonce_word(NonceAction action);

// The nonce request as read with the request: an unknown action, a missing
// account or an unreadable amount is refused.
tarn_core::Result<NonceInputs> nonce_inputs(const SignerRequest& request);

}  // namespace tarn_vault::pages::signer
