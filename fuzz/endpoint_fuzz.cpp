// Endpoint texts come from settings files and agents: plain HTTP must only
// ever reach this machine, and no shown form may carry a login or a query.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/model/text.hpp"
#include "core/net/http.hpp"
#include "core/net/rpc.hpp"

using namespace tarn_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  const std::string trimmed = text::trim(url);
  if (rpc::endpoint_allowed(url) && !trimmed.starts_with("https://")) {
    // Whatever the text says, the transfer would go to a local host.
    const auto host = http::url_host(trimmed);
    if (!host || (*host != "127.0.0.1" && *host != "localhost")) std::abort();
  }
  const std::string shown = http::display_url(url);
  if (shown.find_first_of("?#") != std::string::npos) std::abort();
  if (const auto host = http::url_host(url)) {
    // A URL the transfer can use shows its host and no login.
    if (http::url_host(shown) != host) std::abort();
    const auto authority = shown.find("://") + 3;
    if (shown.substr(authority, shown.find('/', authority) - authority).find('@') != std::string::npos) std::abort();
  }
  const std::string label = rpc::endpoint_host(url);
  if (label.find('@') != std::string::npos) std::abort();
  for (const auto& piece : rpc::parse_endpoint_list(url)) {
    if (!rpc::endpoint_allowed(piece)) std::abort();
  }
  return 0;
}
