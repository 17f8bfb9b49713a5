/*
 * Routes one signing request to the signer the row calls for and returns the signature or an error
 * in plain message form. A software key in the row signs at once; otherwise the key type text
 * picks the Ledger or Trezor driver. No state is kept between calls, so the row's device id is
 * resolved again each time.
 */
#include "core/hw/signing.hpp"

#include "core/hw/ledger.hpp"
#include "core/hw/trezor.hpp"
#include "core/model/wallet.hpp"

namespace tarn_core::signing {

namespace {

// The drivers' signatures are the same 64 bytes; their errors reach the
// caller as plain messages with the device's text.
Result<keypair::Signature> as_signature(Result<keypair::Signature> r) {
  if (!r) return Error::message(r.error().text());
  return r;
}

}  // namespace

Result<keypair::Signature> sign_message(const SignerRow& row, std::span<const std::uint8_t> message,
                                        const hwdev::Platform& platform) {
  // A key in the row wins over its key type text, which is then not even parsed.
  if (row.keypair) return row.keypair->sign(message);
  auto kind = wallet::WalletKeyType::parse(row.key_type);
  if (!kind) return Error::message("This account cannot sign");
  switch (*kind) {
    case wallet::WalletKeyType::Ledger: {
      auto node = ledger::resolve_device(row.hw_device_id, platform);
      if (!node) return Error::message(node.error().text());
      const std::string path = row.derivation_path.empty() ? std::string(ledger::kDefaultPath) : row.derivation_path;
      return as_signature(ledger::sign_message(*node, path, message));
    }
    case wallet::WalletKeyType::Trezor: {
      std::string device = row.hw_device_id;
      // Only an empty id is resolved here; any other goes on unchanged for Session::open to match.
      if (device.empty()) {
        auto devices = trezor::scan_devices(platform);
        if (!devices) return Error::message(devices.error().text());
        if (devices->empty()) return Error::message("Plug in a Trezor Safe 3 / T and quit Trezor Suite if it has the device");
        device = devices->front().path;
      }
      const std::string path = row.derivation_path.empty() ? std::string(trezor::kDefaultPath) : row.derivation_path;
      return as_signature(trezor::sign_message(device, path, message, platform));
    }
    case wallet::WalletKeyType::Watch: return Error::message("Watch-only account — it cannot sign");
    default: return Error::message("This account cannot sign");
  }
}

}  // namespace tarn_core::signing
