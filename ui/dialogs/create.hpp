#pragma once
// The create-wallet dialog.
#include <adwaita.h>

#include "ui/session/ctx.hpp"

namespace tarn_vault::dialogs {

// Builds and presents the dialog over the context's window.
void create_wallet(const ctx::Ctx& ctx);

}  // namespace tarn_vault::dialogs
