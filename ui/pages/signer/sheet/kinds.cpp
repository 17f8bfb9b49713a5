/*
 * Gathers the rows that the headers under kinds/ define into one compile-time table, which
 * kind_row indexes by the kind's number. The order is proved during the build, so the lookup needs
 * no search.
 */
#include "ui/pages/signer/sheet/kinds.hpp"

#include <array>
#include <cstdlib>

#include "ui/pages/signer/sheet/kinds/bot.hpp"
#include "ui/pages/signer/sheet/kinds/burn.hpp"
#include "ui/pages/signer/sheet/kinds/dapp.hpp"
#include "ui/pages/signer/sheet/kinds/mass.hpp"
#include "ui/pages/signer/sheet/kinds/mint.hpp"
#include "ui/pages/signer/sheet/kinds/nonce.hpp"
#include "ui/pages/signer/sheet/kinds/reclaim.hpp"
#include "ui/pages/signer/sheet/kinds/send.hpp"
#include "ui/pages/signer/sheet/kinds/stake.hpp"
#include "ui/pages/signer/sheet/kinds/swap.hpp"

namespace tarn_vault::pages::signer {

namespace {

// In the order of RequestKind's values, checked below when it builds.
constexpr std::array<KindRow, kRequestKinds> kKindRows{{
    kSendRow,
    kSwapRow,
    kStakeRow,
    kBurnRow,
    kReclaimRow,
    kDappRow,
    kMintRow,
    kNonceRow,
    kMassRow,
    kBotRow,
}};

// Each row's kind must equal its index. With kSwapRow and kStakeRow exchanged, index 1 would hold
// kind 2, this would return false and the build would stop.
constexpr bool rows_in_order(const std::array<KindRow, kRequestKinds>& rows) {
  for (int i = 0; i < kRequestKinds; ++i) {
    if (static_cast<int>(rows[static_cast<std::size_t>(i)].kind) != i) return false;
  }
  return true;
}

static_assert(rows_in_order(kKindRows), "one row per request kind, in the order of its values");

}  // namespace

// The reference points into the static table, so it stays valid for the whole run and callers need
// not copy the row.
const KindRow& kind_row(RequestKind kind) {
  const int at = static_cast<int>(kind);
  // A request's kind comes from its reader, which knows no other value.
  if (at < 0 || at >= kRequestKinds) std::abort();
  return kKindRows[static_cast<std::size_t>(at)];
}

}  // namespace tarn_vault::pages::signer
