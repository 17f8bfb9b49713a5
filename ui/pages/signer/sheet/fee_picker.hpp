#pragma once
// The priority-fee picker of the confirm sheet for sends and swaps.
#include <cstdint>
#include <functional>
#include <memory>

#include <gtk/gtk.h>

#include "ui/pages/signer/plans/request.hpp"

namespace tarn_vault::pages::signer {

// A main-thread boolean shared by the sheet's parts.
using Cell = std::shared_ptr<bool>;
inline Cell make_cell() { return std::make_shared<bool>(false); }

// The price picked on the sheet in micro-lamports per compute unit; -1 when
// none. Only the picker writes it; Sign reads it into what it signs.
using PriceCell = std::shared_ptr<std::int64_t>;
inline PriceCell make_price_cell() { return std::make_shared<std::int64_t>(-1); }

// The fee box; its first state is on screen before it returns. `picked`
// runs after each change has been written to `chosen`.
GtkWidget* fee_picker(RequestKind kind, std::uint32_t units, Cell fee_blocked, PriceCell chosen,
                      const SignerRequest& request, std::function<void()> picked = {});
// What the fee box built by fee_picker has picked; -1 when none.
std::int64_t picked_price(GtkWidget* fee_box);

}  // namespace tarn_vault::pages::signer
