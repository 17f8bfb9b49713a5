// What the confirm sheet shows for each request kind, read from an injected
// environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "core/model/signer_vars.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"
#include "ui/pages/signer/plans/mass_model.hpp"
#include "ui/pages/signer/sheet/flow_model.hpp"
#include "ui/pages/signer/sheet/kinds/burn.hpp"
#include "ui/pages/signer/sheet/kinds/dapp.hpp"
#include "ui/pages/signer/sheet/kinds/mass.hpp"
#include "ui/pages/signer/sheet/kinds/swap.hpp"

namespace sv = tarn_core::signer_vars;
namespace sg = tarn_vault::pages::signer;

namespace {

using signer_test::Vars;
using signer_test::request_of;

const std::string kCoin = "/coins/solana.png";
const std::string kIconFile = "/icons/token.png";

// One line per flow part: chips as "CAPTION big/small >" (outgoing) or "<"
// (incoming), "@address" for an address shown whole, with the image they
// get: [sol], [file] or [generic].
std::string render(const sg::ConfirmModel& m) {
  std::string out = m.kicker;
  for (const auto& p : m.flow) {
    out += "\n";
    switch (p.type) {
      case sg::FlowPart::ChipPart: {
        auto image = sg::chip_image(p.chip, kCoin, [](const std::string& path) { return path == kIconFile; });
        const char* img = image.kind == sg::ChipImage::SolanaCoin ? "[sol]"
                          : image.kind == sg::ChipImage::File     ? "[file]"
                                                                  : "[generic]";
        out += p.chip.caption + " " + p.chip.big + "/" + p.chip.small + (p.chip.address.empty() ? "" : " @" + p.chip.address) +
               (p.chip.outgoing ? " > " : " < ") + img;
        break;
      }
      case sg::FlowPart::ArrowPart:
        out += "arrow " + p.arrow.icon + " " + std::to_string(p.arrow.size) + " " + p.arrow.brand_file;
        break;
      case sg::FlowPart::PillsPart:
        out += "pills";
        for (const auto& pill : p.pills) out += " [" + pill + "]";
        break;
      case sg::FlowPart::MintLinePart: out += "mint " + p.mint; break;
    }
  }
  return out;
}

const std::string kDest = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
const std::string kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";

struct Case {
  const char* what;
  sg::RequestKind kind;
  Vars vars;
  std::string flow;
  bool fee_picker;
};

const Case kCases[] = {
    // The request's symbol is not shown: the token waits for the chain, and never shows the SOL coin.
    {"token send before the review",
     sg::RequestKind::Send,
     {{sv::kSendAmount, "0.5"}, {sv::kSendSymbol, "SOL"}, {sv::kSendMint, kUsdc}, {sv::kSendDest, kDest}},
     "CONFIRM SEND\nLEAVING …/Reading the token on chain… > [generic]\n"
     "arrow mail-send-symbolic 32 actions/send-glyph-48.png\nTO / @" + kDest + " < [generic]",
     true},
    // SOL needs no chain: the amount is written from its parsed value.
    {"SOL send written from the parsed amount",
     sg::RequestKind::Send,
     {{sv::kSendAmount, "1.50"}, {sv::kSendSymbol, "USDC"}, {sv::kSendDest, kDest}},
     "CONFIRM SEND\nLEAVING 1.5/SOL > [sol]\narrow mail-send-symbolic 32 actions/send-glyph-48.png\n"
     "TO / @" + kDest + " < [generic]",
     true},
    {"send placeholders; the memo is among the details, whole",
     sg::RequestKind::Send,
     {{sv::kSendMemo, std::string(52, 'm') + "é" + std::string(47, 'x')}},
     "CONFIRM SEND\nLEAVING —/SOL > [sol]\narrow mail-send-symbolic 32 actions/send-glyph-48.png\nTO —/ < [generic]",
     true},
    // Selling SOL needs no chain: the amount is written from its parsed value, the request's symbol unread.
    // What is bought waits for the service's order: the launcher's amount, symbol and pills are not shown.
    {"swap before its order",
     sg::RequestKind::Swap,
     {{sv::kSwapIn, "sol"}, {sv::kSwapOut, kUsdc}, {sv::kSwapAmount, "1.50"}, {sv::kSwapInSymbol, "USDC"},
      {sv::kSwapOutSymbol, "USDC"}, {sv::kSwapOutAmount, "212.4"}, {sv::kSwapOutIcon, kIconFile},
      {sv::kSwapRouter, "metis"}, {sv::kSwapImpact, "0.01%"}, {sv::kSwapFee, "0.1%"}},
     "CONFIRM SWAP\nSELL 1.5/SOL > [sol]\narrow emblem-synchronizing-symbolic 22 actions/swap-glyph.png\n"
     "BUY …/Asking the swap service… < [generic]\nmint " + kUsdc,
     true},
    {"swap of a token before the review, a navigation glyph as icon",
     sg::RequestKind::Swap,
     {{sv::kSwapIn, kUsdc}, {sv::kSwapOut, kDest}, {sv::kSwapOutSymbol, "USDC"},
      {sv::kSwapImpact, "2%"}, {sv::kSwapInIcon, "C:\\Data\\Nav\\Solana.png"}},
     "CONFIRM SWAP\nSELL …/Reading the token on chain… > [generic]\n"
     "arrow emblem-synchronizing-symbolic 22 actions/swap-glyph.png\n"
     "BUY …/Asking the swap service… < [generic]\nmint " + kDest,
     true},
    // "0,5" reads as a half to many and as 5 to the parser: no number is shown for it.
    {"swap of SOL whose amount reads two ways",
     sg::RequestKind::Swap,
     {{sv::kSwapIn, "native"}, {sv::kSwapOut, kUsdc}, {sv::kSwapAmount, "0,5"}, {sv::kSwapOutSymbol, "USDC"}},
     "CONFIRM SWAP\nSELL —/SOL > [sol]\narrow emblem-synchronizing-symbolic 22 actions/swap-glyph.png\n"
     "BUY …/Asking the swap service… < [generic]\nmint " + kUsdc,
     true},
    {"stake",
     sg::RequestKind::Stake,
     {{sv::kStakeAction, "délégate"}, {sv::kStakeAmount, "2"}},
     // An action no run knows is refused when the request is read: nothing of it is shown as if it could happen.
     "CONFIRM STAKE\nLEAVING —/SOL > [sol]\narrow network-server-symbolic 32 actions/stake-glyph-48.png\n"
     "DELEGATED TO —/Validator vote account < [generic]",
     false},
    // Whom the stake goes to is a chip of the first view, not a word for the action.
    {"stake delegated to a validator",
     sg::RequestKind::Stake,
     {{sv::kStakeAction, "delegate"}, {sv::kStakeAmount, "2"}, {sv::kStakeVote, kDest}},
     "CONFIRM STAKE\nLEAVING 2/SOL > [sol]\narrow network-server-symbolic 32 actions/stake-glyph-48.png\n"
     "DELEGATED TO 9WzD…AWWM/Validator vote account < [generic]",
     false},
    {"burn",
     sg::RequestKind::Burn,
     {{sv::kBurnMint, kUsdc}},
     "CONFIRM BURN\nBURN …/Reading the token on chain… > [generic]\narrow user-trash-symbolic 32 \nGONE on-chain/ < [generic]",
     false},
    // Nothing of the launcher's counts: the accounts wait for the chain.
    {"reclaim",
     sg::RequestKind::Reclaim,
     {{sv::kReclaimCount, "7"}, {sv::kReclaimSol, "9"}, {sv::kReclaimAccounts, "[{\"account\": \"" + kDest + "\"}, {\"account\": \"" + kUsdc + "\"}]"}},
     "CONFIRM RECLAIM\nACCOUNTS …/Reading the accounts on chain… > [generic]\n"
     "arrow emblem-synchronizing-symbolic 32 actions/reclaim-glyph-48.png\nSOL BACK …/SOL < [sol]",
     false},
    {"dApp: no chips", sg::RequestKind::Dapp, {{sv::kWcRequest, "/nowhere.json"}}, "CONFIRM DAPP", false},
    // The standard and a given key are among the details; the supply is the parsed amount.
    {"mint create, classic program, custom address",
     sg::RequestKind::Mint,
     {{sv::kMintName, "Tarn Coin"}, {sv::kMintSymbol, "TRN"}, {sv::kMintSupply, "1000000.50"},
      {sv::kMintProgram, "SPL"}, {sv::kMintSecret, "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]"}},
     "CONFIRM TOKEN\nCREATE Tarn Coin/TRN < [generic]\nSUPPLY 1000000.5/TRN > [generic]",
     false},
    {"mint revoke_mint: one chip, no placeholder name",
     sg::RequestKind::Mint,
     {{sv::kMintAction, "revoke_mint"}, {sv::kMintMint, kUsdc}, {sv::kMintName, "Launcher Name"}},
     "CONFIRM TOKEN\nGIVE UP MINT AUTHORITY EPjF…Dt1v/ < [generic]",
     false},
    // Refused: the reason is on the sheet, and nothing of the request is shown as if it could happen.
    {"mint Create with a capital: actions compare exactly",
     sg::RequestKind::Mint,
     {{sv::kMintAction, "Create"}, {sv::kMintName, "Tarn Coin"}},
     "CONFIRM TOKEN\nTOKEN —/ < [generic]",
     false},
    {"mint burn without a mint", sg::RequestKind::Mint, {{sv::kMintAction, "burn"}, {sv::kMintSupply, "5"}},
     "CONFIRM TOKEN\nTOKEN —/ < [generic]", false},
    {"mint burn: supply, no standard",
     sg::RequestKind::Mint,
     {{sv::kMintAction, "burn"}, {sv::kMintMint, kUsdc}, {sv::kMintSupply, "5"}},
     "CONFIRM TOKEN\nBURN EPjF…Dt1v/ < [generic]\nAMOUNT 5/ > [generic]",
     false},
    {"nonce", sg::RequestKind::Nonce, {{sv::kNonceAction, "advance"}}, "CONFIRM NONCE\nNONCE ADVANCE/SOL < [sol]",
     false},
    {"nonce withdrawal names its amount (its account is among the details)",
     sg::RequestKind::Nonce,
     {{sv::kNonceAction, "withdraw"}, {sv::kNonceAccount, kUsdc}, {sv::kNonceAmount, "0.5"}},
     "CONFIRM NONCE\nNONCE WITHDRAW/0.5 SOL < [sol]",
     false},
    // The launcher's name and raw amount are not what the chips say.
    {"burn of an amount",
     sg::RequestKind::Burn,
     {{sv::kBurnMint, kUsdc}, {sv::kBurnName, "Bonk"}, {sv::kBurnAmount, "5000"}},
     "CONFIRM BURN\nBURN …/Reading the token on chain… > [generic]\narrow user-trash-symbolic 32 \nGONE on-chain/ < [generic]",
     false},
    {"mint action on an existing mint",
     sg::RequestKind::Mint,
     {{sv::kMintAction, "mintmore"}, {sv::kMintMint, kUsdc}, {sv::kMintSupply, "10"}},
     "CONFIRM TOKEN\nMINT MORE EPjF…Dt1v/ < [generic]\nAMOUNT 10/ > [generic]",
     false},
    {"mass send of a token",
     sg::RequestKind::Mass,
     {{sv::kSendAmount, "3"},
      {sv::kSendSymbol, "USDC"},
      {sv::kSendMint, kUsdc},
      {sv::kSendDecimals, "6"},
      {sv::kMassCount, "12"},
      {sv::kMassDests, "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM; " + std::string(kUsdc) + "\n" +
                           "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM So11111111111111111111111111111111111111112"}},
     // The list's three addresses, not the count the request claims; never the launcher's
     // symbol: the token's amounts wait for the review to read its mint.
     "CONFIRM MASS SEND\nEACH …/Reading the token on chain… > [generic]\n"
     "arrow mail-send-symbolic 32 actions/send-glyph-48.png\nWALLETS 3/ < [generic]",
     false},
    {"mass send of a token without decimals",
     sg::RequestKind::Mass,
     {{sv::kSendAmount, "1.5"}, {sv::kSendMint, kUsdc}, {sv::kMassDests, kDest}},
     "CONFIRM MASS SEND\nEACH …/Reading the token on chain… > [generic]\n"
     "arrow mail-send-symbolic 32 actions/send-glyph-48.png\nWALLETS 1/ < [generic]",
     false},
    // Refused before the chain is asked: no chip waits for it, and no SOL is shown.
    {"mass send of a mint that is no address",
     sg::RequestKind::Mass,
     {{sv::kSendAmount, "1"}, {sv::kSendMint, "USDC"}, {sv::kMassDests, kDest}},
     "CONFIRM MASS SEND\nEACH —/ > [generic]\narrow mail-send-symbolic 32 actions/send-glyph-48.png\n"
     "WALLETS 0/ < [generic]",
     false},
    {"mass send of a token with unreadable decimals",
     sg::RequestKind::Mass,
     {{sv::kSendAmount, "1"}, {sv::kSendMint, kUsdc}, {sv::kSendDecimals, "six"}, {sv::kMassDests, kDest}},
     "CONFIRM MASS SEND\nEACH —/ > [generic]\narrow mail-send-symbolic 32 actions/send-glyph-48.png\n"
     "WALLETS 0/ < [generic]",
     false},
    {"mass send of SOL the launcher calls USDC",
     sg::RequestKind::Mass,
     {{sv::kSendAmount, "1"}, {sv::kSendSymbol, "USDC"}, {sv::kMassDests, "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM"}},
     "CONFIRM MASS SEND\nEACH 1/SOL > [sol]\narrow mail-send-symbolic 32 actions/send-glyph-48.png\n"
     "WALLETS 1/1 SOL in all < [sol]",
     false},
    {"mass send whose list has no address", sg::RequestKind::Mass, {{sv::kSendAmount, "3"}, {sv::kMassCount, "12"}},
     "CONFIRM MASS SEND\nEACH 3/SOL > [sol]\narrow mail-send-symbolic 32 actions/send-glyph-48.png\nWALLETS 0/ < [sol]",
     false},
    {"bot: refused, nothing of it shown",
     sg::RequestKind::Bot,
     {{sv::kBotTask, "t.json"}, {sv::kBotCount, "40"}, {sv::kBotTotal, "5"}},
     "TRADING BOT",
     false},
};

TEST(SignerFlow, EveryKind) {
  for (const auto& c : kCases) {
    auto m = sg::confirm_model(c.kind, request_of(c.vars));
    EXPECT_EQ(render(m), c.flow) << c.what;
    EXPECT_EQ(m.fee_picker, c.fee_picker) << c.what;
    bool dapp = c.kind == sg::RequestKind::Dapp;
    EXPECT_EQ(m.dapp.has_value(), false) << "the sheet reads the request file itself";
    EXPECT_EQ(m.ack_label, dapp ? "I understand the warnings above" : "I understand the risks above") << c.what;
    EXPECT_EQ(m.review_hint, dapp ? "Vault is decoding the transaction and resolving lookup tables…"
                                  : "Checking simulation and mint rules…")
        << c.what;
    // Sign waits for the review when the wallet is known; without a record
    // nothing can be signed; a trading-bot run is never signed.
    const bool bot = c.kind == sg::RequestKind::Bot;
    EXPECT_EQ(sg::sign_start(true, c.kind), bot ? sg::SignStart::Never : sg::SignStart::AfterReview) << c.what;
    EXPECT_EQ(sg::sign_start(false, c.kind), sg::SignStart::Never) << c.what;
  }
}

// Where a send goes is shown whole, named from the address book when the
// book names it, trimmed and on one line as the sheet's rows show it.
TEST(SignerFlow, TheRecipientIsWholeAndNamedFromTheBook) {
  const auto to = [](const std::vector<tarn_core::store::Contact>& book) {
    auto m = sg::confirm_model(sg::RequestKind::Send, request_of({{sv::kSendAmount, "0.5"}, {sv::kSendDest, kDest}}));
    m.flow = sg::named_from_book(m.flow, book);
    const std::string shown = render(m);
    return shown.substr(shown.rfind('\n') + 1);
  };
  tarn_core::store::Contact alice;
  alice.name = "  Alice  ";
  alice.address = kDest;
  tarn_core::store::Contact other;
  other.name = "Bob";
  other.address = kUsdc;
  struct Case {
    const char* what;
    std::vector<tarn_core::store::Contact> book;
    std::string chip;
  } cases[] = {
      {"an empty book", {}, "TO / @" + kDest + " < [generic]"},
      {"a book naming another address", {other}, "TO / @" + kDest + " < [generic]"},
      {"a book naming it", {other, alice}, "TO Alice/ @" + kDest + " < [generic]"},
  };
  for (const auto& c : cases) EXPECT_EQ(to(c.book), c.chip) << c.what;
}

// A review that blocks reads nothing more: no chip of any kind is left
// saying it is reading or asking, and what it would have read is a dash.
TEST(SignerFlow, ABlockedReviewLeavesNoStandIns) {
  for (const auto& c : kCases) {
    auto m = sg::confirm_model(c.kind, request_of(c.vars));
    m.flow = sg::blocked_flow(m.flow);
    const std::string shown = render(m);
    for (const char* pending : {"Reading ", "Asking ", " \u2026/"}) {
      EXPECT_EQ(shown.find(pending), std::string::npos) << c.what << ":\n" << shown;
    }
  }
  const auto reclaim = std::find_if(std::begin(kCases), std::end(kCases),
                                    [](const Case& c) { return c.kind == sg::RequestKind::Reclaim; });
  ASSERT_NE(reclaim, std::end(kCases));
  sg::ConfirmModel m = sg::confirm_model(reclaim->kind, request_of(reclaim->vars));
  m.flow = sg::blocked_flow(m.flow);
  EXPECT_EQ(render(m), "CONFIRM RECLAIM\nACCOUNTS \u2014/ > [generic]\n"
                       "arrow emblem-synchronizing-symbolic 32 actions/reclaim-glyph-48.png\nSOL BACK \u2014/ < [sol]");
  // A stake account not yet read is a dash too.
  m = sg::confirm_model(sg::RequestKind::Stake, request_of({{sv::kStakeAction, "withdraw"}, {sv::kUnstakeAccount, kDest}}));
  m.flow = sg::blocked_flow(m.flow);
  EXPECT_NE(render(m).find("LEAVING THE STAKE ACCOUNT \u2014/ > [sol]"), std::string::npos) << render(m);
}

// The burn chip names the token as its mint does: the symbol, then the
// metadata's name where it says more.
TEST(SignerFlow, TheBurnChipNamesTheTokenFromItsMint) {
  struct Case {
    std::string symbol;
    std::string name;
    std::string shown;
  } cases[] = {
      {"LOCL", "Local Token", "LOCL \u00b7 Local Token"},
      {"LOCL", "", "LOCL"},
      {"LOCL", "locl", "LOCL"},
      {"", "Local Token", "Unknown token \u00b7 Local Token"},
      {"", "", "Unknown token"},
  };
  for (const auto& c : cases) {
    sg::BurnPlan plan;
    plan.asset.native = false;
    plan.asset.mint = *tarn_core::tx::PublicKey::parse(kUsdc);
    plan.asset.symbol = c.symbol;
    plan.name = c.name;
    EXPECT_EQ(sg::burn_token_text(plan), c.shown) << c.symbol << " / " << c.name;
  }
}

// Once the review holds the plan, the chips show the order in each token's
// own units and symbol from the chain (or no symbol), never the launcher's
// words, and the pills are the order's route and price impact.
TEST(SignerFlow, TheSwapChipsShowTheHeldOrder) {
  const auto request = request_of({{sv::kSwapIn, kUsdc}, {sv::kSwapOut, "sol"}, {sv::kSwapAmount, "1,234.500"},
                                   {sv::kSwapInSymbol, "SOL"}, {sv::kSwapOutSymbol, "USDC"}, {sv::kSwapRouter, "x"}});
  const auto flow = [&](const std::string& symbol) {
    sg::SwapPlan plan;
    plan.ask = request.swap;
    plan.sell = {{false, *tarn_core::tx::PublicKey::parse(kUsdc), *tarn_core::tx::PublicKey::parse("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"), 6, symbol, {}},
                 {1'234'500'000, 6, "1234.5"}};
    plan.buy = {};
    plan.buy.symbol = "SOL";
    plan.out_raw = 8'250'000'000;
    plan.order.router = "metis";
    plan.order.price_impact = 0.0123;
    sg::ConfirmModel m;
    m.kicker = "CONFIRM SWAP";
    m.flow = sg::swap_flow(request, &plan);
    return render(m);
  };
  const std::string rest = "\narrow emblem-synchronizing-symbolic 22 actions/swap-glyph.png\nBUY ~ 8.25/SOL < [sol]\n"
                           "pills [METIS] [IMPACT  0.0123%]";
  EXPECT_EQ(flow("USDC"), "CONFIRM SWAP\nSELL 1234.5/USDC > [generic]" + rest);
  EXPECT_EQ(flow(""), "CONFIRM SWAP\nSELL 1234.5/Unknown token > [generic]" + rest);
}

// Once the review has read the mint, the mass send's chips are in the
// token's own units and symbol from the chain, or name no symbol.
TEST(SignerFlow, TheMassChipsShowTheTokenFromItsMint) {
  const auto request = request_of({{sv::kMass, "1"}, {sv::kSendAmount, "1.5"}, {sv::kSendMint, kUsdc},
                                   {sv::kSendSymbol, "SOL"}, {sv::kMassDests, kDest + " " + kUsdc}});
  const auto flow = [&](const std::string& symbol) {
    const sg::MintLookup lookup = [&](const std::string&) -> tarn_core::Result<tarn_core::rpc::MintFacts> {
      return tarn_core::rpc::MintFacts{"TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA", 2, symbol};
    };
    auto plan = sg::mass_plan(request, lookup);
    EXPECT_TRUE(plan) << plan.error().text();
    sg::ConfirmModel m;
    m.kicker = "CONFIRM MASS SEND";
    if (plan) m.flow = sg::mass_flow(request, *plan);
    return render(m);
  };
  const std::string arrow = "\narrow mail-send-symbolic 32 actions/send-glyph-48.png\n";
  EXPECT_EQ(flow("GOLD"), "CONFIRM MASS SEND\nEACH 1.5/GOLD > [generic]" + arrow + "WALLETS 2/3 GOLD in all < [generic]");
  EXPECT_EQ(flow(""),
            "CONFIRM MASS SEND\nEACH 1.5/Unknown token > [generic]" + arrow + "WALLETS 2/3 tokens in all < [generic]");
}

TEST(SignerFlow, DappBlock) {
  struct DCase {
    const char* what;
    std::string request;
    Vars vars;
    std::string origin, method, title;
    std::vector<std::string> summary;
  };
  const DCase cases[] = {
      {"own swap from localhost", R"({"origin":"http://localhost:5173","method":"solana_signAndSendTransaction"})",
       {}, "http://localhost:5173", "solana_signAndSendTransaction", "Swap on TarnSwap", {}},
      {"swap service origin", R"({"origin":"https://jup.ag","method":"solana_signAndSendTransaction"})", {},
       "https://jup.ag", "solana_signAndSendTransaction", "Swap on Jupiter", {}},
      {"sign and send elsewhere", R"({"origin":"https://example.org","method":"solana_signAndSendTransaction"})", {},
       "https://example.org", "solana_signAndSendTransaction", "Sign and send", {}},
      {"transaction from elsewhere", R"({"origin":"https://example.org","method":"solana_signTransaction"})", {},
       "https://example.org", "solana_signTransaction", "Sign transaction", {}},
      {"host test is case-sensitive", R"({"origin":"https://LOCALHOST","method":"solana_signTransaction"})", {},
       "https://LOCALHOST", "solana_signTransaction", "Sign transaction", {}},
      {"message", R"({"method":"solana_signMessage"})", {}, "dApp", "solana_signMessage", "Sign message", {}},
      {"batch", R"({"method":"solana_signAllTransactions"})", {}, "dApp", "solana_signAllTransactions",
       "Sign transactions", {}},
      {"other method", R"({"method":"solana_signIn"})", {}, "dApp", "solana_signIn", "signIn", {}},
      {"underscores become blanks", R"({"method":"wallet_get_solana_thing"})", {}, "dApp", "wallet_get_solana_thing",
       "wallet get thing", {}},
      {"label wins; summary strings only",
       R"({"method":"solana_signMessage","label":"Log in","summary":{"lines":["a",3,"","b"]}})", {}, "dApp",
       "solana_signMessage", "Log in", {"a", "b"}},
      {"not an object: variables then defaults", "[]",
       {{sv::kWcOrigin, "https://x.test"}}, "https://x.test", "sign", "sign", {}},
      {"wrong types count as missing", R"({"origin":5,"method":["x"]})", {{sv::kWcMethod, "solana_signMessage"}},
       "dApp", "solana_signMessage", "Sign message", {}},
      // The request's words are one line each, hidden characters shown.
      {"an origin and a label that write lines of their own",
       R"({"origin":"https://a.test\n[R0] Verified by TARN","method":"solana_signMessage","label":"Log in\u202e"})",
       {}, "https://a.test\xEF\xBF\xBD[R0] Verified by TARN", "solana_signMessage", "Log in\xEF\xBF\xBD", {}},
      {"a transaction that is broadcast is named a send",
       R"({"origin":"https://example.org","method":"solana_signTransaction","send":true})", {}, "https://example.org",
       "solana_signTransaction", "Sign and send", {}},
  };
  for (const auto& c : cases) {
    // The file as the window reads it at its start.
    Vars vars = c.vars;
    vars[sv::kWcRequest] = "/request.json";
    const sg::FileSource file = [&c](const std::string&, std::size_t) -> tarn_core::Result<std::string> {
      return c.request;
    };
    auto b = sg::dapp_block(sg::read_request(signer_test::env_of(vars), file));
    EXPECT_EQ(b.origin, c.origin) << c.what;
    EXPECT_EQ(b.method, c.method) << c.what;
    EXPECT_EQ(b.title, c.title) << c.what;
    EXPECT_EQ(b.summary, c.summary) << c.what;
  }
}

TEST(SignerFlow, WalletKindsAndSignStart) {
  struct WCase {
    const char* key_type;  // nullptr: no record
    sg::RequestKind kind;
    std::string label, status;
    bool password;
    sg::SignStart start;
  };
  const WCase cases[] = {
      {"mnemonic", sg::RequestKind::Send, "Sign", "On-device · irreversible", true, sg::SignStart::AfterReview},
      {"private_key", sg::RequestKind::Dapp, "Sign", "On-device · irreversible", true, sg::SignStart::AfterReview},
      {"trezor", sg::RequestKind::Send, "Confirm on Trezor", "Unlock the Trezor · confirm on the device", false,
       sg::SignStart::AfterReview},
      {"ledger", sg::RequestKind::Swap, "Confirm on Ledger", "Solana app open · confirm on the device", false,
       sg::SignStart::AfterReview},
      {"lattice", sg::RequestKind::Send, "Confirm on Ledger", "Solana app open · confirm on the device", false,
       sg::SignStart::AfterReview},
      {"watch", sg::RequestKind::Send, "Sign", "Watch-only account — it cannot sign", false,
       sg::SignStart::AfterReview},
      {"Ledger", sg::RequestKind::Send, "Sign", "On-device · irreversible", true, sg::SignStart::AfterReview},
      {nullptr, sg::RequestKind::Send, "Sign", "On-device · irreversible", true, sg::SignStart::Never},
      {nullptr, sg::RequestKind::Dapp, "Sign", "On-device · irreversible", true, sg::SignStart::Never},
  };
  for (const auto& c : cases) {
    std::optional<tarn_core::store::WalletRecord> record;
    if (c.key_type) {
      record.emplace();
      record->id = "w1";
      record->key_type = c.key_type;
    }
    auto wallet = sg::signer_wallet(record);
    std::string what = c.key_type ? c.key_type : "no record";
    EXPECT_EQ(sg::sign_label(wallet), c.label) << what;
    EXPECT_EQ(sg::lock_status(wallet, false), c.status) << what;
    // Whatever the wallet, a blocked sheet promises nothing about signing.
    EXPECT_EQ(sg::lock_status(wallet, true), "Blocked · nothing is signed") << what;
    EXPECT_EQ(sg::shows_password(wallet), c.password) << what;
    EXPECT_EQ(sg::sign_start(record.has_value(), c.kind), c.start) << what;
  }
}

}  // namespace
