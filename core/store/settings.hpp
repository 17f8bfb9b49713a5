#pragma once
// The settings file: cluster, custom endpoint and fallbacks, slippage, API keys.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/model/cluster.hpp"
#include "core/model/error.hpp"

namespace tarn_core::store {

// The public endpoints of the three named clusters.
inline constexpr std::string_view kMainnetRpc = "https://api.mainnet-beta.solana.com";
inline constexpr std::string_view kDevnetRpc = "https://api.devnet.solana.com";
inline constexpr std::string_view kTestnetRpc = "https://api.testnet.solana.com";

// Fields in the file's key order. The defaults are those of a missing file.
struct Settings {
  std::string cluster = "Mainnet";  // "Mainnet", "Devnet", "Testnet" or "Custom"
  std::string custom_rpc;
  std::uint16_t slippage_bps = 0;
  std::string jupiter_api_key;
  std::string coingecko_api_key;
  std::vector<std::string> rpc_fallbacks;

  // The cluster the `cluster` text selects (exact match; "Custom" needs a
  // custom URL; anything else is Mainnet). Named apart from the field.
  cluster::Cluster selected_cluster() const;
  // The custom URL unchanged for Custom, else the cluster's public endpoint.
  std::string rpc_url() const;

  bool operator==(const Settings&) const = default;
};

// Never fails: a missing, unreadable or unparsable file gives the defaults.
// A key holding a value of the wrong type takes its default alone.
Settings load_settings(const std::filesystem::path& path);
// Pretty JSON, written privately: the file holds API keys.
Status save_settings(const std::filesystem::path& path, const Settings& settings);
// One load-change-save under the store lock (beside the file); a failed
// change writes nothing.
Status update_settings(const std::filesystem::path& path, const std::function<Status(Settings&)>& change);

// The file text of a record (no trailing newline).
std::string render_settings(const Settings& settings);

}  // namespace tarn_core::store
