#pragma once
// A trading bot's request: its row in the table of kinds. Refused, so nothing
// of the request is shown as if it could happen.
#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"

namespace tarn_vault::pages::signer {

inline constexpr KindRow kBotRow{.kind = RequestKind::Bot, .review = &kBotReview, .run = RunWay::Refused};

}  // namespace tarn_vault::pages::signer
