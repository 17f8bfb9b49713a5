#pragma once
// The wallet's software keys: an ed25519 seed and the public key derived from it.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"

namespace tarn_core::keypair {

using Signature = std::array<std::uint8_t, 64>;

// 64 bytes: the 32-byte seed, then its public key (the usual Solana secret-key
// layout). Every constructor derives the public half from the seed, and signing
// uses the 64 bytes as they are. All copies wipe themselves when destroyed; a
// moved-from keypair is wiped too.
class Keypair {
 public:
  static constexpr std::size_t kSeedBytes = 32;
  static constexpr std::size_t kSecretBytes = 64;

  static Keypair generate();
  static Result<Keypair> from_seed32(std::span<const std::uint8_t> seed);
  // Only the seed half is read; a stale public half is replaced, not trusted.
  static Result<Keypair> from_secret64(std::span<const std::uint8_t> secret);
  // The key at a SLIP-0010 path below a BIP-39 phrase and passphrase. A phrase
  // that does not parse is InvalidMnemonic; a bad path fails with its segment.
  static Result<Keypair> from_mnemonic(std::string_view phrase, std::string_view passphrase,
                                       std::string_view path);
  // No passphrase, the default path m/44'/501'/0'/0'.
  static Result<Keypair> from_mnemonic_default(std::string_view phrase);

  Keypair(const Keypair& other) = default;
  Keypair& operator=(const Keypair& other);
  Keypair(Keypair&& other) noexcept;
  Keypair& operator=(Keypair&& other) noexcept;
  ~Keypair() { wipe(); }

  // Base58 of the public key.
  std::string address() const;
  bytes::Pubkey pubkey() const;
  // The 64-byte secret key, for the vault and for export; a view, not a copy.
  std::span<const std::uint8_t, kSecretBytes> secret() const { return std::span<const std::uint8_t, kSecretBytes>(bytes_); }
  Signature sign(std::span<const std::uint8_t> message) const;
  Signature sign(std::string_view message) const;

  void wipe();

 private:
  Keypair() = default;
  std::array<std::uint8_t, kSecretBytes> bytes_{};
};

}  // namespace tarn_core::keypair
