// layer: widget-free
#include "ui/session/unlocked.hpp"

#include "core/hw/signing.hpp"
#include "core/store/wallet_ops.hpp"
#include "core/tx/message.hpp"

namespace tarn_vault::ctx {

namespace {

// Callers show failures as they are: every error leaves here as its text.
tarn_core::Error as_text(const tarn_core::Error& e) { return tarn_core::Error::message(e.text()); }

}  // namespace

tarn_core::Result<tarn_core::bytes::Pubkey> Unlocked::public_bytes() const {
  // The address is decoded only for a row without a key, so a malformed address text cannot fail a
  // software wallet here.
  if (keypair) return keypair->pubkey();
  auto key = tarn_core::tx::decode_pubkey(address);
  if (!key) return as_text(key.error());
  return *key;
}

tarn_core::Result<tarn_core::tx::PublicKey> Unlocked::public_key() const {
  auto key = public_bytes();
  if (!key) return std::move(key).error();
  return tarn_core::tx::PublicKey(*key);
}

tarn_core::Result<tarn_core::keypair::Signature> Unlocked::sign_message(std::span<const std::uint8_t> message,
                                                                       const tarn_core::hwdev::Platform& platform) const {
  // The key is lent by pointer rather than copied, so this row must not outlive the call; null
  // marks a wallet that holds no key here.
  tarn_core::signing::SignerRow row{key_type, derivation_path, hw_device_id, keypair ? &*keypair : nullptr};
  auto sig = tarn_core::signing::sign_message(row, message, platform);
  if (!sig) return as_text(sig.error());
  return *sig;
}

tarn_core::Result<tarn_core::bytes::Bytes> Unlocked::sign_legacy(
    std::string_view fee_payer, std::string_view recent_blockhash,
    const std::vector<tarn_core::tx::Instruction>& instructions, const tarn_core::hwdev::Platform& platform) const {
  // Both texts are parsed before anything is signed, so a malformed payer or blockhash returns its
  // error without the user being asked to confirm on a device.
  auto payer = tarn_core::tx::PublicKey::parse(fee_payer);
  if (!payer) return as_text(payer.error());
  auto blockhash = tarn_core::tx::parse_blockhash(recent_blockhash);
  if (!blockhash) return as_text(blockhash.error());
  return sign_legacy_keys(*payer, *blockhash, instructions, platform);
}

tarn_core::Result<tarn_core::bytes::Bytes> Unlocked::sign_legacy_keys(
    const tarn_core::tx::PublicKey& fee_payer, const tarn_core::tx::PublicKey& recent_blockhash,
    const std::vector<tarn_core::tx::Instruction>& instructions, const tarn_core::hwdev::Platform& platform) const {
  // A row with neither a key nor a decodable address stops here, before a message is built or the
  // signer is asked.
  auto key = public_bytes();
  if (!key) return std::move(key).error();
  // The builder hands the message bytes to the callback, which signs them through sign_message.
  // The index is ignored because this row is the only signer.
  auto wire = tarn_core::tx::build_signed_legacy_with(
      fee_payer, recent_blockhash, instructions, 1,
      [&](std::size_t, std::span<const std::uint8_t> message) { return sign_message(message, platform); });
  if (!wire) return as_text(wire.error());
  return std::move(wire).value();
}

Unlocked unlocked_row(const tarn_core::store::WalletRecord& record,
                      std::optional<tarn_core::keypair::Keypair> keypair) {
  Unlocked row;
  row.id = record.id;
  row.name = record.name;
  row.address = record.address;
  row.key_type = record.key_type;
  row.derivation_path = record.derivation_path;
  row.hw_device_id = record.hw_device_id;
  row.keypair = std::move(keypair);
  return row;
}

tarn_core::Result<Session> signing_session(const tarn_core::store::WalletRecord& record, std::string_view password) {
  std::optional<tarn_core::keypair::Keypair> key;
  // Only a software record uses the password. For another kind it is ignored, the key stays empty
  // and the session is returned whatever was typed.
  if (record.is_software()) {
    auto opened = tarn_core::store::open_wallet(record, password);
    if (!opened) return std::move(opened).error();
    key = std::move(*opened);
  }
  Session session;
  // The session's active index keeps its default 0, which is this one row, so active_row finds it
  // without further setup.
  session.unlocked.push_back(unlocked_row(record, std::move(key)));
  return session;
}

}  // namespace tarn_vault::ctx
