#pragma once
// Which signer signs for an unlocked wallet: its software key, a Ledger or a
// Trezor; watch-only and key-less wallets cannot sign. Blocks while a
// hardware wallet waits for the user, so callers run it on a worker thread.
#include <span>
#include <string>

#include "core/model/error.hpp"
#include "core/hw/hwdev.hpp"
#include "core/keys/keypair.hpp"

namespace tarn_core::signing {

// What signing needs of an unlocked wallet row.
struct SignerRow {
  std::string key_type;         // the wallets file's key type text
  std::string derivation_path;  // empty: the device family's default
  std::string hw_device_id;     // device node, hidraw name or serial; empty: the first device found
  const keypair::Keypair* keypair = nullptr;  // the decrypted software key, if any
};

Result<keypair::Signature> sign_message(const SignerRow& row, std::span<const std::uint8_t> message,
                                        const hwdev::Platform& platform = hwdev::host_platform());

}  // namespace tarn_core::signing
