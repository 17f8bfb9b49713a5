/*
 * Pins the program ids that the wallet recognises, by asking the token checks about exact and
 * slightly altered ids and by comparing the whole router list with a copy written out here. A
 * change to that list therefore has to be made in both places.
 */
#include "core/model/programs.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

namespace {

using tarn_core::programs::ProgramIds;

TEST(ProgramIds, TokenPrograms) {
  // The second program counts as a token program and as token-2022, so the broader check includes
  // the narrower. The altered ids lack the last character or start with a small letter, which
  // shows that neither a prefix nor a match ignoring case is enough.
  struct Case {
    const char* id;
    bool token;
    bool token2022;
  } cases[] = {
      {"TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA", true, false},
      {"TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb", true, true},
      {"11111111111111111111111111111111", false, false},
      {"TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5D", false, false},
      {"tokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgramIds::is_token_program(c.id), c.token) << c.id;
    EXPECT_EQ(ProgramIds::is_token_2022(c.id), c.token2022) << c.id;
  }
}

// Every router here receives the wallet's signature in a swap: the list is
// written out in full, so an added, dropped or altered entry fails.
TEST(ProgramIds, SwapRoutersAreExactlyTheTrustedOnes) {
  const std::vector<std::pair<std::string_view, std::string_view>> trusted = {
      {"JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4", "Metis"},
      {"JUP4Fb2cqiRUcaTHdrPC8h2gNsA2ETXiPDD33WcGuJB", "Metis"},
      {"JUP3c2Uh3WA4Ng34tw6kPd2G4C5BB21Xo36Je1s32Ph", "Metis"},
      {"61DFfeTKM7trxYcPQCM78bJ794ddZprZpAwAnLiwTpYH", "JupiterZ"},
      {"DF1ow4tspfHX9JwWJsAb9epbkA8hmpSEAtxXy1V27QBH", "Dflow"},
      {"6m2CDdhRgxpH4WjvdzxAYbGxwdGUz5MziiL5jek2kBma", "OKX"},
  };
  std::vector<std::pair<std::string_view, std::string_view>> listed;
  for (const auto& router : tarn_core::programs::kSwapRouters) listed.emplace_back(router.id, router.name);
  // Vectors compare element by element, so the order of the routers is pinned along with their ids
  // and names.
  EXPECT_EQ(listed, trusted);
}

}  // namespace
