// The market-data client: its GET, coin markets, and the priced holdings.
#include "core/net/coingecko.hpp"

#include <nlohmann/json.hpp>
#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "core/model/format.hpp"
#include "core/net/http.hpp"
#include "core/model/jsonio.hpp"
#include "core/net/parallel.hpp"
#include "core/model/text.hpp"
#include "core/model/tokens.hpp"

namespace tarn_core::coingecko {

using nlohmann::json;

namespace {

// A missing field, a null and a number written as a string all give nothing, so a caller can tell
// an unknown figure from a real zero.
std::optional<double> number(const json& object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Only the id is required. A missing name falls back to the id, a missing price becomes 0, and the
// other fields stay empty.
std::optional<Market> read_market(const json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto id = item.find("id");
  if (id == item.end() || !id->is_string()) return std::nullopt;
  Market m;
  m.id = id->get<std::string>();
  const auto name = item.find("name");
  m.name = name != item.end() && name->is_string() ? name->get<std::string>() : m.id;
  if (const auto symbol = item.find("symbol"); symbol != item.end() && symbol->is_string()) {
    m.symbol = upper(symbol->get_ref<const std::string&>());
  }
  if (const auto image = item.find("image"); image != item.end() && image->is_string()) {
    m.image = image->get<std::string>();
  }
  m.current_price = number(item, "current_price").value_or(0);
  if (m.current_price < 0) return std::nullopt;
  m.change_1h = number(item, "price_change_percentage_1h_in_currency");
  // The choice goes by the presence of the key, not by its value: a null in the currency field
  // gives no change, even when the plain field holds a number.
  m.change_24h = item.contains("price_change_percentage_24h_in_currency")
                     ? number(item, "price_change_percentage_24h_in_currency")
                     : number(item, "price_change_percentage_24h");
  m.change_7d = number(item, "price_change_percentage_7d_in_currency");
  return m;
}

// A wallet entry before pricing. An empty coin_id marks a mint the table does not know, which
// enrich then looks up.
struct Asset {
  std::string mint;
  std::string coin_id;
  std::string symbol;
  std::uint8_t decimals = 0;
  std::uint64_t amount = 0;
  std::string ui_amount;
};

}  // namespace

std::vector<Market> read_markets(const json& answer) {
  std::vector<Market> out;
  if (!answer.is_array()) return out;
  for (const json& item : answer) {
    if (auto market = read_market(item)) out.push_back(std::move(*market));
  }
  return out;
}

std::string upper(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(utf8.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    // utf8proc_iterate reports malformed input with a negative result. One byte is then copied and
    // skipped, so the loop goes on and the rest is still converted.
    if (n <= 0) {
      out.push_back(static_cast<char>(*p));  // not UTF-8: kept as it is
      ++p;
      --left;
      continue;
    }
    // Four bytes hold the longest UTF-8 character.
    utf8proc_uint8_t buf[4];
    const utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_toupper(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
    p += n;
    left -= n;
  }
  return out;
}

Client Client::make(std::string_view api_key) {
  Client client;
  // A key of white space alone becomes empty, and fetch then sends no key header.
  client.api_key = text::trim(api_key);
  return client;
}

Result<http::Response> Client::fetch(const std::string& url) const {
  http::Request request;
  request.url = url;
  request.headers = {{"Accept", "application/json"}};
  if (!api_key.empty()) request.headers.emplace_back("x-cg-demo-api-key", api_key);
  request.user_agent = service_hosts::market_user_agent();
  request.timeout_ms = kTimeoutSecs * 1000;
  request.max_body = kMaxAnswerBytes;
  return http::get(request);
}

// The status is checked before the body is parsed, so an error page is reported by its HTTP status
// and not as bad JSON.
Result<json> Client::get(const std::string& url) const {
  auto response = fetch(url);
  if (!response) return Error::message("coingecko: " + response.error().detail());
  if (response->status < 200 || response->status >= 300) {
    return Error::message("coingecko: HTTP " + std::to_string(response->status));
  }
  auto parsed = jsonio::parse(response->body, jsonio::Duplicates::LastWins);
  if (!parsed) return Error::message("coingecko json: " + parsed.error().detail());
  return std::move(*parsed);
}

Result<std::map<std::string, Market>> Client::fetch_markets(const std::vector<std::string>& ids) const {
  std::vector<std::string> wanted;
  std::set<std::string> seen;
  for (const auto& raw : ids) {
    std::string id = text::ascii_lower(text::trim(raw));
    // Duplicates are judged after trimming and lower-casing, so " Solana" and "solana" are asked
    // for once, at the place of the first.
    if (id.empty() || !seen.insert(id).second) continue;
    wanted.push_back(std::move(id));
  }
  std::map<std::string, Market> out;
  if (wanted.empty()) return out;

  // Rounds up: 80 ids give 159 / 80 = 1 request, and 81 give 160 / 80 = 2.
  const std::size_t chunks = (wanted.size() + kIdsPerRequest - 1) / kIdsPerRequest;
  // One slot per request, allocated before the jobs start, so each job writes its own element
  // without a lock. An empty slot means that its job left no answer.
  std::vector<std::optional<Result<json>>> answers(chunks);
  std::vector<parallel::Job> jobs;
  for (std::size_t c = 0; c < chunks; ++c) {
    // The index is captured by value because the loop changes it. The rest is captured by
    // reference, so these locals must outlive the jobs.
    jobs.push_back([&, c] {
      const std::size_t begin = c * kIdsPerRequest;
      const std::size_t end = std::min(wanted.size(), begin + kIdsPerRequest);
      std::string joined;
      // The separator is a comma already percent-encoded, and each id is escaped separately.
      for (std::size_t i = begin; i < end; ++i) joined += (i == begin ? "" : "%2C") + http::query_escape(wanted[i]);
      answers[c] = get(base_url + "/coins/markets?vs_currency=usd&ids=" + joined +
                       "&order=market_cap_desc&per_page=" + std::to_string(end - begin) +
                       "&page=1&sparkline=false&price_change_percentage=1h,24h,7d&locale=en");
    });
  }
  parallel::run_all(std::move(jobs), kMaxParallelRequests);

  for (auto& answer : answers) {
    if (!answer) return Error::message("coingecko: request not made");
    const Result<json>& reply = *answer;
    if (!reply) return reply.error();
    for (auto& market : read_markets(*reply)) {
      // The key is a copy, so the stored market keeps its own id.
      std::string id = market.id;
      out[std::move(id)] = std::move(market);
    }
  }
  return out;
}

// Works in stages that each need the one before: collect the assets, find missing coin ids, fetch
// the markets, build the holdings, download icons, then sort. The jobs of a stage run in parallel,
// and their results are merged on the calling thread.
std::vector<Holding> Client::enrich(std::uint64_t lamports, const std::vector<rpc::TokenBalance>& tokens) const {
  std::vector<Asset> assets;
  // SOL gets a row even at zero lamports, under the wrapped mint, so that the table and the icon
  // step have a key for it.
  assets.push_back({std::string(tokens::kWrappedSolMint), "solana", "SOL", format::kSolDecimals, lamports,
                    format::format_sol(lamports)});
  for (const auto& t : tokens) {
    // That mint already names the lamports row, so a token account of wrapped SOL adds no second
    // one.
    if (t.mint == tokens::kWrappedSolMint) continue;
    const std::string raw = text::trim(t.amount_raw);
    const std::uint64_t amount = format::parse_raw_u64(raw);
    // Skipped before any lookup, so an empty account costs no request.
    if (amount == 0) continue;
    Asset a{t.mint, {}, tokens::display_symbol(t.mint), t.decimals, amount, t.ui_amount};
    if (auto id = tokens::gecko_id_for_mint(t.mint)) a.coin_id = std::string(*id);
    assets.push_back(std::move(a));
  }

  // Contract lookups for the mints the table does not know, one per mint.
  std::map<std::string, std::optional<MintInfo>> looked_up;
  // The map merges accounts that share a mint. All its keys are inserted before the jobs start, so
  // each job fills in only its own entry while the map keeps its shape.
  for (const auto& a : assets) {
    if (a.coin_id.empty()) looked_up.emplace(a.mint, std::nullopt);
  }
  {
    std::vector<parallel::Job> jobs;
    for (auto& entry : looked_up) {
      jobs.push_back([this, &entry] { entry.second = lookup_solana_mint(entry.first); });
    }
    parallel::run_all(std::move(jobs), kMaxParallelRequests);
  }
  std::vector<std::string> ids;
  for (auto& a : assets) {
    if (a.coin_id.empty()) {
      // A mint without a result keeps its empty coin id and ends up as a holding with price 0.
      if (const auto& info = looked_up[a.mint]) a.coin_id = info->coin_id;
    }
    if (!a.coin_id.empty()) ids.push_back(a.coin_id);
  }

  auto markets = fetch_markets(ids);
  const std::map<std::string, Market> none;
  // When the fetch failed, the empty map takes its place, and the holdings are still built, with
  // zero prices.
  const auto& by_id = markets ? *markets : none;

  std::vector<Holding> out;
  std::map<std::string, std::string> icons_wanted;  // mint -> image URL
  for (const auto& a : assets) {
    Holding h;
    const auto market = a.coin_id.empty() ? by_id.end() : by_id.find(a.coin_id);
    const Market* m = market == by_id.end() ? nullptr : &market->second;
    // The name comes from the market, else from the table, else it is the symbol.
    if (m) {
      h.name = m->name;
    } else if (auto known = tokens::resolve_known_token(a.mint)) {
      h.name = std::string(known->name);
    } else {
      h.name = a.symbol;
    }
    h.symbol = m && !m->symbol.empty() ? m->symbol : a.symbol;
    h.price_usd = m ? m->current_price : 0;
    // Raw units are scaled by the decimals first: 1500000 with 6 decimals is 1.5, and at a price
    // of 2 it is worth 3.
    h.value_usd = static_cast<double>(a.amount) / std::pow(10.0, a.decimals) * h.price_usd;
    h.image = m ? m->image : std::string();
    if (m) {
      h.change_1h = m->change_1h;
      h.change_24h = m->change_24h;
      h.change_7d = m->change_7d;
      if (!h.image.empty()) icons_wanted.emplace(a.mint, h.image);
    }
    h.mint = a.mint;
    h.gecko_id = a.coin_id;
    h.amount_raw = a.amount;
    h.decimals = a.decimals;
    h.ui_amount = a.ui_amount;
    out.push_back(std::move(h));
  }

  // One download per mint, side by side.
  std::map<std::string, std::optional<std::filesystem::path>> icons;
  {
    std::vector<parallel::Job> jobs;
    for (const auto& wanted : icons_wanted) {
      // The slot is created here, before any job runs. References into a std::map stay valid
      // through later insertions, so the job can keep this one.
      auto& slot = icons[wanted.first];
      jobs.push_back([this, &wanted, &slot] { slot = download_icon(wanted.first, wanted.second); });
    }
    parallel::run_all(std::move(jobs), kMaxParallelRequests);
  }
  for (auto& h : out) {
    // Holdings that share a mint get the same path. A failed download leaves it empty.
    if (const auto it = icons.find(h.mint); it != icons.end()) h.icon_path = it->second;
  }

  // Being stable, the sort leaves equal values in the order they were collected, so unpriced
  // tokens keep the order of their accounts.
  std::stable_sort(out.begin(), out.end(),
                   [](const Holding& a, const Holding& b) { return a.value_usd > b.value_usd; });
  return out;
}

// Unpriced holdings add 0, and an empty list gives 0.
double total_usd(const std::vector<Holding>& holdings) {
  double sum = 0;
  for (const auto& h : holdings) sum += h.value_usd;
  return sum;
}

}  // namespace tarn_core::coingecko
