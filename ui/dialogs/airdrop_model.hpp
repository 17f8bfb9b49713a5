#pragma once
// When an airdrop may be asked for, without widgets.
#include <cstdint>
#include <optional>
#include <string>

#include "core/model/cluster.hpp"
#include "core/model/format.hpp"

namespace tarn_vault::dialogs {

inline constexpr std::uint64_t kAirdropLamports = tarn_core::format::kLamportsPerSol;

// The refusal to show, or nothing when the request may go: the cluster is
// checked before the wallet.
std::optional<std::string> airdrop_refusal(const tarn_core::cluster::Cluster& cluster,
                                           const std::optional<std::string>& active_address);

}  // namespace tarn_vault::dialogs
