#pragma once
// The first-run page: create a wallet or import one.
#include <gtk/gtk.h>

#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::welcome {

GtkWidget* build(const ctx::Ctx& ctx);

}  // namespace tarn_vault::pages::welcome
