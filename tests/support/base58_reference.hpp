/*
 * Converts between bytes and Base58 text with schoolbook division and multiplication on byte
 * arrays. Leading zero bytes are set aside first and map one to one to leading '1' characters,
 * because they would vanish from the number. Only the alphabet comes from the codec.
 */
#pragma once
// Base58 the slow, obvious way (one digit per long-division pass), to check
// the codec's limb arithmetic against in tests and fuzzing.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/codec.hpp"

namespace tarn_test {

inline std::string base58_encode_reference(std::span<const std::uint8_t> data) {
  std::size_t zeros = 0;
  while (zeros < data.size() && data[zeros] == 0) ++zeros;
  std::vector<std::uint8_t> number(data.begin() + static_cast<std::ptrdiff_t>(zeros), data.end());
  std::string digits;  // least significant first
  std::size_t first = 0;
  while (first < number.size()) {
    unsigned rem = 0;
    for (std::size_t i = first; i < number.size(); ++i) {
      // The remainder is at most 57, so cur is at most 14,847 and the quotient fits a byte.
      unsigned cur = rem * 256 + number[i];
      number[i] = static_cast<std::uint8_t>(cur / 58);
      rem = cur % 58;
    }
    // For the single byte 58 the passes leave remainders 0 and 1, which reversed read "21".
    digits.push_back(tarn_core::codec::kBase58Alphabet[rem]);
    while (first < number.size() && number[first] == 0) ++first;
  }
  return std::string(zeros, '1') + std::string(digits.rbegin(), digits.rend());
}

inline std::optional<std::vector<std::uint8_t>> base58_decode_reference(std::string_view text) {
  // Encoding no bytes gives empty text, yet empty text is refused here, so that pair does not
  // round-trip.
  if (text.empty()) return std::nullopt;
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '1') ++zeros;
  std::vector<std::uint8_t> number;  // least significant first
  for (std::size_t i = zeros; i < text.size(); ++i) {
    auto at = tarn_core::codec::kBase58Alphabet.find(text[i]);
    if (at == std::string_view::npos) return std::nullopt;
    unsigned carry = static_cast<unsigned>(at);
    for (auto& b : number) {
      carry += 58u * b;
      b = static_cast<std::uint8_t>(carry & 0xFF);
      carry >>= 8;
    }
    // The carry is at most 57, so this adds at most one byte.
    for (; carry != 0; carry >>= 8) number.push_back(static_cast<std::uint8_t>(carry & 0xFF));
  }
  std::vector<std::uint8_t> out(zeros, 0);
  out.insert(out.end(), number.rbegin(), number.rend());
  return out;
}

}  // namespace tarn_test
