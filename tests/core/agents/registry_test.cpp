/*
 * Checks how agents and their keys are created, stored, recognised and revoked. The fixture gives
 * each test its own home directory with one wallet. A test then creates an agent, presents its key
 * to authenticate and reads the registry back from disk, because what counts is what was saved and
 * not what a call returned. Cap cleaning and key hashing are plain functions and are tested
 * without the fixture.
 */
#include "core/agents/registry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/model/bytes.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/memory.hpp"

namespace {

using namespace tarn_core::agents;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;

// One wallet, which the tests name either by its id or by its address. create_agent has to find it
// under both.
constexpr const char* kWallets = R"({"version":1,"wallets":[{"id":"w1","name":"main",
  "address":"9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin","key_type":"watch","derivation_path":"","mnemonic":null,
  "max_sol_per_tx":0.0,"token2022_extra_confirm":true,"max_usd_per_tx":0.0,"daily_usd_cap":0.0,
  "block_infinite_approve":true}],"active_id":"w1"})";

// Members are built in the order they are declared, so home must stay first: the two variables
// take their values from its path. They are destroyed in reverse order, before the directory
// object is.
class AgentRegistry : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv xdg{"XDG_CONFIG_HOME", (home.path() / ".config").string()};

  // Runs before each test body, so the wallet list is on disk by the time create_agent looks a
  // wallet up.
  void SetUp() override {
    std::filesystem::create_directories(home.path() / ".local/share/tarn-wallet");
    tarn_test::write_text(home.path() / ".local/share/tarn-wallet/wallets.json", kWallets);
  }

  // Loads the registry again on each call to see what other calls have saved. An unknown id marks
  // the test as failed but lets it run on with an empty agent.
  static Agent stored(const std::string& id) {
    for (const Agent& a : load_registry().agents) {
      if (a.id == id) return a;
    }
    ADD_FAILURE() << "no agent " << id;
    return {};
  }
};

// Infinity and NaN become 0, not the maximum. Since decide reads 0 as no cap set and then asks for
// every spend, a nonsensical cap ends on the strict side. Finite values that are too large are cut
// to 1e6.
TEST(AgentCaps, AreCleanedToAFiniteNonNegativeValueOfAtMostAMillion) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> cases[] = {
      {2.5, 2.5}, {1e-9, 1e-9}, {0, 0}, {-1, 0}, {-0.0, 0}, {inf, 0}, {-inf, 0},
      {std::nan(""), 0}, {1e6, 1e6}, {5e6, 1e6}, {1e7, 1e6},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(clean_cap(in), want) << in;
}

TEST_F(AgentRegistry, AKeyIsKnownTrimmedAndOnlyWhileItsAgentLives) {
  auto created = create_agent("bot", "w1", 1, 2);
  ASSERT_TRUE(created) << created.error().text();
  const std::string key(created->key.view());
  const std::string id = created->agent.id;
  ASSERT_TRUE(key.starts_with(kAgentKeyPrefix));
  std::string changed = key;
  // The replacement always differs from the old character, and the length stays the same, so this
  // case fails on content alone.
  changed.back() = changed.back() == '2' ? '3' : '2';

  const std::pair<std::string, bool> presented[] = {
      {key, true},
      {" \t" + key + "\n", true},
      {"\u00a0" + key + "\u2003", true},  // Unicode white space too
      {changed, false},
      {key.substr(0, key.size() - 1), false},
      {key + "1", false},
      {std::string(kAgentKeyPrefix), false},
      {key.substr(8), false},  // the secret part without the prefix
      {"", false},
      {"tarn_a", false},
  };
  for (const auto& [text, known] : presented) {
    auto agent = authenticate(text);
    EXPECT_EQ(agent.has_value(), known) << text;
    if (agent) {
      EXPECT_EQ(agent->id, id);
    }
  }
  EXPECT_GT(stored(id).last_used, 0u);

  // Revoked, the key is dead for good: clearing the flag by hand does not bring it back.
  ASSERT_TRUE(revoke_agent(id));
  EXPECT_FALSE(authenticate(key));
  Registry reg = load_registry();
  // The home is new for each test, so the agent created above is the only entry and sits at index
  // 0.
  reg.agents.at(0).revoked = false;
  ASSERT_TRUE(save_registry(reg));
  // The flag is false again and the key still fails, so revoking has to destroy more than the
  // flag.
  EXPECT_FALSE(authenticate(key));
}

// A key presented to tarn-mcp is read where it lies, in the storage that
// wipes it: calls that authenticate with it, padded or not, leave no copy of
// its random part in the process's memory, freed blocks included.
TEST_F(AgentRegistry, AuthenticatingLeavesNoCopyOfTheKey) {
  auto created = create_agent("bot", "w1", 0, 0);
  ASSERT_TRUE(created) << created.error().text();
  const tarn_core::bytes::SecretBytes& key = created->key;
  tarn_core::bytes::SecretBytes padded(std::string_view(" \t"));
  padded.append(key.view());
  padded.append(std::string_view("\n"));
  // A view into the created key and not a string, which would itself be a further copy for the
  // scan to find.
  const std::string_view random_part = key.view().substr(kAgentKeyPrefix.size());
  // The count before the calls also proves that the scan finds copies at all. Without it, a scan
  // that sees nothing would pass the last check.
  ASSERT_EQ(tarn_test::ui::copies_in_memory(random_part), 2u) << "the created key and the padded one";
  for (int call = 0; call < 3; ++call) {
    ASSERT_TRUE(authenticate(key.view()));
    ASSERT_TRUE(authenticate(padded.view()));
  }
  EXPECT_EQ(tarn_test::ui::copies_in_memory(random_part), 2u);
}

TEST_F(AgentRegistry, TheUseOfAKeyIsNotedWithoutLosingOtherChanges) {
  auto a = create_agent("a", "w1", 0, 0);
  // Created by address, yet the agent is stored with the wallet's id.
  auto b = create_agent("b", "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin", 0, 0);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->agent.wallet_id, "w1");
  // Saved after create_agent returned, so the copy in a is out of date. Noting the use must change
  // the registry as it is on disk, or this level would be lost.
  ASSERT_TRUE(set_level(a->agent.id, "wallet_swap", Level::Allowed));
  auto seen = authenticate(a->key.view());
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->last_used, 0u) << "the agent as it was before this use";
  const Agent after = stored(a->agent.id);
  EXPECT_GT(after.last_used, 0u);
  EXPECT_EQ(after.levels.at("wallet_swap"), Level::Allowed);
  EXPECT_EQ(stored(b->agent.id).last_used, 0u);
}

TEST_F(AgentRegistry, ARevokedAgentIsNoLongerChanged) {
  auto a = create_agent("a", "w1", 1, 1);
  ASSERT_TRUE(a);
  ASSERT_TRUE(revoke_agent(a->agent.id));
  EXPECT_EQ(set_level(a->agent.id, "wallet_swap", Level::Allowed).error().text(), "no such agent");
  EXPECT_EQ(set_caps(a->agent.id, 5, 5).error().text(), "no such agent");
  // Revoking twice succeeds, while a change of levels or caps reports the agent as missing.
  EXPECT_TRUE(revoke_agent(a->agent.id));
  const Agent after = stored(a->agent.id);
  EXPECT_TRUE(after.levels.empty());
  EXPECT_EQ(after.per_tx_cap_sol, 1);
}

TEST(AgentKeyHash, BindsTheSaltAndIgnoresWhiteSpaceAroundTheKey) {
  const std::string h = hash_key("00112233445566778899aabbccddeeff", "tarn_ag_abc");
  // 64 lower-case hex digits, that is 32 bytes.
  EXPECT_EQ(h.size(), 64u);
  EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(hash_key("00112233445566778899aabbccddeeff", "  tarn_ag_abc\n"), h);
  // One digit of the salt differs here, and one character of the key in the next check. Either is
  // enough to change the hash.
  EXPECT_NE(hash_key("00112233445566778899aabbccddeefe", "tarn_ag_abc"), h);
  EXPECT_NE(hash_key("00112233445566778899aabbccddeeff", "tarn_ag_abd"), h);
}

}  // namespace
