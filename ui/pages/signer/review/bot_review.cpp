// A bot run is refused before anything of it is read.
#include "ui/pages/signer/review/review_kind.hpp"

namespace tarn_vault::pages::signer {

const ReviewKind kBotReview{.kind = RequestKind::Bot};

}  // namespace tarn_vault::pages::signer
