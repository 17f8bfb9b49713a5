#pragma once
// The Swap page: pick what to pay and what to receive, type an amount, get a
// quote from the swap service and review it (Mainnet only). A quote stands for
// exactly the tokens and amount it was asked for: any change drops it.
#include <gtk/gtk.h>

#include <cstddef>
#include <vector>

#include "ui/pages/swap/swap_model.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::swap {

// The page reads the balances of the snapshot on show and with every new one.
GtkWidget* build(const ctx::Ctx& ctx);

// "Balance: …" of the selected pay row; an index outside the list leaves the label.
void update_balance_label(GtkLabel* label, const std::vector<Asset>& pay, std::size_t selected);

}  // namespace tarn_vault::pages::swap
