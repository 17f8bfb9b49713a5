#pragma once
// Blocking HTTP(S) exchanges for the network clients: one fresh connection per
// request, the system's CA store, gzip, a whole-request time-out, no proxy and
// a cap on the response body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/error.hpp"

namespace tarn_core::http {

inline constexpr std::size_t kDefaultMaxBody = 16 * 1024 * 1024;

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
// back: connection, TLS, time-out, or a body past the cap. Any status is a
// Response.
Result<Response> post(const Request& request);
Result<Response> get(const Request& request);

// A query value with everything but RFC 3986's unreserved characters
// percent-escaped, so that no value can end its parameter or add one.
std::string query_escape(std::string_view value);

}  // namespace tarn_core::http
