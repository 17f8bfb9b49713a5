// A nonce account request's review has no step of its own: the request's
// reader read all of it.
#include "ui/pages/signer/review/review_kind.hpp"

namespace tarn_vault::pages::signer {

const ReviewKind kNonceReview{.kind = RequestKind::Nonce};

}  // namespace tarn_vault::pages::signer
