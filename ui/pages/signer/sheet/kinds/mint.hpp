#pragma once
// A token studio request: a new mint, or an action on an existing one. Its
// row in the table of kinds, and the functions the row points at (mint.cpp).
#include <vector>

#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/sheet/details_model.hpp"
#include "ui/pages/signer/sheet/flow_model.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"

namespace tarn_vault::pages::signer {

// The chips a mint request opens with, before the review reads the chain.
std::vector<FlowPart> mint_first_view(const SignerRequest& request);

bool mint_details(std::vector<DetailRow>& rows, const DetailInputs& in);

tarn_core::Result<PreparedRun> prepare_mint(const RunArgs& a);

// The mint acted on goes into the last-mint file with its name and symbol.
NoteBook mint_note_book(const ctx::Unlocked& wallet, const ActivityTexts& activity);

inline constexpr KindRow kMintRow{.kind = RequestKind::Mint,
                                  .review = &kMintReview,
                                  .first_view = mint_first_view,
                                  .details = mint_details,
                                  .run = RunWay::Prepared,
                                  .prepare = prepare_mint,
                                  .book = mint_note_book};

}  // namespace tarn_vault::pages::signer
