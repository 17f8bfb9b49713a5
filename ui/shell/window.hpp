#pragma once
// The program's one window: the wallet shell (welcome, lock and the main
// shell with sidebar navigation) or, in signer mode, the one-shot signer.
#include <adwaita.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ui/session/ctx.hpp"
#include "ui/shell/shell_widgets.hpp"
#include "ui/shell/window_model.hpp"

namespace tarn_vault::window {

// The new window, not yet presented (a signer window is already presented).
// `sol_image` is the data folder's SOL image, for the holdings.
GtkWindow* build(GtkApplication* app, const std::optional<std::filesystem::path>& sol_image);

// The context a window built here holds; nullptr for any other window.
const ctx::Ctx* context_of(GtkWindow* window);

// The widgets a wallet window's refresh paints; nullptr for any other window.
const ctx::ShellWidgets* shell_of(GtkWindow* window);

// Selects the first sidebar row whose widget name is `id`; no match changes nothing.
void select_nav_row(GtkListBox* list, std::string_view id);

// Shows `cluster` in the header's selector, listing "Custom" only for it.
// Changes no setting and starts nothing.
void show_cluster(GtkDropDown* selector, std::string_view cluster);

}  // namespace tarn_vault::window
