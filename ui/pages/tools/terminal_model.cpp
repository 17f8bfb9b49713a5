/*
 * Turns a typed line into a reply: the line is cut into words, the first word picks the command,
 * and the caller gets either finished text or an action to carry out. Balance and airdrop return
 * an action with empty text, since their outcome comes later. Command words are compared exactly,
 * so "Help" is an unknown command.
 */
#include "ui/pages/tools/terminal_model.hpp"

#include "core/model/i18n.hpp"
#include "core/model/text.hpp"

namespace tarn_vault::pages::tools {

using tarn_core::i18n::tr;

std::string terminal_banner() {
  // The command words are what is typed, so they stay as they are.
  return std::string(tr("TARN Wallet terminal")) + "\n" + tr("Commands: ") + std::string(kTerminalCommands) + "\n" +
         tr("Read-only. Signing happens on the Send / Receive, Swap and Staking pages.") + "\n";
}

namespace {

// The code point at `i` and its length in bytes; a broken sequence counts
// as one byte that is not white space.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and spoil
  // the comparisons and shifts.
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation
  // byte such as 0x80 fits no pattern and gives 0.
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xe ? 3 : (b0 >> 3) == 0x1e ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0xfffd, 1};
  if (len == 1) return {b0, 1};
  // Keeps the lead byte's payload bits. For E3 80 80 the mask is 0x0f, leaving 3; two rounds of
  // six bits then make 0x3000.
  char32_t cp = b0 & (0x7f >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    // Only the lead byte is used up, so the byte that broke the sequence is decoded afresh and can
    // still separate words if it is a space.
    if ((b & 0xc0) != 0x80) return {0xfffd, 1};
    cp = (cp << 6) | (b & 0x3f);
  }
  return {cp, len};
}

}  // namespace

std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::string current;
  for (std::size_t i = 0; i < line.size();) {
    const auto [cp, len] = decode_at(line, i);
    if (tarn_core::text::is_unicode_space(cp)) {
      // The clear that follows matters: a moved-from string has no promised content.
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.append(line.substr(i, len));
    }
    i += len;
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

TerminalReply terminal_reply(std::string_view line, const TerminalView& view) {
  using Action = TerminalReply::Action;
  const auto words = split_words(line);
  if (words.empty()) return {};
  const std::string& word = words.front();
  if (word == "help") return {Action::None, std::string(kTerminalCommands) + "\n"};
  if (word == "address") return {Action::None, view.active_address.value_or(tr("locked")) + "\n"};
  if (word == "cluster") return {Action::None, view.cluster_name + "\n"};
  if (word == "rpc") return {Action::None, view.rpc_url + "\n"};
  if (word == "balance") {
    // This check lets run_cmd dereference the address for a Balance action without testing it
    // again.
    if (!view.active_address) return {Action::None, std::string(tr("unlock first")) + "\n"};
    return {Action::Balance, {}};
  }
  if (word == "airdrop") return {Action::Airdrop, {}};
  if (word == "send") {
    // The command itself counts as a word, so "send abc" has two and gets the usage line. The
    // address and amount are not checked.
    if (words.size() < 3) return {Action::None, std::string(tr("usage: send <address> <sol>")) + "\n"};
    return {Action::None, std::string(tr("Use the Send page for simulated sends.")) + "\n"};
  }
  return {Action::None, std::string(tr("unknown command: ")) + word + "\n"};
}

}  // namespace tarn_vault::pages::tools
