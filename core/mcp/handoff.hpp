#pragma once
// The hand-off of an agent task to the wallet program: the task written as
// the wallet's signer request, and the wallet started with it, detached from
// the tool server's protocol channel. The tool server never signs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/agents/agents.hpp"
#include "core/model/error.hpp"

namespace tarn_core::mcp {

// (variable, value) pairs in the order they are set.
using VaultRequest = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kVaultNotInstalled = "tarn-vault is not installed \u2014 cannot confirm a write";

// The variables agents::handoff_variables names for the task, and no other:
// those the task fixes, the decimals and the task's selectors. A token send
// and a swap from a token read their mint's decimals from the chain, and the
// request fails when they cannot be read or the amount does not read with them.
Result<VaultRequest> vault_request(const agents::Agent& agent, const agents::Task& task, const std::string& rpc_url);

// The decimals of a token send's mint as the chain holds them, never as the
// request says: the send's arguments must pass validate_write_args, the
// request's own "decimals", when given, must equal them, and its amount must
// read with them.
Result<std::uint8_t> token_send_decimals(const nlohmann::json& args, const std::string& rpc_url);

// The wallet program, searched only at absolute places: TARN_VAULT_BIN, this
// program's own folder, ~/.local/bin, /usr/bin, then the absolute folders of PATH.
Result<std::filesystem::path> find_vault_program();

// This process's environment without any TARN_ variable, then TARN_SIGNER=1
// and the request's non-empty pairs.
std::vector<std::string> vault_environment(const VaultRequest& request);

// Starts the wallet in its own session with /dev/null as standard input and
// output, and does not wait for it; nothing of it is left to reap here.
Status spawn_vault(const VaultRequest& request);

// Builds the request, then, under the agent lock, starts the wallet and marks
// the task "opened". Any failure leaves the task as it was.
Result<agents::Task> open_task(const agents::Agent& agent, const agents::Task& task, const std::string& rpc_url);

}  // namespace tarn_core::mcp
