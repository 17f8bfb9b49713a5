#pragma once
// Two tool pages of the shell: the address book and the transaction explorer.
#include <gtk/gtk.h>

#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::tools {

GtkWidget* address_book(const ctx::Ctx& ctx);
// Rebuilds the contact cards from the state's contacts, in stored order.
void redraw_contacts(const ctx::Ctx& ctx, GtkBox* list);
GtkWidget* explorer(const ctx::Ctx& ctx);

}  // namespace tarn_vault::pages::tools
