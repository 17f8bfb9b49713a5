#pragma once
// How the signer's own runs sign and send: the compute budget in front, then
// the one send run of the core (core/outbound/send_run.hpp): a recent
// blockhash or the durable nonce, the wallet's signature (and a fresh
// account's), a trial run, the note, the send and the node's answer.
// Worker-thread code: no widget, no file.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/keys/keypair.hpp"
#include "core/model/error.hpp"
#include "core/outbound/landing.hpp"
#include "core/outbound/send_run.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/tx.hpp"
#include "ui/pages/signer/plans/budget.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

// Runs after a transaction is signed and simulated, before it is handed to
// the network; an error keeps it from being sent. Agent runs note it in
// their claim here, so a lost answer can be looked up later.
using BeforeSend = tarn_core::send_run::BeforeSend;

// `before_send` with `created` noted as the account the transaction makes,
// so that a lost answer found landed still names it; none stays none.
BeforeSend noting_created(const BeforeSend& before_send, std::string created);

// Signs with the wallet alone (against TARN_SEND_NONCE's stored blockhash,
// advance first, when it is set), simulates, sends; the signature or the error.
tarn_core::Result<std::string> send_signed(const tarn_core::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                           std::vector<tarn_core::tx::Instruction> instructions,
                                           const SignerRequest& request, const BeforeSend& before_send = {});

// The same with a second signer after the wallet; always a recent blockhash.
tarn_core::Result<std::string> send_signed_extra(const tarn_core::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                                 std::vector<tarn_core::tx::Instruction> instructions,
                                                 const tarn_core::keypair::Keypair& extra,
                                                 const SignerRequest& request, const BeforeSend& before_send = {});

}  // namespace tarn_vault::pages::signer
