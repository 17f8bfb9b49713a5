#pragma once
// The Send / Receive page: the asset picker, destination and amount of a
// send, and the active wallet's address and QR code for receiving.
#include <gtk/gtk.h>

#include <string_view>
#include <vector>

#include "ui/session/ctx.hpp"
#include "ui/pages/send_model.hpp"
#include "ui/shell/shell_widgets.hpp"

namespace tarn_vault::pages::send {

GtkWidget* build(const ctx::Ctx& ctx, const ctx::ShellWidgets& shell);

// Rebuilds the asset list and the picker from the state's snapshot.
void refill_assets(const ctx::AppState& state, GtkDropDown* picker, std::vector<SendAsset>& assets,
                   GtkLabel* balance, GtkEntry* amount);
void sync_asset_labels(GtkDropDown* picker, const std::vector<SendAsset>& assets, GtkLabel* balance,
                       GtkEntry* amount);

// After a send the node accepted: the payee joins the address book and the
// sent ledger with what was sent.
void save_contact_from_send(const ctx::Ctx& ctx, std::string_view destination, const LedgerEntry& sent);

// Puts the active wallet's address on the clipboard; nothing while locked.
void copy_address(const ctx::Ctx& ctx);

}  // namespace tarn_vault::pages::send
