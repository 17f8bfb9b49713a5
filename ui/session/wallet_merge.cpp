// layer: widget-free
#include "ui/session/wallet_merge.hpp"

#include <algorithm>
#include <string>

namespace tarn_vault::ctx {

namespace {

using tarn_core::store::WalletRecord;
using tarn_core::store::WalletStore;

// Three-way merges for the wallet list and the address book: the window's copy, the file as it is
// now, and the base both started from. Each merge first walks the window's entries, then appends
// those only the file has, so the window's order comes first. Wallets are matched by id, contacts
// by address and occurrence. Without a base no entry counts as untouched or removed, so the result
// is a union in which the window's entry wins.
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
    // Added or edited here, or there is no base to tell: the window's record wins, even over a
    // change or removal made elsewhere.
    out.wallets.push_back(record);
  }
  for (const auto& record : disk.wallets) {
    if (find(mine, record.id) != nullptr) continue;
    // Known to the window's last read but gone from its copy: the window
    // removed it on purpose.
    if (base && find(*base, record.id) != nullptr) continue;
    out.wallets.push_back(record);
  }
  // Looked up in the merged list, since either side's active wallet may have been dropped above.
  // With no wallets left, active_id keeps its default.
  if (find(out, mine.active_id) != nullptr) {
    out.active_id = mine.active_id;
  } else if (find(out, disk.active_id) != nullptr) {
    out.active_id = disk.active_id;
  } else if (!out.wallets.empty()) {
    out.active_id = out.wallets.front().id;
  }
  return out;
}

namespace {

using tarn_core::store::Contact;

// A contact's key: its address and how many contacts before it share that address.
struct ContactKey {
  std::string address;
  std::size_t nth = 0;
  bool operator==(const ContactKey&) const = default;
};

// Numbers repeated addresses so that duplicates stay distinct: A, B, A gives (A,0), (B,0), (A,1).
// Deleting the first A here moves the second to (A,0); it then differs from the base's (A,0) and
// is kept as an edit, while the file's (A,1) is dropped as removed.
std::vector<ContactKey> contact_keys(const std::vector<Contact>& book) {
  std::vector<ContactKey> keys;
  for (std::size_t i = 0; i < book.size(); ++i) {
    std::size_t nth = 0;
    for (std::size_t j = 0; j < i; ++j) nth += book[j].address == book[i].address ? 1 : 0;
    keys.push_back(ContactKey{book[i].address, nth});
  }
  return keys;
}

// The keys must come from contact_keys on this same book, as an index into one is used for the
// other. The pointer returned is into the book.
const Contact* find(const std::vector<Contact>& book, const std::vector<ContactKey>& keys, const ContactKey& key) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return &book[i];
  }
  return nullptr;
}

}  // namespace

std::vector<Contact> merge_contacts(const std::vector<Contact>& mine, const std::vector<Contact>& disk,
                                    const std::optional<std::vector<Contact>>& base) {
  const auto mine_keys = contact_keys(mine);
  const auto disk_keys = contact_keys(disk);
  const auto base_keys = base ? contact_keys(*base) : std::vector<ContactKey>{};
  std::vector<Contact> out;
  for (std::size_t i = 0; i < mine.size(); ++i) {
    const Contact* before = base ? find(*base, base_keys, mine_keys[i]) : nullptr;
    const Contact* now = find(disk, disk_keys, mine_keys[i]);
    const bool untouched_here = before != nullptr && *before == mine[i];
    if (untouched_here && now == nullptr) continue;  // removed elsewhere
    // now cannot be null when it is dereferenced: an untouched contact missing from the file was
    // skipped just above.
    out.push_back(untouched_here ? *now : mine[i]);
  }
  for (std::size_t i = 0; i < disk.size(); ++i) {
    if (find(mine, mine_keys, disk_keys[i]) != nullptr) continue;
    if (base && find(*base, base_keys, disk_keys[i]) != nullptr) continue;  // removed here
    out.push_back(disk[i]);
  }
  return out;
}

}  // namespace tarn_vault::ctx
