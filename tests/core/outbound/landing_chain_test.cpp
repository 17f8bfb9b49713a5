// Whether a transaction handed to the network landed, looked up against the
// local chain: landed, failed on chain, still pending, and expired by block
// height or by its durable nonce moving on; one noted without an id searched
// for in the wallet's history; and "not known yet", never "expired", when the
// chain does not settle it or the node cannot finish the search.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/outbound/landing.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/keys.hpp"

namespace tarn_core::outbound {
namespace {

using nlohmann::json;
using rpc::Rpc;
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

  Landing::State state(SentTransaction sent) {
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
  SentTransaction sent = sent_of(wire, height);
  auto landing = landing_now(rpc, sent);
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
  SentTransaction sent = sent_of(wire, height);
  int looks = 0;
  auto landing = await_landing(rpc, sent, Wait{std::chrono::milliseconds(0), [&](std::chrono::milliseconds) {
                                 if (++looks == 3) warp(200);
                               }}, 3);
  ASSERT_TRUE(landing) << landing.error().text();
  EXPECT_EQ(landing->state, Landing::Expired);
  EXPECT_EQ(looks, 3);
}

TEST_F(LandingChain, AwaitGivesUpOnlyAfterFailuresInARow) {
  auto [wire, height] = transfer(1'000'000);
  SentTransaction sent = sent_of(wire, height);
  // Each look asks the status, then the transaction's record: three looks fail whole.
  chain.fault("main", {{"kind", "status"}, {"status", 500}, {"times", 6}});
  int looks = 0;
  auto failed = await_landing(rpc, sent, Wait{std::chrono::milliseconds(0), [&](std::chrono::milliseconds) { ++looks; }}, 3);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find(sent.signature), std::string::npos);
  EXPECT_EQ(looks, 2);

  // Fewer failures than the bound only delay the answer.
  chain.control("clearFaults");
  chain.fault("main", {{"kind", "status"}, {"status", 500}, {"method", "getSignatureStatuses"}, {"times", 2}});
  looks = 0;
  auto landed = await_landing(rpc, sent, Wait{std::chrono::milliseconds(0), [&](std::chrono::milliseconds) {
    if (++looks == 2) {
      auto landed = rpc.send_transaction(wire);
      ASSERT_TRUE(landed) << landed.error().text();
    }
  }}, 3);
  ASSERT_TRUE(landed) << landed.error().text();
  EXPECT_EQ(landed->state, Landing::Landed);
}

TEST_F(LandingChain, AwaitRefusesToWaitForATransactionWithoutALifetime) {
  auto [wire, height] = transfer(1);
  SentTransaction timeless = sent_of(wire, 0);
  auto pending = await_landing(rpc, timeless, Wait{std::chrono::milliseconds(0), [](std::chrono::milliseconds) { FAIL() << "waited"; }}, 3);
  ASSERT_FALSE(pending);
  EXPECT_NE(pending.error().text().find("may still land"), std::string::npos);

  // Handed on before its first slot was signed: there is no id to look for.
  SentTransaction unknown = sent_of(wire, height);
  unknown.signature.clear();
  auto without_id = await_landing(rpc, unknown, Wait{std::chrono::milliseconds(0), [](std::chrono::milliseconds) { FAIL() << "waited"; }}, 3);
  ASSERT_FALSE(without_id);
  EXPECT_NE(without_id.error().text().find("cannot be looked up"), std::string::npos);
}

// A transaction whose first slot another key signs and pays for (as a
// gasless swap's service does) leaves with no id the wallet knows: it is
// noted by the wallet's own signature and the slot before it left, and once
// its lifetime is over the wallet's history is read back to that slot.
class NotedWithoutId : public LandingChain {
 protected:
  enum class Sent { Noted, Another, Nothing };

  struct Case {
    const char* name;
    bool id_known;         // the service named it: noted by its own signature
    Sent sent;             // what of the wallet lands: the noted transaction, another one, or nothing
    int later = 0;         // transactions naming the wallet after it
    const char* held = nullptr;  // the status the chain holds it at for good
    bool slot_noted = true;      // false: a note of an older file, without the slot
    nlohmann::json fault = nullptr;           // the node's, during the look-up
    std::optional<Landing::State> now;        // landing_now; none: an error
    std::optional<Landing::State> waited;     // await_landing; none: an error
    const char* error = "";                   // part of that error
    int after = 0;  // transactions naming the wallet after its lifetime: each costs at most its page
  };

  // A transfer from the wallet, its first slot the other key's.
  bytes::Bytes paid_by_other(const std::string& blockhash, std::uint64_t lamports) {
    auto wire = tx::build_signed_legacy_with(
        tarn_test::key(other.address()), tarn_test::key(blockhash),
        {tx::system_transfer(tarn_test::key(wallet.address()), tarn_test::key(to), lamports)}, 2,
        [this](std::size_t slot, std::span<const std::uint8_t> message) -> Result<tx::Signature> {
          return slot == 0 ? other.sign(message) : wallet.sign(message);
        });
    EXPECT_TRUE(wire) << wire.error().text();
    return *wire;
  }

  static std::string signature_in(const bytes::Bytes& wire, std::size_t slot) {
    return codec::base58_encode(std::span(wire).subspan(1 + slot * tx::kSignatureSize, tx::kSignatureSize));
  }

  void check(const Case& c) {
    wallet = keypair::Keypair::generate();
    other = keypair::Keypair::generate();
    chain.control("fund", {{"address", wallet.address()}, {"lamports", 1'000'000'000}});
    chain.control("fund", {{"address", other.address()}, {"lamports", 1'000'000'000}});
    auto latest = rpc.get_latest_blockhash_and_height();
    ASSERT_TRUE(latest);
    auto slot = rpc.get_finalized_slot();
    ASSERT_TRUE(slot) << slot.error().text();
    const bytes::Bytes noted = paid_by_other(latest->first, 1'000'000);
    SentTransaction sent{c.id_known ? signature_in(noted, 0) : "", latest->first, latest->second, "", "",
                         c.id_known ? "" : signature_in(noted, 1), c.id_known ? "" : wallet.address(),
                         c.slot_noted ? *slot : 0};
    const bytes::Bytes landing = c.sent == Sent::Another ? paid_by_other(latest->first, 2'000'000) : noted;
    if (c.sent != Sent::Nothing) chain.control("submit", {{"transaction", codec::base64_encode(landing)}});
    for (int i = 0; i < c.later; ++i) chain.control("airdrop", {{"address", wallet.address()}, {"lamports", 1'000}});
    if (c.held) {
      chain.control("setStatus", {{"signature", signature_in(landing, 0)}, {"status", c.held}, {"forever", true}});
    }
    warp(200);  // past its lifetime
    for (int i = 0; i < c.after; ++i) chain.control("airdrop", {{"address", wallet.address()}, {"lamports", 1'000}});
    if (!c.fault.is_null()) chain.fault("main", c.fault);
    chain.control("clearLog");

    const SentTransaction sent_before = sent;
    auto now = landing_now(rpc, sent);
    if (c.now) {
      ASSERT_TRUE(now) << now.error().text();
      EXPECT_EQ(now->state, *c.now);
      if (now->state == Landing::Landed) {
        EXPECT_EQ(now->signature, signature_in(noted, 0));
      }
    } else {
      EXPECT_FALSE(now) << "state " << now->state;
    }
    if (c.fault.is_null()) {
      // One request per page of the wallet's history, and one per transaction of its stretch.
      const int pages = (c.later + c.after + 2) / static_cast<int>(kHistoryPageSize) + 1;
      EXPECT_LE(chain.count("main", "getSignaturesForAddress"), pages);
      EXPECT_LE(chain.count("main", "getTransaction"), c.later + 2);
    }

    unsigned looks = 1;
    sent = sent_before;
    // A wait past its bound throws rather than hangs the row.
    auto waited = await_landing(rpc, sent, Wait{std::chrono::milliseconds(0), [&](std::chrono::milliseconds) {
                                  if (++looks > 4 * kUnsettledLooks) throw std::runtime_error("the wait did not end");
                                }}, 3);
    EXPECT_LE(looks, kUnsettledLooks);  // an answer, or "not known yet", after a bounded wait
    if (c.waited) {
      ASSERT_TRUE(waited) << waited.error().text();
      EXPECT_EQ(waited->state, *c.waited);
    } else {
      ASSERT_FALSE(waited) << "state " << waited->state;
      EXPECT_NE(waited.error().text().find(c.error), std::string::npos) << waited.error().text();
    }
    chain.control("clearFaults");
    chain.control("setStatus", {{"all", true}, {"status", "finalized"}});
  }

  keypair::Keypair wallet = keypair::Keypair::generate();
  keypair::Keypair other = keypair::Keypair::generate();
};

TEST_F(NotedWithoutId, TheWalletsHistoryIsReadBackToTheNote) {
  const nlohmann::json fails_mid_search{{"kind", "rpcError"}, {"code", -32005}, {"method", "getTransaction"}, {"skip", 10}};
  const nlohmann::json keeps_no_start{
      {"kind", "body"}, {"method", "getFirstAvailableBlock"}, {"body", R"({"jsonrpc":"2.0","id":1,"result":900000000})"}};
  const nlohmann::json statuses_fail{{"kind", "rpcError"}, {"code", -32005}, {"method", "getSignatureStatuses"}};
  const auto L = Landing::Landed, E = Landing::Expired, P = Landing::Pending;
  const Case cases[] = {
      {"found past 60 later transactions of the wallet", false, Sent::Noted, 60, nullptr, true, nullptr, L, L},
      {"found, noted before the slot was kept", false, Sent::Noted, 60, nullptr, false, nullptr, L, L},
      {"another of the wallet's transactions is not it", false, Sent::Another, 0, nullptr, true, nullptr, E, E},
      {"never sent: the whole stretch was read", false, Sent::Nothing, 5, nullptr, true, nullptr, E, E},
      {"never sent, noted before the slot was kept: the whole history was read", false, Sent::Nothing, 5, nullptr,
       false, nullptr, E, E},
      {"confirmed counts", false, Sent::Noted, 0, "confirmed", true, nullptr, L, L},
      {"confirmed counts, by its id", true, Sent::Noted, 0, "confirmed", true, nullptr, L, L},
      {"only processed", false, Sent::Noted, 0, "processed", true, nullptr, P, std::nullopt, "only as processed"},
      {"only processed, by its id", true, Sent::Noted, 0, "processed", true, nullptr, P, std::nullopt,
       "only as processed"},
      {"the node fails mid-search", false, Sent::Noted, 60, nullptr, true, fails_mid_search, std::nullopt,
       std::nullopt, "Could not learn whether"},
      {"the node's history ends above the noted slot", false, Sent::Nothing, 3, nullptr, true, keeps_no_start,
       std::nullopt, std::nullopt, "keeps no history"},
      {"the node's history ends, noted before the slot was kept", false, Sent::Nothing, 3, nullptr, false,
       keeps_no_start, std::nullopt, std::nullopt, "keeps no history"},
      {"by its id, on a node whose history ends above the noted slot", true, Sent::Nothing, 0, nullptr, true,
       keeps_no_start, std::nullopt, std::nullopt, "keeps no history"},
      {"by its id, the node failing its status while its record answers", true, Sent::Noted, 0, nullptr, true,
       statuses_fail, L, L},
      {"found behind a flood after its lifetime", false, Sent::Noted, 40, nullptr, true, nullptr, L, L, "", 2'100},
      {"never sent, a flood after its lifetime", false, Sent::Nothing, 40, nullptr, true, nullptr, E, E, "", 2'100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

// A search the node stops part way keeps its place: the next look goes on
// from there and does not fetch what it read again.
TEST_F(NotedWithoutId, ASearchGoesOnFromWhereItStopped) {
  wallet = keypair::Keypair::generate();
  other = keypair::Keypair::generate();
  chain.control("fund", {{"address", wallet.address()}, {"lamports", 1'000'000'000}});
  chain.control("fund", {{"address", other.address()}, {"lamports", 1'000'000'000}});
  auto latest = rpc.get_latest_blockhash_and_height();
  auto slot = rpc.get_finalized_slot();
  ASSERT_TRUE(latest && slot);
  const bytes::Bytes noted = paid_by_other(latest->first, 1'000'000);
  SentTransaction sent{"", latest->first, latest->second, "", "", signature_in(noted, 1), wallet.address(), *slot};
  chain.control("submit", {{"transaction", codec::base64_encode(noted)}});
  for (int i = 0; i < 30; ++i) chain.control("airdrop", {{"address", wallet.address()}, {"lamports", 1'000}});
  warp(200);
  chain.fault("main", {{"kind", "rpcError"}, {"code", -32005}, {"method", "getTransaction"}, {"skip", 20}, {"times", 1}});
  EXPECT_FALSE(landing_now(rpc, sent));
  EXPECT_NE(sent.place.lifetime_end_slot, 0u);
  EXPECT_FALSE(sent.place.searched_before.empty());
  chain.control("clearLog");
  auto landed = landing_now(rpc, sent);
  ASSERT_TRUE(landed) << landed.error().text();
  EXPECT_EQ(landed->state, Landing::Landed);
  EXPECT_LE(chain.count("main", "getTransaction"), 12);
  chain.control("clearFaults");
}

// A durable-nonce transaction that never reached the chain keeps its nonce's
// value for ever: the wait ends, "not known yet", after a bounded number of looks.
TEST_F(LandingChain, ADroppedDurableNonceTransactionIsNotWaitedForWithoutEnd) {
  auto created = chain.control("createNonce", {{"authority", payer.address()}});
  const std::string nonce = created["address"].get<std::string>();
  const std::string value = created["blockhash"].get<std::string>();
  const bytes::Bytes wire =
      sign(value, tx::with_durable_nonce(tarn_test::key(nonce), tarn_test::key(payer.address()),
                                         {tx::system_transfer(tarn_test::key(payer.address()), tarn_test::key(to), 1)}));
  SentTransaction sent = sent_of(wire, 0);
  ASSERT_EQ(sent.nonce_account, nonce);
  unsigned looks = 1;
  auto waited = await_landing(rpc, sent, Wait{std::chrono::milliseconds(0), [&](std::chrono::milliseconds) { ++looks; }});
  ASSERT_FALSE(waited);
  EXPECT_NE(waited.error().text().find("durable nonce"), std::string::npos) << waited.error().text();
  EXPECT_EQ(looks, kUnsettledLooks);
}

}  // namespace
}  // namespace tarn_core::outbound
