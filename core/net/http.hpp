#pragma once
// Blocking HTTP(S) exchanges for the network clients: one fresh connection per
// request, the system's CA store, gzip, a whole-request time-out, no proxy and
// a cap on the response body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/error.hpp"

namespace tarn_core::http {

inline constexpr std::size_t kDefaultMaxBody = 16 * 1024 * 1024;
// The response bodies held by all exchanges of the process at one time; an
// answer that would push the total past it fails instead of growing memory.
inline constexpr std::size_t kMaxBodiesInFlight = 64 * 1024 * 1024;

struct Request {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::string body;                                          // sent by post only
  std::string user_agent;
  std::uint64_t timeout_ms = 30'000;  // the whole exchange
  std::size_t max_body = kDefaultMaxBody;
};

struct Response {
  long status = 0;
  std::string body;
};

// An error (a Message with the HTTP client's text) means no HTTP answer came
// back: connection, TLS, time-out, a body past the cap or past what the
// process may hold at once, or a header value that could not be sent as
// one header. Any status is a Response.
Result<Response> post(const Request& request);
Result<Response> get(const Request& request);

// True when the value can be sent as one header: no line break or other
// control character that would end it and start another.
bool header_value_ok(std::string_view value);

// The bytes of response bodies held right now by exchanges in progress.
std::size_t bodies_in_flight();

// The host of a URL as the transfer itself reads it (the login part and the
// port are not part of it), or nothing when the URL does not parse.
std::optional<std::string> url_host(std::string_view url);

// A URL as it may be shown to a person, an agent or in an error: without the
// login part, the query and the fragment, which can carry credentials.
std::string display_url(std::string_view url);

// A query value with everything but RFC 3986's unreserved characters
// percent-escaped, so that no value can end its parameter or add one.
std::string query_escape(std::string_view value);

}  // namespace tarn_core::http
