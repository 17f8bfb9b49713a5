// The review of a dApp request, which needs no network when its transactions
// cannot be read: one blocking line, later findings as numbered risk lines.
#include "core/model/signer_vars.hpp"
#include "ui/pages/signer/review/review_model.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/model/codec.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "tests/ui/pages/signer/request_fixture.hpp"
#include "tests/support/keys.hpp"

namespace sv = tarn_core::signer_vars;
namespace {

namespace sg = tarn_vault::pages::signer;

constexpr const char* kWallet = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";

tarn_core::rpc::Rpc no_network() {
  return tarn_core::rpc::Rpc::with_endpoints("http://127.0.0.1:9", {}, std::nullopt).with_timeout(1);
}

class DappReview : public signer_test::RequestFixture {
 protected:
  sg::ReviewPaint review(const std::string& file_text) {
    const auto path = home / "request.json";
    tarn_test::write_text(path, file_text);
    set(sv::kWcRequest, path.string());
    return sg::collect_review(sg::RequestKind::Dapp, wallet("w1", kWallet), no_network(), request(), std::nullopt);
  }
};

TEST_F(DappReview, ABatchGivesOneBlockingLineAndNumberedRisks) {
  const auto paint = review(R"({"method": "solana_signAllTransactions", "transactions": ["AQ==", "AQI=", "AQID"]})");
  ASSERT_TRUE(paint.block);
  EXPECT_EQ(paint.block->rfind("Blocked by the vault: Tx 1 · [", 0), 0u) << *paint.block;
  ASSERT_FALSE(paint.risks.empty());
  bool second = false, third = false;
  for (const auto& line : paint.risks) {
    second |= line.rfind("Tx 2 · [", 0) == 0;
    third |= line.rfind("Tx 3 · [", 0) == 0;
    EXPECT_TRUE(line.rfind("Tx ", 0) == 0) << line;
  }
  EXPECT_TRUE(second && third) << testing::PrintToString(paint.risks);
  // A dApp review ends with its own lines: no RPC line.
  for (const auto& line : paint.infos) EXPECT_NE(line.rfind("RPC · ", 0), 0u) << line;
}

// A dApp that sends thousands of transactions gets one line back, before
// any of them is decoded, looked up or described.
TEST_F(DappReview, AThousandsLongBatchIsRefusedWithOneLine) {
  auto wire = tarn_core::tx::unsigned_legacy(tarn_test::key(kWallet), tarn_test::key("EkSnNWid2cvwEVnVx9aBqawnmiCNiDgp3gUdkDPTKN1N"),
                                             {tarn_core::tx::system_transfer(tarn_test::key(kWallet), tarn_test::key(kWallet), 1)});
  ASSERT_TRUE(wire) << wire.error().text();
  const nlohmann::json request = {{"method", "solana_signAllTransactions"},
                                  {"transactions", std::vector<std::string>(2900, tarn_core::codec::base64_encode(*wire))}};
  const auto paint = review(request.dump());
  ASSERT_TRUE(paint.block);
  EXPECT_EQ(*paint.block, "dApp sent 2900 transactions in one request; the vault signs at most 64 at a time");
  EXPECT_TRUE(paint.risks.empty() && paint.warnings.empty() && paint.infos.empty());
  EXPECT_FALSE(paint.needs_ack);
}

TEST_F(DappReview, AnUnreadableRequestBlocks) {
  const auto paint = review(R"({"method": "solana_signMessage", "message": "a", "message": "b"})");
  ASSERT_TRUE(paint.block);
  EXPECT_EQ(*paint.block, "json: duplicate key \"message\"");
  EXPECT_TRUE(paint.risks.empty() && paint.warnings.empty() && paint.infos.empty());
}

// A trial run that could not be made: what a person reads, and the words
// that go under "Details".
TEST(Unsimulated, SaysWhyInASentenceAndKeepsTheNodesWords) {
  using tarn_core::Error;
  const std::string no_sol =
      "this wallet holds no SOL on this cluster, so nothing can pay the network fee. Fund it with SOL first.";
  const std::string unreachable = "the network could not be reached or did not answer.";
  struct Case {
    Error error;
    sg::Unsimulated shown;
  } cases[] = {
      {Error::message("simulation failed: \"AccountNotFound\""),
       {no_sol, "simulation failed: \"AccountNotFound\""}},
      // The logs the node gave stay with its words.
      {Error::message("simulation failed: \"AccountNotFound\" (Program log: a \u00b7 Program log: b)"),
       {no_sol, "simulation failed: \"AccountNotFound\" (Program log: a \u00b7 Program log: b)"}},
      {Error::rpc("Failed to connect to 127.0.0.1 port 9"), {unreachable, "rpc: Failed to connect to 127.0.0.1 port 9"}},
      // Another program's missing account is not the wallet's.
      {Error::message("simulation failed: \"ProgramAccountNotFound\""),
       {"simulation failed: \"ProgramAccountNotFound\"", ""}},
      {Error::message("Invalid destination"), {"Invalid destination", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(sg::unsimulated(c.error), c.shown) << c.error.text();
}

TEST_F(DappReview, APlainMessageHasNothingToBlock) {
  const auto paint = review(R"({"method": "solana_signMessage", "message": "Hello"})");
  EXPECT_EQ(paint.block, std::nullopt);
  EXPECT_FALSE(paint.needs_ack);
}

}  // namespace
