// The Swap page in German after a swap the service did not confirm: the page
// says so, that the swap may have gone, what it is looking up, and how the
// look-up ended, all in the window's language.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/model/codec.hpp"
#include "core/model/i18n.hpp"
#include "core/outbound/record.hpp"
#include "core/outbound/words.hpp"
#include "core/store/store.hpp"
#include "core/tx/tx.hpp"
#include "tests/ui/support/drive.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "tests/ui/support/wallet_window.hpp"
#include "ui/pages/swap/swap_model.hpp"

namespace tarn_vault {
namespace {

using tarn_test::ScopedEnv;
using tarn_core::i18n::tr;
using namespace tarn_test::ui;

// The catalog is read once, at the first translation: the language is set
// before anything runs.
const bool kGerman = [] {
  ::setenv("LANGUAGE", "de", 1);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  return true;
}();

constexpr const char* kMainnetGenesis = "5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d";

class GermanSwap : public ChainWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kGerman);
    reset_servers();
    chain_.control("setNode", {{"node", "main"}, {"genesis", kMainnetGenesis}});
    tarn_core::store::Settings settings;
    settings.cluster = "Mainnet";
    settings.slippage_bps = 50;
    write_settings(settings);
    main_wallet_with(2'500'000'000);
    services_.control("setOrder", {{"shape", "swap"}});
    // USDC as the cluster has it: its decimals are read from there.
    tarn_core::bytes::Bytes mint(82, 0);
    mint[44] = 6;
    mint[45] = 1;
    chain_.control("setAccount", {{"address", std::string(pages::swap::kUsdcMint)},
                                  {"lamports", 10'000'000},
                                  {"owner", std::string(tarn_core::tx::kTokenProgram)},
                                  {"data", tarn_core::codec::base64_encode(mint)}});
    open_window();
  }

  GtkWidget* swap_page() { return page("swap"); }
  std::string details() {
    GtkWidget* quote = button_labelled(swap_page(), tr("Get quote"));
    return gtk_label_get_text(GTK_LABEL(gtk_widget_get_next_sibling(quote)));
  }
  AdwMessageDialog* confirmation() {
    for (GtkWindow* d : dialogs()) {
      if (std::string(tr("Confirm swap")) == adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(d))) {
        return ADW_MESSAGE_DIALOG(d);
      }
    }
    return nullptr;
  }

  ScopedEnv key_env_{"TARN_JUPITER_API_KEY", std::nullopt};
  ScopedEnv key_env2_{"JUPITER_API_KEY", std::nullopt};
  ScopedEnv rpc_env_{"TARN_RPC_URL", chain_.url()};
  ScopedEnv swap_env_{"TARN_TEST_SWAP_HOST", services_.url()};
};

TEST_F(GermanSwap, AnUnconfirmedSwapIsSaidInGerman) {
  ASSERT_STREQ(tr("Get quote"), "Angebot holen");
  type(entry_with_placeholder(lock_page(), tr("Password")), kPassword);
  click(button_labelled(lock_page(), tr("Unlock")));
  ASSERT_EQ(take_toast(), tr("Unlocked"));
  ASSERT_TRUE(iterate_until([&] { return context().state->snapshot.lamports == 2'500'000'000u; }));
  show("swap");
  type(entry_with_placeholder(swap_page(), "0.0"), "0.2");
  click(button_labelled(swap_page(), tr("Get quote")));
  GtkWidget* review = button_labelled(swap_page(), tr("Review swap"));
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(review); })) << details();

  services_.control("setExecute", {{"madeUp", true}});
  click(review);
  ASSERT_TRUE(iterate_until([&] { return confirmation() != nullptr; }));
  AdwMessageDialog* confirm = confirmation();
  click(button_labelled(GTK_WIDGET(confirm), tr("I verified the destination mint. Sign this swap.")));
  answer(GTK_WINDOW(confirm), "sign");
  const std::string unconfirmed =
      "Der Tauschdienst hat diesen Tausch nicht bestätigt. Sehen Sie unter „Aktivität“ nach, bevor Sie es erneut "
      "versuchen.\nDer Tausch ist vielleicht durchgegangen: Er wird auf der Chain nachgesehen, bevor wieder etwas "
      "signiert wird.";
  EXPECT_EQ(take_toast(), unconfirmed);
  const auto open = tarn_core::outbound::holding(*tarn_core::outbound::load_notes(), {}, context().state->snapshot.address);
  ASSERT_EQ(open.size(), 1u);
  const std::string waiting = tarn_core::outbound::words::waiting(open);
  EXPECT_EQ(waiting.rfind("Auf der Chain wird nachgesehen, was aus der früheren Transaktion dieses Wallets (", 0), 0u)
      << waiting;
  EXPECT_EQ(details(), unconfirmed + "\n" + waiting);
  save_shot(window_.get(), "german-swap-unconfirmed");
  // Past its lifetime it can no longer land, and the page says so in German.
  chain_.control("warp", {{"slots", 300}});
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_is_sensitive(review); })) << details();
  EXPECT_EQ(details(), unconfirmed +
                           "\nDie Transaktion ist nicht angekommen und kann nicht mehr ankommen; nichts wurde bewegt.");
}

}  // namespace
}  // namespace tarn_vault
