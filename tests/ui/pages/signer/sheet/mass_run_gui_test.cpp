// A mass send in a real signer window on the local chain: the sheet counts
// the parsed list and shows its priority fee per transaction and in total, a
// batch the chain refuses leaves a partial outcome on the sheet with Sign
// off, and a batch whose answer is lost is looked up before the sheet says
// anything of its recipients, so nobody is paid twice.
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

// The second of two batches lands and its answer is lost: the sheet looks it
// up and ends as a whole payment, never naming a paid recipient as unpaid,
// and never offering Sign again meanwhile.
TEST_F(MassSheet, ALostAnswerOfTheSecondBatchIsFoundPaidAndNobodyIsPaidTwice) {
  std::vector<std::string> payees;
  for (int i = 0; i < 12; ++i) payees.push_back(tc::keypair::Keypair::generate().address());
  std::string list;
  for (const auto& p : payees) list += p + "\n";
  GtkWidget* sheet = open({{sv::kMassDests, list}, {sv::kSendAmount, "0.5"}});
  GtkWidget* sign = button_labelled(sheet, "Sign");
  ASSERT_TRUE(wait_for([&] { return gtk_widget_get_sensitive(sign); }, 60)) << status_text(sheet);
  EXPECT_NE(label_starting(sheet, "12 wallets \u00d7 0.5 SOL each = 6 SOL, in 2 transactions."), nullptr);

  const std::size_t sends_before = chain.count("main", "sendTransaction");
  chain.fault("main", {{"kind", "drop"}, {"method", "sendTransaction"}, {"process", true}, {"skip", 1}, {"times", 1}});
  gtk_editable_set_text(GTK_EDITABLE(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY)), kPassword);
  g_signal_emit_by_name(sign, "clicked");
  std::vector<std::string> said;
  bool offered_again = false;
  ASSERT_TRUE(wait_for(
      [&] {
        const std::string now = status_text(sheet);
        if (said.empty() || said.back() != now) said.push_back(now);
        if (now != "Confirmed on Solana" && gtk_widget_get_sensitive(sign)) offered_again = true;
        return now == "Confirmed on Solana";
      },
      90))
      << status_text(sheet);
  chain.control("clearFaults");
  for (const auto& line : said) {
    EXPECT_EQ(line.find("unpaid"), std::string::npos) << line;
    EXPECT_EQ(line.find("nothing was paid"), std::string::npos) << line;
  }
  EXPECT_FALSE(offered_again);
  EXPECT_EQ(chain.count("main", "sendTransaction"), sends_before + 2);
  for (std::size_t i = 0; i < payees.size(); ++i) EXPECT_EQ(balance(payees[i]), 500'000'000u) << "recipient " << i + 1;
}

// A launcher's priority fee on a mass send is shown for each transaction and
// for all of them, and the vault's fee maximum judges the total: each of
// three batches stays under it, together they do not, and nothing is signed.
TEST_F(MassSheet, ThePriorityFeeIsShownPerTransactionAndInTotalAndTheGuardJudgesTheTotal) {
  struct Case {
    std::size_t recipients;
    std::string fee;
    bool refused;
  };
  const Case cases[] = {
      {30,
       "30,000,000 micro-lamports per unit, at most 0.042 SOL for 1,400,000 units in each of 3 transactions: at most "
       "0.126 SOL in total",
       true},
      {10, "30,000,000 micro-lamports per unit, at most 0.042 SOL for 1,400,000 units", false},
  };
  const std::string refusal =
      "Blocked by the vault: Priority fee 0.1260 SOL is above the vault maximum of 0.0500 SOL. That is all 3 "
      "transactions of this request together.";
  for (const auto& c : cases) {
    std::string list;
    for (std::size_t i = 0; i < c.recipients; ++i) list += tc::keypair::Keypair::generate().address() + " ";
    GtkWidget* sheet = open({{sv::kMassDests, list},
                             {sv::kSendAmount, "0.01"},
                             {sv::kPriorityMicrolamports, "30000000"},
                             {sv::kComputeUnits, "1400000"}});
    GtkWidget* sign = button_labelled(sheet, "Sign");
    const std::string what = std::to_string(c.recipients) + " recipients";
    // The fee is on the sheet from the start, whatever the review finds.
    EXPECT_NE(label_starting(sheet, c.fee), nullptr) << what;
    if (c.refused) {
      ASSERT_TRUE(wait_for([&] { return label_starting(sheet, refusal) != nullptr; }, 60)) << what;
      EXPECT_FALSE(gtk_widget_get_sensitive(sign)) << what;
      shot("mass-fee-refused");
    } else {
      ASSERT_TRUE(wait_for([&] { return gtk_widget_get_sensitive(sign); }, 60)) << what << ": " << status_text(sheet);
      EXPECT_EQ(label_starting(sheet, "Blocked by the vault"), nullptr) << what;
      shot("mass-fee-shown");
    }
  }
}

}  // namespace
