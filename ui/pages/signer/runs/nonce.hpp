#pragma once
// The durable-nonce run: create a nonce account with the wallet as its
// authority (remembered in the nonce book), advance it, withdraw from it or
// close it. Worker-thread code: owned inputs in, the signature (and a new
// account's address on the second line) or an error text out.
#include <string>
#include <string_view>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/request.hpp"
#include "ui/pages/signer/runs/budget.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

enum class NonceAction { Create, Advance, Withdraw, Close };

struct NonceInputs {
  NonceAction action = NonceAction::Create;
  std::string account;      // the nonce account to advance, withdraw from or close
  std::string amount_text;  // SOL to withdraw; empty: the whole balance
};

// Empty or "create", "advance", "withdraw", "close", compared exactly. Any
// other word is refused: running a create in its place would spend rent the
// request never asked for.
tarn_core::Result<NonceAction> nonce_action(std::string_view text);

// The run's inputs from the request; an unknown action is refused.
tarn_core::Result<NonceInputs> nonce_inputs(const SignerRequest& request);

inline constexpr std::uint64_t kNonceSpace = 80;

// Create: the result is the signature, a line feed and the new account.
// `before_send` sees the transaction before it leaves (with the new account).
tarn_core::Result<std::string> run_nonce(const NonceInputs& in, const tarn_core::rpc::Rpc& rpc,
                                         const ctx::Unlocked& wallet, const SignerRequest& request,
                                         const BeforeSend& before_send = {});

}  // namespace tarn_vault::pages::signer
