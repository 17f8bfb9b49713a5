#pragma once
// layer: widget-free
// Which snapshot results may still be painted. Refreshes overlap (a wallet
// switch, a cluster switch and the Refresh button can all start one); only
// the newest one for the address that is still active may paint, so a late
// answer never shows another wallet's balance and QR code, or anything once
// the vault is locked.
#include <cstdint>
#include <optional>
#include <string>

namespace tarn_vault::refresh {

struct Ticket {
  std::uint64_t generation = 0;
  std::string address;
};

class Gate {
 public:
  // A refresh of `address` starts; every ticket handed out before is stale.
  Ticket begin(std::string address);
  // The vault was locked: nothing in flight may paint.
  void invalidate() { ++latest_; }
  // A result may be painted (or its error shown): it is the newest refresh
  // and its address is still the active one of an unlocked vault.
  bool accept(const Ticket& ticket, const std::optional<std::string>& active_address) const;

 private:
  std::uint64_t latest_ = 0;
};

}  // namespace tarn_vault::refresh
