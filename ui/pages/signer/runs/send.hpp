#pragma once
// The send run: SOL or a token to one address.
#include <cstdint>
#include <string>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "ui/pages/signer/request.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

struct SendInputs {
  std::string mint;  // TARN_SEND_MINT; SOL when it means the native mint
  std::string destination;
  std::string program;  // TARN_SEND_PROGRAM: used when the mint's owner can't be read
  std::uint64_t raw_amount = 0;
  std::uint8_t decimals = 9;
};

// The inputs run_tx reads and checks before the worker starts; an error is
// the text the sheet shows.
tarn_core::Result<SendInputs> send_inputs(const SignerRequest& request);

tarn_core::Result<std::string> run_send(const SendInputs& in, const tarn_core::rpc::Rpc& rpc,
                                        const ctx::Unlocked& wallet, const SignerRequest& request);

}  // namespace tarn_vault::pages::signer
