#include "core/model/codec.hpp"

#include <array>
#include <cstring>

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

// Base58 works through limbs of 58^5 (fits 32 bits; a limb times 2^32 plus a
// carry fits 64), so each step moves five digits or four bytes at once instead
// of one, and keys up to 64 bytes use no heap scratch at all.
constexpr std::uint32_t kLimb = 58u * 58 * 58 * 58 * 58;
constexpr std::size_t kLimbDigits = 5;
constexpr std::uint32_t kPow58[kLimbDigits + 1] = {1, 58, 58 * 58, 58 * 58 * 58, 58 * 58 * 58 * 58, kLimb};
// Covers a 64-byte secret key (88 digits) on the stack.
constexpr std::size_t kStackWords = 24;

// Scratch words: on the stack when they fit, wiped either way (secret keys
// pass through here).
class Scratch {
 public:
  explicit Scratch(std::size_t n) : n_(n) {
    if (n > kStackWords) heap_.assign(n, 0);
  }
  ~Scratch() { bytes::wipe(data(), n_ * sizeof(std::uint32_t)); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::uint32_t* data() { return n_ > kStackWords ? heap_.data() : stack_; }

 private:
  std::size_t n_;
  std::uint32_t stack_[kStackWords] = {};
  std::vector<std::uint32_t> heap_;
};

// The number as limbs of 58^5 by repeated multiply-and-add of big-endian
// 32-bit words; the count of limbs used is returned.
std::size_t base58_limbs(std::span<const std::uint8_t> number, std::uint32_t* limbs) {
  std::size_t used = 0;
  // The first word takes the odd bytes so that every later word is whole.
  std::size_t width = number.size() % 4;
  if (width == 0) width = 4;
  for (std::size_t i = 0; i < number.size(); i += width, width = 4) {
    std::uint64_t carry = 0;
    for (std::size_t k = 0; k < width; ++k) carry = (carry << 8) | number[i + k];
    const unsigned shift = static_cast<unsigned>(8 * width);
    for (std::size_t j = 0; j < used; ++j) {
      carry += static_cast<std::uint64_t>(limbs[j]) << shift;
      limbs[j] = static_cast<std::uint32_t>(carry % kLimb);
      carry /= kLimb;
    }
    while (carry != 0) {
      limbs[used++] = static_cast<std::uint32_t>(carry % kLimb);
      carry /= kLimb;
    }
  }
  return used;
}

// Fixed sizes (keys, signatures, secret keys) as a product with a table: the
// input in 24-bit pieces times each piece's weight in limbs of 58^5, summed
// without carries (N/3 products of 2^24 and 2^30 stay far below 2^64), then
// one carry pass. This is about a fifth of the work of the general loop.
template <std::size_t N>
struct Base58Table {
  static constexpr std::size_t kPieces = (N * 8 + 23) / 24;
  static constexpr std::size_t kFirstBytes = N - 3 * (kPieces - 1);
  static constexpr std::size_t kLimbs = (N * 1366 / 1000 + 1) / kLimbDigits + 1;
  using Weights = std::array<std::array<std::uint32_t, kLimbs>, kPieces>;

  static constexpr Weights make_weights() {
    Weights w{};
    std::array<std::uint32_t, kLimbs> power{};
    power[0] = 1;
    for (std::size_t k = kPieces; k-- > 0;) {
      w[k] = power;
      std::uint64_t carry = 0;
      for (auto& limb : power) {
        carry += static_cast<std::uint64_t>(limb) << 24;
        limb = static_cast<std::uint32_t>(carry % kLimb);
        carry /= kLimb;
      }
    }
    return w;
  }
  static constexpr Weights kWeights = make_weights();
  // How many low limbs of each weight are not zero: the rest are skipped.
  static constexpr std::array<std::size_t, kPieces> make_spans() {
    std::array<std::size_t, kPieces> spans{};
    for (std::size_t k = 0; k < kPieces; ++k) {
      for (std::size_t j = 0; j < kLimbs; ++j) {
        if (kWeights[k][j] != 0) spans[k] = j + 1;
      }
    }
    return spans;
  }
  static constexpr std::array<std::size_t, kPieces> kSpans = make_spans();

  template <bool kWipe = true>
  static std::size_t limbs(std::span<const std::uint8_t, N> in, std::uint32_t* out) {
    std::array<std::uint64_t, kLimbs> sum{};
    std::size_t at = 0;
    for (std::size_t k = 0; k < kPieces; ++k) {
      std::uint32_t piece = 0;
      for (std::size_t b = 0; b < (k == 0 ? kFirstBytes : 3); ++b) piece = (piece << 8) | in[at++];
      // 32 × 32 → 64 bits: one vector multiply per pair of limbs.
      for (std::size_t j = 0; j < kSpans[k]; ++j) sum[j] += static_cast<std::uint64_t>(piece) * kWeights[k][j];
    }
    std::uint64_t carry = 0;
    std::size_t used = 0;
    for (std::size_t j = 0; j < kLimbs; ++j) {
      carry += sum[j];
      out[j] = static_cast<std::uint32_t>(carry % kLimb);
      carry /= kLimb;
      if (out[j] != 0) used = j + 1;
    }
    if constexpr (kWipe) bytes::wipe(sum.data(), sizeof(sum));
    return used;
  }
};

template <class Out>
bool base58_decode_into(std::string_view text, Out& out) {
  if (text.empty()) return false;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 128 || kBase58Index[c] < 0) return false;
  }
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '1') ++zeros;
  const std::string_view digits = text.substr(zeros);
  // log(58)/log(256) < 0.733: enough 32-bit words for the number.
  const std::size_t cap = (digits.size() * 733 / 1000 + 1) / 4 + 1;
  Scratch scratch(cap);
  std::uint32_t* words = scratch.data();  // least significant first
  std::size_t used = 0;
  // The first group takes the odd digits so that every later group is whole.
  std::size_t group = digits.size() % kLimbDigits;
  if (group == 0) group = kLimbDigits;
  for (std::size_t i = 0; i < digits.size(); i += group, group = kLimbDigits) {
    std::uint64_t carry = 0;
    for (std::size_t k = 0; k < group; ++k) {
      carry = carry * 58 + static_cast<std::uint64_t>(kBase58Index[static_cast<unsigned char>(digits[i + k])]);
    }
    const std::uint64_t mul = kPow58[group];
    for (std::size_t j = 0; j < used; ++j) {
      carry += mul * words[j];
      words[j] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    while (carry != 0) {
      words[used++] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
  }
  // Big-endian bytes of the number with its leading zero bytes dropped.
  std::size_t length = used * 4;
  while (length > 0 && ((words[(length - 1) / 4] >> (8 * ((length - 1) % 4))) & 0xFF) == 0) --length;
  std::vector<std::uint8_t> result(zeros + length, 0);
  for (std::size_t b = 0; b < length; ++b) {
    result[zeros + length - 1 - b] = static_cast<std::uint8_t>(words[b / 4] >> (8 * (b % 4)));
  }
  out = Out(result.data(), result.size());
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
  // Keys and signatures take the table path; the leading zero bytes add
  // nothing to the number there, so it reads the whole input.
  std::size_t cap = 0;
  if (data.size() == 32) cap = Base58Table<32>::kLimbs;
  else if (data.size() == 64) cap = Base58Table<64>::kLimbs;
  else cap = ((data.size() - zeros) * 1366 / 1000 + 1) / kLimbDigits + 1;  // log(256)/log(58) < 1.366
  Scratch scratch(cap);
  std::uint32_t* limbs = scratch.data();  // least significant first
  std::size_t used = 0;
  if (data.size() == 32) {
    used = Base58Table<32>::limbs(data.first<32>(), limbs);
  } else if (data.size() == 64) {
    used = Base58Table<64>::limbs(data.first<64>(), limbs);
  } else {
    used = base58_limbs(data.subspan(zeros), limbs);
  }
  // Digits of the top limb without its leading zeros, then five per limb.
  std::size_t top_digits = 0;
  if (used > 0) {
    for (std::uint32_t v = limbs[used - 1]; v != 0; v /= 58) ++top_digits;
  }
  const std::size_t length = used == 0 ? 0 : top_digits + (used - 1) * kLimbDigits;
  std::string out(zeros + length, '1');
  char* end = out.data() + out.size();
  for (std::size_t j = 0; j < used; ++j) {
    std::uint32_t v = limbs[j];
    const std::size_t n = j + 1 == used ? top_digits : kLimbDigits;
    for (std::size_t d = 0; d < n; ++d) {
      *--end = kBase58Alphabet[v % 58];
      v /= 58;
    }
  }
  return out;
}

std::string base58_encode_public(std::span<const std::uint8_t, 32> data) {
  using Table = Base58Table<32>;
  constexpr std::size_t kLimbs = Table::kLimbs;
  // The same product as the table path, over every limb of every weight so
  // that the loops have fixed bounds and unroll.
  std::uint64_t sum[kLimbs] = {};
  for (std::size_t k = 0; k < Table::kPieces; ++k) {
    std::uint32_t piece = 0;
    const std::size_t first = k == 0 ? 0 : Table::kFirstBytes + 3 * (k - 1);
    const std::size_t width = k == 0 ? Table::kFirstBytes : 3;
    for (std::size_t b = 0; b < width; ++b) piece = (piece << 8) | data[first + b];
    for (std::size_t j = 0; j < kLimbs; ++j) sum[j] += static_cast<std::uint64_t>(piece) * Table::kWeights[k][j];
  }
  char digits[kLimbs * kLimbDigits];
  std::uint64_t carry = 0;
  for (std::size_t j = 0; j < kLimbs; ++j) {
    carry += sum[j];
    auto v = static_cast<std::uint32_t>(carry % kLimb);
    carry /= kLimb;
    for (std::size_t d = 0; d < kLimbDigits; ++d) {
      digits[sizeof digits - 1 - j * kLimbDigits - d] = kBase58Alphabet[v % 58];
      v /= 58;
    }
  }
  // Leading zero digits dropped, then one '1' put back per leading zero byte.
  std::size_t skip = 0;
  while (skip < sizeof digits && digits[skip] == '1') ++skip;
  std::size_t zeros = 0;
  while (zeros < data.size() && data[zeros] == 0) ++zeros;
  std::string out(zeros + sizeof digits - skip, '1');
  std::memcpy(out.data() + zeros, digits + skip, sizeof digits - skip);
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
