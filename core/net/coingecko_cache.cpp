// The mint lookup with its file cache, and the token icons.
#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <system_error>

#include "core/net/coingecko.hpp"
#include "core/model/format.hpp"
#include "core/net/http.hpp"
#include "core/model/jsonio.hpp"
#include "core/store/paths.hpp"
#include "core/model/text.hpp"

namespace tarn_core::coingecko {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Shifting 16 left by 20 bits gives 16,777,216 bytes (16 MiB), the limit load_cache passes for its
// read.
constexpr std::size_t kMaxCacheBytes = 16u << 20;

// Lookups of one process share the file: its read-change-write cycle is one
// step, so two lookups at once cannot drop each other's entry.
std::mutex& cache_mutex() {
  // Built on first use, which the language makes thread-safe. A std::mutex is not recursive, and
  // remember_miss locks this one itself, so it must be called with the lock free.
  static std::mutex m;
  return m;
}
// Downloads of one mint share a temporary file name.
std::mutex& icon_mutex() {
  static std::mutex m;
  return m;
}

fs::path cache_path() { return store::user_data_dir() / kMintCacheFile; }

// Takes no lock of its own: its callers hold cache_mutex, and those that change the cache keep
// holding it until save_cache returns.
MintCache load_cache() {
  auto text = store::read_file_if_exists(cache_path(), kMaxCacheBytes);
  // The result wraps an optional. A failed read and an empty optional both give an empty cache, so
  // a lookup goes on to the service instead of failing.
  if (!text || !*text) return {};
  return parse_mint_cache(**text);
}

void save_cache(const MintCache& cache) {
  // Through a temporary file: a reader never sees half a cache.
  (void)store::write_private(cache_path(), render_mint_cache(cache));
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Reads the file again rather than taking a cache from the caller, because the request ran without
// the lock and another lookup may have saved in the meantime.
void remember_miss(const std::string& mint, std::int64_t now) {
  std::lock_guard<std::mutex> lock(cache_mutex());
  MintCache cache = load_cache();
  cache.misses[mint] = now;
  // Misses older than a day are asked again anyway: they need not stay.
  std::erase_if(cache.misses, [now](const auto& miss) { return now - miss.second >= kMissSeconds; });
  save_cache(cache);
}

// The size test comes first, so the index below stays inside the bytes; a body shorter than the
// prefix is simply no match.
bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
  if (bytes.size() < prefix.size()) return false;
  std::size_t i = 0;
  for (std::uint8_t b : prefix) {
    if (bytes[i++] != b) return false;
  }
  return true;
}

}  // namespace

// All or nothing: one entry of the wrong shape, or a repeated key, gives an empty cache rather
// than a partly read one. The text has the form {"mints": {mint: [coin id, symbol, name, image]},
// "misses": {mint: unix seconds}}.
MintCache parse_mint_cache(std::string_view text) {
  auto parsed = jsonio::parse(text, jsonio::Duplicates::Refuse);
  if (!parsed || !parsed->is_object()) return {};
  const auto mints = parsed->find("mints");
  if (mints == parsed->end() || !mints->is_object()) return {};
  MintCache cache;
  for (const auto& [mint, entry] : mints->items()) {
    if (!entry.is_array() || entry.size() != 4) return {};
    for (const auto& field : entry) {
      if (!field.is_string()) return {};
    }
    // The positions must match the array that render_mint_cache writes; changing one side alone
    // would mix up the fields without any parse error.
    cache.mints[mint] = {entry[0].get<std::string>(), entry[1].get<std::string>(), entry[2].get<std::string>(),
                         entry[3].get<std::string>()};
  }
  // This member is optional, since render_mint_cache leaves it out when there are no misses.
  if (const auto misses = parsed->find("misses"); misses != parsed->end()) {
    if (!misses->is_object()) return {};
    for (const auto& [mint, when] : misses->items()) {
      if (!when.is_number_integer()) return {};
      cache.misses[mint] = when.get<std::int64_t>();
    }
  }
  return cache;
}

std::string render_mint_cache(const MintCache& cache) {
  json mints = json::object();
  for (const auto& [mint, info] : cache.mints) {
    mints[mint] = json::array({info.coin_id, info.symbol, info.name, info.image});
  }
  json doc{{"mints", std::move(mints)}};
  if (!cache.misses.empty()) {
    json misses = json::object();
    for (const auto& [mint, when] : cache.misses) misses[mint] = when;
    doc["misses"] = std::move(misses);
  }
  return jsonio::pretty(doc);
}

// Judges the picture by its leading bytes, not by its URL or a header. The views point at string
// literals, so they stay valid after the bytes are gone.
std::optional<std::string_view> icon_extension(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return "png";
  if (starts_with(bytes, {0xFF, 0xD8, 0xFF})) return "jpg";
  // A WebP file is a RIFF container: bytes 4 to 7 hold a length that varies and are skipped, and
  // the format name sits at 8 to 11. Hence the test for 12 bytes before indexing.
  if (bytes.size() >= 12 && starts_with(bytes, {'R', 'I', 'F', 'F'}) && bytes[8] == 'W' && bytes[9] == 'E' &&
      bytes[10] == 'B' && bytes[11] == 'P') {
    return "webp";
  }
  return std::nullopt;
}

// Answers from the file alone and sends no request. Nothing returned means only that no details
// are stored; a remembered miss looks the same as a mint nobody has asked for.
std::optional<MintInfo> cached_mint(std::string_view mint) {
  std::lock_guard<std::mutex> lock(cache_mutex());
  MintCache cache = load_cache();
  if (auto it = cache.mints.find(std::string(mint)); it != cache.mints.end()) return it->second;
  return std::nullopt;
}

// Works in three steps: look in the cache under the lock, ask the service without it, then lock
// again to store the result. A slow request therefore holds up no other lookup.
std::optional<MintInfo> Client::lookup_solana_mint(std::string_view mint_text) const {
  const std::string mint = text::trim(mint_text);
  // The mint becomes part of the request path: only an address may.
  if (!format::looks_like_pubkey(mint)) return std::nullopt;
  const std::int64_t now = unix_now();
  {
    std::lock_guard<std::mutex> lock(cache_mutex());
    MintCache cache = load_cache();
    if (auto it = cache.mints.find(mint); it != cache.mints.end()) return it->second;
    // A miss dated in the future, as after the clock was set back, does not count. One stored at
    // 1000 and read at 900 fails the first test, so the service is asked again instead of the mint
    // staying unknown for too long.
    if (auto it = cache.misses.find(mint); it != cache.misses.end() && it->second <= now &&
                                            now - it->second < kMissSeconds) {
      return std::nullopt;
    }
  }

  auto response = fetch(base_url + "/coins/solana/contract/" + mint);
  // Only an answer that the service does not know the mint is remembered; a
  // failure of the service or the network may be gone on the next refresh.
  if (!response || (response->status != 404 && (response->status < 200 || response->status >= 300))) {
    return std::nullopt;
  }
  std::optional<json> answer;
  // A 404 leaves the answer empty without parsing its body, which makes it unknown below. A
  // success body that does not parse returns early and is not remembered as a miss.
  if (response->status != 404) {
    auto parsed = jsonio::parse(response->body, jsonio::Duplicates::LastWins);
    if (!parsed) return std::nullopt;
    answer = std::move(*parsed);
  }
  // Valid JSON without a string id counts as unknown too, and is remembered just like a 404.
  const bool known = answer && answer->is_object() && answer->contains("id") && (*answer)["id"].is_string();
  if (!known) {
    remember_miss(mint, now);
    return std::nullopt;
  }
  const json& a = *answer;
  const auto id = a.find("id");
  MintInfo info;
  info.coin_id = id->get<std::string>();
  if (const auto s = a.find("symbol"); s != a.end() && s->is_string()) info.symbol = upper(s->get_ref<const std::string&>());
  const auto name = a.find("name");
  info.name = name != a.end() && name->is_string() ? name->get<std::string>() : info.coin_id;
  if (const auto image = a.find("image"); image != a.end() && image->is_object()) {
    // The first size present ends the search: an answer with only "large" and "thumb" gives the
    // large one.
    for (const char* size : {"small", "large", "thumb"}) {
      const auto url = image->find(size);
      if (url == image->end()) continue;
      if (url->is_string()) info.image = url->get<std::string>();
      break;
    }
  }

  std::lock_guard<std::mutex> lock(cache_mutex());
  // Loaded afresh, because the copy read before the request may lack entries saved since. Erasing
  // the miss keeps a mint from standing in both lists.
  MintCache cache = load_cache();
  cache.mints[mint] = info;
  cache.misses.erase(mint);
  save_cache(cache);
  return info;
}

std::optional<fs::path> Client::download_icon(std::string_view mint, const std::string& image_url) const {
  // The file is named after the mint, never after anything the server said.
  if (!format::looks_like_pubkey(mint) || image_url.empty()) return std::nullopt;
  const fs::path folder = store::user_data_dir() / kIconFolder;
  const std::string stem(mint);
  // The extension is known only once the bytes are, so a stored icon is looked for under each one
  // that icon_extension can return.
  for (const char* ext : {"png", "jpg", "webp"}) {
    std::error_code ec;
    const fs::path existing = folder / (stem + "." + ext);
    const auto size = fs::file_size(existing, ec);
    // On failure file_size returns the largest value of its type, which would pass the size test,
    // so the error is checked first. An empty file counts as absent and is downloaded again.
    if (!ec && size > 0 && fs::is_regular_file(existing, ec)) return existing;
  }

  http::Request request;
  request.url = image_url;
  request.user_agent = service_hosts::market_user_agent();
  request.timeout_ms = kIconTimeoutSecs * 1000;
  request.max_body = kMaxIconBytes;
  auto response = http::get(request);
  if (!response || response->status < 200 || response->status >= 300 || response->body.empty()) {
    return std::nullopt;
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(response->body.data());
  const auto ext = icon_extension({data, response->body.size()});
  if (!ext) return std::nullopt;

  // Taken only for the write, so downloads run side by side; two for the same mint write one after
  // the other.
  std::lock_guard<std::mutex> lock(icon_mutex());
  const fs::path path = folder / (stem + "." + std::string(*ext));
  // Through a temporary file and a rename: the list never shows half a picture.
  if (!store::write_private(path, response->body)) return std::nullopt;
  return path;
}

}  // namespace tarn_core::coingecko
