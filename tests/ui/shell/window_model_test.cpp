#include "core/model/signer_vars.hpp"
#include "ui/shell/window_model.hpp"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/support.hpp"

namespace sv = tarn_core::signer_vars;
namespace tarn_vault::window {
namespace {

using tarn_test::ScopedEnv;

TEST(Navigation, TwelvePagesInFourSectionsWithUniqueIds) {
  std::set<std::string_view> ids;
  std::vector<std::string_view> sections;
  for (const auto& s : nav_sections()) {
    sections.push_back(s.title);
    for (const auto& p : s.pages) EXPECT_TRUE(ids.insert(p.id).second) << p.id;
  }
  EXPECT_EQ(sections, (std::vector<std::string_view>{"Wallet", "Move", "Tools", "System"}));
  EXPECT_EQ(ids.size(), 12u);
}

TEST(Navigation, LabelOfKnownAndUnknownIds) {
  EXPECT_EQ(nav_label("staking"), "Staking");
  EXPECT_EQ(nav_label("send"), "Send / Receive");
  EXPECT_EQ(nav_label("desk"), "Net worth desk");
  EXPECT_EQ(nav_label("welcome"), std::nullopt);
  EXPECT_EQ(nav_label(""), std::nullopt);
}

TEST(EnvFlag, OnlyTheFourExactSpellingsCount) {
  struct Case {
    std::optional<std::string> value;
    bool set;
  } cases[] = {{"1", true},      {"true", true},   {"TRUE", true}, {"yes", true}, {"True", false},
               {"on", false},    {" 1", false},    {"1 ", false},  {"", false},   {std::nullopt, false},
               {"YES", false},   {"0", false}};
  for (const auto& c : cases) {
    ScopedEnv env(sv::kSigner, c.value);
    ScopedEnv others[] = {{sv::kCreate, std::nullopt}, {sv::kImport, std::nullopt}, {sv::kReveal, std::nullopt}};
    EXPECT_EQ(env_flag(sv::kSigner), c.set) << c.value.value_or("(unset)");
    EXPECT_EQ(signer_mode(), c.set) << c.value.value_or("(unset)");
  }
}

TEST(SignerTitle, FirstMatchingRequestWins) {
  struct Case {
    std::vector<std::pair<const char*, std::string>> env;
    std::string title;
  } cases[] = {
      {{}, "Confirm send"},
      {{{sv::kSigner, "1"}, {sv::kBotTask, "1"}}, "Confirm send"},
      {{{sv::kStakeAction, "delegate"}}, "Confirm stake"},
      {{{sv::kStakeAction, "   "}}, "Confirm send"},
      {{{sv::kSwapIn, "SOL"}, {sv::kStakeAction, "delegate"}}, "Confirm swap"},
      {{{sv::kWcRequest, "/tmp/r.json"}, {sv::kSwapOut, "USDC"}}, "Confirm dApp"},
      {{{sv::kImport, "1"}, {sv::kWcRequest, "/tmp/r.json"}}, "Import wallet"},
      {{{sv::kCreate, "yes"}, {sv::kImport, "1"}}, "Create wallet"},
      {{{sv::kReveal, "true"}, {sv::kCreate, "1"}}, "View keys"},
      {{{sv::kReveal, "True"}}, "Confirm send"},
  };
  const char* vars[] = {sv::kSigner, sv::kBotTask, sv::kStakeAction, sv::kSwapIn, sv::kSwapOut,
                        sv::kWcRequest, sv::kImport, sv::kCreate, sv::kReveal};
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<ScopedEnv>> scope;
    for (const char* v : vars) scope.push_back(std::make_unique<ScopedEnv>(v, std::nullopt));
    for (const auto& [name, value] : c.env) scope.push_back(std::make_unique<ScopedEnv>(name, value));
    EXPECT_EQ(signer_title(), c.title) << c.title;
  }
}

TEST(ClusterOverride, NamesAreTrimmedAndCaseFree) {
  struct Case {
    std::string stored;
    std::optional<std::string> env;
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
    EXPECT_EQ(choices.size(), stored == "Custom" ? 4u : 3u) << stored;
    // The shown entry is the stored cluster (anything unknown reads as Mainnet).
    EXPECT_EQ(cluster_at(choices, cluster_index(stored)), stored == "Weird" ? "Mainnet" : stored);
  }
  // From Custom, picking Mainnet really stores Mainnet.
  auto custom = cluster_choices("Custom");
  EXPECT_EQ(cluster_at(custom, 0), "Mainnet");
  EXPECT_EQ(cluster_at(custom, 99), "Mainnet");
}

TEST(Solscan, SignatureShapeDecidesTheLink) {
  const std::string sig88(88, 'a');
  struct Case {
    std::string param;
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
