#pragma once
// A public key as the wire holds it: 32 bytes, compared and hashed as bytes.
// Its Base58 text is made only where a person, a file or a peer sees it, and
// text becomes a key in one place, which refuses anything that is not 32
// bytes of Base58.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"

namespace tarn_core::tx {

class PublicKey {
 public:
  static constexpr std::size_t kSize = 32;

  constexpr PublicKey() = default;  // 32 zero bytes: the System program
  constexpr explicit PublicKey(const bytes::Pubkey& raw) : bytes_(raw) {}
  explicit PublicKey(std::span<const std::uint8_t, kSize> raw) { std::memcpy(bytes_.data(), raw.data(), kSize); }
  // A key written in the source: a bad text does not compile.
  template <std::size_t N>
  consteval PublicKey(const char (&text)[N]) : bytes_(literal(std::string_view(text, N - 1))) {}

  // InvalidAddress unless the text is Base58 of exactly 32 bytes. Not trimmed.
  static Result<PublicKey> parse(std::string_view text);
  // The same for a constant known when compiling.
  static consteval PublicKey known(std::string_view text) { return PublicKey(literal(text)); }

  const bytes::Pubkey& bytes() const { return bytes_; }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::span<const std::uint8_t, kSize> span() const { return bytes_; }
  std::string text() const;

  // Four word compares, always in line: keys are compared everywhere the
  // rules look, and a call costs more than the compare.
  [[gnu::always_inline]] friend constexpr bool operator==(const PublicKey& a, const PublicKey& b) {
    if (std::is_constant_evaluated()) return a.bytes_ == b.bytes_;
    std::uint64_t x[4], y[4];
    std::memcpy(x, a.bytes_.data(), kSize);
    std::memcpy(y, b.bytes_.data(), kSize);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) == 0;
  }
  friend constexpr auto operator<=>(const PublicKey&, const PublicKey&) = default;

 private:
  // Reached only when a literal is bad, which stops the constant evaluation.
  static void bad_key_literal() {}

  static consteval bytes::Pubkey literal(std::string_view text) {
    constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    bytes::Pubkey out{};
    std::size_t zeros = 0;
    while (zeros < text.size() && text[zeros] == '1') ++zeros;
    for (std::size_t i = zeros; i < text.size(); ++i) {
      const std::size_t digit = kAlphabet.find(text[i]);
      if (digit == std::string_view::npos) bad_key_literal();
      unsigned carry = static_cast<unsigned>(digit);
      for (std::size_t b = kSize; b-- > 0;) {
        carry += 58u * out[b];
        out[b] = static_cast<std::uint8_t>(carry & 0xFF);
        carry >>= 8;
      }
      if (carry != 0) bad_key_literal();
    }
    std::size_t leading = 0;
    while (leading < kSize && out[leading] == 0) ++leading;
    if (text.empty() || leading != zeros) bad_key_literal();
    return out;
  }

  bytes::Pubkey bytes_{};
};

}  // namespace tarn_core::tx

template <>
struct std::hash<tarn_core::tx::PublicKey> {
  std::size_t operator()(const tarn_core::tx::PublicKey& key) const noexcept {
    // Keys are hashes or curve points; program ids padded with Base58's "1"
    // still differ somewhere in their four words.
    std::size_t h = 0;
    for (std::size_t at = 0; at < tarn_core::tx::PublicKey::kSize; at += sizeof h) {
      std::size_t word = 0;
      std::memcpy(&word, key.data() + at, sizeof word);
      h = h * 0x9E3779B97F4A7C15ull + word;
    }
    return h;
  }
};
