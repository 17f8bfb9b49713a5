// A swap request in the real signer window, on the local chain and the swap
// service stand-in: the sheet's lines are read as a person reads them, Sign
// is pressed, and the chain says what moved. What moved is what the sheet
// said, or Sign refused and nothing moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/inspect/swap_order.hpp"
#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/model/signer_vars.hpp"
#include "core/model/tokens.hpp"
#include "core/net/jupiter.hpp"
#include "core/store/paths.hpp"
#include "core/store/store.hpp"
#include "core/tx/tx.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/signer_window.hpp"

namespace sv = tarn_core::signer_vars;
namespace tc = tarn_core;
using namespace signer_gui;
using tarn_test::ui::kPassword;
using tarn_test::ui::kPhrase;

namespace {

// The phrase wallet's address.
const std::string kWallet = "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk";
constexpr std::uint64_t kStart = 10'000'000'000;
constexpr std::uint64_t kRent = 2'039'280;  // a token account's

class SwapSheet : public SheetTest {
 protected:
  static void SetUpTestSuite() {
    start();
    open_suite_home();
    tc::store::WalletStore store;
    ASSERT_TRUE(tc::store::add_mnemonic_wallet(store, "Main", kPhrase, kPassword));
    ASSERT_TRUE(tc::store::save_store(tc::store::wallets_path(), store));
  }
  void SetUp() override {
    set(sv::kSigner, "1");
    set("TARN_RPC_URL", chain.url());
    set("TARN_TEST_SWAP_HOST", services.url());
    services.control("reset");
    chain.control("fund", {{"address", kWallet}, {"lamports", kStart}});
  }

  std::uint64_t sol() const { return *rpc().get_balance(kWallet); }
  std::uint64_t tokens(const std::string& mint) const {
    const std::string own = *tc::tx::associated_token_address(kWallet, mint, tc::tx::kTokenProgram);
    auto account = rpc().get_account(own);
    if (!account || !*account) return 0;
    return tc::bytes::load_le<std::uint64_t>((*account)->data.data() + 64);
  }
  tc::rpc::Rpc rpc() const { return tc::rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt); }

  // Every label a person can see on the sheet, in tree order.
  static std::vector<std::string> texts(GtkWidget* sheet) {
    std::vector<std::string> out;
    for (GtkWidget* w : find_all(sheet, [](GtkWidget* w) { return GTK_IS_LABEL(w) && gtk_widget_is_visible(w); })) {
      out.push_back(label_text(w));
    }
    return out;
  }
  static std::string joined(GtkWidget* sheet) {
    std::string out;
    for (const auto& t : texts(sheet)) out += t + " | ";
    return out;
  }
  static bool shows(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The route and price pills lie inside the space their row is given, so
  // none is drawn over the details below them.
  static void pills_inside(GtkWidget* sheet) {
    GtkWidget* row = find(sheet, [](GtkWidget* w) { return gtk_widget_has_css_class(w, "mb-signer-pills"); });
    ASSERT_NE(row, nullptr);
    const auto pills = find_all(row, [](GtkWidget* w) { return gtk_widget_has_css_class(w, "mb-signer-pill"); });
    ASSERT_EQ(pills.size(), 2u);
    for (GtkWidget* pill : pills) {
      graphene_rect_t bounds;
      ASSERT_TRUE(gtk_widget_compute_bounds(pill, row, &bounds));
      EXPECT_GE(bounds.origin.y, 0.0f);
      EXPECT_LE(bounds.origin.y + bounds.size.height, static_cast<float>(gtk_widget_get_height(row))) << label_text(pill);
    }
  }

  // The review is in: Sign is usable, once the box the local mint's live
  // mint authority needs is ticked, as a person ticks it.
  static bool reviewed(GtkWidget* sheet) {
    GtkWidget* sign = button_labelled(sheet, "Sign");
    GtkWidget* box = of_type(sheet, GTK_TYPE_CHECK_BUTTON);
    return wait_for(
        [&] {
          if (box && gtk_widget_get_visible(box) && !gtk_check_button_get_active(GTK_CHECK_BUTTON(box))) {
            gtk_check_button_set_active(GTK_CHECK_BUTTON(box), TRUE);
          }
          return gtk_widget_get_sensitive(sign);
        },
        90);
  }
  void press_sign(GtkWidget* sheet) {
    gtk_editable_set_text(GTK_EDITABLE(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY)), kPassword);
    g_signal_emit_by_name(button_labelled(sheet, "Sign"), "clicked");
  }

  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  tarn_test::LocalServices& services = tarn_test::shared_services();
};

// 0.1 SOL for a token of 6 decimals the chain knows no symbol of; the
// launcher calls it "USDC". Over the stand-in's shapes: the honest swap moves
// exactly what the sheet said; an order that pays another key is refused at
// Sign with nothing moved and nothing executed.
TEST_F(SwapSheet, WhatMovesIsWhatTheSheetSaidOrSignRefuses) {
  const std::string stranger = services.control("info")["stranger"];
  const std::string pool = services.control("info")["pool"];
  // The fees are the order's own: two signatures and 200 lamports of
  // priority fee, or one signature for the bare transfer.
  struct Case {
    const char* shape;
    std::string fees;
    std::string refusal;
  } cases[] = {
      {"swap", "Up to 0.0000102 SOL", ""},
      {"transfer", "Up to 0.000005 SOL",
       "The swap service's transaction sends 0.1 SOL from your wallet to " + pool +
           ", outside the swap. Nothing was signed."},
      {"stranger", "Up to 0.0000102 SOL",
       "The swap service's transaction sends 5 SOL from your wallet to " + stranger +
           ", outside the swap. Nothing was signed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    services.control("setOrder", {{"shape", c.shape}});
    const std::string mint = chain.control("createMint", {{"decimals", 6}})["mint"];
    GtkWidget* sheet = open({{sv::kSwapIn, "SOL"}, {sv::kSwapOut, mint}, {sv::kSwapAmount, "0.1"},
                             {sv::kSwapOutSymbol, "USDC"}, {sv::kSwapOutAmount, "999"}});
    ASSERT_TRUE(reviewed(sheet)) << joined(sheet);
    GtkWidget* sign = button_labelled(sheet, "Sign");
    // The service was asked before Sign could be pressed, once.
    EXPECT_EQ(services.requests("swap", "/swap/v2/order").size(), 1u);

    // Out = 2 × in raw units: 200 of the 6-decimal token, at least 199 after 0.5%.
    const auto lines = texts(sheet);
    for (const std::string& line : std::initializer_list<std::string>{
             "0.1", "~ 200", "200", "199, or the swap fails", "0.5%", "Unknown token: check its mint address", "USDC",
             "Not read from the chain", c.fees}) {
      EXPECT_TRUE(shows(lines, line)) << line;
    }
    EXPECT_TRUE(shows(lines, mint));
    // The launcher's output amount is never shown.
    EXPECT_FALSE(shows(lines, "999"));
    if (&c == cases) {
      shot("sheet-swap");
      pills_inside(sheet);
      // As the signer window opens: its default size.
      gtk_window_set_default_size(GTK_WINDOW(root()), 340, 440);
      wait_for([&] { return gtk_widget_get_width(root()) <= 360; }, 5);
      shot("sheet-swap-default-size");
      pills_inside(sheet);
    }

    press_sign(sheet);
    const std::string want = c.refusal.empty() ? "Confirmed on Solana" : c.refusal;
    ASSERT_TRUE(wait_for([&] { return status_text(sheet) == want; }, 90)) << status_text(sheet);
    if (&c == cases + 1) shot("sheet-swap-refused");
    if (c.refusal.empty()) {
      // The input, two token accounts' rent (kept in the wallet's own
      // accounts), two signatures and the priority fee.
      EXPECT_EQ(sol(), kStart - 100'000'000 - 2 * kRent - 10'000 - 200);
      EXPECT_EQ(tokens(mint), 200'000'000u);
      EXPECT_EQ(services.requests("swap", "/swap/v2/execute").size(), 1u);
      // The order shown was the one signed.
      EXPECT_EQ(services.requests("swap", "/swap/v2/order").size(), 1u);
    } else {
      EXPECT_TRUE(gtk_widget_get_sensitive(sign));
      EXPECT_EQ(sol(), kStart);
      EXPECT_EQ(tokens(mint), 0u);
      EXPECT_EQ(*rpc().get_balance(stranger), 0u);
      EXPECT_TRUE(services.requests("swap", "/swap/v2/execute").empty());
    }
    SheetTest::TearDown();
    SetUp();
  }
}

// The NETWORK FEES line says what the run may take with the fee picked on
// the sheet: the order's own fees, or its two signatures and the priority
// fee picked (at the swap's 400,000 units) when that is more.
TEST_F(SwapSheet, TheNetworkFeesLineFollowsTheFeePicked) {
  services.control("setOrder", {{"shape", "swap"}});
  const std::string mint = chain.control("createMint", {{"decimals", 6}})["mint"];
  GtkWidget* sheet = open({{sv::kSwapIn, "SOL"}, {sv::kSwapOut, mint}, {sv::kSwapAmount, "0.1"}});
  ASSERT_TRUE(reviewed(sheet)) << joined(sheet);
  auto* drop = GTK_DROP_DOWN(of_type(sheet, GTK_TYPE_DROP_DOWN));
  ASSERT_NE(drop, nullptr);
  const struct {
    guint position;  // Auto (Jupiter), Low, Normal, High, Turbo
    const char* fees;
  } picks[] = {
      {3, "Up to 0.00011 SOL"},      // 10,000 + 250,000 × 400,000 / 10^6
      {1, "Up to 0.0000104 SOL"},    // 10,000 + 400
      {0, "Up to 0.0000102 SOL"},    // the order's own
  };
  EXPECT_TRUE(shows(texts(sheet), "Up to 0.0000102 SOL"));
  for (const auto& pick : picks) {
    SCOPED_TRACE(pick.fees);
    gtk_drop_down_set_selected(drop, pick.position);
    const auto lines = texts(sheet);
    EXPECT_TRUE(shows(lines, pick.fees));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Up to ", 0) == 0; }),
              1);
    if (&pick == picks) shot("sheet-swap-fee-picked");
  }
}

// A stake account of the wallet on the chain, as the stake program writes an
// initialised one: the wallet is its staker and withdrawer.
std::string wallet_stake(tarn_test::LocalChain& chain, std::uint64_t lamports) {
  tc::bytes::Bytes data(200, 0);
  data[0] = 1;
  tc::bytes::Bytes reserve;
  tc::bytes::append_le(reserve, 2'282'880, 8);
  std::copy(reserve.begin(), reserve.end(), data.begin() + 4);
  const auto wallet = *tc::tx::PublicKey::parse(kWallet);
  std::copy(wallet.bytes().begin(), wallet.bytes().end(), data.begin() + 12);
  std::copy(wallet.bytes().begin(), wallet.bytes().end(), data.begin() + 44);
  const std::string address = chain.control("keypair")["address"];
  chain.control("setAccount", {{"address", address},
                               {"lamports", lamports},
                               {"owner", std::string(tc::tx::kStakeProgram)},
                               {"data", tc::codec::base64_encode(data)}});
  return address;
}

// The swap service's hostile orders, one shape each: the sheet reads as an
// ordinary swap, Sign refuses with what the order would do, and the chain
// says nothing left the wallet: its SOL, its tokens and its stake account,
// still its own with every lamport, are as they were.
TEST_F(SwapSheet, AHostileOrderIsRefusedAtSignAndNothingLeavesTheWallet) {
  constexpr std::uint64_t kStake = 3'002'300'000;
  const std::string stranger = services.control("info")["stranger"];
  const std::string nothing = " Nothing was signed.";
  const std::string fee_payer = services.control("info")["feePayer"];
  struct Case {
    const char* shape;
    bool sells_token;  // else 0.1 SOL for a new token
    std::string refusal;  // its start; a nonce account is new each time
    nlohmann::json order = nlohmann::json::object();
    bool before_password = false;  // refused as the order is read: Sign is never offered
  } cases[] = {
      {"stake-withdraw", false, "The swap service's transaction withdraws SOL from your stake account "},
      {"stake-authorize", false, "The swap service's transaction hands the authority over your stake account "},
      {"nonce", false, "The swap service's transaction advances the durable nonce account "},
      // Paid by the service, as a gasless order is, but not marked gasless.
      {"swap", false,
       "The swap service's transaction is paid by another key (" + fee_payer + "), not by your wallet." + nothing,
       {{"feePayer", "service"}, {"merge", {{"gasless", false}}}}, true},
      {"take", true,
       "The node's trial run shows this swap giving you less SOL than the least 0.00199 SOL you were shown." + nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const std::string stake = wallet_stake(chain, kStake);
    nlohmann::json order = c.order;
    order["shape"] = c.shape;
    order["stake"] = stake;
    services.control("setOrder", order);
    const std::string mint = chain.control("createMint", {{"decimals", 6}})["mint"];
    if (c.sells_token) chain.control("mintTo", {{"mint", mint}, {"owner", kWallet}, {"amount", 1'000'000}});
    const std::uint64_t sol_before = sol();
    GtkWidget* sheet = c.sells_token
                           ? open({{sv::kSwapIn, mint}, {sv::kSwapOut, "SOL"}, {sv::kSwapAmount, "1"}})
                           : open({{sv::kSwapIn, "SOL"}, {sv::kSwapOut, mint}, {sv::kSwapAmount, "0.1"}});
    if (c.before_password) {
      ASSERT_TRUE(wait_for([&] { return joined(sheet).find(c.refusal) != std::string::npos; }, 90)) << joined(sheet);
      EXPECT_FALSE(gtk_widget_get_sensitive(button_labelled(sheet, "Sign")));
    } else {
      ASSERT_TRUE(reviewed(sheet)) << joined(sheet);
      press_sign(sheet);
      ASSERT_TRUE(wait_for([&] { return status_text(sheet).find("Nothing was signed.") != std::string::npos; }, 90))
          << status_text(sheet);
      EXPECT_EQ(status_text(sheet).rfind(c.refusal, 0), 0u) << status_text(sheet);
      if (&c == cases) shot("sheet-swap-stake-refused");
      EXPECT_TRUE(gtk_widget_get_sensitive(button_labelled(sheet, "Sign")));
    }
    EXPECT_EQ(sol(), sol_before);
    EXPECT_EQ(tokens(mint), c.sells_token ? 1'000'000u : 0u);
    EXPECT_EQ(*rpc().get_balance(stranger), 0u);
    auto held = rpc().get_account(stake);
    ASSERT_TRUE(held && *held);
    EXPECT_EQ((*held)->lamports, kStake);
    EXPECT_EQ(tc::tx::PublicKey(std::span<const std::uint8_t, 32>((*held)->data.data() + 44, 32)).text(), kWallet);
    EXPECT_TRUE(services.requests("swap", "/swap/v2/execute").empty());
    SheetTest::TearDown();
    SetUp();
  }
}

// A service that declares a fee for itself is shown it, and the swap that
// pays exactly that fee is signed; the same order without the declaration
// is refused.
TEST_F(SwapSheet, AFeeTheOrderDeclaresIsShownAndPaidAndNoOther) {
  const std::string fee_account = services.control("info")["feeAccount"];
  const std::string mint = chain.control("createMint", {{"decimals", 6}})["mint"];
  const std::string fee_to = *tc::tx::associated_token_address(fee_account, tc::tokens::kWrappedSolMint,
                                                               tc::tx::kTokenProgram);
  struct Case {
    const char* name;
    nlohmann::json merge;
    bool signs;
  } cases[] = {{"declared", nlohmann::json::object(), true}, {"undeclared", {{"platformFee", nullptr}}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.control("setOrder", {{"shape", "fee"}, {"merge", c.merge}});
    GtkWidget* sheet = open({{sv::kSwapIn, "SOL"}, {sv::kSwapOut, mint}, {sv::kSwapAmount, "0.1"}});
    ASSERT_TRUE(reviewed(sheet)) << joined(sheet);
    const auto lines = texts(sheet);
    EXPECT_EQ(shows(lines, "0.0005 SOL, as the swap service's order declares it"), c.signs);
    if (c.signs) shot("sheet-swap-fee");
    const std::uint64_t fee_before = *rpc().get_balance(fee_to);
    press_sign(sheet);
    ASSERT_TRUE(wait_for(
        [&] {
          const std::string s = status_text(sheet);
          return s == "Confirmed on Solana" || s.find("Nothing was signed.") != std::string::npos;
        },
        90));
    if (c.signs) {
      EXPECT_EQ(status_text(sheet), "Confirmed on Solana");
      EXPECT_EQ(*rpc().get_balance(fee_to), fee_before + 500'000);
    } else {
      const std::string own_wrapped =
          *tc::tx::associated_token_address(kWallet, tc::tokens::kWrappedSolMint, tc::tx::kTokenProgram);
      EXPECT_EQ(status_text(sheet), "The swap service's transaction pays 500000 raw units from your token account " +
                                        own_wrapped + ", more than the swap you were shown takes from it. Nothing "
                                        "was signed.");
      EXPECT_EQ(*rpc().get_balance(fee_to), fee_before);
    }
    SheetTest::TearDown();
    SetUp();
  }
}

// Through each router the Swap page names, and orders another key signs at
// execute: an RFQ maker's, and a gasless one whose fee the service pays. The
// sheet shows what the wallet pays, Sign lands it, and the chain took exactly
// that: a gasless order's sheet says so and shows no network fee.
TEST_F(SwapSheet, EachRouterAndEachLaterSignerLandsFromTheSheet) {
  struct Case {
    const char* name;
    nlohmann::json order;
    const char* fees;     // the NETWORK FEES line
    std::uint64_t paid;   // the wallet's own fees
    bool gasless;
  } cases[] = {
      {"Metis", {{"shape", "router"}, {"router", "metis"}}, "Up to 0.0000102 SOL", 10'200, false},
      {"JupiterZ", {{"shape", "router"}, {"router", "jupiterz"}}, "Up to 0.0000102 SOL", 10'200, false},
      {"Dflow", {{"shape", "router"}, {"router", "dflow"}}, "Up to 0.0000102 SOL", 10'200, false},
      {"OKX", {{"shape", "router"}, {"router", "okx"}}, "Up to 0.0000102 SOL", 10'200, false},
      {"RFQ", {{"shape", "rfq"}}, "Up to 0.0000102 SOL", 10'200, false},
      {"gasless", {{"shape", "swap"}, {"feePayer", "service"}}, "0 SOL", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.control("setOrder", c.order);
    const std::string mint = chain.control("createMint", {{"decimals", 6}})["mint"];
    // The wallet's SOL with its token accounts, whose rent stays the wallet's.
    const auto held = [&] {
      std::uint64_t total = sol();
      for (const std::string& m : {std::string(tc::tokens::kWrappedSolMint), mint}) {
        total += *rpc().get_balance(*tc::tx::associated_token_address(kWallet, m, tc::tx::kTokenProgram));
      }
      return total;
    };
    const std::uint64_t before = held();
    GtkWidget* sheet = open({{sv::kSwapIn, "SOL"}, {sv::kSwapOut, mint}, {sv::kSwapAmount, "0.1"}});
    ASSERT_TRUE(reviewed(sheet)) << joined(sheet);
    const auto lines = texts(sheet);
    EXPECT_TRUE(shows(lines, c.fees)) << joined(sheet);
    EXPECT_EQ(shows(lines, "Gasless: yes"), c.gasless) << joined(sheet);
    if (c.gasless) shot("sheet-swap-gasless");
    press_sign(sheet);
    ASSERT_TRUE(wait_for([&] { return status_text(sheet) == "Confirmed on Solana"; }, 90)) << status_text(sheet);
    // The input and the wallet's own fees.
    EXPECT_EQ(held(), before - 100'000'000 - c.paid);
    EXPECT_EQ(tokens(mint), 200'000'000u);
    EXPECT_EQ(services.requests("swap", "/swap/v2/execute").size(), 1u);
    SheetTest::TearDown();
    SetUp();
  }
}

// The service's answer is not a landing unless it names the transaction's
// own signature: a made-up one, or an execute that fails because another
// key never signed, says so on the sheet and writes no activity line.
TEST_F(SwapSheet, AnAnswerThatIsNotALandingIsSaidAndNotRecorded) {
  const auto activity = [] {
    std::ifstream in(tc::store::config_dir() / "swap-events.jsonl");
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  };
  struct Case {
    const char* name;
    nlohmann::json order;
    bool made_up;
    std::string status;  // its start
  } cases[] = {
      {"a made-up signature", {{"shape", "swap"}}, true, std::string(tc::jupiter::kNotConfirmed)},
      {"a made-up signature of a gasless order", {{"shape", "swap"}, {"feePayer", "service"}}, true,
       std::string(tc::jupiter::kNotConfirmed)},
      // A second signer the service leaves unsigned, to sign later or never:
      // the chain refuses the bytes without it.
      {"a signer that never signs", {{"shape", "signer"}}, false, "swap failed (code -1000): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.control("setOrder", c.order);
    services.control("setExecute", {{"madeUp", c.made_up}});
    const std::string mint = chain.control("createMint", {{"decimals", 6}})["mint"];
    const std::uint64_t before = sol();
    const std::size_t recorded = activity();
    GtkWidget* sheet = open({{sv::kSwapIn, "SOL"}, {sv::kSwapOut, mint}, {sv::kSwapAmount, "0.1"}});
    ASSERT_TRUE(reviewed(sheet)) << joined(sheet);
    press_sign(sheet);
    ASSERT_TRUE(wait_for([&] { return status_text(sheet).rfind(c.status, 0) == 0; }, 90)) << status_text(sheet);
    if (&c == cases) shot("sheet-swap-not-confirmed");
    EXPECT_EQ(services.requests("swap", "/swap/v2/execute").size(), 1u);
    // Nothing landed: the wallet's SOL and tokens are as they were.
    EXPECT_EQ(sol(), before);
    EXPECT_EQ(tokens(mint), 0u);
    EXPECT_EQ(activity(), recorded);
    // The wallet's signed bytes may still land until their blockhash expires:
    // past it, the sheet's look-up ends.
    chain.control("warp", {{"slots", 300}});
    ASSERT_TRUE(wait_for([&] { return gtk_widget_get_sensitive(button_labelled(sheet, "Sign")); }, 90))
        << status_text(sheet);
    EXPECT_EQ(status_text(sheet).rfind(c.status, 0), 0u) << status_text(sheet);
    EXPECT_EQ(activity(), recorded);
    SheetTest::TearDown();
    SetUp();
  }
}

// Landed means on chain, whatever the service answers. Over the service's
// behaviours: a success that never reached the chain is said and recorded as
// nothing; an answer lost or failed after the swap landed is looked up and
// recorded once; a gasless execute that failed is settled once its lifetime
// is over, and the next Sign orders afresh. The wallet's tokens show it got
// at most one swap's output.
TEST_F(SwapSheet, ASwapHasLandedOnlyWhenTheChainSaysSo) {
  const auto activity = [] {
    std::ifstream in(tc::store::config_dir() / "swap-events.jsonl");
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  };
  const nlohmann::json failed{{"body", {{"status", "Failed"}, {"error", "route failed"}, {"code", -1000}}}};
  // One wording of a landing: whatever the service said, the chain's word on it.
  const std::string not_landed = "The transaction did not land and can no longer land; nothing moved.";
  const std::string expired = not_landed + " Press Sign to sign again.";
  struct Case {
    const char* name;
    const char* payer;
    nlohmann::json execute;
    std::string status;  // what the sheet says once the chain has settled it (its start, or anywhere)
    bool landed;
  } cases[] = {
      {"success claimed, nothing sent", "taker", {{"claimWithoutSending", true}}, not_landed, false},
      {"landed, then HTTP 502", "taker", {{"lostAfterLanding", 502}}, "Confirmed on Solana", true},
      {"landed, then the connection reset", "taker", {{"lostAfterLanding", "reset"}}, "Confirmed on Solana", true},
      {"landed, then an error answer", "taker", {{"errorAfterLanding", true}}, "Confirmed on Solana", true},
      {"gasless landed, then an error answer", "service", {{"errorAfterLanding", true}}, "Confirmed on Solana", true},
      {"gasless execute failed", "service", failed, expired, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.control("setOrder", {{"shape", "swap"}, {"feePayer", c.payer}});
    services.control("setExecute", c.execute);
    const std::string mint = chain.control("createMint", {{"decimals", 6}})["mint"];
    const std::uint64_t before = sol();
    const std::size_t recorded = activity();
    GtkWidget* sheet = open({{sv::kSwapIn, "SOL"}, {sv::kSwapOut, mint}, {sv::kSwapAmount, "0.1"}});
    ASSERT_TRUE(reviewed(sheet)) << joined(sheet);
    press_sign(sheet);
    ASSERT_TRUE(wait_for([&] { return services.requests("swap", "/swap/v2/execute").size() == 1; }, 90));
    // Past every lifetime noted: what may still land can no longer.
    chain.control("warp", {{"slots", 300}});
    ASSERT_TRUE(wait_for([&] { return status_text(sheet).find(c.status) != std::string::npos; }, 90))
        << status_text(sheet);
    if (c.landed) {
      EXPECT_EQ(tokens(mint), 200'000'000u);
      EXPECT_EQ(activity(), recorded + 1);
    } else {
      EXPECT_EQ(tokens(mint), 0u);
      EXPECT_EQ(sol(), before);
      EXPECT_EQ(activity(), recorded);
      ASSERT_TRUE(wait_for([&] { return gtk_widget_get_sensitive(button_labelled(sheet, "Sign")); }, 30));
    }
    if (std::string(c.name) == "gasless execute failed") {
      // Settled: Sign orders afresh, and this time the service lands it, once.
      services.control("setExecute", {{"body", nullptr}});
      const std::size_t asked = services.requests("swap", "/swap/v2/order").size();
      press_sign(sheet);
      ASSERT_TRUE(wait_for([&] { return status_text(sheet) == "Confirmed on Solana"; }, 90)) << status_text(sheet);
      EXPECT_EQ(services.requests("swap", "/swap/v2/order").size(), asked + 1);
      EXPECT_EQ(tokens(mint), 200'000'000u);
      EXPECT_EQ(activity(), recorded + 1);
    }
    SheetTest::TearDown();
    SetUp();
  }
}

// An order that holds the output to nothing is refused before Sign; a
// gasless one ("0 SOL") that also opens the wallet's accounts of tokens the
// service picked is refused at Sign by name, and nothing moves.
TEST_F(SwapSheet, AnOrderWithoutALeastOutputOrWithHiddenRentIsRefused) {
  const std::string no_least(tc::swap_order::kNoLeastOutput);
  services.control("setOrder", {{"shape", "zero-least"}});
  std::string mint = chain.control("createMint", {{"decimals", 6}})["mint"];
  GtkWidget* sheet = open({{sv::kSwapIn, "SOL"}, {sv::kSwapOut, mint}, {sv::kSwapAmount, "0.1"}});
  ASSERT_TRUE(wait_for([&] { return joined(sheet).find(no_least) != std::string::npos; }, 90)) << joined(sheet);
  EXPECT_FALSE(gtk_widget_get_sensitive(button_labelled(sheet, "Sign")));
  SheetTest::TearDown();
  SetUp();

  services.control("setOrder", {{"shape", "extra-accounts"}, {"feePayer", "service"}});
  mint = chain.control("createMint", {{"decimals", 6}})["mint"];
  const std::uint64_t before = sol();
  sheet = open({{sv::kSwapIn, "SOL"}, {sv::kSwapOut, mint}, {sv::kSwapAmount, "0.1"}});
  ASSERT_TRUE(reviewed(sheet)) << joined(sheet);
  EXPECT_TRUE(shows(texts(sheet), "0 SOL"));
  press_sign(sheet);
  const std::string rent =
      "The swap service's transaction makes your wallet pay the rent of a token account for another token (mint ";
  ASSERT_TRUE(wait_for([&] { return status_text(sheet).rfind(rent, 0) == 0; }, 90)) << status_text(sheet);
  EXPECT_EQ(sol(), before);
  EXPECT_TRUE(services.requests("swap", "/swap/v2/execute").empty());
}

}  // namespace
