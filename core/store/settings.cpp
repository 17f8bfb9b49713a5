/*
 * Turns the settings JSON into a Settings value and back, and derives the RPC endpoint from it.
 * Loading is forgiving: trouble with the file ends in defaults, not an error, so a caller cannot
 * tell a damaged file from a missing one. Changes go through update_settings, which holds the
 * store lock across load, change and save so that two updates cannot overwrite each other's
 * result. save_settings alone takes no lock.
 */
#include "core/store/settings.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "core/model/jsonio.hpp"
#include "core/store/lock.hpp"
#include "core/store/paths.hpp"
#include "core/model/text.hpp"

namespace tarn_core::store {

namespace {

// 1 MiB. A larger file makes the read fail, which load_settings answers with the defaults.
constexpr std::size_t kMaxSettingsBytes = 1u << 20;

// A key of the wrong type reads as if it were missing.
void read_text(const nlohmann::json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it != obj.end() && it->is_string()) out = it->get<std::string>();
}

}  // namespace

cluster::Cluster Settings::selected_cluster() const {
  if (cluster == "Testnet") return cluster::Cluster::testnet();
  if (cluster == "Devnet") return cluster::Cluster::devnet();
  if (cluster == "Custom" && !custom_rpc.empty()) return cluster::Cluster::custom(custom_rpc);
  return cluster::Cluster::mainnet();
}

std::string Settings::rpc_url() const {
  cluster::Cluster c = selected_cluster();
  switch (c.kind) {
    case cluster::Cluster::Kind::Custom: return c.custom_url;
    case cluster::Cluster::Kind::Devnet: return std::string(kDevnetRpc);
    case cluster::Cluster::Kind::Testnet: return std::string(kTestnetRpc);
    case cluster::Cluster::Kind::Mainnet: break;
  }
  return std::string(kMainnetRpc);
}

Settings load_settings(const std::filesystem::path& path) {
  auto file = read_file_if_exists(path, kMaxSettingsBytes);
  if (!file || !file->has_value() || !text::valid_utf8(**file)) return Settings{};
  auto parsed = jsonio::parse(**file);
  if (!parsed || !parsed->is_object()) return Settings{};
  const nlohmann::json& obj = *parsed;

  // Defaults of a missing key: every text empty, no fallbacks, no slippage.
  Settings s;
  // Settings{} starts at "Mainnet", the value for a missing file. An object without the key ends
  // with empty text instead, which selected_cluster still maps to Mainnet.
  s.cluster.clear();
  read_text(obj, "cluster", s.cluster);
  read_text(obj, "custom_rpc", s.custom_rpc);
  read_text(obj, "jupiter_api_key", s.jupiter_api_key);
  read_text(obj, "coingecko_api_key", s.coingecko_api_key);
  if (auto it = obj.find("slippage_bps"); it != obj.end() && it->is_number_integer()) {
    // Unsigned JSON integers parse as number_unsigned; negatives as number_integer.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::numeric_limits<std::uint16_t>::max()) {
      // The range check makes this cast lossless: 65535 is kept, while 65536, -1 and 50.0 leave
      // the 0.
      s.slippage_bps = static_cast<std::uint16_t>(it->get<std::uint64_t>());
    }
  }
  if (auto it = obj.find("rpc_fallbacks"); it != obj.end() && it->is_array()) {
    std::vector<std::string> list;
    bool all_strings = true;
    for (const auto& v : *it) {
      if (!v.is_string()) {
        all_strings = false;
        break;
      }
      list.push_back(v.get<std::string>());
    }
    // One entry that is not a string drops the whole list: ["a", 5] gives no fallbacks, not just
    // "a".
    if (all_strings) s.rpc_fallbacks = std::move(list);
  }
  return s;
}

std::string render_settings(const Settings& s) {
  nlohmann::ordered_json j;
  j["cluster"] = s.cluster;
  j["custom_rpc"] = s.custom_rpc;
  j["slippage_bps"] = s.slippage_bps;
  j["jupiter_api_key"] = s.jupiter_api_key;
  j["coingecko_api_key"] = s.coingecko_api_key;
  // Set before the loop so that an empty list is still written as [].
  j["rpc_fallbacks"] = nlohmann::ordered_json::array();
  for (const auto& u : s.rpc_fallbacks) j["rpc_fallbacks"].push_back(u);
  return jsonio::pretty(j);
}

Status save_settings(const std::filesystem::path& path, const Settings& settings) {
  return write_private(path, render_settings(settings));
}

Status update_settings(const std::filesystem::path& path, const std::function<Status(Settings&)>& change) {
  auto held = StoreLock::take_in(path.parent_path());
  if (!held) return std::move(held).error();
  // Must follow the lock, which keeps another locked writer's live temporary file out of reach.
  remove_orphan_temporaries(path);
  Settings settings = load_settings(path);
  TARN_TRY(change(settings));
  return save_settings(path, settings);
}

}  // namespace tarn_core::store
