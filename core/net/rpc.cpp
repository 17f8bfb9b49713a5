/*
 * Sends JSON-RPC requests to a list of endpoints and moves on to the next when one fails in a way
 * another might not. A call asks order() for the sequence, beginning with the endpoint that last
 * answered, lets cluster_ok() keep out fallbacks of another chain, and sends through post(), which
 * hands the body to the transport and unwraps the answer. The active index and the cluster
 * verdicts sit in a Shared block that copies of a client hold in common, so what one copy learns
 * steers the others. The free functions above the class filter endpoint lists, cap answer sizes
 * and reword node errors.
 */
#include "core/net/rpc.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "core/net/http.hpp"
#include "core/model/jsonio.hpp"
#include "core/net/rpc_read.hpp"
#include "core/model/text.hpp"

namespace tarn_core::rpc {

using nlohmann::json;

namespace {

// kUnknown is the starting value and stays while a genesis hash could not be fetched, so the
// endpoint is asked again on the next call; the other two verdicts are final for the client.
enum Verdict : std::uint8_t { kOtherCluster = 0, kSameCluster = 1, kUnknown = 2 };

// Node failures that another node may not share: the call moves on.
bool retryable(std::int64_t code) {
  // A code not listed here ends the call at once in Rpc::call, since another node would be
  // expected to refuse the same request.
  switch (code) {
    case -32004:  // block not available
    case -32005:  // node unhealthy
    case -32007:  // slot skipped
    case -32009:  // slot skipped, missing in long-term storage
    case -32016:  // minimum context slot not yet reached
    case -32603:  // internal error
      return true;
    default:
      return false;
  }
}

// Lets the same endpoint written with and without a final slash count as one when duplicates are
// dropped.
std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Plain HTTP only to this machine. The host is read by the same URL parser
// the transfer uses, so neither "http://localhost.evil.example" nor a login
// part ("http://localhost:1@192.0.2.2/") can pass for a local host.
bool local_http(std::string_view url) {
  if (!url.starts_with("http://")) return false;
  const auto host = http::url_host(url);
  return host && (*host == "127.0.0.1" || *host == "localhost");
}

}  // namespace

// Held by shared_ptr, which is also why const methods can change it. The index is a lone atomic;
// cluster_cache is read and written only under cache_mutex and has one entry per endpoint.
struct Rpc::Shared {
  std::atomic<std::size_t> active{0};
  std::mutex cache_mutex;
  std::vector<std::uint8_t> cluster_cache;
};

bool endpoint_allowed(std::string_view url) {
  const std::string t = text::trim(url);
  if (t.starts_with("https://")) return t.size() > 8;
  return local_http(t);
}

std::vector<std::string> parse_endpoint_list(std::string_view input) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Runs one step past the end so that the last piece is closed like the others. Two separators in
  // a row give an empty piece, which endpoint_allowed refuses.
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (i < input.size() && input[i] != '\n' && input[i] != ' ' && input[i] != ',' && input[i] != ';') continue;
    std::string piece = strip_trailing_slashes(text::trim(input.substr(start, i - start)));
    start = i + 1;
    if (!endpoint_allowed(piece)) continue;
    if (std::find(out.begin(), out.end(), piece) != out.end()) continue;
    out.push_back(std::move(piece));
  }
  return out;
}

std::string endpoint_host(std::string_view url) {
  std::string_view rest = url;
  if (const auto p = url.find("://"); p != std::string_view::npos) {
    rest = url.substr(p + 3);
    // A second URL glued onto the first is cut off, so its text does not end up in the label.
    if (const auto q = rest.find("://"); q != std::string_view::npos) rest = rest.substr(0, q);
  }
  // For "user:pw@node:8899/path" this leaves "user:pw@node:8899", and the login cut below leaves
  // "node:8899". The path must go first, or an '@' inside it would be taken for the end of a
  // login.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // A login in the URL stays out of everything that shows the host.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  return std::string(rest);
}

std::size_t response_cap(std::string_view method) {
  constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;
  static const std::pair<std::string_view, std::size_t> kCaps[] = {
      // Whole accounts: up to 10 MiB of data each, base64 in the answer.
      {"getAccountInfo", kMaxResponseBytes},
      {"getMultipleAccounts", kMaxResponseBytes},
      {"getProgramAccounts", kMaxResponseBytes},
      {"getTokenAccountsByOwner", 8 * MiB},
      {"getVoteAccounts", 8 * MiB},
      {"getTransaction", 4 * MiB},
      {"simulateTransaction", 4 * MiB},
      {"getSignaturesForAddress", 2 * MiB},
      {"getRecentPrioritizationFees", 256 * KiB},
  };
  for (const auto& [name, cap] : kCaps) {
    if (name == method) return cap;
  }
  return 64 * KiB;  // a scalar, a hash or a signature in its envelope
}

std::string explain_rpc_text(const std::string& message, Subject subject) {
  // The rules speak of the swap program's codes and of quotes.
  if (subject != Subject::Swap) return message;
  // The needles are lower case, so a node that writes "0x177A" still matches "0x177a".
  const std::string lower = text::ascii_lower(message);
  static const std::pair<std::string_view, std::string_view> kRules[] = {
      {"0x1771", "Price moved past slippage. Raise slippage and get a new quote."},
      {"0x1778", "This swap tx is missing accounts. Get a new quote and try again."},
      {"0x177a", "This swap route is stale or the pool rejected it. Get a new quote and try again."},
      {"0x177e", "This Token-2022 mint cannot take the TarnSwap fee that way. Try another token."},
      {"0x1788", "Not enough SOL or tokens for this swap plus fees."},
      {"simulation failed", "This swap would fail on-chain. Get a new quote and try again."},
  };
  // The first match wins, so the general "simulation failed" must stay last: a text holding both
  // it and "0x1771" should give the slippage advice.
  for (const auto& [needle, replacement] : kRules) {
    if (lower.find(needle) != std::string::npos) return std::string(replacement);
  }
  return message;
}

Transport http_transport() { return http_transport_secs(kDefaultTimeoutSecs); }

Transport http_transport_secs(std::uint64_t secs) {
  // 0 would mean no time-out at all to the HTTP client: at least one second.
  const std::uint64_t timeout_ms = std::clamp<std::uint64_t>(secs, 1, 86'400) * 1000;
  return [timeout_ms](const std::string& url, const json& body) -> Reply {
    http::Request request;
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = jsonio::compact(body);
    request.user_agent = service_hosts::user_agent();
    request.timeout_ms = timeout_ms;
    const auto method = body.find("method");
    // The cap follows the method named in the body; a body without a method name gets the largest
    // one.
    request.max_body =
        method != body.end() && method->is_string() ? response_cap(method->get_ref<const std::string&>()) : kMaxResponseBytes;
    auto response = http::post(request);
    if (!response) return Fail{Fail::Kind::Transport, response.error().detail(), 0};
    return read::http_reply(response->status, response->body);
  };
}

// The primary is always index 0 and is taken unfiltered, so the list is never empty. Fallbacks
// that are not allowed or repeat an earlier entry are dropped silently.
Rpc Rpc::with_endpoints(std::string primary, const std::vector<std::string>& fallbacks,
                        std::optional<std::string> genesis) {
  Rpc rpc;
  rpc.url_ = primary;
  rpc.endpoints_.push_back(std::move(primary));
  for (const auto& fallback : fallbacks) {
    std::string candidate = strip_trailing_slashes(text::trim(fallback));
    if (!endpoint_allowed(candidate)) continue;
    const bool repeated = std::any_of(rpc.endpoints_.begin(), rpc.endpoints_.end(), [&](const std::string& e) {
      // The primary may still carry a final slash, so both sides are compared without one.
      return strip_trailing_slashes(e) == candidate;
    });
    if (repeated) continue;
    rpc.endpoints_.push_back(std::move(candidate));
  }
  rpc.genesis_ = std::move(genesis);
  rpc.shared_ = std::make_shared<Shared>();
  rpc.shared_->cluster_cache.assign(rpc.endpoints_.size(), kUnknown);
  rpc.transport_ = std::make_shared<const Transport>(http_transport());
  return rpc;
}

Rpc Rpc::with_timeout(std::uint64_t secs) && {
  // Replaces only this client's pointer: copies made earlier keep their own time-out.
  transport_ = std::make_shared<const Transport>(http_transport_secs(secs));
  return std::move(*this);
}

std::size_t Rpc::active() const { return shared_->active.load(std::memory_order_relaxed); }

void Rpc::set_active(std::size_t index) const {
  shared_->active.exchange(index, std::memory_order_relaxed);
}

std::vector<std::size_t> Rpc::order() const {
  const std::size_t n = endpoints_.size();
  // The list holds at least the primary, so n - 1 cannot wrap. With three endpoints and index 1
  // active the order is 1, 0, 2.
  const std::size_t start = std::min(active(), n - 1);
  std::vector<std::size_t> out{start};
  for (std::size_t i = 0; i < n; ++i) {
    if (i != start) out.push_back(i);
  }
  return out;
}

// One exchange with one endpoint, with no failover and no cluster check; callers decide what a
// Fail means.
Reply Rpc::post(std::size_t index, const std::string& method, const json& params) const {
  const json body = {{"id", 1}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
  Reply reply = (*transport_)(endpoints_.at(index), body);
  if (auto* fail = std::get_if<Fail>(&reply)) return std::move(*fail);
  return read::envelope(std::get<json>(reply));
}

bool Rpc::cluster_ok(std::size_t index) const {
  // The primary defines the cluster when no genesis hash was given, so it passes without a
  // request.
  if (index == 0) return true;
  {
    // The lock ends with this block and is not held during the requests below. Two threads may
    // therefore both ask the same endpoint, and each stores its own finding.
    std::lock_guard<std::mutex> lock(shared_->cache_mutex);
    if (index < shared_->cluster_cache.size()) {
      const std::uint8_t verdict = shared_->cluster_cache[index];
      if (verdict == kSameCluster) return true;
      if (verdict == kOtherCluster) return false;
    }
  }
  std::string expected;
  if (genesis_) {
    expected = *genesis_;
  } else {
    Reply primary = post(0, "getGenesisHash", json::array());
    const json* hash = std::get_if<json>(&primary);
    // With no hash to compare against, the fallback is left out for now and nothing is cached.
    if (!hash || !hash->is_string()) return false;
    expected = hash->get<std::string>();
  }
  Reply answer = post(index, "getGenesisHash", json::array());
  const json* hash = std::get_if<json>(&answer);
  // A failed request says nothing about the cluster, so the verdict stays kUnknown; an answer that
  // is not a string counts as another cluster.
  if (!hash) return false;
  const bool same = hash->is_string() && hash->get<std::string>() == expected;
  std::lock_guard<std::mutex> lock(shared_->cache_mutex);
  if (index < shared_->cluster_cache.size()) shared_->cluster_cache[index] = same ? kSameCluster : kOtherCluster;
  return same;
}

Result<json> Rpc::call(const std::string& method, json params) const {
  std::optional<Fail> last;
  for (std::size_t index : order()) {
    if (!cluster_ok(index)) continue;
    Reply reply = post(index, method, params);
    if (auto* value = std::get_if<json>(&reply)) {
      // Later calls start at the endpoint that just answered, and stay with a fallback until it
      // fails in its turn.
      set_active(index);
      return std::move(*value);
    }
    Fail& fail = std::get<Fail>(reply);
    if (fail.kind == Fail::Kind::JsonRpc && !retryable(fail.code)) {
      return Error::message(explain_rpc_text(fail.message));
    }
    // Only the last failure is kept, and it becomes the error once the list is used up.
    last = std::move(fail);
  }
  if (!last) return Error::rpc("no endpoint could be used");
  if (last->kind == Fail::Kind::Transport) return Error::rpc(last->message);
  return Error::message(explain_rpc_text(last->message));
}

// Asks the endpoints one after another without failover and leaves the active index alone, so
// looking at health does not redirect later calls.
std::vector<Health> Rpc::health() const {
  std::vector<Health> out;
  for (std::size_t index = 0; index < endpoints_.size(); ++index) {
    Health entry;
    entry.url = http::display_url(endpoints_[index]);
    const auto started = std::chrono::steady_clock::now();
    Reply reply = post(index, "getSlot", json::array({json{{"commitment", "confirmed"}}}));
    std::optional<std::uint64_t> slot;
    if (const auto* fail = std::get_if<Fail>(&reply)) {
      // A JSON-RPC failure shows its code, as in "text (-32005)"; a transport failure has none
      // worth showing.
      entry.outcome = fail->kind == Fail::Kind::Transport
                          ? fail->message
                          : fail->message + " (" + std::to_string(fail->code) + ")";
    } else if (!(slot = read::as_u64(std::get<json>(reply)))) {
      entry.outcome = std::string("no slot");
    } else if (index != 0 && !cluster_ok(index)) {
      entry.outcome = std::string("different cluster (genesis hash mismatch)");
    } else {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started);
      entry.outcome = std::make_pair(*slot, static_cast<unsigned __int128>(elapsed.count()));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::string Rpc::active_label() const {
  const std::size_t n = endpoints_.size();
  const std::size_t k = std::min(active(), n - 1);
  std::string label = endpoint_host(endpoints_[k]);
  if (n == 1) return label;
  const std::size_t fallbacks = n - 1;
  if (k == 0) {
    return label + " (primary, " + std::to_string(fallbacks) + " fallback" + (fallbacks == 1 ? "" : "s") + ")";
  }
  // With three endpoints, index 0 reads "host (primary, 2 fallbacks)" and index 2 reads "host
  // (fallback 2 of 2)".
  return label + " (fallback " + std::to_string(k) + " of " + std::to_string(fallbacks) + ")";
}

}  // namespace tarn_core::rpc
