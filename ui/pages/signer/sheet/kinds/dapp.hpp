#pragma once
// A dApp's request through WalletConnect: its row in the table of kinds, and
// the block that stands where another kind's chips stand, as values and as
// widgets (dapp.cpp; its run is sheet/dapp_run.cpp).
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/sheet/flow_model.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"

namespace tarn_vault::pages::signer {

// The dApp block from the request's plan (one refused as unreadable has
// none of the file's values) and the fallback variables.
DappBlock dapp_block(const SignerRequest& signer);
// A request that is broadcast (`send`) is named a send whatever its method.
std::string dapp_title(const std::string& label, const std::string& method, const std::string& origin, bool send);

// The head of a dApp sheet: who asks, whole, and what the vault will do
// with it in the vault's own words (its method, never the dApp's label);
// for a message, the bytes it signs. Returns the dApp's own words, which the
// sheet places below its reading.
GtkWidget* fill_dapp_block(GtkWidget* flow, const SignerRequest& request);

// No chips: the dApp's own block stands there instead.
inline constexpr KindRow kDappRow{.kind = RequestKind::Dapp,
                                  .review = &kDappReview,
                                  .ack_label = "I understand the warnings above",
                                  .review_hint = "Vault is decoding the transaction and resolving lookup tables…",
                                  .run = RunWay::DappFile};

}  // namespace tarn_vault::pages::signer
