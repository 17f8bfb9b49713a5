#pragma once
// The terminal's commands, without widgets: what a line asks for and the
// text it answers at once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_vault::pages::tools {

// Only the commands the terminal answers are named.
inline constexpr std::string_view kTerminalCommands = "help, address, balance, cluster, airdrop, rpc, send";
std::string terminal_banner();

// What the terminal knows when a line runs.
struct TerminalView {
  std::optional<std::string> active_address;
  std::string cluster_name;
  std::string rpc_url;
};

struct TerminalReply {
  enum class Action { None, Balance, Airdrop };
  Action action = Action::None;
  std::string text;  // appended at once; ends with a line break unless empty
};

// The pieces of a line between runs of Unicode white space.
std::vector<std::string> split_words(std::string_view line);

TerminalReply terminal_reply(std::string_view line, const TerminalView& view);

}  // namespace tarn_vault::pages::tools
