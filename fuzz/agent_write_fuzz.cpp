// The agent's write path in the tool server: what an AI agent sends as the
// arguments of a write tool, through the whole dispatcher with a live agent
// key. The first byte picks the tool and whether the agent must ask or may
// go ahead; the rest is the arguments as JSON. A task that is queued holds
// exactly the bounded arguments task_arguments keeps, and they pass the
// write checks; a call whose arguments are refused queues nothing.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "core/agents/policy.hpp"
#include "core/agents/registry.hpp"
#include "core/model/format.hpp"
#include "core/model/jsonio.hpp"
#include "core/mcp/mcp.hpp"

using namespace tarn_core;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

char g_home[] = "/tmp/tarn-agent-write-fuzz-XXXXXX";
std::string g_ask_key;    // every write tool needs the wallet's approval
std::string g_allow_key;  // every write tool goes ahead at once

constexpr std::array<std::string_view, 11> kWriteTools = {
    "wallet_send_sol",     "wallet_swap",           "wallet_stake_create",    "wallet_nonce_create",
    "wallet_token_create", "wallet_send_token",     "wallet_stake_deactivate", "wallet_stake_withdraw",
    "wallet_nonce_advance", "wallet_nonce_withdraw", "wallet_nonce_close",
};

void remove_home() {
  std::error_code ec;
  fs::remove_all(g_home, ec);
}

std::string make_agent(std::string_view name, agents::Level level) {
  auto created = agents::create_agent(name, "w1", 1000, 5000);
  if (!created) std::abort();
  for (std::string_view tool : kWriteTools) {
    if (!agents::set_level(created->agent.id, tool, level)) std::abort();
  }
  return std::string(created->key.view());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (::mkdtemp(g_home) == nullptr) std::abort();
  std::atexit(remove_home);
  ::setenv("HOME", g_home, 1);
  ::setenv("XDG_CONFIG_HOME", (std::string(g_home) + "/.config").c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  // The wallet program is never found, so a task that may go ahead stays queued.
  ::unsetenv("TARN_VAULT_BIN");
  ::setenv("PATH", (std::string(g_home) + "/no-bin").c_str(), 1);
  const fs::path data = fs::path(g_home) / ".local/share/tarn-wallet";
  fs::create_directories(data);
  std::ofstream(data / "wallets.json") << R"({"version":1,"wallets":[{"id":"w1","name":"main",
    "address":"9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin","key_type":"watch","derivation_path":"",
    "mnemonic":null,"max_sol_per_tx":0.0,"token2022_extra_confirm":true,"max_usd_per_tx":0.0,
    "daily_usd_cap":0.0,"block_infinite_approve":true}],"active_id":"w1"})";
  g_ask_key = make_agent("asks", agents::Level::Approval);
  g_allow_key = make_agent("goes", agents::Level::Allowed);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view tool = kWriteTools[data[0] % kWriteTools.size()];
  const std::string& key = (data[0] / kWriteTools.size()) % 2 == 0 ? g_ask_key : g_allow_key;
  auto args = jsonio::parse(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                            jsonio::Duplicates::LastWins);
  if (!args) return 0;

  // Each input starts from an empty task book, so the day cap never fills.
  std::error_code ec;
  fs::remove(agents::tasks_path(), ec);

  const auto kept = mcp::task_arguments(tool, *args);
  const auto answer = mcp::dispatch_as(key, tool, *args, "http://127.0.0.1:9");
  const agents::TaskBook book = agents::load_tasks();

  if (!kept) {
    if (answer || !book.tasks.empty()) __builtin_trap();
    return 0;
  }
  // What is kept is kept again unchanged: each known argument once, a plain
  // value, a bounded text.
  const auto again = mcp::task_arguments(tool, *kept);
  if (!again || *again != *kept) __builtin_trap();
  for (const auto& [name, value] : kept->items()) {
    if (value.is_structured() || value.is_null()) __builtin_trap();
    if (value.is_string() && value.get_ref<const std::string&>().size() > mcp::kMaxTaskArgumentBytes) {
      __builtin_trap();
    }
  }

  if (book.tasks.size() > 1) __builtin_trap();
  if (book.tasks.empty()) return 0;
  const agents::Task& task = book.tasks.front();
  if (task.tool != tool || task.args != *kept) __builtin_trap();
  if (!mcp::validate_write_args(tool, task.args)) __builtin_trap();
  // The wallet reads these amounts as SOL; a token send is queued only once
  // its mint's decimals were read from the chain, which this target has not.
  if (tool == "wallet_send_sol" || tool == "wallet_stake_create" || tool == "wallet_nonce_withdraw") {
    if (!mcp::check_amount(task.args, 9)) __builtin_trap();
  }
  if (tool == "wallet_send_token") __builtin_trap();
  // A spend that goes ahead without the wallet's approval was valued as the
  // wallet will read its amount, within the agent's per-transaction cap.
  if (task.status != agents::TaskStatus::PendingApproval && agents::tool_kind(tool) == agents::Kind::Spend) {
    if (&key != &g_allow_key || !task.sol_out || *task.sol_out > 1000 + 1e-9) __builtin_trap();
    auto lamports = format::parse_ui_amount(agents::arg(task.args, "amount"), 9);
    if (!lamports || *lamports == 0) __builtin_trap();
    if (std::fabs(static_cast<double>(*lamports) / 1e9 - *task.sol_out) > 1e-9 * *task.sol_out) __builtin_trap();
  }
  return 0;
}
