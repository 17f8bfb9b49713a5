#include "core/model/cluster.hpp"

#include <gtest/gtest.h>

namespace {

using tarn_core::cluster::Cluster;

TEST(Cluster, ExplorerLinkCarriesTheClusterSuffix) {
  const std::string sig = "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";
  struct Case {
    Cluster cluster;
    const char* suffix;
  } cases[] = {
      {Cluster::mainnet(), ""},
      {Cluster::devnet(), "?cluster=devnet"},
      {Cluster::testnet(), "?cluster=testnet"},
      // Whatever the node's URL: the records of a swap name it so.
      {Cluster::custom("http://127.0.0.1:8899/?a=b"), "?cluster=custom"},
  };
  for (const auto& c : cases) {
    std::string url = c.cluster.explorer_tx_url(sig);
    EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
    EXPECT_EQ(url, "https://solscan.io/tx/" + sig + c.suffix);
  }
  // No escaping: the text goes in as given.
  EXPECT_EQ(Cluster::mainnet().explorer_tx_url("a b/c"), "https://solscan.io/tx/a b/c");
}

TEST(Cluster, Names) {
  EXPECT_EQ(Cluster::mainnet().name(), "Mainnet");
  EXPECT_EQ(Cluster::custom("x").name(), "Custom");
}

}  // namespace
