#pragma once
// The durable-nonce run: create a nonce account with the wallet as its
// authority (remembered in the nonce book), advance it, withdraw from it or
// close it. Worker-thread code: owned inputs in, the signature (and a new
// account's address on the second line) or an error text out.
#include <string>
#include <string_view>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/plans/nonce.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

inline constexpr std::uint64_t kNonceSpace = 80;

// Create: the result is the signature, a line feed and the new account.
// `before_send` sees the transaction before it leaves (with the new account).
tarn_core::Result<std::string> run_nonce(const NonceInputs& in, const tarn_core::rpc::Rpc& rpc,
                                         const ctx::Unlocked& wallet, const SignerRequest& request,
                                         const BeforeSend& before_send = {});

}  // namespace tarn_vault::pages::signer
