// The review of a request against the local chain: the simulation of a SOL
// send, the new-payee line, the risks of a Token-2022 mint and the
// acknowledgement they need, here and again at Sign, and what each review
// reads from the chain.
#include "ui/pages/signer/review/review_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/model/signer_vars.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/support.hpp"
#include "tests/support/services.hpp"
#include "tests/ui/pages/signer/request_fixture.hpp"
#include "ui/pages/signer/review/vault_rules.hpp"

namespace sv = tarn_core::signer_vars;
namespace {

namespace sg = tarn_vault::pages::signer;
using sg::RequestKind;

constexpr std::uint64_t kSol = 1'000'000'000;

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ReviewOnChain : public signer_test::RequestFixture {
 protected:
  void SetUp() override {
    RequestFixture::SetUp();
    chain.control("reset");
  }
  std::string funded(std::uint64_t lamports) {
    const auto address = tarn_core::keypair::Keypair::generate().address();
    chain.control("fund", {{"address", address}, {"lamports", lamports}});
    return address;
  }
  tarn_core::rpc::Rpc rpc() const { return tarn_core::rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt); }
  // The swap service's stand-in, fresh.
  sg::SwapService swap_stand_in() {
    services.control("reset");
    sg::SwapService swap{tarn_core::jupiter::Client::make(std::nullopt), std::nullopt};
    swap.client.base_url = services.url() + "/swap/v2";
    swap.client.referral_account.clear();
    return swap;
  }
  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  tarn_test::LocalServices& services = tarn_test::shared_services();
};

TEST_F(ReviewOnChain, SolSendsAreSimulatedAndNewPayeesFlagged) {
  const std::string paid = tarn_core::keypair::Keypair::generate().address();
  save_sent_ledger({paid});
  struct Case {
    const char* name;
    std::uint64_t balance;
    const char* amount;
    bool paid_before;
  } cases[] = {
      {"funded send to a new payee", 2 * kSol, "0.1", false},
      {"funded send to a payee in sent.json", 2 * kSol, "0.1", true},
      {"overdraft", kSol / 10, "5", false},
      // The node knows no account to take the fee from.
      {"a wallet that never held SOL", 0, "0.1", false},
  };
  for (const auto& c : cases) {
    clear_request();
    const auto record =
        wallet("w1", c.balance ? funded(c.balance) : tarn_core::keypair::Keypair::generate().address());
    set(sv::kSendDest, c.paid_before ? paid : tarn_core::keypair::Keypair::generate().address());
    set(sv::kSendAmount, c.amount);
    set(sv::kSendMint, "native");
    const auto paint = sg::collect_review(RequestKind::Send, record, rpc(), request(), std::nullopt);

    EXPECT_EQ(has(paint.warnings, "You've never paid this pubkey."), !c.paid_before) << c.name;
    ASSERT_FALSE(paint.infos.empty()) << c.name;
    EXPECT_EQ(paint.infos.back().rfind("RPC · ", 0), 0u) << c.name;
    EXPECT_FALSE(paint.needs_ack) << c.name;
    if (c.balance > kSol) {
      EXPECT_EQ(paint.block, std::nullopt) << c.name;
      const std::string prefix = "Simulated · compute units: ";
      const std::string& line = paint.infos.front();
      EXPECT_TRUE(line.rfind(prefix, 0) == 0 && line.size() > prefix.size() &&
                  line.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
          << c.name << ": " << line;
    } else if (c.balance == 0) {
      // A sentence a person reads, the node's words under it; Sign is not held back.
      EXPECT_EQ(paint.block, std::nullopt) << c.name;
      const std::string line =
          "Could not simulate yet: this wallet holds no SOL on this cluster, so nothing can pay the network fee. "
          "Fund it with SOL first.";
      EXPECT_TRUE(has(paint.warnings, line)) << c.name;
      ASSERT_EQ(paint.details.count(line), 1u) << c.name;
      EXPECT_NE(paint.details.at(line).find("\"AccountNotFound\""), std::string::npos) << paint.details.at(line);
      EXPECT_EQ(paint.infos.size(), 1u) << c.name;  // the RPC line only
    } else {
      ASSERT_TRUE(paint.block) << c.name;
      EXPECT_EQ(paint.block->rfind("Simulation failed: ", 0), 0u) << *paint.block;
      EXPECT_EQ(paint.infos.size(), 1u) << c.name;  // the RPC line only
    }
  }
}

TEST_F(ReviewOnChain, AFreezableToken2022MintNeedsTheAcknowledgement) {
  const std::string freezer = chain.control("keypair")["address"];
  const auto created = chain.control("createMint", {{"decimals", 6}, {"program", "token-2022"}, {"freezeAuthority", freezer}});
  const std::string mint = created["mint"];
  auto record = wallet("w1", funded(kSol));
  record.token2022_extra_confirm = true;
  save_wallets({record});
  set(sv::kSendDest, tarn_core::keypair::Keypair::generate().address());
  set(sv::kSendAmount, "5");
  set(sv::kSendMint, mint);
  set(sv::kSendDecimals, "6");

  const auto paint = sg::collect_review(RequestKind::Send, record, rpc(), request(), std::nullopt);
  EXPECT_EQ(paint.block, std::nullopt);
  EXPECT_TRUE(has(paint.risks, "This mint can still freeze your tokens.")) << testing::PrintToString(paint.risks);
  EXPECT_TRUE(paint.needs_ack);
  // The box names the powers this mint has: its authority still mints, and it can freeze.
  EXPECT_EQ(paint.ack_label, "I understand this mint can mint more tokens and freeze your tokens");
  EXPECT_TRUE(has(paint.warnings, "You've never paid this pubkey."));
  // A token send is not simulated.
  for (const auto& line : paint.infos) EXPECT_EQ(line.find("Simulated"), std::string::npos) << line;

  auto client = [this] { return rpc(); };
  EXPECT_EQ(sg::vault_rules(RequestKind::Send, false, client, request(), {}),
            "Tick the extra confirm — this mint can mint more tokens and freeze your tokens");
  EXPECT_EQ(sg::vault_rules(RequestKind::Send, true, client, request(), {}), std::nullopt);
  // An endpoint that cannot be reached neither blocks nor counts as risky.
  auto unreachable = [] {
    return tarn_core::rpc::Rpc::with_endpoints("http://127.0.0.1:9", {}, std::nullopt).with_timeout(1);
  };
  EXPECT_EQ(sg::vault_rules(RequestKind::Send, false, unreachable, request(), {}), std::nullopt);

  // Without the wallet's extra confirmation the same risks need no box.
  record.token2022_extra_confirm = false;
  const auto relaxed = sg::collect_review(RequestKind::Send, record, rpc(), request(), std::nullopt);
  EXPECT_TRUE(has(relaxed.risks, "This mint can still freeze your tokens."));
  EXPECT_FALSE(relaxed.needs_ack);
}

}  // namespace

namespace {

// A swap sells the amount read in its input token's decimals on the chain,
// and the service's order for exactly that amount is held for the sheet and
// the run; or the review blocks. An order asked beside the chain read for
// decimals the chain then denies is never shown.
TEST_F(ReviewOnChain, ASwapSellsItsAmountInTheInputTokensOwnDecimals) {
  const std::string mint = chain.control("createMint", {{"decimals", 6}})["mint"];
  const auto record = wallet("w1", funded(kSol));
  const struct {
    const char* name;
    std::string in;
    const char* amount;
    const char* decimals;
    std::uint64_t raw;  // 0: blocked
    std::string shown;
  } cases[] = {
      {"token, decimals from the chain", mint, "2.50", "", 2'500'000, "2.5"},
      {"token, its own decimals named", mint, "1,000", "6", 1'000'000'000, "1000"},
      {"token, other decimals named", mint, "2.5", "12", 0, "The request gives 12 decimals, but the token's mint"},
      {"SOL", "SOL", "0.0100", "", 10'000'000, "0.01"},
      {"an amount that reads two ways", "SOL", "0,5", "", 0, "Invalid swap amount"},
  };
  const sg::SwapService swap = swap_stand_in();
  for (const auto& c : cases) {
    clear_request();
    set(sv::kSwapIn, c.in);
    set(sv::kSwapOut, c.in == mint ? "SOL" : mint);
    set(sv::kSwapAmount, c.amount);
    set(sv::kSwapInDecimals, c.decimals);
    const std::size_t asked = services.requests("swap", "/swap/v2/order").size();
    const auto paint = sg::collect_review(RequestKind::Swap, record, rpc(), request(), std::nullopt, swap);
    if (c.raw == 0) {
      EXPECT_FALSE(paint.reviewed.swap) << c.name;
      EXPECT_NE(paint.block.value_or("").find(c.shown), std::string::npos) << c.name << ": " << paint.block.value_or("");
      // Only named decimals let the order be asked before the chain answers.
      const std::size_t ahead = *c.decimals != '\0' ? 1 : 0;
      EXPECT_EQ(services.requests("swap", "/swap/v2/order").size(), asked + ahead) << c.name;
      continue;
    }
    ASSERT_TRUE(paint.reviewed.swap) << c.name << ": " << paint.block.value_or("");
    EXPECT_EQ(paint.reviewed.swap->sell.amount.raw, c.raw) << c.name;
    EXPECT_EQ(paint.reviewed.swap->sell.amount.shown, c.shown) << c.name;
    const auto orders = services.requests("swap", "/swap/v2/order");
    ASSERT_EQ(orders.size(), asked + 1) << c.name;
    EXPECT_EQ(orders.back()["params"]["amount"], std::to_string(c.raw)) << c.name;
    EXPECT_EQ(paint.reviewed.swap->out_raw, 2 * c.raw) << c.name;
  }
  // A service that cannot be reached leaves Sign off with the reason.
  clear_request();
  set(sv::kSwapIn, "SOL");
  set(sv::kSwapOut, mint);
  set(sv::kSwapAmount, "0.01");
  services.fault({{"service", "swap"}, {"kind", "status"}, {"status", 503}, {"body", "down"}, {"times", 1}});
  const auto paint = sg::collect_review(RequestKind::Swap, record, rpc(), request(), std::nullopt, swap);
  EXPECT_FALSE(paint.reviewed.swap);
  EXPECT_EQ(paint.block.value_or("").rfind("Blocked by the vault: The swap service could not be asked: jupiter HTTP 503", 0),
            0u)
      << paint.block.value_or("");
}

// An order that gives the wallet's signature to a program the wallet does
// not know is refused on the sheet, before the password, by the program's
// name; the same route at the service's own router is reviewed.
TEST_F(ReviewOnChain, AnOrderForAProgramTheWalletDoesNotKnowIsRefusedBeforeThePassword) {
  const std::string mint = chain.control("createMint", {{"decimals", 6}})["mint"];
  const auto record = wallet("w1", funded(kSol));
  const sg::SwapService swap = swap_stand_in();
  const std::string foreign = services.control("info")["foreignProgram"];
  for (const char* shape : {"router", "foreign-route"}) {
    SCOPED_TRACE(shape);
    services.control("setOrder", {{"shape", shape}});
    clear_request();
    set(sv::kSwapIn, "SOL");
    set(sv::kSwapOut, mint);
    set(sv::kSwapAmount, "0.01");
    const auto paint = sg::collect_review(RequestKind::Swap, record, rpc(), request(), std::nullopt, swap);
    if (std::string_view(shape) == "router") {
      EXPECT_TRUE(paint.reviewed.swap) << paint.block.value_or("");
      continue;
    }
    EXPECT_FALSE(paint.reviewed.swap);
    EXPECT_NE(paint.block.value_or("").find("asks your wallet to sign for the program " + foreign +
                                            ", which the wallet does not know"),
              std::string::npos)
        << paint.block.value_or("");
  }
}

// An order that holds the output to less than its output less the slippage
// set in Settings is refused on the sheet before the password, in the Swap
// page's sentence; without a slippage set the service's threshold stands.
TEST_F(ReviewOnChain, AnOrderBelowTheSlippageAskedIsRefusedBeforeThePassword) {
  const std::string mint = chain.control("createMint", {{"decimals", 6}})["mint"];
  const auto record = wallet("w1", funded(kSol));
  const std::string below = "Blocked by the vault: The swap service's order holds you to at least ";
  const std::string asked = " of the token you buy, less than its 200 less the 0.5% slippage you asked for. "
                            "Nothing was signed.";
  const struct {
    const char* name;
    const char* least;  // the order's otherAmountThreshold for an output of 200 (200000000 raw)
    std::optional<std::uint16_t> slippage_bps;
    std::optional<std::string> block;
  } cases[] = {
      {"1 raw unit at 0.5%", "1", 50, below + "0.000001" + asked},
      {"one unit under 0.5%", "198999999", 50, below + "198.999999" + asked},
      {"exactly 0.5% under", "199000000", 50, std::nullopt},
      {"1 raw unit, the service's slippage", "1", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sg::SwapService swap = swap_stand_in();
    swap.slippage_bps = c.slippage_bps;
    services.control("setOrder", {{"shape", "swap"}, {"merge", {{"otherAmountThreshold", c.least}}}});
    clear_request();
    set(sv::kSwapIn, "SOL");
    set(sv::kSwapOut, mint);
    set(sv::kSwapAmount, "0.1");
    const auto paint = sg::collect_review(RequestKind::Swap, record, rpc(), request(), std::nullopt, swap);
    EXPECT_EQ(paint.block, c.block);
    EXPECT_EQ(static_cast<bool>(paint.reviewed.swap), !c.block);
  }
}

// A swap's order is asked beside its chain read wherever its raw amount is
// known without the chain (a SOL input, named decimals): it is asked even
// when that read fails. A token input without named decimals waits for its
// mint on chain, so a failed read asks nothing. The price a USD cap needs is
// asked beside the chain read for every input, and values the plan's amount.
TEST_F(ReviewOnChain, ASwapsOrderAndPriceAreAskedBesideItsChainRead) {
  const std::string mint = chain.control("createMint", {{"decimals", 6}})["mint"];
  const std::string other = chain.control("createMint", {{"decimals", 6}})["mint"];
  auto record = wallet("w1", funded(kSol));
  record.max_usd_per_tx = 1000;
  const sg::SwapService swap = swap_stand_in();
  tarn_core::coingecko::Client market = tarn_core::coingecko::Client::make("");
  market.base_url = services.url() + "/api/v3";
  services.control("setMarkets", {{"coins", nlohmann::json::array({{{"id", "solana"}, {"current_price", 150}},
                                                                   {{"id", "tst-coin"}, {"current_price", 2}}})}});
  services.control("setContract", {{"mint", mint}, {"body", {{"id", "tst-coin"}, {"symbol", "tst"}}}});
  const struct {
    const char* name;
    std::string in, out;
    const char* decimals;
    const char* raw;  // the order asked ahead; none: nothing asked
  } cases[] = {
      {"SOL input", "SOL", mint, "", "10000000"},
      {"token input, decimals named", mint, other, "6", "10000"},
      {"token input, no decimals named", mint, other, "", nullptr},
  };
  for (const auto& c : cases) {
    clear_request();
    set(sv::kSwapIn, c.in);
    set(sv::kSwapOut, c.out);
    set(sv::kSwapAmount, "0.01");
    set(sv::kSwapInDecimals, c.decimals);
    chain.fault("main", {{"kind", "rpcError"}, {"method", "getMultipleAccounts"}, {"message", "node is behind"}});
    const std::size_t asked = services.requests("swap", "/swap/v2/order").size();
    const std::size_t priced = services.requests("market", "/api/v3/coins/markets").size();
    const auto paint = sg::collect_review(RequestKind::Swap, record, rpc(), request(), market, swap);
    chain.control("clearFaults");
    EXPECT_EQ(services.requests("market", "/api/v3/coins/markets").size(), priced + 1) << c.name;
    EXPECT_FALSE(paint.reviewed.swap) << c.name;
    EXPECT_NE(paint.block.value_or("").find("node is behind"), std::string::npos) << c.name << ": "
                                                                                   << paint.block.value_or("");
    const auto orders = services.requests("swap", "/swap/v2/order");
    ASSERT_EQ(orders.size(), asked + (c.raw ? 1 : 0)) << c.name;
    if (c.raw) {
      EXPECT_EQ(orders.back()["params"]["amount"], c.raw) << c.name;
    }

    // With the chain answering, the price read beside it values the amount sold.
    const auto answered = sg::collect_review(RequestKind::Swap, record, rpc(), request(), market, swap);
    ASSERT_TRUE(answered.reviewed.swap) << c.name << ": " << answered.block.value_or("");
    EXPECT_DOUBLE_EQ(answered.reviewed.usd.value_or(-1), c.in == "SOL" ? 1.5 : 0.02) << c.name;
  }
}

// The chain facts of a review come in one round trip: every account the kind
// reads in one getMultipleAccounts (the risk check reuses the mint read for
// the plan; a stake account and a mint studio action's mint are in it too),
// a burn's holdings and a dApp program's IDL beside it, and a SOL send's
// simulation without a blockhash read first.
TEST_F(ReviewOnChain, EachReviewReadsWhatItNeedsOnce) {
  const std::string owner = chain.keypair();
  chain.control("fund", {{"address", owner}, {"lamports", 5 * kSol}});
  const std::string token = chain.control("createMint", {{"decimals", 6}})["mint"];
  chain.control("mintTo", {{"mint", token}, {"owner", owner}, {"amount", 5'000'000}});
  const std::string other = chain.control("createMint", {{"decimals", 6}})["mint"];
  const std::string empty = chain.control("createTokenAccount", {{"mint", other}, {"owner", owner}})["account"];
  chain.control("addValidator", nlohmann::json::object());
  const std::string stake = chain.control("createStake", {{"owner", owner}, {"lamports", 2 * kSol}})["address"];
  const std::string payee = tarn_core::keypair::Keypair::generate().address();
  const nlohmann::json rows = nlohmann::json::array({{{"account", empty}, {"mint", other}, {"amount", 0}}});
  // A dApp's payment to a new payee beside a call into a program with no IDL known yet.
  namespace tx = tarn_core::tx;
  const auto me = *tx::PublicKey::parse(owner);
  tx::Instruction call;
  call.program_id = *tx::PublicKey::parse(tarn_core::keypair::Keypair::generate().address());
  call.accounts.push_back({me, true, true});
  const auto wire = tx::unsigned_legacy(me, tx::PublicKey{}, {tx::system_transfer(me, *tx::PublicKey::parse(payee), kSol / 100), call});
  ASSERT_TRUE(wire);
  const auto dapp_file = home.path() / "dapp.json";
  tarn_test::write_text(dapp_file, nlohmann::json{{"method", "solana_signAndSendTransaction"},
                                                  {"transaction", tarn_core::codec::base64_encode(*wire)}}.dump());

  using Calls = std::map<std::string, std::size_t>;
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> vars;
    Calls calls;
  } cases[] = {
      {"SOL send", {{sv::kSendDest, payee}, {sv::kSendAmount, "0.1"}, {sv::kSendMint, "native"}},
       {{"simulateTransaction", 1}}},
      {"token send",
       {{sv::kSendDest, payee}, {sv::kSendAmount, "1"}, {sv::kSendMint, token}, {sv::kSendDecimals, "6"}},
       {{"getMultipleAccounts", 1}}},
      // The blockhash is the swap service's stand-in building its order on the same chain.
      {"swap", {{sv::kSwapIn, token}, {sv::kSwapOut, other}, {sv::kSwapAmount, "1"}, {sv::kSwapInDecimals, "6"}},
       {{"getMultipleAccounts", 1}, {"getLatestBlockhash", 1}}},
      {"SOL swap", {{sv::kSwapIn, "SOL"}, {sv::kSwapOut, token}, {sv::kSwapAmount, "0.1"}},
       {{"getMultipleAccounts", 1}, {"getLatestBlockhash", 1}}},
      {"stake deactivation", {{sv::kStakeAction, "deactivate"}, {sv::kUnstakeAccount, stake}},
       {{"getMultipleAccounts", 1}}},
      {"stake withdrawal", {{sv::kStakeAction, "withdraw"}, {sv::kUnstakeAccount, stake}},
       {{"getMultipleAccounts", 1}}},
      {"mint more", {{sv::kMintAction, "mintmore"}, {sv::kMintMint, token}, {sv::kMintSupply, "10"}},
       {{"getMultipleAccounts", 1}}},
      {"mint studio burn", {{sv::kMintAction, "burn"}, {sv::kMintMint, token}, {sv::kMintSupply, "1"}},
       {{"getMultipleAccounts", 1}, {"getTokenAccountsByOwner", 2}}},
      {"burn", {{sv::kBurnMint, token}, {sv::kBurnAmount, "1000"}},
       {{"getMultipleAccounts", 1}, {"getTokenAccountsByOwner", 2}}},
      {"reclaim", {{sv::kReclaimAccounts, rows.dump()}}, {{"getMultipleAccounts", 1}}},
      {"dApp", {{sv::kWcRequest, dapp_file.string()}}, {{"getMultipleAccounts", 2}}},
  };
  const auto record = wallet("w1", owner);
  const sg::SwapService swap = swap_stand_in();
  for (const auto& c : cases) {
    clear_request();
    for (const auto& [name, value] : c.vars) set(name, value);
    const auto req = request();
    chain.control("clearLog");
    const auto paint = sg::collect_review(req.kind, record, rpc(), req, std::nullopt, swap);

    Calls calls;
    for (const auto& entry : chain.log("main")) ++calls[entry["method"].get<std::string>()];
    EXPECT_EQ(calls, c.calls) << c.name;
    const auto& r = paint.reviewed;
    const bool mint_line = std::any_of(paint.infos.begin(), paint.infos.end(), [](const std::string& line) {
      return line.rfind("Mints 10 ", 0) == 0 || line.rfind("Burns 1 ", 0) == 0;
    });
    EXPECT_TRUE(r.send || r.swap || r.burn || r.reclaim || r.stake_lamports == 2 * kSol || mint_line ||
                req.kind == RequestKind::Dapp)
        << c.name << ": " << paint.block.value_or("");
    // A studio burn keeps what the account held as shown, for Sign to hold the chain to.
    if (std::string(c.name) == "mint studio burn") {
      EXPECT_EQ(r.studio_held, std::optional<std::uint64_t>(5'000'000));
    }
  }
}

}  // namespace
