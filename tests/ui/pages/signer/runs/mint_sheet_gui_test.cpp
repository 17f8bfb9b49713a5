// A mint studio create in a real signer window on the local chain: the sheet
// names the stranger a launcher gives the transfer-fee powers to, Sign stays
// refused until the box that says so is ticked, and the mint that lands
// holds exactly the powers and fee the sheet showed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/model/signer_vars.hpp"
#include "core/store/paths.hpp"
#include "core/store/store.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/keys.hpp"
#include "tests/ui/support/memory.hpp"
#include "tests/ui/support/signer_window.hpp"

extern char** environ;

namespace sv = tarn_core::signer_vars;
namespace tc = tarn_core;
using namespace signer_gui;
using nlohmann::json;
using tarn_test::ui::kPassword;
using tarn_test::ui::kPhrase;

namespace {

class MintSheet : public SheetTest {
 protected:
  void SetUp() override {
    open_test_home();
    set(sv::kSigner, "1");
    set("TARN_RPC_URL", chain.url());
    tc::store::WalletStore store;
    ASSERT_TRUE(tc::store::add_mnemonic_wallet(store, "Main", kPhrase, kPassword));
    wallet = store.wallets.front().address;
    ASSERT_TRUE(tc::store::save_store(tc::store::wallets_path(), store));
    chain.control("fund", {{"address", wallet}, {"lamports", 5'000'000'000ULL}});
  }
  // Every visible label that reads exactly `text`.
  static int labels(GtkWidget* root, const std::string& text) {
    return static_cast<int>(find_all(root, [&](GtkWidget* w) {
                              return GTK_IS_LABEL(w) && gtk_widget_is_visible(w) && label_text(w) == text;
                            }).size());
  }
  // The mint as spl-token reads it.
  json read_mint(const std::string& mint) const {
    auto account = tc::rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt).get_account(mint);
    if (!account || !*account) return json();
    auto r = tarn_test::run_process(
        {"node", (tarn_test::source_dir() / "tests/ui/pages/signer/runs/mint_oracle.mjs").string(),
         json({{"op", "mint_2022"}, {"address", mint}, {"data", tc::codec::base64_encode((*account)->data)}}).dump()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? json::parse(r.out) : json();
  }

  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  std::string wallet;
};

TEST_F(MintSheet, AStrangersFeePowersAreShownAskedForAndExactlyWhatLands) {
  const std::string stranger = tc::keypair::Keypair::generate().address();
  GtkWidget* sheet = open({{sv::kMintName, "My Token"},
                           {sv::kMintSymbol, "MINE"},
                           {sv::kMintSupply, "1000"},
                           {sv::kMintFeeBps, "10000"},
                           {sv::kMintFeeAuth, stranger},
                           {sv::kMintFeeWithdraw, stranger}});
  GtkWidget* box = of_type(sheet, GTK_TYPE_CHECK_BUTTON);
  ASSERT_TRUE(wait_for([&] { return gtk_widget_get_visible(box); }));
  const std::string words =
      "I understand " + stranger + ", not this wallet, can change the transfer fee and withdraw the fees withheld";
  EXPECT_EQ(std::string(gtk_check_button_get_label(GTK_CHECK_BUTTON(box))), words);
  // What is signed, each value whole.
  EXPECT_EQ(labels(sheet, "100% (10000 bps), with no upper limit"), 1);
  EXPECT_EQ(labels(sheet, "ANOTHER KEY"), 1);
  EXPECT_EQ(labels(sheet, "Can change the transfer fee and withdraw the fees withheld"), 1);
  EXPECT_EQ(labels(sheet, stranger), 1);
  EXPECT_EQ(labels(sheet, "YOUR WALLET"), 1);
  EXPECT_EQ(labels(sheet, "1000"), 1);
  EXPECT_EQ(labels(sheet, "Token-2022"), 1);
  shot("mint-create-sheet");
  // As a person first sees it: the signer window's own default size.
  gtk_window_set_default_size(GTK_WINDOW(root()), 340, 440);
  wait_for([&] { return gtk_widget_get_width(root()) <= 360; }, 5);
  shot("mint-create-sheet-default-size");

  // Without the box, Sign is off; pressed anyway, it refuses and nothing is created.
  GtkWidget* sign = button_labelled(sheet, "Sign");
  EXPECT_FALSE(gtk_widget_get_sensitive(sign));
  gtk_editable_set_text(GTK_EDITABLE(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY)), kPassword);
  gtk_widget_set_sensitive(sign, TRUE);
  g_signal_emit_by_name(sign, "clicked");
  EXPECT_EQ(status_text(sheet), "Tick the extra confirm first");
  EXPECT_FALSE(std::filesystem::exists(tc::store::last_mint_path()));

  gtk_check_button_set_active(GTK_CHECK_BUTTON(box), TRUE);
  ASSERT_TRUE(gtk_widget_get_sensitive(sign));
  g_signal_emit_by_name(sign, "clicked");
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(tc::store::last_mint_path()); }, 60))
      << status_text(sheet);
  const std::string mint = json::parse(tarn_test::read_text(tc::store::last_mint_path()))["mint"];
  const json read = read_mint(mint);
  EXPECT_EQ(read["supply"], "1000000000");
  EXPECT_EQ(read["mint_authority"], wallet);
  EXPECT_EQ(read["freeze_authority"], wallet);
  EXPECT_EQ(read["transfer_fee"], json({{"bps", 10000}, {"max", "18446744073709551615"},
                                        {"config_authority", stranger}, {"withdraw_authority", stranger}}));
  EXPECT_EQ(read["metadata_pointer"], json({{"authority", wallet}, {"address", mint}}));
  EXPECT_EQ(read["metadata"]["update_authority"], wallet);
  EXPECT_EQ(read["extensions"], json({"MetadataPointer", "TransferFeeConfig", "TokenMetadata"}));
}

// The mint's key given in the environment is taken out of it as the window
// reads the request: with the sheet open neither getenv nor the environment
// block holds it, and the sheet and the run still make the mint at its address.
TEST_F(MintSheet, AGivenMintKeyLeavesTheEnvironmentAndStillMakesTheMint) {
  const std::string seed = "[7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7]";
  const std::vector<std::uint8_t> seed_bytes(32, 7);
  const std::string expected = tc::keypair::Keypair::from_seed32(seed_bytes)->address();
  GtkWidget* sheet = open({{sv::kMintName, "Given"}, {sv::kMintSymbol, "GIVN"}, {sv::kMintSupply, "5"},
                           {sv::kMintSecret, seed}});
  EXPECT_EQ(std::getenv(sv::kMintSecret), nullptr);
  for (char** e = environ; *e != nullptr; ++e) {
    EXPECT_NE(std::string_view(*e).rfind(std::string(sv::kMintSecret) + "=", 0), 0u) << *e;
  }
  EXPECT_EQ(labels(sheet, expected), 1) << "the sheet names the given key's address";

  gtk_editable_set_text(GTK_EDITABLE(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY)), kPassword);
  GtkWidget* sign = button_labelled(sheet, "Sign");
  ASSERT_TRUE(wait_for([&] { return gtk_widget_get_sensitive(sign); })) << status_text(sheet);
  g_signal_emit_by_name(sign, "clicked");
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(tc::store::last_mint_path()); }, 60))
      << status_text(sheet);
  EXPECT_EQ(json::parse(tarn_test::read_text(tc::store::last_mint_path()))["mint"], expected);
  EXPECT_EQ(read_mint(expected)["supply"], "5000000");
}

// A mint key given in the environment is in memory once while the sheet is
// open, whatever copies of the request the review and Sign make, and its text
// is gone once the window has closed, after Cancel as after the mint it made,
// with the window's state still there.
TEST_F(MintSheet, AGivenMintKeyLeavesMemoryWithTheSheet) {
  // Literals, in read-only memory, given by no other test of this program:
  // the base58 keypairs of the seeds of 32 bytes 201 and 32 bytes 202.
  struct Case {
    const char* what;
    const char* key;
    std::uint8_t seed_byte;
    bool sign;
  } cases[] = {
      {"cancelled", "52zhWrwRGfoWgwtvtZmu5eKsq4UbpkQxsAFnxxj7PkpeoPs3A5MgMkA8nWabwo2FJxLX8Mv7C4Bq5tM8fsCCeZiL", 201, false},
      {"minted", "54ADj8UrVjTYZw1pov8u3wFMVgGubiKbnnwyajSaqYvNQUSq2CjiZ6VBSyTzawooBPiHqHrxz8sEShuMyTtmXwWE", 202, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Straight from the literal: a std::string on the way would leave a freed copy of its own.
    ASSERT_EQ(::setenv(sv::kMintSecret, c.key, 1), 0);
    GtkWidget* sheet = open({{sv::kMintName, "Kept"}, {sv::kMintSymbol, "KEPT"}, {sv::kMintSupply, "1"}});
    const std::string address =
        tc::keypair::Keypair::from_seed32(std::vector<std::uint8_t>(32, c.seed_byte))->address();
    EXPECT_EQ(labels(sheet, address), 1) << "the sheet read the given key";
    // Reviewed: the review's worker, with its copy of the request, has ended.
    GtkWidget* sign = button_labelled(sheet, "Sign");
    ASSERT_TRUE(wait_for([&] { return gtk_widget_get_sensitive(sign); })) << status_text(sheet);
    EXPECT_EQ(tarn_test::ui::copies_in_memory(c.key), 1u) << "while the sheet is open";
    if (c.sign) {
      gtk_editable_set_text(GTK_EDITABLE(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY)), kPassword);
      g_signal_emit_by_name(sign, "clicked");
      EXPECT_LE(tarn_test::ui::copies_in_memory(c.key), 1u) << "Sign signs with the sheet's one copy";
      // A landed run closes its window.
      ASSERT_TRUE(wait_for([&] { return window->closed(); }, 60)) << status_text(sheet);
      EXPECT_EQ(json::parse(tarn_test::read_text(tc::store::last_mint_path()))["mint"], address);
    } else {
      g_signal_emit_by_name(button_labelled(sheet, "Cancel"), "clicked");
      ASSERT_TRUE(window->closed());
    }
    wait_for([] { return !g_main_context_pending(nullptr); }, 5);
    EXPECT_EQ(tarn_test::ui::copies_in_memory(c.key), 0u) << "once the window has closed";
    ::unsetenv(sv::kMintSecret);
  }
}

}  // namespace
