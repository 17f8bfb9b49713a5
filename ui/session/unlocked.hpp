#pragma once
// layer: widget-free
// One wallet of an unlocked session: the record's identity texts and, for a
// software wallet, its decrypted key. Rows hold only texts and key bytes, so
// pages copy them into worker threads, where signing (a hardware wallet's
// confirmation included) runs. Every copy wipes its key when dropped.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/hw/hwdev.hpp"
#include "core/keys/keypair.hpp"
#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/store/wallets.hpp"
#include "core/tx/tx.hpp"

namespace tarn_vault::ctx {

struct Unlocked {
  std::string id;
  std::string name;
  std::string address;
  std::string key_type;
  std::string derivation_path;  // empty: the device family's default
  std::string hw_device_id;     // the hardware wallet's device node; empty: the first device found
  std::optional<tarn_core::keypair::Keypair> keypair;

  // The 32-byte public key: the key's own, else the address decoded.
  tarn_core::Result<tarn_core::bytes::Pubkey> public_bytes() const;
  // The same as the key the instruction builders take.
  tarn_core::Result<tarn_core::tx::PublicKey> public_key() const;

  // The 64-byte signature of exactly `message` by this row's signer: the
  // software key, else a Ledger or Trezor (blocking until the user answers on
  // the device). Failures are messages ready to show ("Watch-only account —
  // it cannot sign", the device's text, ...).
  tarn_core::Result<tarn_core::keypair::Signature> sign_message(
      std::span<const std::uint8_t> message,
      const tarn_core::hwdev::Platform& platform = tarn_core::hwdev::host_platform()) const;

  // A legacy transaction with this row as the only signer, in wire form.
  tarn_core::Result<tarn_core::bytes::Bytes> sign_legacy_keys(
      const tarn_core::tx::PublicKey& fee_payer, const tarn_core::tx::PublicKey& recent_blockhash,
      const std::vector<tarn_core::tx::Instruction>& instructions,
      const tarn_core::hwdev::Platform& platform = tarn_core::hwdev::host_platform()) const;
  // The same from the payer's and the blockhash's texts.
  tarn_core::Result<tarn_core::bytes::Bytes> sign_legacy(
      std::string_view fee_payer, std::string_view recent_blockhash,
      const std::vector<tarn_core::tx::Instruction>& instructions,
      const tarn_core::hwdev::Platform& platform = tarn_core::hwdev::host_platform()) const;
};

// Present while the vault is unlocked: one row per wallet record.
struct Session {
  std::vector<Unlocked> unlocked;
  std::size_t active = 0;  // outside `unlocked`: no active wallet

  // The active row, or nullptr.
  const Unlocked* active_row() const { return active < unlocked.size() ? &unlocked[active] : nullptr; }
};

// The row of a record, with the key when one is given.
Unlocked unlocked_row(const tarn_core::store::WalletRecord& record,
                      std::optional<tarn_core::keypair::Keypair> keypair);

// The session a signer needs: the one wallet the request signs with, its key
// decrypted when it is a software wallet (a keyless wallet takes no
// password). No other record of the vault is opened.
tarn_core::Result<Session> signing_session(const tarn_core::store::WalletRecord& record, std::string_view password);

}  // namespace tarn_vault::ctx
