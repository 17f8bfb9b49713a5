#pragma once
// The one reader of an unsigned whole number as request texts and settings
// write it.
#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>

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

}  // namespace tarn_core::text
