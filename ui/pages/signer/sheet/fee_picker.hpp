#pragma once
// The priority-fee picker of the confirm sheet for sends and swaps.
#include <atomic>
#include <cstdint>
#include <memory>

#include <gtk/gtk.h>

#include "ui/pages/signer/request.hpp"

namespace tarn_vault::pages::signer {

// The price chosen on the sheet in micro-lamports per compute unit; -1 when
// none. Only the picker writes it.
extern std::atomic<std::int64_t> CHOSEN_MICRO;

// A main-thread boolean shared by the sheet's parts.
using Cell = std::shared_ptr<bool>;
inline Cell make_cell() { return std::make_shared<bool>(false); }

// The fee box; its first state is on screen before it returns.
GtkWidget* fee_picker(RequestKind kind, std::uint32_t units, Cell fee_blocked, const SignerRequest& request);

}  // namespace tarn_vault::pages::signer
