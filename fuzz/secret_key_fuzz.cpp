// A pasted private key: a JSON byte array or Base58 text of 32 or 64 bytes.
// The whole text goes through add_secret_wallet with a password too short to
// seal it, so every reading runs but no key derivation does: the refusal
// must be the one the key's own reading calls for (read here apart from the
// wallet's reader, so that the two are compared), and a key that reads
// reaches the password check. A key that reads is also exported the way the
// wallet exports it and read back by the wallet's reader to the same bytes.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/model/jsonio.hpp"
#include "core/model/text.hpp"
#include "core/store/wallet_ops.hpp"

using namespace tarn_core;

namespace {

constexpr std::string_view kShortPassword = "password must be at least 8 characters";

// How a key file holds a key, read apart from the wallet's reader.
std::optional<bytes::Bytes> byte_array(std::string_view text) {
  auto doc = jsonio::parse(text);
  if (!doc || !doc->is_array()) return std::nullopt;
  bytes::Bytes out;
  for (const auto& v : *doc) {
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 255) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(v.get<std::uint64_t>()));
  }
  return out;
}

// The refusal the text calls for with a short password, and the bytes it holds.
std::string expected_refusal(std::string_view pasted, std::optional<bytes::Bytes>& raw) {
  const std::string text = text::trim(pasted);
  if (!text.empty() && text.front() == '[') {
    raw = byte_array(text);
    if (!raw) return "JSON secret key must be a byte array";
  } else if (!text.empty()) {
    raw = codec::base58_decode(text);
    if (!raw) return "invalid base58 secret key";
  } else {
    raw = bytes::Bytes();
  }
  if (raw->size() != keypair::Keypair::kSeedBytes && raw->size() != keypair::Keypair::kSecretBytes) {
    return "secret key must be 32 or 64 bytes (JSON array or base58)";
  }
  return std::string(kShortPassword);
}

void check_export(std::span<const std::uint8_t> raw) {
  auto secret = store::secret_from_bytes(raw);
  if (!secret || secret->size() != keypair::Keypair::kSecretBytes) __builtin_trap();
  // The seed is kept; a 64-byte key is taken as it is, a seed gets its public key.
  if (!std::equal(raw.begin(), raw.begin() + 32, secret->span().begin())) __builtin_trap();
  auto kp = keypair::Keypair::from_seed32(secret->span().first(keypair::Keypair::kSeedBytes));
  if (!kp) __builtin_trap();
  if (raw.size() == keypair::Keypair::kSecretBytes) {
    if (!std::equal(raw.begin(), raw.end(), secret->span().begin())) __builtin_trap();
  } else {
    const auto pub = kp->pubkey();
    if (!std::equal(pub.begin(), pub.end(), secret->span().begin() + 32)) __builtin_trap();
  }
  // The export (the seed, then its public key, in Base58) reads back to the
  // same key, as a pasted text and as a byte array.
  const auto reads_back = [&](std::string_view text) {
    auto back = store::read_secret_key(text);
    return back && std::equal(back->span().begin(), back->span().end(), kp->secret().begin(), kp->secret().end());
  };
  if (!reads_back(codec::base58_encode(kp->secret()))) __builtin_trap();
  nlohmann::json array = nlohmann::json::array();
  for (std::uint8_t b : kp->secret()) array.push_back(b);
  if (!reads_back(jsonio::compact(array))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view pasted(reinterpret_cast<const char*>(data), size);

  // The secret decoder agrees with the plain one.
  auto plain = codec::base58_decode(pasted);
  auto secret = codec::base58_decode_secret(pasted);
  if (plain.has_value() != secret.has_value()) __builtin_trap();
  if (plain && !std::equal(plain->begin(), plain->end(), secret->span().begin(), secret->span().end())) {
    __builtin_trap();
  }

  std::optional<bytes::Bytes> raw;
  const std::string want = expected_refusal(pasted, raw);
  // The wallet's reader agrees: the same refusal, or the same key.
  const auto read = store::read_secret_key(pasted);
  if (read ? want != kShortPassword : read.error().text() != want) __builtin_trap();
  if (read && !std::equal(raw->begin(), raw->end(), read->span().begin())) __builtin_trap();
  store::WalletStore wallets;
  auto added = store::add_secret_wallet(wallets, "pasted", pasted, "short");
  if (added || added.error().text() != want || !wallets.wallets.empty()) __builtin_trap();

  if (raw && (raw->size() == 32 || raw->size() == 64)) check_export(*raw);
  else if (raw && store::secret_from_bytes(*raw)) __builtin_trap();
  return 0;
}
