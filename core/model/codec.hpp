#pragma once
// Text forms of bytes: Base58 (Bitcoin alphabet), standard base64, hex.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"

namespace tarn_core::codec {

inline constexpr std::string_view kBase58Alphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

std::string base58_encode(std::span<const std::uint8_t> data);
// The same for 32 bytes that are no secret (public keys, blockhashes): no
// scratch to wipe, and the digits written once.
std::string base58_encode_public(std::span<const std::uint8_t, 32> data);
// Nothing for an empty text or a character outside the alphabet.
std::optional<bytes::Bytes> base58_decode(std::string_view text);
// Decodes into a secret buffer, for base58 secret keys.
std::optional<bytes::SecretBytes> base58_decode_secret(std::string_view text);

std::string base64_encode(std::span<const std::uint8_t> data);
// Strict standard base64: canonical "=" fill, no stray bits in the last symbol.
// The error is a Message with the codec's text ("Invalid symbol 33, offset 4." ...).
Result<bytes::Bytes> base64_decode(std::string_view text);

std::string hex_encode(std::span<const std::uint8_t> data);
std::optional<bytes::Bytes> hex_decode(std::string_view text);

}  // namespace tarn_core::codec
