#pragma once
// The Staking page: delegate SOL to a validator through a new stake account,
// deactivate a stake account, withdraw a deactivated one, and list the
// validators and the wallet's stake accounts. Every signing step is confirmed
// first; every network call runs on a worker.
#include <gtk/gtk.h>

#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::staking {

GtkWidget* build(const ctx::Ctx& ctx);

}  // namespace tarn_vault::pages::staking
