#pragma once
// The market-data client (its "/api/v3" interface): prices a wallet's SOL
// and token accounts into holdings, learns the coin of a mint that the
// well-known table does not know (kept in "gecko-mints.json" in the data
// directory) and keeps each token's icon once under "icons" there.
// Nothing here fails a snapshot: missing market data means zero prices.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/http.hpp"
#include "core/net/rpc.hpp"
#include "core/net/service_hosts.hpp"

namespace tarn_core::coingecko {

inline constexpr std::string_view kApiPath = "/api/v3";
inline constexpr std::size_t kIdsPerRequest = 80;
inline constexpr std::uint64_t kTimeoutSecs = 25;
inline constexpr std::uint64_t kIconTimeoutSecs = 20;
// An icon is a small picture; anything bigger is not one.
inline constexpr std::size_t kMaxIconBytes = 1024 * 1024;
// A market page of 80 coins or a coin's full record stays well below this.
inline constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;
// Requests of one snapshot that may be in flight at once.
inline constexpr std::size_t kMaxParallelRequests = 4;
inline constexpr std::string_view kMintCacheFile = "gecko-mints.json";
inline constexpr std::string_view kIconFolder = "icons";

// One coin of a coin-markets answer.
struct Market {
  std::string id;
  std::string name;
  std::string symbol;  // upper case
  std::string image;
  double current_price = 0;
  std::optional<double> change_1h;
  std::optional<double> change_24h;
  std::optional<double> change_7d;
};

// One priced asset of a wallet.
struct Holding {
  std::string mint;      // wrapped SOL for SOL
  std::string gecko_id;  // empty when no coin is known
  std::string symbol;
  std::string name;
  std::string image;
  std::optional<std::filesystem::path> icon_path;
  std::uint64_t amount_raw = 0;
  std::uint8_t decimals = 0;
  std::string ui_amount;
  double price_usd = 0;
  double value_usd = 0;
  std::optional<double> change_1h;
  std::optional<double> change_24h;
  std::optional<double> change_7d;
};

// What the contract lookup learnt of a mint.
struct MintInfo {
  std::string coin_id;
  std::string symbol;  // upper case
  std::string name;
  std::string image;   // may be empty

  bool operator==(const MintInfo&) const = default;
};

// A mint the service did not know is not asked about again for this long:
// a wallet full of spam tokens would otherwise send one request per token on
// every refresh.
inline constexpr std::int64_t kMissSeconds = 24 * 60 * 60;

// The file "gecko-mints.json": {"mints": {mint: [coin id, symbol, name, image]},
// "misses": {mint: unix seconds of the lookup that found no coin}}.
struct MintCache {
  std::map<std::string, MintInfo> mints;
  std::map<std::string, std::int64_t> misses;
};
// The markets of a coin-markets answer, in its order; elements without a
// string "id" or with a negative price are left out.
std::vector<Market> read_markets(const nlohmann::json& answer);

// All or nothing: any malformed part makes the whole cache empty.
MintCache parse_mint_cache(std::string_view text);
std::string render_mint_cache(const MintCache& cache);

// The file extension of an icon in a format the wallet shows (PNG, JPEG,
// WebP), judged by its bytes; nothing for any other content.
std::optional<std::string_view> icon_extension(std::span<const std::uint8_t> bytes);

// Upper case by Unicode's simple case mapping.
std::string upper(std::string_view utf8);

struct Client {
  std::string api_key;  // trimmed; sent as "x-cg-demo-api-key" when not empty
  std::string base_url = service_hosts::market_host() + std::string(kApiPath);

  static Client make(std::string_view api_key);

  // One GET of a full URL, as JSON. Fails with "coingecko: ..." (no answer,
  // error status) or "coingecko json: ..." (a body that is not JSON).
  Result<nlohmann::json> get(const std::string& url) const;
  // The same GET as get, its status and body unread.
  Result<http::Response> fetch(const std::string& url) const;
  // The markets of the coin ids (lower-cased, de-duplicated), 80 ids a
  // request; keyed by the id the answer wrote. Any failed request fails all.
  Result<std::map<std::string, Market>> fetch_markets(const std::vector<std::string>& ids) const;
  // SOL and every non-empty token account as holdings, largest USD value
  // first (stable). Never fails; lookups, markets and icons run side by side.
  std::vector<Holding> enrich(std::uint64_t lamports, const std::vector<rpc::TokenBalance>& tokens) const;

  // The coin of a mint, from the mint cache or the contract lookup (then
  // remembered). Nothing for a text that is not a mint address or when the
  // service does not know it.
  std::optional<MintInfo> lookup_solana_mint(std::string_view mint) const;
  // The icon of a mint, downloaded once into the icons folder and named after
  // the mint. Nothing when it cannot be had or is not a picture we can show.
  std::optional<std::filesystem::path> download_icon(std::string_view mint, const std::string& image_url) const;
};

double total_usd(const std::vector<Holding>& holdings);

// What the mint cache holds of a mint, without asking the service: the names
// learnt for the wallet's holdings.
std::optional<MintInfo> cached_mint(std::string_view mint);

}  // namespace tarn_core::coingecko
