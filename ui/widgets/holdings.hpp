#pragma once
// The holdings table (Coin, Price, 24h, Holdings), rebuilt whole in a box.
#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "core/net/coingecko.hpp"
#include "ui/widgets/holdings_model.hpp"

namespace tarn_vault::holdings {

// An empty box for fill_list, a table to a screen reader.
GtkWidget* table();

// Replaces every child of `list` with the table of `holdings`, in their order.
// SOL shows `sol_image` when there is one, downloaded icons or not.
void fill_list(GtkBox* list, const std::vector<tarn_core::coingecko::Holding>& holdings,
               const std::optional<std::filesystem::path>& sol_image);

// Names `label` for screen readers by the words of `styled`, once its text is set.
void speak(GtkLabel* label, const Styled& styled);

}  // namespace tarn_vault::holdings
