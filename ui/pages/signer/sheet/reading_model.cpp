#include "ui/pages/signer/sheet/reading_model.hpp"

#include <charconv>
#include <cstdint>

#include "core/model/format.hpp"

namespace tarn_vault::pages::signer {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }

bool upper(char c) { return c >= 'A' && c <= 'Z'; }

// The length of a rule's name at the start of `text` ("R7", "R14b",
// "PENDING", "SIGNERS"); 0 when there is none.
std::size_t rule_name_at(std::string_view text) {
  if (text.empty() || !upper(text[0])) return 0;
  std::size_t i = 1;
  if (i < text.size() && digit(text[i])) {
    while (i < text.size() && digit(text[i])) ++i;
    while (i < text.size() && lower(text[i])) ++i;
    return i;
  }
  while (i < text.size() && upper(text[i])) ++i;
  return i >= 3 ? i : 0;
}

// The length of a rule code ("[R7]", "[R14b]", "[PENDING]") at the start of
// `text`; 0 when there is none.
std::size_t rule_code_at(std::string_view text) {
  if (text.size() < 3 || text[0] != '[') return 0;
  const std::size_t name = rule_name_at(text.substr(1));
  return name > 0 && 1 + name < text.size() && text[1 + name] == ']' ? name + 2 : 0;
}

// The length of a list of numbered rules in brackets after a space
// (" (R8/R9)", " (R12)") at the start of `text`; 0 when there is none. A word
// in capitals there ("(SOL)") is not taken for a rule.
std::size_t rule_list_at(std::string_view text) {
  if (text.substr(0, 2) != " (") return 0;
  std::size_t i = 2;
  while (true) {
    const std::size_t name = i + 1 < text.size() && digit(text[i + 1]) ? rule_name_at(text.substr(i)) : 0;
    if (name == 0) return 0;
    i += name;
    if (i < text.size() && text[i] == ')') return i + 1;
    if (i < text.size() && text[i] == '/') {
      ++i;
    } else if (text.substr(i, 2) == ", ") {
      i += 2;
    } else {
      return 0;
    }
  }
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
    if (const std::size_t list = rule_list_at(rest)) {
      i += list;
      continue;
    }
    std::uint64_t lamports = 0;
    if (const std::size_t n = lamports_at(rest, lamports)) {
      // Appended, not "(" + text: GCC 12 warns falsely about an insert at the front.
      out += '(';
      out += tarn_core::format::format_sol(lamports);
      out += " SOL";
      i += n;
      continue;
    }
    out += line[i++];
  }
  return out;
}

std::string unsent_line(const tarn_core::error::Error& error) {
  if (error.kind() != tarn_core::error::Kind::Rpc) return error.text();
  return "Not sent: the network could not be reached or did not answer (" + error.detail() +
         "). Press Sign to try again.";
}

}  // namespace tarn_vault::pages::signer
