// layer: widget-free
#include "ui/session/endpoints.hpp"

#include <cstdlib>
#include <mutex>
#include <utility>

#include "core/model/text.hpp"

namespace tarn_vault::ctx {

namespace {

// Turns the settings and two optional overrides into an endpoint set and hands out a client for
// it. endpoint_set_from_env reads the environment and passes it to endpoint_set; the resulting set
// goes to cached_rpc, which builds a client only when the set's key differs from the cached one.
// The single cache slot is shared by all threads under cache_mutex.
constexpr std::string_view kMainnetGenesis = "5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d";
constexpr std::string_view kDevnetGenesis = "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG";
constexpr std::string_view kTestnetGenesis = "4uhcVJyU9pJkvQyS88uRDiswHXSCkY3zQawwpjk2NsNY";

// Held only to compare the key and clone or store the client, never across
// a request.
std::mutex cache_mutex;
std::optional<std::pair<std::string, tarn_core::rpc::Rpc>> rpc_cache;

}  // namespace

std::string EndpointSet::key() const {
  std::string out = primary;
  out += '|';
  for (std::size_t i = 0; i < fallbacks.size(); ++i) {
    if (i) out += ',';
    out += fallbacks[i];
  }
  out += '|';
  if (genesis) out += *genesis;
  return out;
}

std::optional<std::string> expected_genesis(const tarn_core::cluster::Cluster& cluster) {
  using Kind = tarn_core::cluster::Cluster::Kind;
  switch (cluster.kind) {
    case Kind::Mainnet: return std::string(kMainnetGenesis);
    case Kind::Devnet: return std::string(kDevnetGenesis);
    case Kind::Testnet: return std::string(kTestnetGenesis);
    case Kind::Custom: return std::nullopt;
  }
  return std::nullopt;
}

EndpointSet endpoint_set(const tarn_core::store::Settings& settings, std::optional<std::string_view> env_url,
                         std::optional<std::string_view> env_fallbacks) {
  EndpointSet set;
  const std::string url = env_url ? tarn_core::text::trim(*env_url) : std::string();
  set.primary = url.empty() ? settings.rpc_url() : url;
  const std::string fallbacks = env_fallbacks ? tarn_core::text::trim(*env_fallbacks) : std::string();
  // The trimmed copy only decides blankness; the parser gets the raw value. A value of "," is not
  // blank, so the settings' list is not used.
  set.fallbacks = fallbacks.empty() ? settings.rpc_fallbacks : tarn_core::rpc::parse_endpoint_list(*env_fallbacks);
  // The hash follows the cluster in the settings even when the URL is overridden: with Mainnet
  // selected, an override naming a Devnet node still carries the Mainnet hash.
  set.genesis = expected_genesis(settings.selected_cluster());
  return set;
}

EndpointSet endpoint_set_from_env(const tarn_core::store::Settings& settings) {
  const auto url = tarn_core::text::env_bytes("TARN_RPC_URL");
  const auto fallbacks = tarn_core::text::env_bytes("TARN_RPC_FALLBACKS");
  return endpoint_set(settings, url ? std::optional<std::string_view>(*url) : std::nullopt,
                      fallbacks ? std::optional<std::string_view>(*fallbacks) : std::nullopt);
}

tarn_core::rpc::Rpc cached_rpc(const EndpointSet& set) {
  const std::string key = set.key();
  std::lock_guard lock(cache_mutex);
  if (rpc_cache && rpc_cache->first == key) return rpc_cache->second;
  auto client = tarn_core::rpc::Rpc::with_endpoints(set.primary, set.fallbacks, set.genesis);
  // Replaces the previous pair, so going from set A to B and back builds A's client anew. The lock
  // is held since the lookup, so two threads asking for the same new set share one client.
  rpc_cache.emplace(key, client);
  return client;
}

}  // namespace tarn_vault::ctx
