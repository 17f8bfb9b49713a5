#pragma once
// Texts that come from a transaction, a node's answer or an interface
// description, made safe to show on one line: a memo or a name must not be
// able to forge a line on the review sheet, reorder what is shown, or hand an
// agent a paragraph of instructions.
#include <cstddef>
#include <string>
#include <string_view>

namespace tarn_core::decode {

inline constexpr std::size_t kShownTextChars = 160;

// Controls, line and paragraph separators, bidi controls and invisible
// format characters.
bool hidden_char(char32_t c);

// Malformed UTF-8 and hidden characters become U+FFFD; text longer than
// `max_chars` characters is cut and ends in "…".
std::string one_line(std::string_view text, std::size_t max_chars = kShownTextChars);

}  // namespace tarn_core::decode
