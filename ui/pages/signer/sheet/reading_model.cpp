#include "ui/pages/signer/sheet/reading_model.hpp"

#include <charconv>
#include <cstdint>

#include "core/model/format.hpp"

namespace tarn_vault::pages::signer {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }

// The length of a rule code ("[R7]", "[R14b]") at the start of `text`; 0 when there is none.
std::size_t rule_code_at(std::string_view text) {
  if (text.size() < 4 || text[0] != '[' || text[1] != 'R' || !digit(text[2])) return 0;
  std::size_t i = 2;
  while (i < text.size() && digit(text[i])) ++i;
  while (i < text.size() && lower(text[i])) ++i;
  return i < text.size() && text[i] == ']' ? i + 1 : 0;
}

constexpr std::string_view kLamports = " lamports";

// "(<n> lamports" at the start of `text`: its length and n.
std::size_t lamports_at(std::string_view text, std::uint64_t& lamports) {
  if (text.size() < 2 || text[0] != '(' || !digit(text[1])) return 0;
  const char* first = text.data() + 1;
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(first, last, lamports);
  if (error != std::errc()) return 0;
  const std::string_view rest(end, static_cast<std::size_t>(last - end));
  if (rest.substr(0, kLamports.size()) != kLamports) return 0;
  // "lamportsX" is some other word.
  const std::size_t after = kLamports.size();
  if (rest.size() > after && (lower(rest[after]) || digit(rest[after]))) return 0;
  return static_cast<std::size_t>(end - text.data()) + kLamports.size();
}

}  // namespace

std::string person_line(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    const std::string_view rest = line.substr(i);
    if (const std::size_t code = rule_code_at(rest)) {
      i += code;
      // One space goes with the code: the one after it, or else the one before.
      if (i < line.size() && line[i] == ' ') {
        ++i;
      } else if (!out.empty() && out.back() == ' ') {
        out.pop_back();
      }
      continue;
    }
    std::uint64_t lamports = 0;
    if (const std::size_t n = lamports_at(rest, lamports)) {
      out += "(" + tarn_core::format::format_sol(lamports) + " SOL";
      i += n;
      continue;
    }
    out += line[i++];
  }
  return out;
}

}  // namespace tarn_vault::pages::signer
