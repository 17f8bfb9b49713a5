/*
 * Checks the rules the wallet window uses to turn plain input into what it shows: page ids into
 * titles, environment flags into signer mode, signer requests into window titles, cluster names
 * into stored ones and signatures into links. The tests call these functions directly and open no
 * window. Most walk a table of cases and print the input or expected title when one fails. The
 * signer title test goes through a helper that puts the window's title beside the sheet's header,
 * so that the two can be compared for the same request.
 */
#include "core/model/signer_vars.hpp"
#include "ui/shell/window_model.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/model/i18n.hpp"
#include "core/model/text.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"
#include "ui/pages/signer/sheet/flow_model.hpp"
#include "ui/pages/signer/sheet/kinds/dapp.hpp"
#include "ui/pages/signer/sheet/manage_model.hpp"

namespace sv = tarn_core::signer_vars;
namespace sg = tarn_vault::pages::signer;
namespace tarn_vault::window {
namespace {

using tarn_test::ScopedEnv;

// The window's stack finds a page by its id: each id is one page's, and
// names that page's title; anything but an exact id names none.
TEST(Navigation, EveryPageByItsExactIdAlone) {
  // Shared by all sections, so an id repeated in a different section fails just as one repeated
  // within its own.
  std::set<std::string_view> ids;
  for (const auto& s : nav_sections()) {
    EXPECT_FALSE(s.pages.empty()) << s.title;
    for (const auto& p : s.pages) {
      EXPECT_TRUE(ids.insert(p.id).second) << p.id;
      EXPECT_EQ(nav_label(p.id), std::string(tarn_core::i18n::tr(p.title))) << p.id;
    }
  }
  // Padded, capitalised and empty strings must give nullopt, which is distinct from a label that
  // is empty.
  for (const char* unknown : {"welcome", "", "Staking", " staking", "staking ", "Send / Receive"}) {
    EXPECT_EQ(nav_label(unknown), std::nullopt) << '"' << unknown << '"';
  }
}

// Any one mode flag set as a flag is set makes the program a signer window.
TEST(SignerMode, AnyModeFlagSetAsAFlag) {
  struct Case {
    const char* flag;
    std::optional<std::string> value;
    // The value is matched exactly: "true" and "TRUE" count as set, while "True" and " 1" do not,
    // so neither case folding nor trimming may be added without changing these rows.
    bool signer;
  } cases[] = {{sv::kSigner, "1", true},    {sv::kCreate, "true", true}, {sv::kImport, "TRUE", true},
               {sv::kReveal, "yes", true},  {sv::kSigner, "True", false}, {sv::kSigner, " 1", false},
               {sv::kReveal, "", false},    {sv::kSigner, std::nullopt, false}};
  for (const auto& c : cases) {
    // Clears all four flags first, so one inherited from the shell running the tests cannot turn
    // an expected false into true. It must stay ahead of the next line, or it would wipe the flag
    // under test.
    ScopedEnv none[] = {{sv::kSigner, std::nullopt}, {sv::kCreate, std::nullopt}, {sv::kImport, std::nullopt},
                        {sv::kReveal, std::nullopt}};
    ScopedEnv env(c.flag, c.value);
    EXPECT_EQ(signer_mode(), c.signer) << c.flag << "=" << c.value.value_or("(unset)");
  }
}

// Titles and headers differ in case ("View keys" against "VIEW KEYS"), so they are compared in
// lower case.
std::string lower(std::string_view text) { return tarn_core::text::ascii_lower(text); }

// What the window's title bar says and what the sheet's header says, for a
// request from these variables.
struct Shown {
  sg::RequestKind kind;
  std::string title;
  std::string header;
};

// The title and the header come from separate calls on the same request, which is what makes
// comparing them worthwhile. The header starts empty, so a sheet the switch does not handle fails
// against any title that has text.
Shown shown_for(const signer_test::Vars& vars) {
  const auto request = signer_test::request_of(vars);
  Shown out{request.kind, signer_title(request), ""};
  switch (request.sheet) {
    // This header is a literal of the test, unlike the others, which are read from the sheet's own
    // models.
    case sg::Sheet::Reveal: out.header = "VIEW KEYS"; break;
    // The first argument selects the wording: false for creating a wallet, true for importing one.
    case sg::Sheet::Create: out.header = sg::manage_texts(false, false, 1).kicker; break;
    case sg::Sheet::Import: out.header = sg::manage_texts(true, false, 1).kicker; break;
    case sg::Sheet::Confirm: out.header = sg::confirm_model(request.kind, request).kicker; break;
  }
  return out;
}

TEST(SignerTitle, TitleAndHeaderNameTheSameKindForEveryKindAndPair) {
  tarn_test::TempDir dir;
  const std::string sign_only = (dir / "sign.json").string();
  const std::string sign_send = (dir / "send.json").string();
  // The two request files differ only in "send", so any difference in title between them comes
  // from that field. The variable carries the file's path, not the JSON itself.
  tarn_test::write_text(sign_only, R"({"method":"solana_signTransaction","transaction":""})");
  tarn_test::write_text(sign_send, R"({"method":"solana_signTransaction","transaction":"","send":true})");
  // One request of each kind, by the variables that name it.
  const std::vector<std::pair<signer_test::Vars, sg::RequestKind>> kinds = {
      {{{sv::kSendDest, "x"}, {sv::kSendAmount, "1"}}, sg::RequestKind::Send},
      {{{sv::kSwapIn, "SOL"}, {sv::kSwapOut, "USDC"}}, sg::RequestKind::Swap},
      {{{sv::kStakeAction, "delegate"}}, sg::RequestKind::Stake},
      {{{sv::kBurnMint, "m"}}, sg::RequestKind::Burn},
      {{{sv::kReclaimAccounts, "[]"}}, sg::RequestKind::Reclaim},
      {{{sv::kWcRequest, sign_only}}, sg::RequestKind::Dapp},
      {{{sv::kMintAction, "create"}}, sg::RequestKind::Mint},
      {{{sv::kNonceAction, "create"}}, sg::RequestKind::Nonce},
      {{{sv::kMassDests, "a,b"}}, sg::RequestKind::Mass},
      {{{sv::kBotTask, "1"}}, sg::RequestKind::Bot},
  };
  for (const auto& [vars, kind] : kinds) {
    const Shown one = shown_for(vars);
    EXPECT_EQ(one.kind, kind) << sg::kind_name(kind);
    EXPECT_EQ(lower(one.title), lower(one.header)) << sg::kind_name(kind);
    // Ten kinds against ten gives 100 combinations, with each pair met in both orders and each
    // kind also joined with itself.
    for (const auto& [other, other_kind] : kinds) {
      signer_test::Vars both = vars;
      both.insert(other.begin(), other.end());
      const Shown pair = shown_for(both);
      // Whichever kind wins, the title and the header agree on it.
      EXPECT_TRUE(pair.kind == kind || pair.kind == other_kind)
          << sg::kind_name(kind) << " + " << sg::kind_name(other_kind);
      EXPECT_EQ(lower(pair.title), lower(pair.header)) << sg::kind_name(kind) << " + " << sg::kind_name(other_kind);
    }
  }

  // These rows fix which variable wins. Reveal beats create, create beats import, and import beats
  // a dApp request; nonce beats send and mint beats swap. A stake action of only spaces counts as
  // absent, and a request that names nothing falls back to "Confirm send".
  struct Case {
    signer_test::Vars vars;
    std::string title;
  } cases[] = {
      {{}, "Confirm send"},
      {{{sv::kSigner, "1"}, {sv::kBotTask, "1"}}, "Trading bot"},
      {{{sv::kStakeAction, "   "}}, "Confirm send"},
      {{{sv::kNonceAction, "create"}, {sv::kSendDest, "x"}}, "Confirm nonce"},
      {{{sv::kMintAction, "create"}, {sv::kSwapIn, "SOL"}}, "Confirm token"},
      // Broadcast once signed: named a send, whatever the method says.
      {{{sv::kWcRequest, sign_send}}, "Confirm dApp send"},
      {{{sv::kImport, "1"}, {sv::kWcRequest, sign_only}}, "Import wallet"},
      {{{sv::kCreate, "yes"}, {sv::kImport, "1"}}, "Create wallet"},
      {{{sv::kReveal, "true"}, {sv::kCreate, "1"}}, "View keys"},
      {{{sv::kReveal, "True"}}, "Confirm send"},
  };
  for (const auto& c : cases) {
    const Shown s = shown_for(c.vars);
    EXPECT_EQ(s.title, c.title);
    EXPECT_EQ(lower(s.title), lower(s.header)) << c.title;
  }
  // The dApp block has its own wording, checked apart from the title: the same file that gives
  // "Confirm dApp send" must read "Sign and send" here.
  const auto sending = signer_test::request_of({{sv::kWcRequest, sign_send}});
  EXPECT_EQ(sg::dapp_block(sending).title, "Sign and send");
}

TEST(ClusterOverride, NamesAreTrimmedAndCaseFree) {
  struct Case {
    std::string stored;
    std::optional<std::string> env;
    // An unknown, empty or unset override leaves the stored name alone, even "Custom". Only outer
    // spaces are dropped: " DevNet " becomes "Devnet", but "main net" matches nothing and
    // "Testnet" stays.
    std::string result;
  } cases[] = {
      {"Mainnet", " DevNet ", "Devnet"}, {"Devnet", "mainnet", "Mainnet"}, {"Mainnet", "TESTNET", "Testnet"},
      {"Devnet", "localnet", "Devnet"},  {"Custom", "", "Custom"},         {"Custom", std::nullopt, "Custom"},
      {"Testnet", "main net", "Testnet"},
  };
  for (const auto& c : cases) EXPECT_EQ(cluster_override(c.stored, c.env), c.result) << c.env.value_or("(unset)");
}

TEST(ClusterSelector, CustomIsListedOnlyWhileSelectedAndEveryEntryMapsBack) {
  for (std::string stored : {"Mainnet", "Devnet", "Testnet", "Custom", "Weird"}) {
    auto choices = cluster_choices(stored);
    // The unknown name "Weird" gets the plain three entries; it does not add one of its own.
    EXPECT_EQ(choices.size(), stored == "Custom" ? 4u : 3u) << stored;
    // The shown entry is the stored cluster (anything unknown reads as Mainnet).
    EXPECT_EQ(cluster_at(choices, cluster_index(stored)), stored == "Weird" ? "Mainnet" : stored);
  }
  // From Custom, picking Mainnet really stores Mainnet.
  auto custom = cluster_choices("Custom");
  EXPECT_EQ(cluster_at(custom, 0), "Mainnet");
  // An index past the end of the four entries falls back to Mainnet instead of reading outside the
  // list.
  EXPECT_EQ(cluster_at(custom, 99), "Mainnet");
}

TEST(Solscan, SignatureShapeDecidesTheLink) {
  const std::string sig88(88, 'a');
  struct Case {
    std::string param;
    // A link needs 32 to 128 letters or digits once outer whitespace is trimmed; 31 and 129 sit
    // just outside. The two rows with a dash or space inside are 81 characters long, well within
    // the range, so it is the character that gets them refused.
    std::optional<std::string> url;
  } cases[] = {
      {"  " + sig88 + "\n", "https://solscan.io/tx/" + sig88},
      {std::string(32, 'Z'), "https://solscan.io/tx/" + std::string(32, 'Z')},
      {std::string(128, '9'), "https://solscan.io/tx/" + std::string(128, '9')},
      {std::string(31, 'a'), std::nullopt},
      {std::string(129, 'a'), std::nullopt},
      {std::string(40, 'a') + "-" + std::string(40, 'a'), std::nullopt},
      {std::string(40, 'a') + " " + std::string(40, 'a'), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tarn_vault::app::solscan_tx_url(c.param), c.url) << c.param;
}

}  // namespace
}  // namespace tarn_vault::window
