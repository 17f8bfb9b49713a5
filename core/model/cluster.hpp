#pragma once
// The Solana cluster the wallet talks to, and its block-explorer links.
#include <string>
#include <string_view>

namespace tarn_core::cluster {

struct Cluster {
  enum class Kind { Mainnet, Devnet, Testnet, Custom };

  Kind kind = Kind::Mainnet;
  // The JSON-RPC URL of a Custom cluster; empty for the others.
  std::string custom_url;

  static Cluster mainnet() { return {Kind::Mainnet, {}}; }
  static Cluster devnet() { return {Kind::Devnet, {}}; }
  static Cluster testnet() { return {Kind::Testnet, {}}; }
  static Cluster custom(std::string url) { return {Kind::Custom, std::move(url)}; }

  // "Mainnet", "Devnet", "Testnet" or "Custom".
  std::string_view name() const;
  // The explorer's transaction page; the signature goes in unescaped. A
  // custom cluster's ends in "?cluster=custom": a record of the transaction
  // keeps it, while the Send toast offers no link to a node of one's own.
  std::string explorer_tx_url(std::string_view signature) const;

  bool operator==(const Cluster&) const = default;
};

// The explorer every cluster's links point at.
inline constexpr std::string_view kExplorerHost = "solscan.io";

}  // namespace tarn_core::cluster
