/*
 * Flattens text into one displayable line, swapping hidden characters for U+FFFD as it copies code
 * points.
 */
#include "core/model/shown_text.hpp"

#include "core/model/text.hpp"

namespace tarn_core::decode {

bool hidden_char(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
         c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

std::string one_line(std::string_view text, std::size_t max_chars) {
  std::string out;
  out.reserve(text.size());
  std::size_t n = 0;
  for (char32_t c : text::code_points(text)) {
    // Tested before copying, so the mark appears only when something is left over: with a limit of
    // 3, "abc" stays whole and "abcd" becomes "abc…".
    if (n == max_chars) {
      out += "\u2026";
      break;
    }
    ++n;
    text::append_utf8(out, hidden_char(c) ? char32_t{0xFFFD} : c);
  }
  return out;
}

}  // namespace tarn_core::decode
