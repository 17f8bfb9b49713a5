// The terminal's answers to the lines a person types.
#include "ui/pages/tools/terminal_model.hpp"

#include <gtest/gtest.h>

namespace tarn_vault::pages::tools {
namespace {

using Action = TerminalReply::Action;

// A reply is either text to print or an action left to the caller: "balance" when unlocked and
// "airdrop" give an action with no text. The rows also fix that case matters, that surrounding
// blanks are dropped, Unicode ones such as U+3000 included, and that "airdrop" needs no unlocked
// wallet.
TEST(Terminal, AnswersByCommandWord) {
  const TerminalView unlocked{"9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin", "Devnet", "https://api.devnet.solana.com"};
  const TerminalView locked{std::nullopt, "Mainnet", "https://api.mainnet-beta.solana.com"};
  struct Case {
    const char* line;
    // A reference, so both views must be declared before the table and outlive it.
    const TerminalView& view;
    Action action;
    std::string text;
  } cases[] = {
      {"help", locked, Action::None, "help, address, balance, cluster, airdrop, rpc, send\n"},
      {"help me please", locked, Action::None, "help, address, balance, cluster, airdrop, rpc, send\n"},
      {"HELP", locked, Action::None, "unknown command: HELP\n"},
      {"Help", locked, Action::None, "unknown command: Help\n"},
      {"  address\t", unlocked, Action::None, "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin\n"},
      {"\u3000address\u00a0", unlocked, Action::None, "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin\n"},
      {"address", locked, Action::None, "locked\n"},
      {"cluster", unlocked, Action::None, "Devnet\n"},
      {"rpc", locked, Action::None, "https://api.mainnet-beta.solana.com\n"},
      {"balance", locked, Action::None, "unlock first\n"},
      {"balance", unlocked, Action::Balance, ""},
      {"airdrop", locked, Action::Airdrop, ""},
      {"send", unlocked, Action::None, "usage: send <address> <sol>\n"},
      {"send abc", unlocked, Action::None, "usage: send <address> <sol>\n"},
      {"send abc 1 x", unlocked, Action::None, "Use the Send page for simulated sends.\n"},
      {"slot", unlocked, Action::None, "unknown command: slot\n"},
      {"", unlocked, Action::None, ""},
      {" \t ", unlocked, Action::None, ""},
  };
  for (const auto& c : cases) {
    const auto reply = terminal_reply(c.line, c.view);
    EXPECT_EQ(reply.action, c.action) << c.line;
    EXPECT_EQ(reply.text, c.text) << c.line;
  }
}

TEST(Terminal, HelpAndBannerNameOnlyAnsweredCommands) {
  const TerminalView view{"addr", "Devnet", "url"};
  // The extra comma gives the last word the same ending as the others: "send" becomes "send,", and
  // cutting one character from each word is then right throughout.
  for (const auto& word : split_words(std::string(kTerminalCommands) + ",")) {
    const std::string command = word.substr(0, word.size() - 1);  // without its comma
    // Searching from position 0 matches only at the start, so npos means the command was
    // recognised. A bare "send" passes too, since its usage line counts as an answer.
    EXPECT_EQ(terminal_reply(command, view).text.rfind("unknown command", 0), std::string::npos) << command;
  }
  EXPECT_EQ(terminal_banner(),
            "TARN Wallet terminal\nCommands: help, address, balance, cluster, airdrop, rpc, send\n"
            "Read-only. Signing happens on the Send / Receive, Swap and Staking pages.\n");
}

}  // namespace
}  // namespace tarn_vault::pages::tools
