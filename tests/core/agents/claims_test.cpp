// The record of the agent tasks a wallet has started a run for.
#include "core/agents/claims.hpp"

#include <gtest/gtest.h>

#include "core/store/paths.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace tarn_core::agents;

TEST(TaskClaim, ATaskStartsOnceUntilItsRunFails) {
  tarn_test::TempDir home;
  tarn_test::ScopedEnv env("HOME", home.path().string());
  ASSERT_TRUE(tarn_core::store::create_private_dirs(tarn_core::store::wallets_path().parent_path()));
  ASSERT_TRUE(claim_task("task-1"));
  ASSERT_TRUE(claim_task("task-2"));
  auto again = claim_task("task-1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "This agent task was already signed once; it is not signed again");
  ASSERT_TRUE(release_task("task-1"));
  EXPECT_TRUE(claim_task("task-1"));
  EXPECT_FALSE(claim_task("task-2"));
}

}  // namespace
