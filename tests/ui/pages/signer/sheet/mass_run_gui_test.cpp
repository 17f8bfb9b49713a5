// A mass send in a real signer window on the local chain: the sheet counts
// the parsed list, and a batch the chain refuses leaves a partial outcome on
// the sheet with Sign off, so the paid part is never paid twice.
#include <gtest/gtest.h>

#include "core/keys/keypair.hpp"
#include "core/model/signer_vars.hpp"
#include "core/store/store.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/signer_chain.hpp"
#include "tests/ui/support/signer_window.hpp"
#include "ui/pages/signer/signer.hpp"

namespace sg = tarn_vault::pages::signer;
namespace sv = tarn_core::signer_vars;
namespace tc = tarn_core;
using namespace signer_gui;
using tarn_test::ui::kPassword;

namespace {

// A sysvar: the runtime keeps it read-only, so a transfer to it fails.
const std::string kSysvar = "SysvarRent111111111111111111111111111111111";

class MassSheet : public SheetTest {
 protected:
  void SetUp() override {
    open_test_home();
    ASSERT_NO_FATAL_FAILURE(sign_with_main(chain.url()));
    chain.control("fund", {{"address", kMainAddress}, {"lamports", 50'000'000'000ULL}});
  }
  std::uint64_t balance(const std::string& address) const { return lamports(chain, address); }

  tarn_test::LocalChain& chain = tarn_test::shared_chain();
};

TEST_F(MassSheet, ABatchTheChainRefusesLeavesThePartialOutcomeAndSignOff) {
  std::vector<std::string> payees;
  for (int i = 0; i < 23; ++i) payees.push_back(tc::keypair::Keypair::generate().address());
  payees[12] = kSysvar;
  std::string list;
  for (std::size_t i = 0; i < payees.size(); ++i) list += payees[i] + (i % 2 ? ",\n" : "; ");
  list += payees[3] + " not-an-address";
  GtkWidget* sheet = open({{sv::kMassDests, list}, {sv::kSendAmount, "0.1"}, {sv::kMassCount, "20"}});

  GtkWidget* sign = button_labelled(sheet, "Sign");
  ASSERT_TRUE(wait_for([&] { return gtk_widget_get_sensitive(sign); }));
  EXPECT_NE(label_starting(sheet, "23 wallets \u00d7 0.1 SOL each = 2.3 SOL, in 3 transactions."), nullptr);
  EXPECT_NE(label_starting(sheet, "The request says 20 wallets; its list holds 23."), nullptr);
  EXPECT_NE(label_starting(sheet, "1 entry of the list is not an address and is left out."), nullptr);
  shot("mass-sheet");

  gtk_editable_set_text(GTK_EDITABLE(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY)), kPassword);
  g_signal_emit_by_name(sign, "clicked");
  const std::string partial =
      "Paid 10 of 23 recipients; nothing was paid from recipient 11 (" + payees[10] + ") on (13 unpaid).";
  ASSERT_TRUE(wait_for([&] { return status_text(sheet).rfind(partial, 0) == 0; }, 60)) << status_text(sheet);
  EXPECT_FALSE(gtk_widget_get_sensitive(sign));
  EXPECT_FALSE(window->closed());
  // Below a long list, the whole outcome is brought into view.
  GtkWidget* shell = of_type(sheet, GTK_TYPE_SCROLLED_WINDOW);
  GtkWidget* status = label_starting(sheet, partial);
  EXPECT_TRUE(wait_for([&] {
    graphene_rect_t bounds;
    // Its several lines laid out, all of them between the top and the bottom of the view.
    return gtk_widget_compute_bounds(status, shell, &bounds) && bounds.size.height > 50 && bounds.origin.y >= 0 &&
           bounds.origin.y + bounds.size.height <= gtk_widget_get_height(shell);
  }));
  for (std::size_t i = 0; i < payees.size(); ++i) {
    if (payees[i] == kSysvar) continue;
    EXPECT_EQ(balance(payees[i]), i < 10 ? 100'000'000u : 0u) << "recipient " << i + 1;
  }
  shot("mass-partial");
}

}  // namespace
