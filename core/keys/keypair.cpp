/*
 * Makes ed25519 keypairs from random bytes, a seed, a 64-byte secret or a recovery phrase, and
 * signs with them. Each of these routes ends in from_seed32, which fills bytes_ with the seed and
 * the public key computed from it; address and pubkey read the second half, and sign hands
 * libsodium the whole. A keypair that was wiped or moved from holds no key any more and must be
 * assigned another before it signs.
 */
#include "core/keys/keypair.hpp"

#include <sodium.h>

#include <cstring>

#include "core/model/codec.hpp"
#include "core/keys/hd.hpp"
#include "core/keys/mnemonic.hpp"

namespace tarn_core::keypair {

namespace {

// libsodium picks its fastest implementations and seeds its random source here;
// it is idempotent and thread-safe.
void sodium_ready() { [[maybe_unused]] static const int ready = sodium_init(); }

// Derives the public half of a seed; only the constructors need it.
struct SigningKey {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
  explicit SigningKey(const std::uint8_t* seed) {
    sodium_ready();
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed);
  }
  ~SigningKey() {
    bytes::wipe(sk.data(), sk.size());
    bytes::wipe(pk.data(), pk.size());
  }
  // With copies ruled out, the destructor wipes the one place where the expanded key was held.
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
};

// sign passes bytes_ where libsodium expects its secret key, so the two sizes must agree.
static_assert(crypto_sign_SECRETKEYBYTES == Keypair::kSecretBytes);

}  // namespace

Keypair Keypair::generate() {
  sodium_ready();
  bytes::SecretBytes seed(kSeedBytes);
  randombytes_buf(seed.data(), seed.size());
  // from_seed32 fails only on a wrong size, and this seed has kSeedBytes, so the result is taken
  // unchecked.
  return std::move(*from_seed32(seed.span()));
}

Result<Keypair> Keypair::from_seed32(std::span<const std::uint8_t> seed) {
  if (seed.size() != kSeedBytes) return Error::message("seed must be 32 bytes");
  SigningKey key(seed.data());
  Keypair kp;
  std::memcpy(kp.bytes_.data(), seed.data(), kSeedBytes);
  std::memcpy(kp.bytes_.data() + kSeedBytes, key.pk.data(), key.pk.size());
  return kp;
}

Result<Keypair> Keypair::from_secret64(std::span<const std::uint8_t> secret) {
  if (secret.size() != kSecretBytes) return Error::message("secret key must be 64 bytes");
  return from_seed32(secret.first(kSeedBytes));
}

Result<Keypair> Keypair::from_mnemonic(std::string_view phrase, std::string_view passphrase,
                                       std::string_view path) {
  // The phrase is turned into a seed before the path is parsed, so when both are bad the phrase's
  // error is returned.
  auto seed = mnemonic::to_seed(phrase, passphrase);
  if (!seed) return std::move(seed).error();
  auto derived = hd::derive_seed32(seed->span(), path);
  if (!derived) return std::move(derived).error();
  return from_seed32(derived->span());
}

Result<Keypair> Keypair::from_mnemonic_default(std::string_view phrase) {
  return from_mnemonic(phrase, "", hd::kDefaultPath);
}

Keypair& Keypair::operator=(const Keypair& other) {
  if (this != &other) bytes_ = other.bytes_;
  return *this;
}

// Moving a std::array copies its bytes, so the source has to be wiped by hand.
Keypair::Keypair(Keypair&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }

Keypair& Keypair::operator=(Keypair&& other) noexcept {
  // Without this test, moving a keypair onto itself would erase its key.
  if (this != &other) {
    bytes_ = other.bytes_;
    other.wipe();
  }
  return *this;
}

std::string Keypair::address() const {
  return codec::base58_encode(std::span<const std::uint8_t>(bytes_).subspan(kSeedBytes));
}

bytes::Pubkey Keypair::pubkey() const {
  bytes::Pubkey pk;
  std::memcpy(pk.data(), bytes_.data() + kSeedBytes, pk.size());
  return pk;
}

Signature Keypair::sign(std::span<const std::uint8_t> message) const {
  // libsodium's signing key is seed ‖ public key, the layout every constructor
  // leaves in bytes_, so no point multiplication is spent re-deriving it here.
  sodium_ready();
  Signature sig{};
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), bytes_.data());
  return sig;
}

Signature Keypair::sign(std::string_view message) const {
  return sign(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

void Keypair::wipe() { bytes::wipe(bytes_.data(), bytes_.size()); }

}  // namespace tarn_core::keypair
