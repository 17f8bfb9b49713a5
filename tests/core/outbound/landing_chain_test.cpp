// Whether a transaction handed to the network landed, looked up against the
// local chain: landed, failed on chain, still pending, and expired by block
// height or by its durable nonce moving on.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/outbound/landing.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/keys.hpp"

namespace tarn_core::rpc {
namespace {

using nlohmann::json;
using tarn_test::shared_chain;

class LandingChain : public ::testing::Test {
 protected:
  void SetUp() override {
    chain.control("reset");
    chain.control("fund", {{"address", payer.address()}, {"lamports", 10'000'000'000}});
  }

  // A transfer signed against the latest blockhash, with that blockhash's last valid height.
  std::pair<bytes::Bytes, std::uint64_t> transfer(std::uint64_t lamports) {
    auto latest = rpc.get_latest_blockhash_and_height();
    EXPECT_TRUE(latest);
    return {sign(latest->first, {tx::system_transfer(tarn_test::key(payer.address()), tarn_test::key(to), lamports)}), latest->second};
  }

  bytes::Bytes sign(const std::string& blockhash, const std::vector<tx::Instruction>& ixs) {
    auto wire = tx::build_signed_legacy_with(
        tarn_test::key(payer.address()), tarn_test::key(blockhash), ixs, 1,
        [this](std::size_t, std::span<const std::uint8_t> message) -> Result<tx::Signature> {
          return payer.sign(message);
        });
    EXPECT_TRUE(wire) << wire.error().text();
    return *wire;
  }

  SentTransaction sent_of(const bytes::Bytes& wire, std::uint64_t height) {
    auto sent = sent_transaction(wire, height);
    EXPECT_TRUE(sent) << sent.error().text();
    return *sent;
  }

  Landing::State state(const SentTransaction& sent) {
    auto landing = landing_now(rpc, sent);
    EXPECT_TRUE(landing) << landing.error().text();
    return landing ? landing->state : Landing::Pending;
  }

  void warp(std::uint64_t slots) { chain.control("warp", {{"slots", slots}}); }

  tarn_test::LocalChain& chain = shared_chain();
  Rpc rpc = Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  keypair::Keypair payer = keypair::Keypair::generate();
  std::string to = keypair::Keypair::generate().address();
};

TEST_F(LandingChain, ReadsTheIdBlockhashAndNonceOfAWire) {
  auto [wire, height] = transfer(1);
  const SentTransaction sent = sent_of(wire, height);
  EXPECT_EQ(sent.signature, codec::base58_encode(*tx::first_signature(wire)));
  EXPECT_EQ(sent.last_valid_height, height);
  EXPECT_TRUE(sent.nonce_account.empty());

  const std::string nonce = keypair::Keypair::generate().address();
  const bytes::Bytes nonce_wire =
      sign("11111111111111111111111111111111", tx::with_durable_nonce(tarn_test::key(nonce), tarn_test::key(payer.address()), {}));
  auto durable = sent_transaction(nonce_wire, 0);
  ASSERT_TRUE(durable);
  EXPECT_EQ(durable->nonce_account, nonce);
  EXPECT_EQ(durable->blockhash, "11111111111111111111111111111111");

  // The service has not signed its slot yet: there is no id to look up.
  auto unsigned_wire = tx::unsigned_legacy(tarn_test::key(payer.address()), tarn_test::key(sent.blockhash), {tx::system_transfer(tarn_test::key(payer.address()), tarn_test::key(to), 1)});
  ASSERT_TRUE(unsigned_wire);
  auto unsent = sent_transaction(*unsigned_wire, height);
  ASSERT_FALSE(unsent);
  EXPECT_EQ(unsent.error().text(), "the transaction's first signature is not there yet");
}

TEST_F(LandingChain, ASendWhoseAnswerWasLostIsFoundLanded) {
  auto [wire, height] = transfer(200'000'000);
  chain.fault("main", {{"kind", "drop"}, {"method", "sendTransaction"}, {"process", true}, {"times", 1}});
  auto lost = rpc.send_transaction(wire);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().kind(), tarn_core::error::Kind::Rpc) << lost.error().text();
  EXPECT_EQ(state(sent_of(wire, height)), Landing::Landed);
  EXPECT_EQ(*rpc.get_balance(to), 200'000'000u);
}

TEST_F(LandingChain, ATransactionThatFailedOnChainSaysWhy) {
  // More than the payer has: it lands, pays its fee, and its transfer fails.
  auto [wire, height] = transfer(50'000'000'000);
  chain.control("submit", {{"transaction", codec::base64_encode(wire)}});
  auto landing = landing_now(rpc, sent_of(wire, height));
  ASSERT_TRUE(landing) << landing.error().text();
  EXPECT_EQ(landing->state, Landing::FailedOnChain);
  EXPECT_NE(landing->detail.find("InstructionError"), std::string::npos) << landing->detail;
}

TEST_F(LandingChain, ANeverSentTransactionIsPendingUntilItsBlockhashExpires) {
  auto [wire, height] = transfer(1);
  const SentTransaction sent = sent_of(wire, height);
  EXPECT_EQ(state(sent), Landing::Pending);
  const std::uint64_t slot = chain.control("info")["slot"].get<std::uint64_t>();
  warp(height - slot);  // at the last valid height: still valid
  EXPECT_EQ(state(sent), Landing::Pending);
  warp(1);
  EXPECT_EQ(state(sent), Landing::Expired);
}

TEST_F(LandingChain, ADurableNonceTransactionExpiresWhenTheNonceMovesOn) {
  const json created = chain.control("createNonce", {{"authority", payer.address()}});
  const std::string nonce = created["address"];
  const std::string value = created["blockhash"];
  const bytes::Bytes first = sign(value, tx::with_durable_nonce(tarn_test::key(nonce), tarn_test::key(payer.address()),
                                                                {tx::system_transfer(tarn_test::key(payer.address()), tarn_test::key(to), 1'000'000)}));
  const SentTransaction sent = sent_of(first, 0);
  ASSERT_EQ(sent.nonce_account, nonce);
  warp(300);  // block height alone never expires it
  EXPECT_EQ(state(sent), Landing::Pending);

  // Another transaction advances the nonce: the stored value moves on.
  auto account = rpc.get_account(nonce);
  ASSERT_TRUE(account && *account);
  bytes::Bytes data = (*account)->data;
  const auto next = keypair::Keypair::generate().pubkey();
  std::copy(next.begin(), next.end(), data.begin() + 40);
  chain.control("setAccount", {{"address", nonce},
                               {"lamports", (*account)->lamports},
                               {"owner", tx::kSystemProgram},
                               {"data", codec::base64_encode(data)}});
  EXPECT_EQ(state(sent), Landing::Expired);
}

TEST_F(LandingChain, AwaitLooksAgainUntilTheAnswerIsKnown) {
  auto [wire, height] = transfer(1);
  const SentTransaction sent = sent_of(wire, height);
  int looks = 0;
  auto landing = await_landing(rpc, sent, std::chrono::milliseconds(0), 3, [&](std::chrono::milliseconds) {
    if (++looks == 3) warp(200);
  });
  ASSERT_TRUE(landing) << landing.error().text();
  EXPECT_EQ(landing->state, Landing::Expired);
  EXPECT_EQ(looks, 3);
}

TEST_F(LandingChain, AwaitGivesUpOnlyAfterFailuresInARow) {
  auto [wire, height] = transfer(1'000'000);
  const SentTransaction sent = sent_of(wire, height);
  chain.fault("main", {{"kind", "status"}, {"status", 500}, {"times", 4}});
  int looks = 0;
  auto failed = await_landing(rpc, sent, std::chrono::milliseconds(0), 3, [&](std::chrono::milliseconds) { ++looks; });
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find(sent.signature), std::string::npos);
  EXPECT_EQ(looks, 2);

  // Fewer failures than the bound only delay the answer.
  chain.control("clearFaults");
  chain.fault("main", {{"kind", "status"}, {"status", 500}, {"method", "getSignatureStatuses"}, {"times", 2}});
  looks = 0;
  auto landed = await_landing(rpc, sent, std::chrono::milliseconds(0), 3, [&](std::chrono::milliseconds) {
    if (++looks == 2) {
      auto landed = rpc.send_transaction(wire);
      ASSERT_TRUE(landed) << landed.error().text();
    }
  });
  ASSERT_TRUE(landed) << landed.error().text();
  EXPECT_EQ(landed->state, Landing::Landed);
}

TEST_F(LandingChain, AwaitRefusesToWaitForATransactionWithoutALifetime) {
  auto [wire, height] = transfer(1);
  auto pending = await_landing(rpc, sent_of(wire, 0), std::chrono::milliseconds(0), 3,
                               [](std::chrono::milliseconds) { FAIL() << "waited"; });
  ASSERT_FALSE(pending);
  EXPECT_NE(pending.error().text().find("may still land"), std::string::npos);

  // Handed on before its first slot was signed: there is no id to look for.
  SentTransaction unknown = sent_of(wire, height);
  unknown.signature.clear();
  auto without_id = await_landing(rpc, unknown, std::chrono::milliseconds(0), 3,
                                  [](std::chrono::milliseconds) { FAIL() << "waited"; });
  ASSERT_FALSE(without_id);
  EXPECT_NE(without_id.error().text().find("cannot be looked up"), std::string::npos);
}

}  // namespace
}  // namespace tarn_core::rpc
