#pragma once
// Inside the tool server: what one read-tool run hands its handler, the
// handler tables of the three tool groups, the shared argument readers and
// the two dispatch paths (a caller with an agent key, and a caller without).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/model/error.hpp"
#include "core/mcp/mcp.hpp"
#include "core/net/rpc.hpp"
#include "core/store/wallets.hpp"

namespace tarn_core::mcp::detail {

struct ToolRun {
  std::string_view tool;
  const nlohmann::json& args;  // always an object: other values arrive as {}
  const store::WalletStore& store;
  const rpc::Rpc& client;
  const std::string& rpc_url;
};

using Handler = Result<nlohmann::json> (*)(const ToolRun&);

struct NamedHandler {
  std::string_view name;
  Handler run;
};

// The wallet, account, token and address-book tools.
std::span<const NamedHandler> wallet_handlers();
// History, transactions, decoding, simulation and the Base58 conversions.
std::span<const NamedHandler> transaction_handlers();
// Blockhash, rent, epoch, validators, priority fees and swap quotes.
std::span<const NamedHandler> network_handlers();

// The tool of that exact name, or nothing.
std::optional<ToolDef> find_tool(std::string_view name);

// A non-negative JSON integer argument; nothing for any other value
// (absent, negative, fractional, text, or past 64 bits).
std::optional<std::uint64_t> arg_u64(const nlohmann::json& args, std::string_view key);
// A string argument as given (untrimmed); empty when absent or not a string.
std::string arg_raw(const nlohmann::json& args, std::string_view key);

// The call of a process without an agent key: read tools run for nobody
// while no live agent exists; everything else needs a key.
Result<nlohmann::json> dispatch_keyless(const ToolDef& tool, const nlohmann::json& args,
                                        const std::string& rpc_url);
// The call of a process that presents an agent key (already trimmed, not empty).
Result<nlohmann::json> dispatch_keyed(std::string_view key, const ToolDef& tool, const nlohmann::json& args,
                                      const std::string& rpc_url);

}  // namespace tarn_core::mcp::detail
