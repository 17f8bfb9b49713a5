// A person's swap whose landing the node cannot tell, in the real signer
// window: a status that stays "processed" past the swap's lifetime, and a
// look-up that fails after the service said the swap went through. The sheet
// waits a bounded time, says it is not known yet with the person's choice,
// claims nothing and signs nothing new; Sign looks again, and finds the one
// swap once the node tells.
#include "tests/ui/pages/signer/sheet/swap_rig.hpp"

namespace {

using namespace swap_rig;

const std::string kNotKnown =
    "Nothing new was signed: it is not known yet whether an earlier transaction of this wallet landed. Look again, "
    "or go on if you accept the risk.";

class NotKnown : public SwapRig {};

TEST_F(NotKnown, ALandingTheNodeCannotTellIsNotKnownYetAndSignLooksAgain) {
  struct Row {
    const char* name;
    // What keeps the node from telling, and what ends it.
    std::function<void(tarn_test::LocalChain&)> hide;
    std::function<void(tarn_test::LocalChain&)> tell;
  } rows[] = {
      {"processed for ever",
       [](tarn_test::LocalChain& c) { c.control("setStatus", {{"all", true}, {"status", "processed"}, {"forever", true}}); },
       [](tarn_test::LocalChain& c) { c.control("setStatus", {{"all", true}, {"status", "finalized"}}); }},
      {"the look-up fails after the service's success",
       [](tarn_test::LocalChain& c) {
         // Neither the status nor the transaction's record answers.
         c.fault("main", {{"kind", "rpcError"}, {"code", -32005}, {"method", "getSignatureStatuses"}});
         c.fault("main", {{"kind", "rpcError"}, {"code", -32005}, {"method", "getTransaction"}});
       },
       [](tarn_test::LocalChain& c) { c.control("clearFaults"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    services.control("setOrder", {{"shape", "swap"}});
    GtkWidget* sheet = open_reviewed();
    row.hide(chain);
    press_sign(sheet);
    ASSERT_TRUE(wait_for([&] { return executes() == 1; }, 90));
    // Past the swap's lifetime: what stays "processed" is waited for a bounded time only.
    chain.control("warp", {{"slots", 300}});
    ASSERT_TRUE(wait_for([&] { return status_text(sheet).find(kNotKnown) != std::string::npos; }, 180))
        << status_text(sheet);
    if (&row == rows) shot("sheet-not-known-yet");
    EXPECT_TRUE(sign_usable(sheet));
    // The person may go on without knowing; the sheet names the swap and the risk.
    GtkWidget* go_on = button_labelled(sheet, "Go on anyway");
    ASSERT_NE(go_on, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(go_on));
    EXPECT_NE(status_text(sheet).find("If you go on and it lands as well, both are paid."), std::string::npos);
    // The swap is on the chain, but nothing said or logged that it landed.
    EXPECT_EQ(tokens(), kBought);
    logged_once(0);
    EXPECT_EQ(open_notes(), 1u);

    // Sign looks again before anything is signed, and finds the one swap.
    row.tell(chain);
    const std::size_t ordered = services.requests("swap", "/swap/v2/order").size();
    press_sign(sheet);
    ASSERT_NO_FATAL_FAILURE(paid_once(sheet, ordered, kLandedBefore));
    SheetTest::TearDown();
    SetUp();
  }
}

}  // namespace
