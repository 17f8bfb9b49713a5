#pragma once
// The net-worth desk page: a launcher for the separate "tarn-wallet" program.
#include <gtk/gtk.h>

#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::tools {

inline constexpr const char* kDeskProgram = "tarn-wallet";

GtkWidget* desk(const ctx::Ctx& ctx);
// Starts the desk program found on PATH, with no arguments and the wallet's
// environment, and does not wait for it. False when it could not be started.
bool start_desk();

}  // namespace tarn_vault::pages::tools
