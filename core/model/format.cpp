#include "core/model/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/model/codec.hpp"
#include "core/model/digits.hpp"
#include "core/model/text.hpp"

namespace tarn_core::format {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of ASCII digits as an unsigned 64-bit value; nothing on overflow.
// Leading zeros are allowed however many there are.
std::optional<std::uint64_t> read_u64(std::string_view digits) {
  std::uint64_t v = 0;
  for (char c : digits) {
    if (__builtin_mul_overflow(v, std::uint64_t{10}, &v) ||
        __builtin_add_overflow(v, static_cast<std::uint64_t>(c - '0'), &v)) {
      return std::nullopt;
    }
  }
  return v;
}

bool all_base58(std::string_view text) {
  for (char c : text) {
    if (codec::kBase58Alphabet.find(c) == std::string_view::npos) return false;
  }
  return true;
}

void strip_trailing_zeros_and_point(std::string& s) {
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
}

// The largest amount format_sol writes from integers (a million SOL).
constexpr std::uint64_t kExactLamports = 1'000'000 * kLamportsPerSol;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Commas, if any, stand only in the whole part and split it into a first
// group of one to three digits and further groups of exactly three.
bool commas_group_thousands(std::string_view text) {
  const std::string_view whole = text.substr(0, text.find('.'));
  if (whole.size() != text.size() && text.substr(whole.size()).find(',') != std::string_view::npos) return false;
  if (whole.find(',') == std::string_view::npos) return true;
  std::size_t group = 0;
  bool first = true;
  for (char c : whole) {
    if (c != ',') {
      ++group;
      continue;
    }
    if (group == 0 || group > 3 || (!first && group != 3)) return false;
    first = false;
    group = 0;
  }
  return group == 3;
}

}  // namespace

std::string format_sol(std::uint64_t lamports) {
  // Up to a million SOL the double is within 1.2e-10 of the nine-place value,
  // so rounding it gives exactly the integer division's digits, made here
  // without printing a double.
  if (lamports <= kExactLamports) {
    std::string s = std::to_string(lamports / kLamportsPerSol);
    std::uint64_t fraction = lamports % kLamportsPerSol;
    if (fraction != 0) {
      char digits[9];
      for (int i = 8; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
      }
      std::size_t n = 9;
      while (digits[n - 1] == '0') --n;
      s += '.';
      s.append(digits, n);
    }
    return s;
  }
  double sol = lamports_as_sol(lamports);
  // glibc prints the exact decimal value of the double, rounded to nine places.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9f", sol);
  std::string s(buf);
  strip_trailing_zeros_and_point(s);
  return s.empty() ? "0" : s;
}

std::string shorten_address(std::string_view text) {
  if (text.size() <= 12) return std::string(text);
  // Addresses are ASCII; for other text, cut at character boundaries.
  std::size_t head = 4;
  while (head > 0 && is_continuation(text[head])) --head;
  std::size_t tail = text.size() - 4;
  while (tail < text.size() && is_continuation(text[tail])) ++tail;
  return std::string(text.substr(0, head)) + "\u2026" + std::string(text.substr(tail));
}

bool looks_like_pubkey(std::string_view text) {
  return text.size() >= 32 && text.size() <= 44 && all_base58(text);
}

bool looks_like_signature(std::string_view text) {
  return text.size() >= 80 && text.size() <= 90 && all_base58(text);
}

Result<std::uint64_t> parse_ui_amount(std::string_view input, std::uint8_t decimals) {
  const std::string trimmed = text::trim(input);
  std::string s;
  s.reserve(trimmed.size());
  for (char c : trimmed) {
    if (c != ',') s.push_back(c);
  }
  if (s.empty()) return Error::message("enter an amount");

  std::string_view whole = s;
  std::string_view frac;
  if (auto dot = s.find('.'); dot != std::string::npos) {
    whole = std::string_view(s).substr(0, dot);
    frac = std::string_view(s).substr(dot + 1);
  }
  for (std::string_view part : {whole, frac}) {
    for (char c : part) {
      if (!is_digit(c)) return Error::message("amount must be a number");
    }
  }
  // "0,5" is half to many readers and five to others, and a run of zeros
  // hides how many there are: only text that reads one way is signed.
  if (!commas_group_thousands(trimmed)) return Error::message("use commas only between groups of three digits");
  if (whole.size() > 1 && whole.front() == '0') return Error::message("remove the leading zeros");
  if (frac.size() > decimals) {
    return Error::message("max " + std::to_string(decimals) + " decimal places");
  }
  const Error too_large = Error::message("amount too large");

  std::uint64_t whole_value = 0;
  if (!whole.empty()) {
    auto v = read_u64(whole);
    if (!v) return too_large;
    whole_value = *v;
  }
  std::string padded(frac);
  padded.append(decimals - frac.size(), '0');
  std::uint64_t frac_value = 0;
  if (!padded.empty()) {
    auto v = read_u64(padded);
    if (!v) return too_large;
    frac_value = *v;
  }
  std::uint64_t scale = 1;
  for (unsigned i = 0; i < decimals; ++i) {
    if (__builtin_mul_overflow(scale, std::uint64_t{10}, &scale)) return too_large;
  }
  std::uint64_t result = 0;
  if (__builtin_mul_overflow(whole_value, scale, &result) ||
      __builtin_add_overflow(result, frac_value, &result)) {
    return too_large;
  }
  return result;
}

Result<std::uint64_t> parse_sol(std::string_view text) { return parse_ui_amount(text, kSolDecimals); }

std::string format_ui_amount(std::uint64_t raw, std::uint8_t decimals) {
  std::string digits = std::to_string(raw);
  if (decimals == 0) return digits;
  // Done on the decimal text, so 20 or more decimals stay exact too.
  if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
  std::string out = digits.substr(0, digits.size() - decimals) + "." +
                    digits.substr(digits.size() - decimals);
  strip_trailing_zeros_and_point(out);
  return out;
}

std::uint64_t parse_raw_u64(std::string_view input) {
  return text::plus_digits<std::uint64_t>(text::trim(input)).value_or(0);
}

std::string format_usd(double value) {
  if (value <= 0) return "$0.00";
  if (std::isnan(value)) return "$NaN";
  char buf[400];  // the largest double in fixed notation has 309 digits
  std::snprintf(buf, sizeof buf, value < 0.01 ? "%.6f" : "%.2f", value);
  return std::string("$") + buf;
}

std::string shortest_decimal(double value) {
  char buf[400];  // the largest double in fixed notation has 309 digits
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

std::string fixed_decimal(double value, int places) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, places);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

}  // namespace tarn_core::format
