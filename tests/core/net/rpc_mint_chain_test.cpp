// Mint inspection against mints made on the local chain by the token programs.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/keys/keypair.hpp"
#include "core/net/rpc.hpp"
#include "tests/support/chain.hpp"

#include "core/inspect/policy.hpp"

namespace tarn_core::rpc {
namespace {

using nlohmann::json;
using tarn_test::shared_chain;

// Creates mints on the local chain and checks what the Rpc client reads back about them: the
// parsed account, the risk flags and the Token-2022 metadata summary. A test makes its mints
// through the chain's control channel, then queries them through a client that has one endpoint
// and no fallback. The chain object is shared between tests, so SetUp resets it first; the request
// counts and log positions asserted below rely on that.
class MintChain : public ::testing::Test {
 protected:
  void SetUp() override { chain.control("reset"); }
  Rpc rpc() const { return Rpc::with_endpoints(chain.url(), {}, std::nullopt); }
  std::string mint(json params) const { return chain.control("createMint", std::move(params))["mint"]; }

  tarn_test::LocalChain& chain = shared_chain();
};

TEST_F(MintChain, AuthoritiesOfAClassicMint) {
  const std::string freezer = chain.keypair();
  const std::string frozen = mint({{"freezeAuthority", freezer}});
  auto account = rpc().mint_account(frozen);
  ASSERT_TRUE(account) << account.error().text();
  ASSERT_TRUE(*account);
  // Two layers come off here: the outer result says whether the request worked, the inner one
  // whether the account exists.
  const json& info = (**account)["data"]["parsed"]["info"];
  EXPECT_EQ(info["freezeAuthority"], freezer);
  EXPECT_TRUE(info["mintAuthority"].is_string());
  EXPECT_EQ((**account)["owner"], std::string(kTokenProgram));
  auto risks = rpc().mint_risks(frozen);
  ASSERT_TRUE(risks) << risks.error().text();
  EXPECT_TRUE(risks->freeze_authority);
  EXPECT_TRUE(risks->mint_authority);
  EXPECT_FALSE(risks->permanent_delegate || risks->transfer_hook || risks->transfer_fee);
}

TEST_F(MintChain, SolAndUnknownMintsHaveNoAccount) {
  // Names for SOL in mixed case, the empty string and the wrapped SOL address all succeed with no
  // account, so callers need no special case for them.
  for (const char* sol : {"SOL", "Native", "sOl", "", "So11111111111111111111111111111111111111112"}) {
    auto account = rpc().mint_account(sol);
    ASSERT_TRUE(account) << sol;
    EXPECT_FALSE(*account) << sol;
  }
  // Must run before the lookup below, which does send a getAccountInfo request. It shows the SOL
  // names were settled without asking the node.
  EXPECT_EQ(chain.count("main", "getAccountInfo"), 0u);

  const std::string nobody = keypair::Keypair::generate().address();
  auto account = rpc().mint_account(nobody);
  ASSERT_TRUE(account);
  EXPECT_FALSE(*account);
  EXPECT_EQ(chain.log("main")[0]["params"], json::parse("[\"" + nobody + "\",{\"encoding\":\"jsonParsed\"}]"));
  // A missing mint is an error for the metadata read, while mint_risks succeeds with its authority
  // flags off.
  auto meta = rpc().token_2022_metadata(nobody);
  ASSERT_FALSE(meta);
  EXPECT_EQ(meta.error().text(), "mint account not found");
  auto risks = rpc().mint_risks(nobody);
  ASSERT_TRUE(risks);
  EXPECT_FALSE(risks->freeze_authority || risks->mint_authority);
}

TEST_F(MintChain, Token2022ExtensionsReadThroughParsedForm) {
  const struct {
    const char* program;
    json extensions;
    bool pointer, metadata;
  } cases[] = {
      {"token-2022", json::array({"metadataPointer", "tokenMetadata"}), true, true},
      {"token-2022", json::array({"metadataPointer"}), true, false},
      {"token-2022", json::array({"permanentDelegate", "transferHook", "transferFeeConfig"}), false, false},
      {"token-2022", json::array(), false, false},
      {"token", json::array(), false, false},
  };
  for (const auto& c : cases) {
    const std::string m = mint({{"program", c.program}, {"extensions", c.extensions}});
    auto meta = rpc().token_2022_metadata(m);
    ASSERT_TRUE(meta) << c.extensions.dump() << ": " << meta.error().text();
    EXPECT_EQ(meta->metadata_pointer, c.pointer) << c.extensions.dump();
    EXPECT_EQ(meta->token_metadata, c.metadata) << c.extensions.dump();
    // The raw account is an independent second read, so lamports and size are compared with what
    // the chain holds, not with fixed numbers.
    auto raw = rpc().get_account(m);
    ASSERT_TRUE(raw && *raw);
    EXPECT_EQ(meta->lamports, (*raw)->lamports);
    EXPECT_EQ(meta->size, (*raw)->data.size());
    if (std::string(c.program) == "token") {
      EXPECT_EQ(meta->size, 82u);
    }
    auto risks = rpc().mint_risks(m);
    ASSERT_TRUE(risks);
    // The permanentDelegate, transferHook and transferFeeConfig row is the one with three
    // extensions; the others have two, one or none.
    const bool risky = c.extensions.size() == 3;
    EXPECT_EQ(risks->permanent_delegate, risky);
    EXPECT_EQ(risks->transfer_hook, risky);
    EXPECT_EQ(risks->transfer_fee, risky);
  }
}

}  // namespace
}  // namespace tarn_core::rpc
