#include "ui/session/wallet_merge.hpp"

#include <algorithm>
#include <string>

namespace tarn_vault::ctx {

namespace {

using tarn_core::store::WalletRecord;
using tarn_core::store::WalletStore;

const WalletRecord* find(const WalletStore& store, const std::string& id) {
  auto it = std::find_if(store.wallets.begin(), store.wallets.end(), [&](const WalletRecord& r) { return r.id == id; });
  return it == store.wallets.end() ? nullptr : &*it;
}

}  // namespace

WalletStore merge_wallets(const WalletStore& mine, const WalletStore& disk, const std::optional<WalletStore>& base) {
  WalletStore out;
  out.version = std::max(mine.version, disk.version);
  for (const auto& record : mine.wallets) {
    const WalletRecord* before = base ? find(*base, record.id) : nullptr;
    const WalletRecord* now = find(disk, record.id);
    const bool untouched_here = before != nullptr && *before == record;
    if (untouched_here && now == nullptr) continue;     // removed elsewhere
    if (untouched_here && now != nullptr) {
      out.wallets.push_back(*now);                      // changed (or not) elsewhere
      continue;
    }
    out.wallets.push_back(record);
  }
  for (const auto& record : disk.wallets) {
    if (find(mine, record.id) != nullptr) continue;
    // Known to the window's last read but gone from its copy: the window
    // removed it on purpose.
    if (base && find(*base, record.id) != nullptr) continue;
    out.wallets.push_back(record);
  }
  if (find(out, mine.active_id) != nullptr) {
    out.active_id = mine.active_id;
  } else if (find(out, disk.active_id) != nullptr) {
    out.active_id = disk.active_id;
  } else if (!out.wallets.empty()) {
    out.active_id = out.wallets.front().id;
  }
  return out;
}

}  // namespace tarn_vault::ctx
