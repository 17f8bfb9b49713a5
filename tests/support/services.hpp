#pragma once
// The local stand-ins of the swap service, relay, market data and icon host
// (tests/services/server.mjs) for C++ tests: started on a free port, tied to
// a local chain when one is given, stopped with the object.
#include <nlohmann/json.hpp>

#include <string>

#include "tests/support/node_server.hpp"

namespace tarn_test {

class LocalServices {
 public:
  // chain_url: the local chain that orders are built on and executions
  // submitted to; empty for none.
  explicit LocalServices(const std::string& chain_url = {});

  // http://127.0.0.1:PORT: the host of every service.
  const std::string& url() const { return server_.url(); }

  // One control request; throws on an error answer (tests only).
  nlohmann::json control(const std::string& method, nlohmann::json params = nlohmann::json::object()) const {
    return server_.control(method, std::move(params));
  }
  // The recorded requests of a service ("swap", "relay", "market", "icons"),
  // oldest first, optionally only those whose path starts with `path`.
  nlohmann::json requests(const std::string& service, const std::string& path = {}) const;
  void fault(nlohmann::json rule) const { control("fault", std::move(rule)); }

 private:
  NodeServer server_;
};

// One rig per test program, tied to the shared chain, started on first use.
LocalServices& shared_services();

// Icon bytes: a complete 1x1 PNG and GIF, and the head of a JPEG file (the
// format check reads only the head).
std::string tiny_png_base64();
std::string tiny_jpeg_base64();
std::string tiny_gif_base64();

}  // namespace tarn_test
