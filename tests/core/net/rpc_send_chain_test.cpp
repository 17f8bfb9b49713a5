// Submission with the safe retry, simulation of our own transactions and the
// nonce read, against the local chain.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/model/codec.hpp"
#include "core/keys/keypair.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/keys.hpp"

namespace tarn_core::rpc {
namespace {

using nlohmann::json;
using tarn_test::shared_chain;

// Sends signed transfers to the local chain and breaks the connection at chosen points, to check
// that a send lands at most once and that its outcome is reported truthfully. Tests build the wire
// bytes first, then let the client send them through the main node, with node b as fallback where
// a test needs one. Faults set on either node decide which answers get lost or garbled, and the
// request counts, the transaction count and the receiver's balance show what really happened. The
// simulation and nonce reads are checked against the same chain.
class SendChain : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first so that the genesis hash and the funds belong to the state the test
    // runs on. The payer gets 10 SOL, which makes the 50 SOL transfers below certain to fail.
    chain.control("reset");
    genesis = chain.control("info")["genesis"].get<std::string>();
    chain.control("fund", {{"address", payer.address()}, {"lamports", 10'000'000'000}});
  }

  // A transfer built and signed by the transaction core.
  bytes::Bytes transfer(std::uint64_t lamports) {
    // The blockhash comes from a separate client on the main node, so building a transfer does not
    // change the active endpoint of the client under test.
    auto blockhash = Rpc::with_endpoints(chain.url(), {}, std::nullopt).get_latest_blockhash();
    EXPECT_TRUE(blockhash);
    auto wire = tx::build_signed_legacy_with(
        tarn_test::key(payer.address()), tarn_test::key(*blockhash), {tx::system_transfer(tarn_test::key(payer.address()), tarn_test::key(to), lamports)}, 1,
        [this](std::size_t, std::span<const std::uint8_t> message) -> Result<tx::Signature> {
          return payer.sign(message);
        });
    EXPECT_TRUE(wire) << wire.error().text();
    return *wire;
  }

  // A transaction is identified by its first signature, so the expected id is known from the bytes
  // before any node has answered.
  std::string signature_of(const bytes::Bytes& wire) { return codec::base58_encode(*tx::first_signature(wire)); }

  // Main is endpoint 0 and node b is endpoint 1, which is the index that active() reports after a
  // switch.
  Rpc two_nodes() { return Rpc::with_endpoints(chain.url(), {chain.node_url("b")}, genesis); }

  tarn_test::LocalChain& chain = shared_chain();
  keypair::Keypair payer = keypair::Keypair::generate();
  std::string to = keypair::Keypair::generate().address();
  std::string genesis;
};

TEST_F(SendChain, BuiltTransactionSimulatesSendsAndLands) {
  const auto rpc = Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  const bytes::Bytes wire = transfer(100'000'000);
  auto report = rpc.simulate(codec::base64_encode(wire));
  ASSERT_TRUE(report) << report.error().text();
  // The report carries the program log; the address in it is the System program, which runs the
  // transfer.
  EXPECT_NE(report->find("Program 11111111111111111111111111111111 success"), std::string::npos);

  auto sent = rpc.send_transaction(wire);
  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(*sent, signature_of(wire));
  EXPECT_EQ(*rpc.get_balance(to), 100'000'000u);
  auto history = rpc.get_signatures(to, 10);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ((*history)[0].signature, *sent);
}

TEST_F(SendChain, DroppedSocketAfterTheSendLandsExactlyOnce) {
  // With process set, the node carries out the request and then drops the socket: the transfer
  // lands but the client never hears of it.
  chain.fault("main", {{"kind", "drop"}, {"process", true}, {"method", "sendTransaction"}, {"times", 1}});
  const auto rpc = two_nodes();
  const bytes::Bytes wire = transfer(50'000'000);
  const std::size_t before = chain.control("transactionCount");
  auto sent = rpc.send_transaction(wire);
  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(*sent, signature_of(wire));
  EXPECT_EQ(chain.control("transactionCount").get<std::size_t>(), before + 1);
  // The fallback is asked about the signature before anything is resent. It knows the transfer, so
  // no second send follows, and the client stays on node b.
  EXPECT_EQ(chain.count("b", "getSignatureStatuses"), 1u);
  EXPECT_EQ(chain.count("b", "sendTransaction"), 0u);
  EXPECT_EQ(rpc.active(), 1u);
  EXPECT_EQ(*rpc.get_balance(to), 50'000'000u);
}

TEST_F(SendChain, LostSendIsRetriedOnTheNextEndpoint) {
  // No times limit here, so the main node goes on hanging. The client's timeout of 1 gives up long
  // before the 20000 ms are over.
  chain.fault("main", {{"kind", "hang"}, {"ms", 20000}, {"method", "sendTransaction"}});
  const auto rpc = two_nodes().with_timeout(1);
  const bytes::Bytes wire = transfer(60'000'000);
  auto sent = rpc.send_transaction(wire);
  ASSERT_TRUE(sent) << sent.error().text();
  // Same question to the fallback as after a dropped socket, but this time the signature is
  // unknown, so the bytes are sent there. They are the same signed bytes, so even a late arrival
  // at the main node could not pay twice.
  EXPECT_EQ(chain.count("b", "getSignatureStatuses"), 1u);
  EXPECT_EQ(chain.count("b", "sendTransaction"), 1u);
  EXPECT_EQ(*rpc.get_balance(to), 60'000'000u);
}

TEST_F(SendChain, PreflightFailureStopsWithoutFallback) {
  const auto rpc = two_nodes();
  // 50 SOL from a payer holding 10, so the node's preflight refuses it.
  const bytes::Bytes wire = transfer(50'000'000'000);
  auto sent = rpc.send_transaction(wire);
  ASSERT_FALSE(sent);
  // The node did answer, and its refusal is a verdict on the transaction, not a connection
  // failure. Asking node b would bring nothing new, hence the zero count below.
  EXPECT_EQ(sent.error().kind(), error::Kind::Message);
  // A plain transfer is no swap: the node's own words, not a quote hint.
  EXPECT_EQ(sent.error().text(), "Transaction simulation failed: Error processing Instruction 0: custom program error: 0x1");
  EXPECT_EQ(chain.count("b", "sendTransaction"), 0u);
  // Same bytes and same refusal; the subject passed in changes just the wording shown to the user.
  auto swap = rpc.send_transaction(wire, Subject::Swap);
  ASSERT_FALSE(swap);
  EXPECT_EQ(swap.error().text(), "This swap would fail on-chain. Get a new quote and try again.");
  EXPECT_EQ(chain.count("b", "sendTransaction"), 0u);

  auto simulated = rpc.simulate(codec::base64_encode(wire));
  ASSERT_FALSE(simulated);
  // A result of 0 from rfind with start 0 means the text begins with this sentence; what follows
  // it is left open.
  EXPECT_EQ(simulated.error().text().rfind("Not enough SOL in this wallet for this amount plus fees.", 0), 0u) << simulated.error().text();
}

// The answer to the first send is lost after the transfer landed, the
// fallback cannot say whether it knows the signature, and the resend is
// answered "already processed": the transfer is sent, once.
TEST_F(SendChain, ResendAnsweredAlreadyProcessedIsTheLandedTransfer) {
  chain.fault("main", {{"kind", "drop"}, {"process", true}, {"method", "sendTransaction"}, {"times", 1}});
  // The status question fails once, so the client has no word on the signature and has to resend.
  chain.fault("b", {{"kind", "status"}, {"status", 500}, {"method", "getSignatureStatuses"}, {"times", 1}});
  const auto rpc = two_nodes();
  const bytes::Bytes wire = transfer(70'000'000);
  const std::size_t before = chain.control("transactionCount");
  auto sent = rpc.send_transaction(wire);
  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(*sent, signature_of(wire));
  EXPECT_EQ(chain.count("b", "sendTransaction"), 1u);
  // Two sends went out, one per node, yet the chain counts a single new transaction.
  EXPECT_EQ(chain.control("transactionCount").get<std::size_t>(), before + 1);
  EXPECT_EQ(*rpc.get_balance(to), 70'000'000u);
}

// The same signed bytes sent again as a new send (one transfer signed twice
// within one blockhash): the node has processed them, nothing new is paid, and
// that is no success.
TEST_F(SendChain, FirstSendOfBytesAlreadyProcessedSaysNothingNewWasPaid) {
  const auto rpc = two_nodes();
  const bytes::Bytes wire = transfer(40'000'000);
  ASSERT_TRUE(rpc.send_transaction(wire));
  // Counted after the first send, so the comparison below covers the repeat alone.
  const std::size_t before = chain.control("transactionCount");
  auto again = rpc.send_transaction(wire);
  ASSERT_FALSE(again);
  EXPECT_TRUE(is_already_sent(again.error()));
  EXPECT_EQ(again.error().text(), "This exact transaction was already sent; nothing new was paid.");
  // An rpc error built from the same constant is not recognised, so the words alone do not mark an
  // error as already sent.
  EXPECT_FALSE(is_already_sent(Error::rpc(std::string(kAlreadySent))));
  EXPECT_EQ(chain.control("transactionCount").get<std::size_t>(), before);
  EXPECT_EQ(chain.count("b", "sendTransaction"), 0u);
  EXPECT_EQ(*rpc.get_balance(to), 40'000'000u);
}

// A resend refused for another reason whose signature the node then reports
// also landed.
TEST_F(SendChain, ResendRefusedButThenFoundIsTheLandedTransfer) {
  chain.fault("main", {{"kind", "drop"}, {"process", true}, {"method", "sendTransaction"}, {"times", 1}});
  chain.fault("b", {{"kind", "status"}, {"status", 500}, {"method", "getSignatureStatuses"}, {"times", 1}});
  // The resend is refused with a message that by itself would read as a plain failure.
  chain.fault("b", {{"kind", "rpcError"}, {"code", -32002}, {"message", "Transaction simulation failed: Blockhash not found"},
                    {"method", "sendTransaction"}, {"times", 1}});
  const bytes::Bytes wire = transfer(80'000'000);
  auto sent = two_nodes().send_transaction(wire);
  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(*sent, signature_of(wire));
  // The first status request is the one that fails with 500; the second follows the refused resend
  // and finds the transfer.
  EXPECT_EQ(chain.count("b", "getSignatureStatuses"), 2u);
}

// The first send's socket drops before the node takes it, and the fallback
// answers the status question with an entry it cannot read: that is no word
// that the transfer is there, so the same bytes go to the fallback and land.
TEST_F(SendChain, UnreadableStatusOnTheFallbackIsNoLanding) {
  chain.fault("main", {{"kind", "drop"}, {"method", "sendTransaction"}, {"times", 1}});
  // The value list holds the number 5 where a status object or null belongs.
  chain.fault("b", {{"kind", "body"},
                    {"body", R"({"jsonrpc":"2.0","id":1,"result":{"context":{"slot":5},"value":[5]}})"},
                    {"method", "getSignatureStatuses"},
                    {"times", 1}});
  const auto rpc = two_nodes();
  const bytes::Bytes wire = transfer(30'000'000);
  const std::size_t before = chain.control("transactionCount");
  auto sent = rpc.send_transaction(wire);
  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(*sent, signature_of(wire));
  EXPECT_EQ(chain.count("b", "sendTransaction"), 1u);
  EXPECT_EQ(chain.control("transactionCount").get<std::size_t>(), before + 1);
  EXPECT_EQ(*rpc.get_balance(to), 30'000'000u);
}

// A simulation answer without a run is no evidence that the transaction works.
TEST_F(SendChain, SimulationAnswerWithoutAValueIsAFailure) {
  // Three shapes without a usable run: value absent, value null, and value an array in place of an
  // object.
  for (const char* body : {R"({"jsonrpc":"2.0","id":1,"result":{"context":{"slot":5}}})",
                           R"({"jsonrpc":"2.0","id":1,"result":{"context":{"slot":5},"value":null}})",
                           R"({"jsonrpc":"2.0","id":1,"result":{"value":[]}})"}) {
    // Clears the previous round's body first, so that each round is answered with its own. The
    // fault names simulateTransaction, so the blockhash request inside transfer still gets a real
    // answer.
    chain.control("clearFaults");
    chain.fault("main", {{"kind", "body"}, {"body", body}, {"method", "simulateTransaction"}});
    auto report = Rpc::with_endpoints(chain.url(), {}, std::nullopt).simulate(codec::base64_encode(transfer(1'000)));
    ASSERT_FALSE(report) << body;
    EXPECT_EQ(report.error().text().rfind("rpc: unexpected answer to simulateTransaction", 0), 0u) << report.error().text();
  }
}

TEST_F(SendChain, KnownSignatureWithAnErrorIsAFailure) {
  const bytes::Bytes wire = transfer(50'000'000'000);
  // Submitting through the control channel puts the transfer on the chain although it fails there.
  // The chain then knows the signature together with an error, which a preflighted send would have
  // prevented.
  const json landed = chain.control("submit", {{"transaction", codec::base64_encode(wire)}});
  ASSERT_FALSE(landed["err"].is_null());
  // Without process the node never takes this send, so the verdict has to come from the status
  // lookup: the signature is known, but with an error, and that must not pass for success.
  chain.fault("main", {{"kind", "drop"}, {"method", "sendTransaction"}});
  auto sent = two_nodes().send_transaction(wire);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().text(),
            R"(The transaction reached the chain but failed: {"InstructionError":[0,{"Custom":1}]})");
}

TEST_F(SendChain, EveryEndpointUnreachable) {
  chain.fault("main", {{"kind", "status"}, {"status", 500}, {"method", "sendTransaction"}});
  chain.fault("b", {{"kind", "status"}, {"status", 503}, {"method", "sendTransaction"}});
  const auto rpc = two_nodes();
  auto sent = rpc.send_transaction(transfer(1'000'000));
  ASSERT_FALSE(sent);
  // The text quotes 503 from node b, the last endpoint tried, not the 500 from main. It also tells
  // the user that no new signature was made, so a later landing would still be this same transfer.
  EXPECT_EQ(sent.error().text(),
            "rpc: could not reach any RPC to send (HTTP 503). The transaction was not re-signed; check History "
            "before trying again.");
  EXPECT_EQ(*rpc.get_balance(to), 0u);
}

TEST_F(SendChain, NonceAccountState) {
  const json nonce = chain.control("createNonce", {{"authority", payer.address()}});
  const auto rpc = Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  auto state = rpc.get_nonce(nonce["address"]);
  ASSERT_TRUE(state) << state.error().text();
  EXPECT_EQ(state->authority.text(), payer.address());
  EXPECT_EQ(state->blockhash.text(), nonce["blockhash"]);
  EXPECT_EQ(state->state, 1u);
  EXPECT_EQ(state->lamports_per_signature, 5000u);

  // Nothing has been sent to this address yet, so there is no account at all, which has its own
  // message.
  EXPECT_EQ(rpc.get_nonce(to).error().text(), "nonce account not found");
  // Only an initialized nonce account of the System program is one: a look-alike's
  // blockhash would give the transaction a lifetime nobody can advance.
  const auto nonce_bytes = [&](std::uint32_t version, std::uint32_t state, std::size_t size) {
    bytes::Bytes data(size, 0);
    for (std::size_t i = 0; i < 4 && i < size; ++i) data[i] = static_cast<std::uint8_t>(version >> (8 * i));
    for (std::size_t i = 0; i < 4 && 4 + i < size; ++i) data[4 + i] = static_cast<std::uint8_t>(state >> (8 * i));
    for (std::size_t i = 8; i < 40 && i < size; ++i) data[i] = 7;  // an authority
    return codec::base64_encode(data);
  };
  // Apart from the first row, each row departs in one point from version 1, state 1, 80 bytes and
  // the System program as owner. The sizes 79 and 81 show that the length must match exactly.
  struct Case {
    const char* what;
    const char* owner;
    std::string data;
  } refused[] = {
      {"a few bytes", "11111111111111111111111111111111", "AAAAAA=="},
      {"one byte short", "11111111111111111111111111111111", nonce_bytes(1, 1, 79)},
      {"one byte long", "11111111111111111111111111111111", nonce_bytes(1, 1, 81)},
      {"not initialized", "11111111111111111111111111111111", nonce_bytes(1, 0, 80)},
      {"an unknown version", "11111111111111111111111111111111", nonce_bytes(2, 1, 80)},
      {"another program's account", "Stake11111111111111111111111111111111111111", nonce_bytes(1, 1, 80)},
  };
  for (const auto& c : refused) {
    // Overwrites the same address each round, so the rows do not add up.
    chain.control("setAccount", {{"address", to}, {"lamports", 1'000'000}, {"owner", c.owner}, {"data", c.data}});
    const auto read = rpc.get_nonce(to);
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error().text(), "The account is not an initialized nonce account") << c.what;
  }
  // The counterpart to the refused rows: the hand-made layout with the right values is accepted,
  // so those refusals are not caused by the way the bytes are built.
  chain.control("setAccount", {{"address", to}, {"lamports", 1'000'000}, {"data", nonce_bytes(1, 1, 80)}});
  const auto read = rpc.get_nonce(to);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->version, 1u);
}

}  // namespace
}  // namespace tarn_core::rpc
