// The trial run's node reads against the local chain: the accounts' states,
// executable flag included, before and as a run leaves them; and the strict
// readers refuse an answer they cannot read in full.
#include "core/net/rpc_trial.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "tests/support/chain.hpp"

namespace tarn_core::rpc {
namespace {

using nlohmann::json;

TEST(TrialRunReads, StatesBeforeAndAfterARunOfATransfer) {
  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  const Rpc node = Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  const keypair::Keypair payer = keypair::Keypair::generate();
  const tx::PublicKey from(payer.pubkey());
  const tx::PublicKey to(keypair::Keypair::generate().pubkey());
  chain.control("fund", {{"address", payer.address()}, {"lamports", 1'000'000'000}});
  const std::vector<tx::PublicKey> keys{from, to, tx::ids::kTokenProgram};

  auto before = account_states(node, keys);
  ASSERT_TRUE(before) << before.error().text();
  ASSERT_EQ(before->size(), 3u);
  ASSERT_TRUE((*before)[0]);
  EXPECT_EQ((*before)[0]->lamports, 1'000'000'000u);
  EXPECT_EQ((*before)[0]->owner, tx::kSystemProgram);
  EXPECT_FALSE((*before)[0]->executable);
  EXPECT_FALSE((*before)[1]);
  ASSERT_TRUE((*before)[2]);
  EXPECT_TRUE((*before)[2]->executable);

  auto blockhash = node.get_latest_blockhash();
  ASSERT_TRUE(blockhash);
  auto wire = tx::build_signed_legacy_with(
      from, *tx::PublicKey::parse(*blockhash), {tx::system_transfer(from, to, 1'000'000)}, 1,
      [&](std::size_t, std::span<const std::uint8_t> message) -> Result<tx::Signature> { return payer.sign(message); });
  ASSERT_TRUE(wire) << wire.error().text();
  auto run = trial_run(node, codec::base64_encode(*wire), std::vector<tx::PublicKey>{from, to});
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_FALSE(run->failure);
  ASSERT_TRUE(run->accounts);
  ASSERT_EQ(run->accounts->size(), 2u);
  EXPECT_EQ((*run->accounts)[0]->lamports, 1'000'000'000u - 1'000'000u - 5'000u);
  EXPECT_EQ((*run->accounts)[1]->lamports, 1'000'000u);
}

TEST(TrialRunReads, AnAnswerIsReadInFullOrNotAtAll) {
  const json account{{"lamports", 5u}, {"owner", "11111111111111111111111111111111"},
                     {"data", json::array({"AQI=", "base64"})}, {"executable", false}, {"rentEpoch", 0}};
  const auto without = [&](const char* member) {
    json a = account;
    a.erase(member);
    return a;
  };
  const auto with = [&](const char* member, json value) {
    json a = account;
    a[member] = std::move(value);
    return a;
  };
  const auto ran = [](json accounts) {
    return json{{"context", {{"slot", 1}}}, {"value", {{"err", nullptr}, {"logs", json::array()}, {"accounts", accounts}}}};
  };
  struct Case {
    const char* name;
    json result;
    bool readable;
    bool failed;
    bool with_states;
  } cases[] = {
      {"a run with its states", ran({account, nullptr}), true, false, true},
      {"a run without states", ran(nullptr), true, false, false},
      {"a failed run", json{{"value", {{"err", {{"InstructionError", {0, "Custom"}}}}, {"accounts", nullptr}}}}, true,
       true, false},
      {"no executable flag", ran({without("executable"), nullptr}), false, false, false},
      {"no owner", ran({without("owner"), nullptr}), false, false, false},
      {"lamports as text", ran({with("lamports", "5"), nullptr}), false, false, false},
      {"data not base64", ran({with("data", json::array({"!!", "base64"})), nullptr}), false, false, false},
      {"one state short", ran({account}), false, false, false},
      {"no value", json{{"context", {{"slot", 1}}}}, false, false, false},
  };
  for (const auto& c : cases) {
    auto run = read::trial_run(c.result, 2);
    ASSERT_EQ(run.ok(), c.readable) << c.name;
    if (!run) continue;
    EXPECT_EQ(run->failure.has_value(), c.failed) << c.name;
    EXPECT_EQ(run->accounts.has_value(), c.with_states) << c.name;
  }
  auto read = read::trial_run(cases[0].result, 2);
  ASSERT_TRUE(read && read->accounts);
  ASSERT_TRUE((*read->accounts)[0]);
  EXPECT_EQ((*read->accounts)[0]->data, (bytes::Bytes{1, 2}));
  EXPECT_FALSE((*read->accounts)[1]);
}

}  // namespace
}  // namespace tarn_core::rpc
