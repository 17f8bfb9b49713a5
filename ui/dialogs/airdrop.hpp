#pragma once
// 1 SOL from the node of Devnet or Testnet to the active wallet, reported
// through toasts.
#include "ui/session/ctx.hpp"

namespace tarn_vault::dialogs {

void airdrop(const ctx::Ctx& ctx);

}  // namespace tarn_vault::dialogs
