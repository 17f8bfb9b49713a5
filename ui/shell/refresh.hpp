#pragma once
// Snapshot refresh and painting, and the wallet list: what the shell hooks
// into the context (ui/session/ctx.hpp) for everyone holding it.
#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>

#include "ui/session/ctx.hpp"
#include "ui/shell/shell_widgets.hpp"

namespace tarn_vault::ctx {

// Sets the context's shell hooks to refresh, paint and list into `widgets`.
void install(const Ctx& ctx, const ShellWidgets& widgets);

// Writes a 24-hour change (or the live-price note) and its colour class.
void apply_change_label(GtkLabel* label, std::optional<double> change_24h);

// One card of the wallet list: name, address, and "Active", "Use" and "Copy".
GtkWidget* wallet_row(const Ctx& ctx, const tarn_core::store::WalletRecord& record,
                      const std::optional<std::string>& active_address, bool unlocked);

}  // namespace tarn_vault::ctx

namespace tarn_vault::refresh {

// Every refresh still in flight becomes stale; locking calls it so that no
// answer paints after the vault was locked.
void forget_in_flight();

// Dismisses the toast of a failed refresh, shown or waiting its turn, once a
// refresh answered or the vault locked: it is no longer true.
void drop_failure_toast();

// How many finished refreshes were dropped as stale since the start.
std::uint64_t dropped_count();

// Refreshes started whose answer has not come back yet.
unsigned running_count();

}  // namespace tarn_vault::refresh
