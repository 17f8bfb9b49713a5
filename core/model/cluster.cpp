/*
 * Turns a cluster's kind into its display name and into a link to a transaction on the block
 * explorer.
 */
#include "core/model/cluster.hpp"

namespace tarn_core::cluster {

std::string_view Cluster::name() const {
  switch (kind) {
    case Kind::Mainnet: return "Mainnet";
    case Kind::Devnet: return "Devnet";
    case Kind::Testnet: return "Testnet";
    case Kind::Custom: return "Custom";
  }
  // Reached only by a value outside the four kinds.
  return "Mainnet";
}

std::string Cluster::explorer_tx_url(std::string_view signature) const {
  std::string url = "https://";
  url += kExplorerHost;
  url += "/tx/";
  url += signature;
  switch (kind) {
    // Mainnet links carry no cluster query; the other kinds each add their own.
    case Kind::Mainnet: break;
    case Kind::Devnet: url += "?cluster=devnet"; break;
    case Kind::Testnet: url += "?cluster=testnet"; break;
    case Kind::Custom: url += "?cluster=custom"; break;
  }
  return url;
}

}  // namespace tarn_core::cluster
