#pragma once
// The outer page "lock": the vault password and the Unlock button.
#include <gtk/gtk.h>

#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::lock {

GtkWidget* build(const ctx::Ctx& ctx);

}  // namespace tarn_vault::pages::lock
