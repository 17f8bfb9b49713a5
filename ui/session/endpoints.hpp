#pragma once
// layer: widget-free
// Which JSON-RPC endpoints the wallet talks to, and the process-wide client
// cache that keeps one client (with its failover state) per endpoint set.
// No GTK here: tests call it without a display.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/cluster.hpp"
#include "core/net/rpc.hpp"
#include "core/store/settings.hpp"

namespace tarn_vault::ctx {

struct EndpointSet {
  std::string primary;
  std::vector<std::string> fallbacks;
  std::optional<std::string> genesis;  // none for a custom cluster

  // "primary|fallback,fallback|genesis": equal keys share one client.
  std::string key() const;
};

// The genesis hash a node of the cluster must report; none for Custom.
std::optional<std::string> expected_genesis(const tarn_core::cluster::Cluster& cluster);

// The primary is TARN_RPC_URL when it is set and not blank (trimmed), else
// the settings' endpoint; the fallbacks are TARN_RPC_FALLBACKS parsed when
// it is set and not blank, else the settings' list as stored.
EndpointSet endpoint_set(const tarn_core::store::Settings& settings, std::optional<std::string_view> env_url,
                         std::optional<std::string_view> env_fallbacks);
// The same, reading both variables from the environment now.
EndpointSet endpoint_set_from_env(const tarn_core::store::Settings& settings);

// A clone of the cached client when its key equals this set's, else a new
// client that replaces the cached one.
tarn_core::rpc::Rpc cached_rpc(const EndpointSet& set);

}  // namespace tarn_vault::ctx
