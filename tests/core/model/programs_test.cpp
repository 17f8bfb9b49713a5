#include "core/model/programs.hpp"

#include <gtest/gtest.h>

namespace {

using tarn_core::programs::ProgramIds;

TEST(ProgramIds, TokenPrograms) {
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

}  // namespace
