#pragma once
// The connect-hardware dialog: a Ledger or Trezor wallet whose address the
// device shows for confirmation.
#include "ui/session/ctx.hpp"

namespace tarn_vault::dialogs {

// Scans for devices on the main thread; with none found only a toast,
// else the dialog for the first device found.
void connect_hardware(const ctx::Ctx& ctx);

}  // namespace tarn_vault::dialogs
