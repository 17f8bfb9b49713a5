#pragma once
// A durable nonce account: its creation, advance, withdrawal or close. Its
// row in the table of kinds, and the functions the row points at (nonce.cpp).
#include <vector>

#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/sheet/details_model.hpp"
#include "ui/pages/signer/sheet/flow_model.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"

namespace tarn_vault::pages::signer {

// The chips a nonce request opens with.
std::vector<FlowPart> nonce_first_view(const SignerRequest& request);

bool nonce_details(std::vector<DetailRow>& rows, const DetailInputs& in);

tarn_core::Result<PreparedRun> prepare_nonce(const RunArgs& a);

// A new nonce account goes into the nonce book under the wallet.
NoteBook nonce_note_book(const ctx::Unlocked& wallet, const ActivityTexts& activity);

inline constexpr KindRow kNonceRow{.kind = RequestKind::Nonce,
                                   .review = &kNonceReview,
                                   .first_view = nonce_first_view,
                                   .details = nonce_details,
                                   .run = RunWay::Prepared,
                                   .prepare = prepare_nonce,
                                   .book = nonce_note_book};

}  // namespace tarn_vault::pages::signer
