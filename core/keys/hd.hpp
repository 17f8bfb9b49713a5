#pragma once
// Derivation paths and SLIP-0010 ed25519 key derivation.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"

namespace tarn_core::hd {

// The usual Solana path: purpose 44, coin 501, account 0, change 0, all hardened.
inline constexpr std::string_view kDefaultPath = "m/44'/501'/0'/0'";
// A Ledger's Solana app uses the account level alone.
inline constexpr std::string_view kLedgerDefaultPath = "m/44'/501'/0'";

// The indices of a path such as "m/44'/501'/0'/0'", without the hardened bit.
// An empty path (or a bare "m/") is the master key. A segment that is not an
// unsigned 32-bit decimal fails with "bad derivation path segment: <segment>";
// nothing ever falls back to a default path.
Result<std::vector<std::uint32_t>> parse_path(std::string_view path);

// The 32-byte ed25519 seed at the path below a 64-byte BIP-39 seed. Every
// level is hardened, as ed25519 allows nothing else.
Result<bytes::SecretBytes> derive_seed32(std::span<const std::uint8_t> seed, std::string_view path);

// The account number of a path of the form m/44'/501'/<account>'/...
std::optional<std::uint32_t> account_index(std::string_view path);

}  // namespace tarn_core::hd
