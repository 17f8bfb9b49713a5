#include "core/model/codec.hpp"

#include <array>

namespace tarn_core::codec {

namespace {

constexpr std::array<std::int8_t, 128> make_base58_index() {
  std::array<std::int8_t, 128> idx{};
  for (auto& v : idx) v = -1;
  for (std::size_t i = 0; i < kBase58Alphabet.size(); ++i) {
    idx[static_cast<unsigned char>(kBase58Alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return idx;
}
constexpr auto kBase58Index = make_base58_index();

template <class Out>
bool base58_decode_into(std::string_view text, Out& out) {
  if (text.empty()) return false;
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '1') ++zeros;
  // log(58)/log(256) < 0.733: enough room for the big-endian number.
  std::vector<std::uint8_t> b256((text.size() - zeros) * 733 / 1000 + 1, 0);
  std::size_t length = 0;
  for (std::size_t i = zeros; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 128 || kBase58Index[c] < 0) {
      bytes::wipe(b256.data(), b256.size());
      return false;
    }
    int carry = kBase58Index[c];
    std::size_t j = 0;
    for (auto it = b256.rbegin(); (carry != 0 || j < length) && it != b256.rend(); ++it, ++j) {
      carry += 58 * (*it);
      *it = static_cast<std::uint8_t>(carry % 256);
      carry /= 256;
    }
    length = j;
  }
  auto it = b256.begin() + static_cast<std::ptrdiff_t>(b256.size() - length);
  while (it != b256.end() && *it == 0) ++it;
  std::vector<std::uint8_t> result(zeros, 0);
  result.insert(result.end(), it, b256.end());
  out = Out(result.data(), result.size());
  bytes::wipe(b256.data(), b256.size());
  bytes::wipe(result.data(), result.size());
  return true;
}

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

Error invalid_symbol(unsigned char c, std::size_t offset) {
  return Error::message("Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

std::string base58_encode(std::span<const std::uint8_t> data) {
  std::size_t zeros = 0;
  while (zeros < data.size() && data[zeros] == 0) ++zeros;
  // The number as big-endian 32-bit limbs, divided by 58^5 again and again:
  // five digits per pass instead of one (keys are encoded on every parse).
  constexpr std::uint64_t kChunk = 58ull * 58 * 58 * 58 * 58;
  const std::size_t n = data.size() - zeros;
  std::vector<std::uint32_t> limbs((n + 3) / 4, 0);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t from_end = n - 1 - i;
    limbs[limbs.size() - 1 - from_end / 4] |= static_cast<std::uint32_t>(data[zeros + i]) << (8 * (from_end % 4));
  }
  std::string digits;  // least significant first
  digits.reserve(n * 1366 / 1000 + 5);
  std::size_t first = 0;  // first non-zero limb
  while (first < limbs.size()) {
    std::uint64_t rem = 0;
    for (std::size_t i = first; i < limbs.size(); ++i) {
      std::uint64_t cur = (rem << 32) | limbs[i];
      limbs[i] = static_cast<std::uint32_t>(cur / kChunk);
      rem = cur % kChunk;
    }
    while (first < limbs.size() && limbs[first] == 0) ++first;
    for (int d = 0; d < 5; ++d) {
      digits.push_back(kBase58Alphabet[rem % 58]);
      rem /= 58;
    }
  }
  std::size_t len = digits.size();
  while (len > 0 && digits[len - 1] == '1') --len;
  std::string out(zeros, '1');
  out.append(digits.rend() - static_cast<std::ptrdiff_t>(len), digits.rend());
  // Secret keys are encoded here too: their digits must not stay in freed memory.
  bytes::wipe(digits);
  return out;
}

std::optional<bytes::Bytes> base58_decode(std::string_view text) {
  struct Out {
    bytes::Bytes v;
    Out() = default;
    Out(const std::uint8_t* p, std::size_t n) : v(p, p + n) {}
  } out;
  if (!base58_decode_into(text, out)) return std::nullopt;
  return std::move(out.v);
}

std::optional<bytes::SecretBytes> base58_decode_secret(std::string_view text) {
  bytes::SecretBytes out;
  if (!base58_decode_into(text, out)) return std::nullopt;
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(kBase64Alphabet[(v >> 6) & 63]);
    out.push_back(kBase64Alphabet[v & 63]);
  }
  std::size_t rest = data.size() - i;
  if (rest == 1) {
    std::uint32_t v = data[i] << 16;
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(kBase64Alphabet[(v >> 6) & 63]);
    out += "=";
  }
  return out;
}

Result<bytes::Bytes> base64_decode(std::string_view text) {
  // Symbols before the fill; the fill may only close the text.
  std::size_t data_len = text.size();
  while (data_len > 0 && text[data_len - 1] == '=') --data_len;
  std::size_t pad = text.size() - data_len;
  for (std::size_t i = 0; i < data_len; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (base64_value(c) < 0) return invalid_symbol(c, i);
  }
  std::size_t leftover = data_len % 4;
  if (leftover == 1) {
    return Error::message("Invalid input length: " + std::to_string(data_len));
  }
  // Canonical fill: none, or exactly what completes the last group of four.
  std::size_t expected_pad = leftover == 0 ? 0 : 4 - leftover;
  if (pad != 0 && pad != expected_pad) return Error::message("Invalid padding");
  if (pad == 0 && expected_pad != 0) return Error::message("Invalid padding");

  bytes::Bytes out;
  out.reserve(data_len / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_len; ++i) {
    acc = (acc << 6) | static_cast<std::uint32_t>(base64_value(static_cast<unsigned char>(text[i])));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    std::size_t last = data_len - 1;
    return Error::message("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[last])) +
                          ", offset " + std::to_string(last) + ".");
  }
  return out;
}

std::string hex_encode(std::span<const std::uint8_t> data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (auto b : data) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::optional<bytes::Bytes> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  bytes::Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = nibble(text[i]);
    int lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
  }
  return out;
}

}  // namespace tarn_core::codec
