/*
 * Implements the test chain's shorthands as control requests to the Node server that the object
 * owns.
 */
#include "tests/support/chain.hpp"

namespace tarn_test {

LocalChain::LocalChain() : server_(std::string(TARN_TESTS_DIR) + "/chain/server.mjs") {}

void LocalChain::fault(const std::string& node, nlohmann::json rule) const {
  // Replaces any node already named in the rule.
  rule["node"] = node;
  control("fault", std::move(rule));
}

nlohmann::json LocalChain::log(const std::string& node) const { return control("log", {{"node", node}}); }

std::size_t LocalChain::count(const std::string& node, const std::string& method) const {
  return control("log", {{"node", node}, {"method", method}}).size();
}

std::string LocalChain::keypair() const { return control("keypair")["address"].get<std::string>(); }

LocalChain& shared_chain() {
  // Built on the first call, then shared until the program exits.
  static LocalChain chain;
  return chain;
}

}  // namespace tarn_test
