/*
 * Decides from the cluster and the active address whether an airdrop may be requested, and returns
 * the refusal untranslated for the caller to translate.
 */
#include "ui/dialogs/airdrop_model.hpp"

namespace tarn_vault::dialogs {

std::optional<std::string> airdrop_refusal(const tarn_core::cluster::Cluster& cluster,
                                           const std::optional<std::string>& active_address) {
  using Kind = tarn_core::cluster::Cluster::Kind;
  if (cluster.kind != Kind::Devnet && cluster.kind != Kind::Testnet) {
    return "Airdrop only works on Devnet or Testnet. Switch cluster first.";
  }
  // A missing address means no wallet is open.
  if (!active_address) return "Unlock a wallet first";
  return std::nullopt;
}

}  // namespace tarn_vault::dialogs
