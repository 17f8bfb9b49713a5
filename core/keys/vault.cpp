/*
 * Seals a secret under a password and opens it again, with libsodium doing the cryptography. Both
 * directions run the password and a 16-byte salt through the same key derivation, so a blob opens
 * only with the salt and nonce it was sealed with, and these travel beside the ciphertext as
 * base64 text. The JSON functions move that text in and out without decoding it, so bad base64
 * first shows when a blob is decrypted. Failures are told apart by comparing whole Error values,
 * which is why each recognisable error is built in one place.
 */
#include "core/keys/vault.hpp"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <cerrno>
#include <cstring>

#include "core/model/codec.hpp"
#include "core/model/text.hpp"

namespace tarn_core::vault {

namespace {

// The static runs sodium_init once, on the first call, even when several threads arrive together.
void sodium_ready() { [[maybe_unused]] static const int ready = sodium_init(); }

Error corrupt_blob() { return Error::message("corrupt vault blob"); }
Error invalid_base64() { return Error::message("invalid base64"); }

// Needs the GNU strerror_r, which returns the text and may leave buf untouched.
Error argon2_error(int err) {
  char buf[256];
  return Error::message(std::string("argon2: ") + strerror_r(err, buf, sizeof buf));
}

// salt must point to at least kSaltBytes readable bytes; no length comes with it.
Result<bytes::SecretBytes> derive_key(std::string_view password, const std::uint8_t* salt) {
  static_assert(kSaltBytes == crypto_pwhash_SALTBYTES);
  bytes::SecretBytes key(kKeyBytes);
#ifdef TARN_TEST_BUILD
  if (text::env_flag("TARN_TEST_VAULT_NO_MEMORY")) return argon2_error(ENOMEM);
#endif
  errno = 0;  // a stale ENOMEM must not read as this call's
  // The memory limit is in bytes: 65536 * 1024 = 67,108,864. Passes, memory and algorithm all
  // shape the key, so changing any of them makes existing blobs fail as a wrong password.
  if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt, kArgon2Passes,
                    kArgon2MemKiB * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    // libsodium reports the cause through errno (ENOMEM when the 64 MiB are not there).
    return argon2_error(errno);
  }
  return key;
}

// Whitespace around the text is tolerated. Every decoding failure becomes the one fixed error that
// is_malformed knows.
Result<bytes::Bytes> decode_field(const std::string& field) {
  auto decoded = codec::base64_decode(text::trim(field));
  if (!decoded) return invalid_base64();
  return std::move(*decoded);
}

}  // namespace

Result<EncryptedBlob> encrypt(std::span<const std::uint8_t> plaintext, std::string_view password) {
  static_assert(kNonceBytes == crypto_secretbox_NONCEBYTES && kKeyBytes == crypto_secretbox_KEYBYTES);
  // Refused before the costly derivation starts.
  if (password.size() < kMinPasswordBytes) return Error::message("password must be at least 8 characters");
  sodium_ready();
  std::uint8_t salt[kSaltBytes];
  randombytes_buf(salt, sizeof salt);
  auto key = derive_key(password, salt);
  if (!key) return std::move(key).error();
  std::uint8_t nonce[kNonceBytes];
  randombytes_buf(nonce, sizeof nonce);
  // The sealed form is 16 bytes longer than the plaintext: 64 bytes become 80, an empty plaintext
  // 16.
  bytes::Bytes sealed(plaintext.size() + crypto_secretbox_MACBYTES);
  if (crypto_secretbox_easy(sealed.data(), plaintext.data(), plaintext.size(), nonce, key->data()) != 0) {
    return Error::message("encrypt failed");
  }
  return EncryptedBlob{codec::base64_encode(salt), codec::base64_encode(nonce), codec::base64_encode(sealed)};
}

Result<EncryptedBlob> encrypt(std::string_view plaintext, std::string_view password) {
  return encrypt(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                                               plaintext.size()),
                 password);
}

Result<bytes::SecretBytes> decrypt(const EncryptedBlob& blob, std::string_view password) {
  auto salt = decode_field(blob.salt);
  if (!salt) return std::move(salt).error();
  auto nonce = decode_field(blob.nonce);
  if (!nonce) return std::move(nonce).error();
  auto sealed = decode_field(blob.ciphertext);
  if (!sealed) return std::move(sealed).error();
  // libsodium gets bare pointers and reads fixed lengths from them, so a short salt or nonce would
  // be read past its end.
  if (salt->size() != kSaltBytes || nonce->size() != kNonceBytes) return corrupt_blob();
  sodium_ready();
  // The key is derived even for a sealed value too short to hold its tag, so
  // damage and a wrong password cannot be told apart.
  auto key = derive_key(password, salt->data());
  if (!key) return std::move(key).error();
  // Must come before the subtraction below, which is unsigned: 10 - 16 would wrap to a huge size.
  // Exactly 16 bytes passes and can open to an empty secret.
  if (sealed->size() < crypto_secretbox_MACBYTES) return Error::wrong_password();
  bytes::SecretBytes plain(sealed->size() - crypto_secretbox_MACBYTES);
  if (crypto_secretbox_open_easy(plain.data(), sealed->data(), sealed->size(), nonce->data(), key->data()) != 0) {
    return Error::wrong_password();
  }
  return plain;
}

Error out_of_memory() { return argon2_error(ENOMEM); }

// Matches because derive_key builds its error through the same argon2_error, so ENOMEM gives an
// equal value.
bool is_out_of_memory(const Error& error) { return error == out_of_memory(); }

// A ciphertext that decodes but is too short is not counted here; decrypt answers it with
// WrongPassword.
bool is_malformed(const Error& error) { return error == corrupt_blob() || error == invalid_base64(); }

// ordered_json keeps insertion order; plain json would sort ciphertext first.
nlohmann::ordered_json to_json(const EncryptedBlob& blob) {
  nlohmann::ordered_json j;
  j["salt"] = blob.salt;
  j["nonce"] = blob.nonce;
  j["ciphertext"] = blob.ciphertext;
  return j;
}

Result<EncryptedBlob> blob_from_json(const nlohmann::json& value) {
  // Index i means the same field in both input forms and must follow the member order of
  // EncryptedBlob, which is filled by position at the end.
  static constexpr const char* kKeys[] = {"salt", "nonce", "ciphertext"};
  std::string fields[3];
  if (value.is_array()) {
    if (value.size() != 3) {
      return Error::json("invalid length " + std::to_string(value.size()) + ", expected salt, nonce and ciphertext");
    }
    for (std::size_t i = 0; i < 3; ++i) {
      if (!value[i].is_string()) return Error::json(std::string("invalid type for `") + kKeys[i] + "`, expected a string");
      fields[i] = value[i].get<std::string>();
    }
  } else if (value.is_object()) {
    for (std::size_t i = 0; i < 3; ++i) {
      auto it = value.find(kKeys[i]);
      if (it == value.end()) return Error::json(std::string("missing field `") + kKeys[i] + "`");
      // A key present with null ends here as an invalid type, not as a missing field.
      if (!it->is_string()) return Error::json(std::string("invalid type for `") + kKeys[i] + "`, expected a string");
      fields[i] = it->get<std::string>();
    }
  } else {
    return Error::json("invalid type, expected a vault blob");
  }
  return EncryptedBlob{std::move(fields[0]), std::move(fields[1]), std::move(fields[2])};
}

Result<std::optional<EncryptedBlob>> optional_blob_from_json(const nlohmann::json& value) {
  // Null is a success holding an empty optional, so callers must check both the Result and the
  // optional inside it.
  if (value.is_null()) return std::optional<EncryptedBlob>{};
  auto blob = blob_from_json(value);
  if (!blob) return std::move(blob).error();
  return std::optional<EncryptedBlob>(std::move(*blob));
}

}  // namespace tarn_core::vault
