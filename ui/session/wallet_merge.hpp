#pragma once
// The window keeps its own copy of the wallets file while the command line
// may change the file beside it. Before the window writes its copy back, the
// two are merged so that nothing another process wrote is lost. No GTK here.
#include <optional>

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

}  // namespace tarn_vault::ctx
