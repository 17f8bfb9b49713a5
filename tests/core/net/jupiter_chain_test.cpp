// The swap client and the relay against the local swap service, whose
// execute and relay submit the signed bytes to the local chain.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/model/codec.hpp"
#include "core/net/jupiter.hpp"
#include "core/keys/keypair.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/message.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"

namespace tarn_core::jupiter {
namespace {

using nlohmann::json;
using tarn_test::shared_chain;
using tarn_test::shared_services;

// The order signed as the swap run signs it, in standard base64.
Result<std::string> signed_b64(const Client& client, const Order& order, const keypair::Keypair& key) {
  // The client picks the message bytes out of the order and calls back with them, so the key is
  // used here and not handed over. The callback answers with a Result because a signer may fail;
  // this one simply wraps the signature.
  auto wire = client.sign_order_wire(order, key.pubkey(), [&key](std::span<const std::uint8_t> message) {
    return Result<tx::Signature>(key.sign(message));
  });
  // The two Result types differ, bytes there and text here, so a refusal is passed on by moving
  // just its error. Tests compare that text unchanged.
  if (!wire) return std::move(wire).error();
  return codec::base64_encode(*wire);
}

constexpr const char* kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
constexpr const char* kReferral = "REFdzXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1p63";

// Fixture for tests that share one local chain and one set of local services. State in those
// outlives a test, and so does the REFERRAL_ENABLED flag, so each test starts by putting the
// services and the flag back.
class SwapRig : public ::testing::Test {
 protected:
  // Only the services are reset here, not the chain. Tests that look at balances therefore use
  // fresh keypairs, or compare with a balance read beforehand.
  void SetUp() override {
    services.control("reset");
    // The client clears this flag when the service refuses a referral. Left off by an earlier
    // test, it would make orders go out without the referral parameters that other tests expect.
    REFERRAL_ENABLED = true;
  }
  // Restored once more at the end, so code that runs later in this process without this fixture
  // does not inherit a cleared flag.
  void TearDown() override { REFERRAL_ENABLED = true; }

  // Builds a client through the ordinary factory, so the key gets its usual trimming, and then
  // points it at the local service.
  Client client(std::optional<std::string> key = std::nullopt) const {
    Client c = Client::make(std::move(key));
    c.base_url = services.url() + "/swap/v2";
    // Orders carry no referral unless a test sets the account itself. This keeps the expected
    // queries and request counts of the other tests free of it.
    c.referral_account.clear();
    return c;
  }
  // A new keypair for each call means the balance starts at exactly the given lamports, whatever
  // earlier tests did on the chain.
  keypair::Keypair funded_taker(std::uint64_t lamports) const {
    auto kp = keypair::Keypair::generate();
    chain.control("fund", {{"address", kp.address()}, {"lamports", lamports}});
    return kp;
  }
  std::uint64_t balance(const std::string& address) const {
    // Without fallback endpoints or an expected genesis hash, the number can come from this one
    // node only.
    return *rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt).get_balance(address);
  }

  tarn_test::LocalChain& chain = shared_chain();
  tarn_test::LocalServices& services = shared_services();
};

TEST_F(SwapRig, OrderUrlQueryKeysAndHeaders) {
  const std::string taker = keypair::Keypair::generate().address();
  // Each case gives the client's settings and the complete query they must produce. The query is
  // compared as one text, so the order of the parameters counts as well as their values.
  const struct {
    const char* name;
    // Surrounding blanks are trimmed, so " k-123 " is sent as "k-123". An unset key and an empty
    // one both mean that no key header is sent.
    std::optional<std::string> key;
    // Fees are capped at 50,000,000 lamports: 80,000,000 is sent as 50000000, while 12,345 goes
    // out as it is. An unset fee leaves out broadcastFeeType too.
    std::optional<std::uint64_t> fee;
    // A slippage of 0 is treated like an unset one and leaves slippageBps out of the query; 75 is
    // sent as 75.
    std::optional<std::uint16_t> slippage;
    bool with_taker;
    bool referral;
    std::string query;
  } cases[] = {
      {"everything", " k-123 ", 80'000'000, 75, true, true,
       std::string("inputMint=So11111111111111111111111111111111111111112&outputMint=") + kUsdc +
           "&amount=1500&taker=" + taker +
           "&slippageBps=75&priorityFeeLamports=50000000&broadcastFeeType=maxCap&referralAccount=" + kReferral +
           "&referralFee=50"},
      {"bare", std::nullopt, std::nullopt, 0, false, false,
       std::string("inputMint=So11111111111111111111111111111111111111112&outputMint=") + kUsdc + "&amount=1500"},
      {"fee below the cap", "", 12'345, std::nullopt, false, false,
       std::string("inputMint=So11111111111111111111111111111111111111112&outputMint=") + kUsdc +
           "&amount=1500&priorityFeeLamports=12345&broadcastFeeType=maxCap"},
  };
  for (const auto& c : cases) {
    // The log gathers requests across cases, so it is emptied first; otherwise the size check
    // below would count those of earlier cases.
    services.control("clearLog");
    Client cl = client(c.key);
    cl.priority_fee_lamports = c.fee;
    if (c.referral) cl.referral_account = kReferral;
    // The word "sol" is turned into the wrapped SOL mint before the query is built, which is why
    // each expected query starts with that long address.
    auto order = cl.order("sol", kUsdc, 1500, c.with_taker ? std::optional(taker) : std::nullopt, c.slippage);
    ASSERT_TRUE(order) << c.name << ": " << order.error().text();
    const json log = services.requests("swap");
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_EQ(log[0]["method"], "GET") << c.name;
    EXPECT_EQ(log[0]["path"], "/swap/v2/order") << c.name;
    EXPECT_EQ(log[0]["query"], c.query) << c.name;
    EXPECT_EQ(log[0]["headers"]["user-agent"], "TARNWallet/1.0 (+https://tarnwallet.app)") << c.name;
    if (c.key && !c.key->empty()) {
      EXPECT_EQ(log[0]["headers"]["x-api-key"], "k-123") << c.name;
    } else {
      EXPECT_FALSE(log[0]["headers"].contains("x-api-key")) << c.name;
    }
  }
}

// Mints and taker must be valid addresses before the client builds a request. Text carrying
// further "&name=value" pairs is refused as a whole, not escaped or cut.
TEST_F(SwapRig, TextThatIsNotAnAddressNeverReachesTheQuery) {
  const std::string good = keypair::Keypair::generate().address();
  const struct {
    std::string in, out;
    // The taker is checked as given: unlike a mint argument, it is not trimmed, so a leading blank
    // is refused. An empty taker is an error too and does not count as absent.
    std::optional<std::string> taker;
  } cases[] = {
      {"sol&amount=1", kUsdc, std::nullopt},
      {"sol", std::string(kUsdc) + "&referralAccount=x", std::nullopt},
      {"sol", "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyT0t1v", std::nullopt},  // "0" is not base58
      {"sol", kUsdc, good + "&taker=" + good},
      {"sol", kUsdc, " " + good},
      {"sol", kUsdc, std::string("")},
  };
  for (const auto& c : cases) {
    auto order = client().order(c.in, c.out, 1, c.taker, std::nullopt);
    ASSERT_FALSE(order) << c.in << " " << c.out;
    EXPECT_EQ(order.error().text(), "invalid address");
  }
  // Nothing in the loop clears the log, so this one check covers all the cases: the refusals came
  // from the client without a request.
  EXPECT_EQ(services.requests("swap").size(), 0u);
}

TEST_F(SwapRig, RefusedReferralIsDroppedForTheRestOfTheProcess) {
  // The service now refuses orders that name a referral account. The client answers such a refusal
  // by asking once more without the referral, so the caller sees an order and not an error.
  services.control("refuseReferral", {{"message", "Invalid Referral Account: not initialized"}});
  Client cl = client();
  cl.referral_account = kReferral;
  auto first = cl.order("sol", kUsdc, 10, std::nullopt, std::nullopt);
  ASSERT_TRUE(first) << first.error().text();
  // The order returned is the one from the second request, which carries no referral fee.
  EXPECT_EQ(first->fee_bps, 0.0);
  const json log = services.requests("swap");
  // Two entries: the refused request and its repeat. The first must hold both referral parameters
  // and the second neither, since the fee has no use without the account.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0]["params"].contains("referralAccount"));
  EXPECT_EQ(log[0]["params"]["referralFee"], "50");
  EXPECT_FALSE(log[1]["params"].contains("referralAccount"));
  EXPECT_FALSE(log[1]["params"].contains("referralFee"));
  // The refusal is remembered in the process-wide flag, not in the client object, so it holds for
  // other clients too.
  EXPECT_FALSE(REFERRAL_ENABLED);

  services.control("clearLog");
  // The client still has its referral account set. Only the cleared flag keeps it out of this
  // request, which now succeeds at the first try.
  ASSERT_TRUE(cl.order("sol", kUsdc, 10, std::nullopt, std::nullopt));
  const json later = services.requests("swap");
  ASSERT_EQ(later.size(), 1u);
  EXPECT_FALSE(later[0]["params"].contains("referralAccount"));
}

TEST_F(SwapRig, OtherFailuresWithReferralAreNotRetried) {
  // A 400 whose message has nothing to do with the referral. Repeating it without the referral
  // would only hide the real reason, so the error has to come back after one request.
  services.fault({{"service", "swap"}, {"kind", "status"}, {"status", 400}, {"body", R"({"error":"Bad amount"})"}});
  Client cl = client();
  cl.referral_account = kReferral;
  auto order = cl.order("sol", kUsdc, 10, std::nullopt, std::nullopt);
  ASSERT_FALSE(order);
  EXPECT_EQ(order.error().text(), "jupiter HTTP 400: Bad amount");
  EXPECT_EQ(services.requests("swap").size(), 1u);
  // Only a refusal of the referral itself may turn it off; a bad amount must leave it on for later
  // orders.
  EXPECT_TRUE(REFERRAL_ENABLED);
}

TEST_F(SwapRig, FailedOrderRequestsGiveTheirTexts) {
  // The nested 400 answer cannot be parsed, so its raw body is quoted, cut at 300 characters. The
  // opening {"error": takes 9 of them, which leaves 300 - 9 = 291 brackets before the ellipsis.
  const struct {
    // The rule as the local services take it, without its "service" field, which the loop adds.
    json fault;
    std::string prefix;  // the text, or its start for client texts
    // False where the text ends in words from the transport or the JSON parser, which this test
    // does not pin down.
    bool exact;
  } cases[] = {
      {{{"kind", "status"}, {"status", 401}, {"body", R"({"message":"Unauthorized"})"}},
       "jupiter HTTP 401: Unauthorized Jupiter now requires an API key for higher limits. Get a free key at "
       "https://dev.jup.ag/portal and paste it in Settings.",
       true},
      {{{"kind", "status"}, {"status", 500}, {"body", ""}}, "jupiter HTTP 500: ", true},
      {{{"kind", "status"}, {"status", 422}, {"body", R"({"error":"Transaction signature invalid"})"}},
       "Jupiter rejected the signed swap. The quote may have gone stale, or this route needed a different "
       "signature slot. Wait a second and try again.",
       true},
      {{{"kind", "body"}, {"body", "{not json"}}, "jupiter json: ", false},
      // No answer: the transport's words, a failure of its kind.
      {{{"kind", "drop"}}, "jupiter: ", false},
      {{{"kind", "body"}, {"body", R"({"error":"No routes found"})"}}, "jupiter: No routes found", true},
      // Hostile answers: an order nested far past any real one, in a success
      // and in an error answer, and one bigger than any order.
      {{{"kind", "body"}, {"body", R"({"routePlan":)" + std::string(150'000, '[') + std::string(150'000, ']') + "}"}},
       "jupiter json: nested deeper than 64 levels", true},
      {{{"kind", "status"}, {"status", 400}, {"body", R"({"error":)" + std::string(150'000, '[') + std::string(150'000, ']') + "}"}},
       "jupiter HTTP 400: {\"error\":" + std::string(300 - 9, '[') + "\u2026", true},
      {{{"kind", "body"}, {"size", 2 * 1024 * 1024}}, "jupiter: response body larger than 1048576 bytes", true},
  };
  for (const auto& c : cases) {
    // A rule stays in force until it is cleared, so the previous case's fault could otherwise
    // answer this order.
    services.control("clearFaults");
    json rule = c.fault;
    rule["service"] = "swap";
    services.fault(rule);
    auto order = client().order("sol", kUsdc, 10, std::nullopt, std::nullopt);
    ASSERT_FALSE(order) << c.fault.dump();
    if (c.exact) {
      EXPECT_EQ(order.error().text(), c.prefix);
    } else {
      // Searching backwards from position 0 can match only at the start, so a result of 0 means
      // the text begins with the prefix. The size check after it makes sure some detail follows.
      EXPECT_EQ(order.error().text().rfind(c.prefix, 0), 0u) << order.error().text();
      EXPECT_GT(order.error().text().size(), c.prefix.size());
    }
  }
}

TEST_F(SwapRig, AnErrorAnswerWithARequestIdIsAnOrderWithoutTransaction) {
  services.control("setOrder", {{"body", {{"error", "Insufficient funds"}, {"requestId", "r-9"}}}});
  auto order = client().order("sol", kUsdc, 10, std::nullopt, std::nullopt);
  ASSERT_TRUE(order) << order.error().text();
  EXPECT_FALSE(order->wire);
  // A missing transaction is not an unreadable one. The two states lead to different texts when
  // signing: here there is nothing to sign, whereas a garbled transaction is reported as one that
  // could not be read.
  EXPECT_FALSE(order->unreadable);
  EXPECT_EQ(order->error, "Insufficient funds");
  EXPECT_EQ(order->request_id, "r-9");
  auto signed_tx = signed_b64(client(), *order, keypair::Keypair::generate());
  ASSERT_FALSE(signed_tx);
  EXPECT_EQ(signed_tx.error().text(), "no swap transaction to sign");
}

TEST_F(SwapRig, SwapRunsOnTheChainWhoeverPaysTheFee) {
  // Both ways of paying run through the same steps. With "taker" the wallet pays the network fee
  // and signs first; with "service" the order is gasless and the wallet signs second.
  for (const char* payer : {"taker", "service"}) {
    services.control("setOrder", {{"feePayer", payer}});
    const auto taker = funded_taker(2'000'000'000);
    const std::string pool = services.control("info")["pool"];
    // Read anew in each pass, because the pool keeps what the previous pass paid in.
    const std::uint64_t pool_before = balance(pool);

    auto order = client().order("SOL", kUsdc, 250'000'000, taker.address(), 50);
    ASSERT_TRUE(order) << order.error().text();
    ASSERT_TRUE(order->wire);
    EXPECT_EQ(order->gasless, std::string(payer) == "service");
    auto signed_tx = signed_b64(client(), *order, taker);
    ASSERT_TRUE(signed_tx) << signed_tx.error().text();
    // The request id ties the signed bytes to the order they came from, so it must be the one from
    // this same order.
    auto done = client().execute(*signed_tx, order->request_id);
    ASSERT_TRUE(done) << payer << ": " << done.error().text();
    EXPECT_EQ(done->status, "Success");
    EXPECT_EQ(done->code, 0);
    EXPECT_EQ(done->total_input_amount, "250000000");
    EXPECT_EQ(done->total_output_amount, "500000000");

    // The taker signed its own slot only (a gasless order's fee payer signs
    // at execute), the service reported the transaction's id, and the chain
    // moved the lamports.
    auto wire = *codec::base64_decode(*signed_tx);
    // The wire starts with one byte for the number of signatures, followed by 64 bytes for each.
    // With one signature the message starts at byte 65, with two at byte 129.
    auto keys = tx::message_signer_keys(std::span(wire).subspan(1 + 64 * wire[0]), 4);
    ASSERT_TRUE(keys);
    const bool gasless = std::string(payer) == "service";
    // The fee payer is always the first signer of a Solana transaction, so the taker moves to slot
    // 1 when the service pays.
    const std::size_t slot = gasless ? 1 : 0;
    EXPECT_EQ((*keys)[slot], taker.pubkey());
    const auto first = std::span(wire).subspan(1, 64);
    if (gasless) {
      // An unsigned slot holds 64 zero bytes. The client must leave the service's slot like that,
      // not fill it with the taker's signature.
      EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](std::uint8_t b) { return b == 0; }));
      // The transaction id is the first signature, which the service added only at execute. It
      // cannot be worked out from the taker's bytes, so the reported id is looked up on the chain;
      // an unknown one would give null.
      auto landed = rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt).get_transaction(done->signature);
      ASSERT_TRUE(landed.ok());
      EXPECT_FALSE(landed->is_null());
    } else {
      EXPECT_EQ(done->signature, codec::base58_encode(first));
    }
    EXPECT_EQ(balance(pool), pool_before + 250'000'000);
    // One signature costs 5,000 lamports. A paying taker ends with 2,000,000,000 - 250,000,000 -
    // 5,000 = 1,749,995,000, and a gasless one with 1,750,000,000.
    const std::uint64_t fee = std::string(payer) == "service" ? 0 : 5000;
    EXPECT_EQ(balance(taker.address()), 2'000'000'000 - 250'000'000 - fee);

    // The log holds the execute requests of both passes, so the last one belongs to this pass.
    const json exec = services.requests("swap", "/swap/v2/execute").back();
    EXPECT_EQ(exec["method"], "POST");
    EXPECT_EQ(exec["headers"]["content-type"], "application/json");
    // The body is compared as text. The JSON library writes object keys in sorted order, so
    // requestId comes before signedTransaction.
    EXPECT_EQ(exec["body"], json({{"requestId", order->request_id}, {"signedTransaction", *signed_tx}}).dump());
  }
}

TEST_F(SwapRig, SigningRefusesWhatItShouldNotSign) {
  const auto taker = funded_taker(1'000'000'000);
  auto order = client().order("sol", kUsdc, 1000, taker.address(), std::nullopt);
  ASSERT_TRUE(order) << order.error().text();

  // The order names the taker as signer. Another wallet's key has no slot in it, so signing stops
  // before any signature is placed.
  auto stranger = signed_b64(client(), *order, keypair::Keypair::generate());
  ASSERT_FALSE(stranger);
  EXPECT_EQ(stranger.error().text(), "this wallet is not a signer on the swap transaction");

  // A copy is garbled, because the intact order is signed again further down.
  Order garbled = *order;
  garbled.wire = read_transaction("%%%not base64");
  garbled.unreadable = true;
  auto unreadable = signed_b64(client(), garbled, taker);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().text(), "The swap service's transaction could not be read.");

  // A signature the chain does not accept comes back as the service's refusal.
  auto signed_tx = signed_b64(client(), *order, taker);
  ASSERT_TRUE(signed_tx);
  auto wire = *codec::base64_decode(*signed_tx);
  // Byte 0 is the signature count, so this flips one bit in the first signature. The transaction
  // still decodes and its message is unchanged, but the signature no longer matches it.
  wire[1] ^= 0x01;
  auto done = client().execute(codec::base64_encode(wire), order->request_id);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text().rfind("swap failed (code -1000): ", 0), 0u) << done.error().text();
}

TEST_F(SwapRig, ExecuteOutcomes) {
  // Sixty-four equal bytes have the length of a signature, which is enough for the client to
  // accept the text as one.
  const std::string sig = codec::base58_encode(std::vector<std::uint8_t>(64, 7));
  const std::string rejected =
      "Solana rejected this swap (code {}). Often slippage, thin liquidity, or a token rule. Try a smaller amount, "
      "or swap again in a few seconds.";
  auto rejected_with = [&](const std::string& code) {
    std::string t = rejected;
    return t.replace(t.find("{}"), 2, code);
  };
  const std::string unknown(kNotConfirmed);
  const struct {
    // Either status "Success" or code 0 counts as done, but only with a readable signature;
    // otherwise the outcome is reported as not confirmed. The code alone does not choose the
    // failure text: -1000 gives the long one for a custom program error and the service's own
    // words for a missing blockhash. A code that is absent or too big for a signed 64-bit number,
    // such as 2^63, is shown as -1.
    json answer;
    std::string error;  // empty: success
  } cases[] = {
      {{{"status", "Success"}, {"code", -1}, {"signature", sig}, {"totalInputAmount", 5}}, ""},
      {{{"status", "Pending"}, {"code", 0}, {"signature", sig}}, ""},
      {{{"status", "Success"}, {"code", 0}}, unknown},
      {{{"status", "Success"}, {"code", 0}, {"signature", ""}}, unknown},
      {{{"code", 0}, {"signature", "not-a-signature"}}, unknown},
      {{{"status", "Failed"}, {"code", -1000}, {"error", "custom program error: 0x1771"}, {"signature", sig}},
       rejected_with("-1000")},
      {{{"status", "Failed"}, {"code", 4615041}, {"error", "slippage"}}, rejected_with("4615041")},
      {{{"status", "Failed"}, {"code", -1000}, {"error", "Blockhash not found"}},
       "swap failed (code -1000): Blockhash not found"},
      {{{"status", "Expired"}}, "swap failed (code -1): Expired"},
      {{{"status", "Failed"}, {"code", 9223372036854775808u}, {"error", "big"}}, "swap failed (code -1): big"},
  };
  for (const auto& c : cases) {
    services.control("setExecute", {{"body", c.answer}});
    // "AQID" is base64 for the bytes 1, 2, 3. The answer is set beforehand, so no real transaction
    // is needed.
    auto done = client().execute("AQID", "r-1");
    if (c.error.empty()) {
      ASSERT_TRUE(done) << c.answer.dump() << ": " << done.error().text();
      EXPECT_EQ(done->signature, sig);
    } else {
      ASSERT_FALSE(done) << c.answer.dump();
      EXPECT_EQ(done.error().text(), c.error) << c.answer.dump();
    }
  }
  services.control("setExecute", {{"body", {{"status", "Success"}, {"code", 0}, {"signature", sig},
                                            {"totalInputAmount", 5}, {"totalOutputAmount", "6"}}}});
  auto done = client().execute("AQID", "r-1");
  ASSERT_TRUE(done);
  // Amounts are kept as text, whether the service sends the number 5 or the string "6".
  EXPECT_EQ(done->total_input_amount, "5");
  EXPECT_EQ(done->total_output_amount, "6");
}

TEST_F(SwapRig, RelaySubmitsToTheChain) {
  const auto from = funded_taker(1'000'000'000);
  auto order = client().order("sol", kUsdc, 777, from.address(), std::nullopt);
  ASSERT_TRUE(order);
  auto signed_tx = signed_b64(client(), *order, from);
  ASSERT_TRUE(signed_tx);
  // The relay gets the same signed bytes that execute would. Only the base URL is passed, and the
  // client adds the path checked below.
  auto signature = jito_send_tx(*signed_tx, services.url());
  ASSERT_TRUE(signature) << signature.error().text();
  auto wire = *codec::base64_decode(*signed_tx);
  EXPECT_EQ(*signature, codec::base58_encode(std::span(wire).subspan(1, 64)));
  // The taker pays the fee in this order, so the amount and one signature's fee are gone:
  // 1,000,000,000 - 777 - 5,000 = 999,994,223.
  EXPECT_EQ(balance(from.address()), 1'000'000'000 - 777 - 5000);

  const json sent = services.requests("relay").back();
  EXPECT_EQ(sent["method"], "POST");
  EXPECT_EQ(sent["path"], "/api/v1/transactions");
  EXPECT_EQ(sent["headers"]["content-type"], "application/json");
  // The relay request goes out without the user-agent header that the order request carries.
  EXPECT_FALSE(sent["headers"].contains("user-agent"));
  EXPECT_EQ(sent["body"], R"({"id":1,"jsonrpc":"2.0","method":"sendTransaction","params":[")" + *signed_tx +
                              R"(",{"encoding":"base64"}]})");

  // The chain refuses a second landing of the same bytes: the relay's error comes back.
  auto again = jito_send_tx(*signed_tx, services.url());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text().rfind("jito: {\"code\":", 0), 0u) << again.error().text();
}

TEST_F(SwapRig, RelayAnswers) {
  const std::string sig = codec::base58_encode(std::vector<std::uint8_t>(64, 9));
  const std::string none = "jito: the relay answered without a transaction signature";
  // An error wins even when a result stands beside it, and it is quoted as compact JSON, be it an
  // object or a plain text. A result that is missing, null or empty gives the same text, so an
  // empty signature never passes as success.
  const struct {
    json answer;
    std::string text;  // the signature, or the error
    bool ok;
  } cases[] = {
      {{{"jsonrpc", "2.0"}, {"id", 1}, {"result", sig}}, sig, true},
      {{{"error", {{"code", -32602}, {"message", "bad"}}}, {"result", sig}},
       R"(jito: {"code":-32602,"message":"bad"})", false},
      {{{"error", "rate limited"}}, R"(jito: "rate limited")", false},
      {json::object(), none, false},
      {{{"result", nullptr}}, none, false},
      {{{"result", ""}}, none, false},
  };
  for (const auto& c : cases) {
    services.control("setRelay", {{"body", c.answer}});
    auto r = jito_send_tx("AQID", services.url());
    ASSERT_EQ(r.ok(), c.ok) << c.answer.dump();
    EXPECT_EQ(c.ok ? *r : r.error().text(), c.text);
  }
  services.control("setRelay", {{"body", "not json"}});
  auto bad = jito_send_tx("AQID", services.url());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text().rfind("jito json: ", 0), 0u);
  // The fault takes effect although a relay answer is still set from above, and the status alone
  // makes the text.
  services.fault({{"service", "relay"}, {"kind", "status"}, {"status", 503}});
  EXPECT_EQ(jito_send_tx("AQID", services.url()).error().text(), "jito: HTTP 503");
}

}  // namespace
}  // namespace tarn_core::jupiter
