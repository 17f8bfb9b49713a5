// Which airdrop requests may go: the cluster first, then the wallet.
#include "ui/dialogs/airdrop_model.hpp"

#include <gtest/gtest.h>

namespace tarn_vault::dialogs {
namespace {

using tarn_core::cluster::Cluster;

// Each row pairs a cluster and an optional address with either no refusal or one exact text.
// Mainnet without an address still expects the cluster text, which pins the cluster check ahead of
// the wallet check. The custom cluster is refused although its URL names devnet, so a matching URL
// is not enough.
TEST(Airdrop, OnlyDevnetAndTestnetWithAnUnlockedWallet) {
  const std::string cluster_text = "Airdrop only works on Devnet or Testnet. Switch cluster first.";
  const std::optional<std::string> wallet = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
  struct Case {
    Cluster cluster;
    std::optional<std::string> address;
    std::optional<std::string> refusal;
  } cases[] = {
      {Cluster::devnet(), wallet, std::nullopt},
      {Cluster::testnet(), wallet, std::nullopt},
      {Cluster::mainnet(), wallet, cluster_text},
      {Cluster::custom("https://api.devnet.solana.com"), wallet, cluster_text},
      {Cluster::mainnet(), std::nullopt, cluster_text},
      {Cluster::devnet(), std::nullopt, "Unlock a wallet first"},
  };
  for (const auto& c : cases) EXPECT_EQ(airdrop_refusal(c.cluster, c.address), c.refusal) << c.cluster.name();
}

}  // namespace
}  // namespace tarn_vault::dialogs
