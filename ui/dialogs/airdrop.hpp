#pragma once
// 1 SOL from the node of Devnet or Testnet to the active wallet.
#include <functional>
#include <string>

#include "ui/session/ctx.hpp"

namespace tarn_vault::dialogs {

// Each step and the outcome go to `report` (the terminal's transcript), one
// line each; without it they are shown as toasts.
using Report = std::function<void(const std::string& line)>;
void airdrop(const ctx::Ctx& ctx, Report report = {});

}  // namespace tarn_vault::dialogs
