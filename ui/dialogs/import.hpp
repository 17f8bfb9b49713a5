#pragma once
// The import-wallet dialog: a recovery phrase or a secret key.
#include "ui/session/ctx.hpp"

namespace tarn_vault::dialogs {

// Builds and presents the dialog over the context's window.
void import_wallet(const ctx::Ctx& ctx);

}  // namespace tarn_vault::dialogs
