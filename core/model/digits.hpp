#pragma once
// The one reader of a whole number as request texts and settings write it.
#include <charconv>
#include <concepts>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tarn_core::text {

// One optional "+", then decimal digits only, fitting the type. Anything else
// (a minus sign, blanks, an empty text, a value too large) is none.
template <std::unsigned_integral Int>
std::optional<Int> plus_digits(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  Int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The same with one "-" allowed in place of the "+", for the few values that
// may be below zero.
template <std::signed_integral Int>
std::optional<Int> signed_digits(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (negative && !text.empty() && text.front() == '+') return std::nullopt;
  using Magnitude = std::make_unsigned_t<Int>;
  auto magnitude = plus_digits<Magnitude>(text);
  if (!magnitude) return std::nullopt;
  const auto limit = static_cast<Magnitude>(std::numeric_limits<Int>::max());
  if (*magnitude <= limit) return negative ? static_cast<Int>(-static_cast<Int>(*magnitude)) : static_cast<Int>(*magnitude);
  // Only the most negative value is one past the largest.
  if (negative && *magnitude == limit + 1) return std::numeric_limits<Int>::min();
  return std::nullopt;
}

}  // namespace tarn_core::text
