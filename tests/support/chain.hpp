#pragma once
// The local chain (tests/chain/server.mjs) for C++ tests: started on a free
// port, stopped with the object.
#include <nlohmann/json.hpp>

#include <string>

#include "tests/support/node_server.hpp"

namespace tarn_test {

class LocalChain {
 public:
  LocalChain();

  // The node "main" (http://127.0.0.1:PORT) and any other named node; all
  // nodes share one chain and differ only in faults and genesis hash.
  const std::string& url() const { return server_.url(); }
  std::string node_url(const std::string& name) const { return url() + "/node/" + name; }

  // One control request; throws on an error answer (tests only).
  nlohmann::json control(const std::string& method, nlohmann::json params = nlohmann::json::object()) const {
    return server_.control(method, std::move(params));
  }

  // Shorthands for the common control requests.
  void fault(const std::string& node, nlohmann::json rule) const;
  nlohmann::json log(const std::string& node) const;
  std::size_t count(const std::string& node, const std::string& method) const;
  std::string keypair() const;

 private:
  NodeServer server_;
};

// One chain per test program, started on first use (test programs that use
// it run as one CTest test each).
LocalChain& shared_chain();

}  // namespace tarn_test
