#pragma once
// The password vault: Argon2id turns the password into a key, and the
// XSalsa20-Poly1305 secret box seals the secret under it.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"

namespace tarn_core::vault {

// Fixed for every blob; nothing about them is stored.
inline constexpr unsigned long long kArgon2Passes = 2;
inline constexpr std::size_t kArgon2MemKiB = 65536;
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kMinPasswordBytes = 8;

// Standard padded base64 of the salt, the nonce and the sealed bytes
// (16-byte tag, then the encrypted plaintext).
struct EncryptedBlob {
  std::string salt;
  std::string nonce;
  std::string ciphertext;

  bool operator==(const EncryptedBlob&) const = default;
};

// Each call draws a fresh salt and nonce. The password is used as given (not
// trimmed or normalised) and must be at least 8 bytes.
Result<EncryptedBlob> encrypt(std::span<const std::uint8_t> plaintext, std::string_view password);
Result<EncryptedBlob> encrypt(std::string_view plaintext, std::string_view password);

// WrongPassword for every failed authentication: a wrong password and a
// damaged ciphertext look the same.
Result<bytes::SecretBytes> decrypt(const EncryptedBlob& blob, std::string_view password);

// What encrypt and decrypt answer when Argon2id could not have its 64 MiB:
// the one failure that another try, with less running beside it, can mend.
// In a test build, TARN_TEST_VAULT_NO_MEMORY=1 makes every derivation fail
// so, and the answers to it can be tested without starving the machine.
Error out_of_memory();
bool is_out_of_memory(const Error& error);

// A blob whose fields are not base64, or whose salt or nonce has the wrong
// size: damage that no password mends.
bool is_malformed(const Error& error);

// {"salt", "nonce", "ciphertext"} in that order.
nlohmann::ordered_json to_json(const EncryptedBlob& blob);
// The object form (other keys ignored) or an array of the three strings in
// order; anything else is a Json error naming the fault.
Result<EncryptedBlob> blob_from_json(const nlohmann::json& value);
// As above, with null meaning no blob.
Result<std::optional<EncryptedBlob>> optional_blob_from_json(const nlohmann::json& value);

}  // namespace tarn_core::vault
