/*
 * Parses derivation paths and walks a 64-byte seed down one, level by level, to a 32-byte ed25519
 * seed with HMAC-SHA512. derive_seed32 checks the seed's size, takes its indices from parse_path
 * and feeds each level's output into the next; account_index only reads a path and derives
 * nothing. The text helpers return views into the trimmed copy their caller holds, so that copy
 * must outlive them.
 */
#include "core/keys/hd.hpp"

#include <sodium.h>

#include <string>

#include "core/model/digits.hpp"
#include "core/model/text.hpp"

namespace tarn_core::hd {

namespace {

constexpr std::uint32_t kHardened = 0x80000000u;
constexpr std::string_view kMasterKey = "ed25519 seed";

std::string_view strip_prefixes(std::string_view s) {
  while (s.starts_with("m/")) s.remove_prefix(2);
  while (s.starts_with("M/")) s.remove_prefix(2);
  return s;
}

std::string_view strip_quotes(std::string_view s) {
  while (s.ends_with('\'')) s.remove_suffix(1);
  return s;
}

// Empty segments are kept: "44//0" gives three, and an empty text gives one, which is why
// parse_path returns before splitting when nothing is left.
std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t slash = s.find('/');
    out.push_back(s.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    s.remove_prefix(slash + 1);
  }
}

// An unsigned 32-bit decimal with an optional single leading "+".
std::optional<std::uint32_t> read_u32(std::string_view s) { return text::plus_digits<std::uint32_t>(s); }

void hmac_sha512(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                 std::uint8_t out[crypto_auth_hmacsha512_BYTES]) {
  // The multi-part calls take a key of any length, which the 12-byte master key needs.
  crypto_auth_hmacsha512_state st;
  crypto_auth_hmacsha512_init(&st, key.data(), key.size());
  crypto_auth_hmacsha512_update(&st, data.data(), data.size());
  crypto_auth_hmacsha512_final(&st, out);
  sodium_memzero(&st, sizeof st);
}

}  // namespace

Result<std::vector<std::uint32_t>> parse_path(std::string_view path) {
  std::string trimmed = text::trim(path);
  std::string_view rest = strip_prefixes(trimmed);
  std::vector<std::uint32_t> out;
  if (rest.empty()) return out;
  for (std::string_view segment : split(rest)) {
    auto n = read_u32(text::trim(strip_quotes(segment)));
    if (!n) return Error::message("bad derivation path segment: " + std::string(segment));
    out.push_back(*n);
  }
  return out;
}

Result<bytes::SecretBytes> derive_seed32(std::span<const std::uint8_t> seed, std::string_view path) {
  if (seed.size() != 64) return Error::message("BIP39 seed must be 64 bytes");
  auto indices = parse_path(path);
  if (!indices) return std::move(indices).error();

  // I holds k (first half) and the chain code c (second half).
  bytes::SecretBytes i(crypto_auth_hmacsha512_BYTES);
  hmac_sha512({reinterpret_cast<const std::uint8_t*>(kMasterKey.data()), kMasterKey.size()}, seed, i.data());
  bytes::SecretBytes data(37);
  bytes::SecretBytes chain(32);
  for (std::uint32_t index : *indices) {
    // Index 44 becomes 0x8000002C, written below in big-endian order as 80 00 00 2C, after a zero
    // byte and the 32 bytes of k.
    std::uint32_t n = index | kHardened;
    data[0] = 0;
    std::copy(i.data(), i.data() + 32, data.data() + 1);
    data[33] = static_cast<std::uint8_t>(n >> 24);
    data[34] = static_cast<std::uint8_t>(n >> 16);
    data[35] = static_cast<std::uint8_t>(n >> 8);
    data[36] = static_cast<std::uint8_t>(n);
    std::copy(i.data() + 32, i.data() + 64, chain.data());
    hmac_sha512(chain.span(), data.span(), i.data());
    bytes::wipe(data.data(), data.size());
  }
  // An empty path skips the loop, so this is then the first half of the master HMAC.
  return bytes::SecretBytes(i.data(), 32);
}

std::optional<std::uint32_t> account_index(std::string_view path) {
  std::string trimmed = text::trim(path);
  auto segments = split(strip_prefixes(trimmed));
  if (segments.size() < 3) return std::nullopt;
  // The quotes are optional and later segments are ignored: "m/44'/501'/3'/0'" and "44/501/3" both
  // give 3.
  if (strip_quotes(segments[0]) != "44" || strip_quotes(segments[1]) != "501") return std::nullopt;
  return read_u32(strip_quotes(segments[2]));
}

}  // namespace tarn_core::hd
