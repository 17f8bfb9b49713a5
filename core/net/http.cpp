/*
 * Runs blocking HTTP exchanges through libcurl and offers helpers for URLs, header values and
 * query values. post and get both go through perform, which sets up a fresh curl handle, lets curl
 * hand the body piece by piece to a Sink, and turns the outcome into a Response or an error. Every
 * Sink books its bytes in one process-wide counter and gives them back when the exchange ends, so
 * exchanges on different threads share one limit. perform initialises curl itself, so callers need
 * no setup call.
 */
#include "core/net/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace tarn_core::http {
namespace {

void global_init() {
  static std::once_flag once;
  // Threads that arrive during the first call wait here until curl is ready.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The sum of what the live Sinks have reserved; only Sink's reserve and release change it.
std::atomic<std::size_t> g_in_flight{0};

// Collects one body, counting every byte it holds against the process-wide
// total until the exchange is over.
struct Sink {
  std::string body;
  std::size_t cap = 0;
  std::size_t reserved = 0;
  bool overflow = false;
  bool crowded = false;

  Sink() = default;
  // A copy would carry the same reserved count, and both destructors would subtract it.
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() { release(); }

  // Zeroing the count makes a second call harmless: perform releases early, and the destructor
  // then subtracts 0.
  void release() {
    g_in_flight.fetch_sub(reserved);
    reserved = 0;
  }
  bool reserve(std::size_t n) {
    std::size_t now = g_in_flight.load();
    // When another thread changed the counter first, the exchange fails and loads the new total
    // into now, so the limit is tested again on fresh numbers.
    do {
      // Compares with the room left, so now + n is never formed before it is known to fit, and the
      // min keeps the subtraction from wrapping. With 67,000,000 of 67,108,864 bytes taken,
      // 108,864 are left and a piece of 16,384 passes.
      if (n > kMaxBodiesInFlight - std::min(now, kMaxBodiesInFlight)) return false;
    } while (!g_in_flight.compare_exchange_weak(now, now + n));
    reserved += n;
    return true;
  }
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // The body never grows past the cap, so the subtraction cannot wrap. With a cap of 100 and 90
  // bytes held, 10 more fit and 11 do not. curl delivers decompressed data, so the cap applies to
  // the unpacked size.
  if (n > sink->cap - sink->body.size()) {
    sink->overflow = true;
    return 0;  // makes curl stop with a write error
  }
  if (!sink->reserve(n)) {
    sink->crowded = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

Result<Response> perform(const Request& request, bool is_post) {
  global_init();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return Error::message("could not start an HTTP client");
  CURL* c = curl.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    if (!header_value_ok(name) || !header_value_ok(value)) {
      return Error::message("the header \"" + std::string(header_value_ok(name) ? name : "?") +
                            "\" holds a line break or another control character; nothing was sent");
    }
    const std::string line = name + ": " + value;
    // Append returns the head of the same list, or null with the old list still intact. Ownership
    // is released before the reset, which would otherwise free the very list it is about to hold.
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return Error::message("could not build the HTTP headers");
    (void)headers.release();
    headers.reset(next);
  }

  Sink sink;
  sink.cap = request.max_body;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for time-outs, which is not sound in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // Wallet traffic never goes through a proxy taken from the environment.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  // A redirect could carry a signed transaction to another host: not followed.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout_ms));
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (is_post) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // curl does not copy these bytes; the caller's request keeps them alive until the transfer is
    // over. The explicit size lets a body contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode rc = curl_easy_perform(c);
  // Both flags are read before the curl code, since a refused piece also ends as a plain write
  // error that would not say which limit was hit.
  if (sink.overflow) {
    return Error::message("response body larger than " + std::to_string(request.max_body) + " bytes");
  }
  if (sink.crowded) {
    return Error::message("too many large answers at once (more than " + std::to_string(kMaxBodiesInFlight) +
                          " bytes in flight)");
  }
  if (rc != CURLE_OK) {
    return Error::message(errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
  }
  Response response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  // The body now belongs to the caller, whose own limits take over.
  sink.release();
  return response;
}

}  // namespace

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextDeleter {
  void operator()(char* p) const { curl_free(p); }
};

std::unique_ptr<CURLU, UrlDeleter> parse_url(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return nullptr;
  const std::string text(url);
  // The C string below would end at the first zero byte, and the parser would then judge a shorter
  // URL than the one given.
  if (text.find('\0') != std::string::npos) return nullptr;
  // With no flags set, a URL without a scheme is refused rather than guessed at.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
  return handle;
}

}  // namespace

std::optional<std::string> url_host(std::string_view url) {
  auto handle = parse_url(url);
  if (!handle) return std::nullopt;
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return std::nullopt;
  std::unique_ptr<char, CurlTextDeleter> owned(host);
  return std::string(host);
}

std::string display_url(std::string_view url) {
  // Cut by hand rather than rebuilt by the parser, so that the rest of the
  // text stays as the person wrote it. The authority ends where the URL
  // parser ends it; the login is everything up to its last "@".
  std::string_view rest = url.substr(0, url.find_first_of("?#"));
  const auto scheme = rest.find("://");
  const std::size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
  const auto path = rest.find('/', authority);
  const auto at = rest.substr(0, path).rfind('@');
  if (at != std::string_view::npos && at >= authority) {
    return std::string(rest.substr(0, authority)) + std::string(rest.substr(at + 1));
  }
  return std::string(rest);
}

bool header_value_ok(std::string_view value) {
  // Unsigned matters: as a signed char, a UTF-8 byte from 0x80 up would be negative and fail the
  // test. A tab is refused along with the line breaks.
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::size_t bodies_in_flight() { return g_in_flight.load(); }

Result<Response> post(const Request& request) { return perform(request, true); }
Result<Response> get(const Request& request) { return perform(request, false); }

std::string query_escape(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      // The high four bits pick the first digit and the low four the second: byte 0xC3 becomes
      // %C3. A character of several UTF-8 bytes becomes several escapes.
      out += {'%', kHex[c >> 4], kHex[c & 0xF]};
    }
  }
  return out;
}

}  // namespace tarn_core::http
