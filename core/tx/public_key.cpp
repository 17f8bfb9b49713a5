/*
 * Converts keys between Base58 text and raw bytes through the codec.
 */
#include "core/tx/public_key.hpp"

#include "core/model/codec.hpp"

namespace tarn_core::tx {

Result<PublicKey> PublicKey::parse(std::string_view text) {
  auto raw = codec::base58_decode(text);
  // The span below reads 32 bytes regardless, so a shorter decode must stop here.
  if (!raw || raw->size() != kSize) return Error::invalid_address();
  return PublicKey(std::span<const std::uint8_t, kSize>(raw->data(), kSize));
}

std::string PublicKey::text() const { return codec::base58_encode_public(bytes_); }

}  // namespace tarn_core::tx
