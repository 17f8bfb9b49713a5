// The signer's sheet on the local chain as a person meets it: the request
// given through the environment, the sheet read through the accessibility
// tree, Sign pressed there, the chain read after. What moved, was burned or
// was closed is what the sheet said, in its units and names, or Sign refused
// and nothing moved. A transaction whose answer the node drops after carrying
// it out is looked up, never signed a second time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/model/programs.hpp"
#include "core/model/signer_vars.hpp"
#include "core/net/rpc.hpp"
#include "core/store/store.hpp"
#include "core/tx/tx.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/signer_chain.hpp"
#include "tests/ui/support/signer_window.hpp"

namespace sv = tarn_core::signer_vars;
namespace tc = tarn_core;
using namespace signer_gui;
using nlohmann::json;
using tarn_test::ui::kPassword;

namespace {

// The wallet that signs every case.
const std::string& kOwner = kMainAddress;
constexpr std::uint64_t kSol = 1'000'000'000;
const std::string kConfirmed = "Confirmed on Solana";
const std::string kToken2022(tc::programs::kToken2022Program);
const std::string kStakeProgram(tc::tx::kStakeProgram);

std::string sol(std::uint64_t lamports) { return tc::format::format_sol(lamports); }
std::string new_address() { return tc::keypair::Keypair::generate().address(); }

// The local chain as the cases set it up and read it.
struct Chain {
  tarn_test::LocalChain& server = tarn_test::shared_chain();

  tc::rpc::Rpc rpc() const { return tc::rpc::Rpc::with_endpoints(server.url(), {}, std::nullopt); }
  std::uint64_t balance(const std::string& address) const { return *rpc().get_balance(address); }
  bool exists(const std::string& address) const {
    auto account = rpc().get_account(address);
    return account && account->has_value();
  }
  // A little-endian u64 of an account's data: a token account's amount at
  // 64, a mint's supply at 36.
  std::uint64_t u64_at(const std::string& address, std::size_t at) const {
    auto account = rpc().get_account(address);
    if (!account || !*account || (*account)->data.size() < at + 8) return 0;
    std::uint64_t v = 0;
    for (std::size_t i = 8; i-- > 0;) v = (v << 8) | (*account)->data[at + i];
    return v;
  }
  std::uint64_t tokens(const std::string& account) const { return u64_at(account, 64); }
  std::uint64_t supply(const std::string& mint) const { return u64_at(mint, 36); }
  std::string token_account(const std::string& owner, const std::string& mint) const {
    return *tc::tx::associated_token_address(owner, mint, kToken2022);
  }
  // A new 6-decimal Token-2022 mint whose metadata on chain names it "Local
  // Token" (LOCL); the wallet's account of it holds `raw` units.
  std::pair<std::string, std::string> local_token(std::uint64_t raw) const {
    const std::string mint = server.control("createMint", {{"decimals", 6},
                                                           {"program", "token-2022"},
                                                           {"extensions", json::array({"metadataPointer", "tokenMetadata"})}})["mint"];
    if (raw == 0) return {mint, server.control("createTokenAccount", {{"mint", mint}, {"owner", kOwner}})["account"]};
    return {mint, server.control("mintTo", {{"mint", mint}, {"owner", kOwner}, {"amount", raw}})["account"]};
  }
  // A stake account of `lamports` whose staker and withdrawer is the wallet;
  // delegated to `vote` when one is given.
  std::string wallet_stake(std::uint64_t lamports, const std::string& vote = {}) const {
    json params = {{"owner", server.keypair()}, {"lamports", lamports}};
    if (!vote.empty()) params["voter"] = vote;
    const std::string stake = server.control("createStake", params)["address"];
    // The chain signs only with keys it holds: the authorities are handed to the wallet afterwards.
    auto account = rpc().get_account(stake);
    EXPECT_TRUE(account && *account);
    tc::bytes::Bytes data = (*account)->data;
    const auto owner = tc::tx::PublicKey::parse(kOwner);
    // Meta: the enum tag, the rent reserve, then the staker and the withdrawer.
    for (std::ptrdiff_t at : {12, 44}) std::copy(owner->bytes().begin(), owner->bytes().end(), data.begin() + at);
    server.control("setAccount", {{"address", stake},
                                  {"lamports", (*account)->lamports},
                                  {"owner", kStakeProgram},
                                  {"data", tc::codec::base64_encode(data)}});
    return stake;
  }
  std::string deactivation_epoch(const std::string& stake) const {
    auto info = rpc().call("getAccountInfo", json::array({stake, {{"encoding", "jsonParsed"}}}));
    if (!info) return "";
    const json epoch = (*info)["value"]["data"]["parsed"]["info"]["stake"]["delegation"].value("deactivationEpoch", json());
    return epoch.is_string() ? epoch.get<std::string>() : epoch.dump();
  }
  // The transactions of `address` newer than `until` (all when empty), newest first.
  std::vector<std::string> signatures_since(const std::string& address, const std::string& until) const {
    json options = json::object();
    if (!until.empty()) options["until"] = until;
    auto found = rpc().call("getSignaturesForAddress", json::array({address, options}));
    std::vector<std::string> out;
    if (found) {
      for (const auto& row : *found) out.push_back(row["signature"]);
    }
    return out;
  }
  std::string newest_signature(const std::string& address) const {
    auto all = signatures_since(address, "");
    return all.empty() ? "" : all.front();
  }
  // What a landed transaction cost its payer: the signatures' fee the node
  // reports, and the priority fee its compute-budget instructions set
  // (units times micro-lamports per unit, rounded up), which the node's
  // figure leaves out.
  std::uint64_t fee(const std::string& signature) const {
    auto tx = rpc().call("getTransaction", json::array({signature, {{"encoding", "json"}}}));
    if (!tx || !tx->contains("meta")) {
      ADD_FAILURE() << "no landed transaction " << signature;
      return 0;
    }
    std::uint64_t units = 0, price = 0;
    // The node names each instruction's program; one it cannot read keeps its data in base58.
    for (const auto& ix : (*tx)["transaction"]["message"]["instructions"]) {
      if (ix.value("programId", "") != tc::tx::kComputeBudgetProgram || !ix.contains("data")) continue;
      const auto data = tc::codec::base58_decode(ix["data"].get<std::string>());
      if (!data || data->empty()) continue;
      std::uint64_t value = 0;
      for (std::size_t i = data->size(); i-- > 1;) value = (value << 8) | (*data)[i];
      if ((*data)[0] == 2) units = value;  // SetComputeUnitLimit
      if ((*data)[0] == 3) price = value;  // SetComputeUnitPrice
    }
    return (*tx)["meta"]["fee"].get<std::uint64_t>() + (units * price + 999'999) / 1'000'000;
  }
};

// One request as a person meets it, and what the chain must show after.
struct Planned {
  std::map<std::string, std::string> request;
  std::vector<std::string> shows;  // labels on the sheet, each whole
  std::vector<std::string> never;  // text no label of the sheet holds
  std::string blocked;             // held by the line that keeps Sign off; empty when Sign is offered
  std::string ack;                 // the box's words, when Sign waits for it
  std::function<void()> meanwhile;  // a change on the chain after the sheet was read
  std::string refused;              // how the status starts when Sign signs nothing
  // Checks the chain after; `wallet` is the wallet's SOL change, fees left out.
  std::function<void(std::int64_t wallet)> moved;
};

std::int64_t signed_lamports(std::uint64_t lamports) { return static_cast<std::int64_t>(lamports); }

// Item 7: a person's send whose answer is lost after the chain carried it out.
Planned person_send(const Chain& chain) {
  const std::string payee = new_address();
  Planned p;
  p.request = {{sv::kSendAmount, "1"}, {sv::kSendDest, payee}};
  p.shows = {"1", "SOL", payee};
  p.moved = [&chain, payee](std::int64_t wallet) {
    EXPECT_EQ(chain.balance(payee), kSol) << "the payee is paid once";
    EXPECT_EQ(wallet, -signed_lamports(kSol));
  };
  return p;
}

std::string list_of(const std::vector<std::string>& payees) {
  std::string list;
  for (const auto& payee : payees) list += payee + "\n";
  return list;
}

// A SOL mass send whose launcher calls its coin USDC.
Planned mass_sol(const Chain& chain) {
  const std::vector<std::string> payees{new_address(), new_address(), new_address()};
  Planned p;
  p.request = {{sv::kMassDests, list_of(payees)}, {sv::kSendAmount, "0.1"}, {sv::kSendSymbol, "USDC"}};
  p.shows = {"0.1", "SOL", "0.3 SOL in all", "3 wallets \u00d7 0.1 SOL each = 0.3 SOL, in 1 transaction."};
  p.never = {"USDC"};
  p.moved = [&chain, payees](std::int64_t wallet) {
    for (const auto& payee : payees) EXPECT_EQ(chain.balance(payee), kSol / 10) << payee;
    EXPECT_EQ(wallet, -signed_lamports(3 * kSol / 10));
  };
  return p;
}

// A token mass send whose launcher calls its token SOL: the symbol, decimals
// and program are the mint's on chain, named decimals or none.
Planned mass_token_of(const Chain& chain, bool names_decimals) {
  const auto [mint, account] = chain.local_token(10'000'000);
  const std::vector<std::string> payees{new_address(), new_address()};
  Planned p;
  p.request = {{sv::kMassDests, list_of(payees)}, {sv::kSendAmount, "1.5"}, {sv::kSendMint, mint},
               {sv::kSendSymbol, "SOL"}};
  if (names_decimals) p.request.emplace(sv::kSendDecimals, "6");
  // The chips as well as the review line, in the mint's units and symbol.
  p.shows = {"1.5", "LOCL", "3 LOCL in all", "2 wallets \u00d7 1.5 LOCL each = 3 LOCL, in 1 transaction.", mint};
  p.never = {"SOL"};
  // Its mint authority can still mint, and that is all the box names.
  p.ack = "I understand this mint can mint more tokens";
  p.moved = [&chain, payees, mint = mint, account = account](std::int64_t wallet) {
    std::int64_t rent = 0;
    for (const auto& payee : payees) {
      const std::string theirs = chain.token_account(payee, mint);
      EXPECT_EQ(chain.tokens(theirs), 1'500'000u) << payee;
      rent += signed_lamports(chain.balance(theirs));
    }
    EXPECT_EQ(chain.tokens(account), 7'000'000u);
    // The wallet pays only the new token accounts' rent.
    EXPECT_EQ(wallet, -rent);
  };
  return p;
}
Planned mass_token(const Chain& chain) { return mass_token_of(chain, true); }
Planned mass_token_without_decimals(const Chain& chain) { return mass_token_of(chain, false); }

// Decimals the request names that cannot be the mint's: nothing is paid.
Planned mass_token_refused(const Chain& chain, const std::string& decimals, const std::string& blocked) {
  const auto [mint, account] = chain.local_token(10'000'000);
  Planned p;
  p.request = {{sv::kMassDests, list_of({new_address(), new_address()})}, {sv::kSendAmount, "1.5"},
               {sv::kSendMint, mint}, {sv::kSendDecimals, decimals}};
  p.blocked = blocked;
  p.moved = [&chain, account = account](std::int64_t wallet) {
    EXPECT_EQ(chain.tokens(account), 10'000'000u);
    EXPECT_EQ(wallet, 0);
  };
  return p;
}
Planned mass_token_unreadable_decimals(const Chain& chain) {
  return mass_token_refused(chain, "six", "The request's decimals \u201csix\u201d are not a whole number");
}
Planned mass_token_other_decimals(const Chain& chain) {
  return mass_token_refused(chain, "9", "The request gives 9 decimals, but the token's mint on chain has 6.");
}

// A burn of 5,000 tokens given in raw units under a launcher's name.
Planned burn_whole(const Chain& chain) {
  const auto [mint, account] = chain.local_token(5'000'000'000);
  const std::uint64_t rent = chain.balance(account);
  Planned p;
  p.request = {{sv::kBurnMint, mint}, {sv::kBurnName, "Spam NFT #12"}, {sv::kBurnAmount, "5000000000"}};
  p.shows = {"5000", "LOCL \u00b7 Local Token", "LOCL", "Spam NFT #12", "Not read from the chain",
             "All 5000 LOCL the account holds; the account is closed and its rent comes back to you"};
  p.never = {"5000000000", "raw units"};
  p.moved = [&chain, mint = mint, account = account, rent](std::int64_t wallet) {
    EXPECT_FALSE(chain.exists(account));
    EXPECT_EQ(chain.supply(mint), 0u);
    EXPECT_EQ(wallet, signed_lamports(rent));
  };
  return p;
}

std::string reclaim_list(const std::vector<json>& rows) { return json(rows).dump(); }

// A reclaim that lists an account holding 5,000 tokens with nothing to burn.
Planned reclaim_held(const Chain& chain) {
  const auto [mint, account] = chain.local_token(5'000'000'000);
  Planned p;
  p.request = {{sv::kReclaimAccounts, reclaim_list({json{{"account", account}, {"mint", mint}, {"amount", 0}}})},
               {sv::kReclaimCount, "1"}, {sv::kReclaimSol, "0.002"}};
  p.blocked = "holds 5000 LOCL; the request allows burning only 0.";
  p.moved = [&chain, account = account](std::int64_t wallet) {
    EXPECT_EQ(chain.tokens(account), 5'000'000'000u);
    EXPECT_EQ(wallet, 0);
  };
  return p;
}

// A reclaim of a dust account and an empty one: each row, the burn in token
// units and the rent back, and the box naming them.
Planned reclaim_dust(const Chain& chain) {
  const auto [mint, dust] = chain.local_token(1'500);
  const auto [other, empty] = chain.local_token(0);
  const std::uint64_t dust_rent = chain.balance(dust), empty_rent = chain.balance(empty);
  const std::string back = sol(dust_rent + empty_rent);
  Planned p;
  p.request = {{sv::kReclaimAccounts, reclaim_list({json{{"account", dust}, {"mint", mint}, {"amount", 2'000}},
                                                    json{{"account", empty}, {"mint", other}}})},
               {sv::kReclaimCount, "7"}, {sv::kReclaimSol, "9"}};
  p.shows = {dust, empty, mint, other, back, "Burns 0.0015 LOCL \u00b7 " + sol(dust_rent) + " SOL back",
             "Nothing to burn \u00b7 " + sol(empty_rent) + " SOL back"};
  p.never = {"9 SOL"};
  p.ack = "I understand 0.0015 LOCL will be burned for good, for " + back + " SOL back";
  p.moved = [&chain, mint = mint, dust = dust, empty = empty, dust_rent, empty_rent](std::int64_t wallet) {
    EXPECT_FALSE(chain.exists(dust));
    EXPECT_FALSE(chain.exists(empty));
    EXPECT_EQ(chain.supply(mint), 0u);
    EXPECT_EQ(wallet, signed_lamports(dust_rent + empty_rent));
  };
  return p;
}

// A withdrawal of a whole stake account: its lamports from the chain, to the wallet.
Planned stake_withdraw(const Chain& chain) {
  const std::string stake = chain.wallet_stake(1'500'000'000);
  const std::uint64_t held = chain.balance(stake);
  Planned p;
  p.request = {{sv::kStakeAction, "withdraw"}, {sv::kUnstakeAccount, stake}};
  p.shows = {sol(held), "SOL", "All " + sol(held) + " SOL, to Main", kOwner, stake};
  p.never = {"\u2014"};
  p.moved = [&chain, stake, held](std::int64_t wallet) {
    EXPECT_FALSE(chain.exists(stake));
    EXPECT_EQ(wallet, signed_lamports(held));
  };
  return p;
}

// The stake account gains SOL after its sheet was read: Sign refuses.
Planned stake_withdraw_grown(const Chain& chain) {
  Planned p = stake_withdraw(chain);
  const std::string stake = p.request[sv::kUnstakeAccount];
  const std::uint64_t grown = chain.balance(stake) + kSol / 2;
  p.meanwhile = [&chain, stake, grown] { chain.server.control("fund", {{"address", stake}, {"lamports", grown}}); };
  p.refused = "The stake account now holds " + sol(grown) + " SOL, not the";
  p.moved = [&chain, stake, grown](std::int64_t wallet) {
    EXPECT_EQ(chain.balance(stake), grown);
    EXPECT_EQ(wallet, 0);
  };
  return p;
}

Planned stake_deactivate(const Chain& chain) {
  const std::string vote = chain.server.control("addValidator", json::object())["votePubkey"];
  const std::string stake = chain.wallet_stake(2 * kSol, vote);
  const std::uint64_t held = chain.balance(stake);
  Planned p;
  p.request = {{sv::kStakeAction, "deactivate"}, {sv::kUnstakeAccount, stake}};
  p.shows = {sol(held), stake,
             sol(held) + " SOL stays in the stake account, no longer earning; a withdrawal once it has cooled down "
                         "moves it to your wallet"};
  p.never = {"\u2014"};
  EXPECT_EQ(chain.deactivation_epoch(stake), "18446744073709551615");
  p.moved = [&chain, stake, held](std::int64_t wallet) {
    EXPECT_EQ(chain.balance(stake), held);
    const std::string epoch = chain.deactivation_epoch(stake);
    EXPECT_FALSE(epoch.empty() || epoch == "18446744073709551615") << epoch;
    EXPECT_EQ(wallet, 0);
  };
  return p;
}

struct RoadCase {
  const char* name;
  Planned (*make)(const Chain&);
  bool lost;  // the node carries the first transaction out and drops its answer
};

const RoadCase kRoads[] = {
    {"PersonsSendAnswerLost", person_send, true},
    {"MassSolUnderALauncherSymbol", mass_sol, false},
    {"MassTokenUnderALauncherSymbol", mass_token, false},
    {"MassTokenWithoutDecimals", mass_token_without_decimals, false},
    {"MassTokenWithUnreadableDecimals", mass_token_unreadable_decimals, false},
    {"MassTokenWithOtherDecimals", mass_token_other_decimals, false},
    {"BurnOfAWholeBalanceUnderALauncherName", burn_whole, false},
    {"BurnAnswerLost", burn_whole, true},
    {"ReclaimOfAHeldBalanceListedAsZero", reclaim_held, false},
    {"ReclaimOfDustAfterTheBox", reclaim_dust, false},
    {"StakeWithdraw", stake_withdraw, false},
    {"StakeWithdrawOfAnAccountThatGrew", stake_withdraw_grown, false},
    {"StakeWithdrawAnswerLost", stake_withdraw, true},
    {"StakeDeactivate", stake_deactivate, false},
};

class Road : public SheetTest, public ::testing::WithParamInterface<RoadCase> {
 protected:
  static void SetUpTestSuite() {
    start();
    open_suite_home();
    ASSERT_NO_FATAL_FAILURE(sign_with_main(tarn_test::shared_chain().url()));
  }
  void SetUp() override { chain.server.control("fund", {{"address", kOwner}, {"lamports", 20 * kSol}}); }
  void TearDown() override {
    chain.server.control("clearFaults");
    SheetTest::TearDown();
  }

  // The sheet holds nothing it is still reading.
  static bool read_whole(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
      if (line.rfind("Checking simulation", 0) == 0 || line.rfind("Reading the ", 0) == 0) return false;
    }
    return true;
  }
  static std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += "\n  " + line;
    return out;
  }

  Chain chain;
};

TEST_P(Road, WhatMovesIsWhatTheSheetSaid) {
  const RoadCase& road = GetParam();
  Planned p = road.make(chain);
  const std::string before_signature = chain.newest_signature(kOwner);
  const std::uint64_t before = chain.balance(kOwner);

  GtkWidget* sheet = open(p.request);
  std::vector<std::string> lines;
  // A blocked sheet says so; one that can be signed has read all it shows.
  const auto reviewed = [&] {
    lines = accessible_texts(root());
    if (p.blocked.empty()) return read_whole(lines);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(p.blocked) != std::string::npos; });
  };
  ASSERT_TRUE(wait_for(reviewed, 60)) << joined(lines);
  shot(std::string("road-") + road.name);
  for (const auto& text : p.shows) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), text), lines.end()) << "\"" << text << "\" in" << joined(lines);
  }
  for (const auto& text : p.never) {
    for (const auto& line : lines) {
      // The priority fee is paid in SOL, whatever the sheet's asset.
      if (line.find(" micro-lamports per unit, at most ") != std::string::npos) continue;
      EXPECT_EQ(line.find(text), std::string::npos) << "\"" << text << "\" in " << line;
    }
  }
  GtkWidget* sign = button_labelled(sheet, "Sign");
  ASSERT_NE(sign, nullptr);
  GtkWidget* box = find(sheet, [](GtkWidget* w) { return GTK_IS_CHECK_BUTTON(w) && gtk_widget_is_visible(w); });

  bool signs = p.blocked.empty() && p.refused.empty();
  if (!p.blocked.empty()) {
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(p.blocked) != std::string::npos; }))
        << p.blocked << " in" << joined(lines);
    EXPECT_FALSE(gtk_widget_get_sensitive(sign));
    // Nothing is left saying it is still being read, and no password is asked for.
    EXPECT_TRUE(read_whole(lines)) << joined(lines);
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "\u2026"), lines.end()) << joined(lines);
    GtkWidget* password = of_type(sheet, GTK_TYPE_PASSWORD_ENTRY);
    EXPECT_FALSE(password != nullptr && gtk_widget_is_visible(password) && gtk_widget_is_sensitive(password));
    // Nothing can be signed, so there is nothing to acknowledge.
    EXPECT_EQ(box, nullptr) << gtk_check_button_get_label(GTK_CHECK_BUTTON(box));
  } else {
    if (p.ack.empty()) {
      EXPECT_EQ(box, nullptr) << gtk_check_button_get_label(GTK_CHECK_BUTTON(box));
    } else {
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(std::string(gtk_check_button_get_label(GTK_CHECK_BUTTON(box))), p.ack);
      EXPECT_FALSE(gtk_widget_get_sensitive(sign));
      gtk_check_button_set_active(GTK_CHECK_BUTTON(box), TRUE);
    }
    ASSERT_TRUE(gtk_widget_get_sensitive(sign)) << status_text(sheet) << joined(lines);
    if (p.meanwhile) p.meanwhile();
    if (road.lost) {
      chain.server.fault("main", {{"kind", "drop"}, {"method", "sendTransaction"}, {"process", true}, {"times", 1}});
    }
    gtk_editable_set_text(GTK_EDITABLE(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY)), kPassword);
    g_signal_emit_by_name(sign, "clicked");
    const std::string end = signs ? kConfirmed : p.refused;
    // Sign never comes back while a transaction that left may still land.
    bool offered_again = false;
    ASSERT_TRUE(wait_for(
        [&] {
          const bool ended = status_text(sheet).rfind(end, 0) == 0;
          if (!ended && gtk_widget_get_sensitive(sign)) offered_again = true;
          return ended;
        },
        90))
        << status_text(sheet);
    EXPECT_FALSE(offered_again) << status_text(sheet);
  }

  const auto sent = chain.signatures_since(kOwner, before_signature);
  EXPECT_EQ(sent.size(), signs ? 1u : 0u);
  std::uint64_t fees = 0;
  for (const auto& signature : sent) fees += chain.fee(signature);
  p.moved(static_cast<std::int64_t>(chain.balance(kOwner)) - static_cast<std::int64_t>(before) +
          static_cast<std::int64_t>(fees));
}

INSTANTIATE_TEST_SUITE_P(Sheets, Road, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });

// The network goes away between the review and Sign: nothing answers at the
// node's address any more. The sheet says that sending failed because the
// network could not be reached, notes nothing as sent, and stays usable:
// Sign is offered again and Cancel closes the window.
class Offline : public Road {};

TEST_F(Offline, ASendWhoseNetworkWentAwayBeforeSignSaysSoAndSendsNothing) {
  const std::string payee = new_address();
  const std::string before_signature = chain.newest_signature(kOwner);
  const std::uint64_t before = chain.balance(kOwner);
  const auto events = tc::store::config_dir() / "swap-events.jsonl";
  const std::string events_before = std::filesystem::exists(events) ? tarn_test::read_text(events) : "";

  GtkWidget* sheet = open({{sv::kSendAmount, "1"}, {sv::kSendDest, payee}});
  std::vector<std::string> lines;
  ASSERT_TRUE(wait_for([&] { return read_whole(lines = accessible_texts(root())); }, 60)) << joined(lines);
  GtkWidget* sign = button_labelled(sheet, "Sign");
  ASSERT_TRUE(gtk_widget_get_sensitive(sign)) << status_text(sheet);

  set("TARN_RPC_URL", "http://127.0.0.1:9");
  gtk_editable_set_text(GTK_EDITABLE(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY)), kPassword);
  g_signal_emit_by_name(sign, "clicked");
  ASSERT_TRUE(wait_for([&] { return gtk_widget_get_sensitive(sign); }, 60)) << status_text(sheet);
  const std::string said = status_text(sheet);
  shot("road-offline-at-sign");
  EXPECT_EQ(said.rfind("Not sent: the network could not be reached or did not answer (", 0), 0u) << said;
  EXPECT_NE(said.find("Press Sign to try again."), std::string::npos) << said;
  EXPECT_EQ(said.find("Confirmed"), std::string::npos) << said;
  EXPECT_EQ(said.find("may have reached"), std::string::npos) << said;

  EXPECT_TRUE(chain.signatures_since(kOwner, before_signature).empty());
  EXPECT_EQ(chain.balance(kOwner), before);
  EXPECT_EQ(chain.exists(payee), false);
  EXPECT_EQ(std::filesystem::exists(events) ? tarn_test::read_text(events) : "", events_before);

  g_signal_emit_by_name(button_labelled(sheet, "Cancel"), "clicked");
  EXPECT_TRUE(wait_for([&] { return window->closed(); }, 5));
}

}  // namespace
