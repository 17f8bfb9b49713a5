#pragma once
// layer: widget-free
// The window keeps its own copy of the wallets file while the command line
// may change the file beside it. Before the window writes its copy back, the
// two are merged so that nothing another process wrote is lost. No GTK here.
#include <optional>
#include <vector>

#include "core/store/contacts.hpp"
#include "core/store/wallets.hpp"

namespace tarn_vault::ctx {

// A three-way merge by record id of the window's copy (`mine`) with the file
// as it is now (`disk`), given the file as the window last read or wrote it
// (`base`; none when unknown):
// - a record only on disk was added elsewhere and is kept, after mine, in
//   the file's order;
// - a record that the window did not change since `base` takes the file's
//   version (renamed elsewhere), and is dropped when the file no longer has it
//   (removed elsewhere);
// - otherwise the window's version wins.
// The active id stays the window's while it names a record, else the file's,
// else the first record's.
tarn_core::store::WalletStore merge_wallets(const tarn_core::store::WalletStore& mine,
                                            const tarn_core::store::WalletStore& disk,
                                            const std::optional<tarn_core::store::WalletStore>& base);

// The same three-way merge for the address book. A contact has no id: it is
// known by its address and which of the contacts with that address it is
// (the first, the second ...), so the same address added twice stays two
// contacts. A contact only in the file is kept after the window's, in the
// file's order.
std::vector<tarn_core::store::Contact> merge_contacts(
    const std::vector<tarn_core::store::Contact>& mine, const std::vector<tarn_core::store::Contact>& disk,
    const std::optional<std::vector<tarn_core::store::Contact>>& base);

}  // namespace tarn_vault::ctx
