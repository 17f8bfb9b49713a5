// layer: widget-free
#include "ui/shell/refresh_gate.hpp"

namespace tarn_vault::refresh {

// Increments first, so the first ticket carries 1 and matches latest_ until the next begin or
// invalidate.
Ticket Gate::begin(std::string address) { return {++latest_, std::move(address)}; }

bool Gate::accept(const Ticket& ticket, const std::optional<std::string>& active_address) const {
  // The has_value test must stay ahead of the dereference.
  return ticket.generation == latest_ && active_address.has_value() && *active_address == ticket.address;
}

}  // namespace tarn_vault::refresh
