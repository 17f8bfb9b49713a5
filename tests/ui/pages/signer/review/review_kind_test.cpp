// Every request kind has its own review row, and the sheet's table of kinds
// points at that same row: the review a sheet runs and the rules its Sign
// step checks are those of the request's own kind.
#include "ui/pages/signer/review/review_kind.hpp"

#include <gtest/gtest.h>

#include "ui/pages/signer/sheet/kinds.hpp"

namespace sg = tarn_vault::pages::signer;

namespace {

TEST(ReviewKind, EachKindHasItsOwnRowSharedWithTheSheet) {
  for (int k = 0; k < sg::kRequestKinds; ++k) {
    const auto kind = static_cast<sg::RequestKind>(k);
    const sg::ReviewKind& row = sg::review_kind(kind);
    EXPECT_EQ(row.kind, kind) << sg::kind_name(kind);
    EXPECT_EQ(sg::kind_row(kind).review, &row) << sg::kind_name(kind);
  }
}

}  // namespace
