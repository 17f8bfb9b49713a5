// A person's swap whose answer was lost, in the real signer window: the sheet
// looks it up on the chain, through the wallet's history when it left
// without an id, and the same request launched again after the sheet was
// closed looks first and never pays twice. Each row reads the chain: the
// wallet got one swap's output at most, and the activity log holds each
// landed swap exactly once.
#include "tests/ui/pages/signer/sheet/swap_rig.hpp"
#include "tests/ui/support/lost_swap.hpp"

namespace {

using namespace swap_rig;

const std::string kLooking = "it is looked up on the chain before anything is signed again";

class LookUp : public SwapRig {
 protected:
  // Whether the one landed swap of the row was told to the person.
  bool told() const {
    auto notes = tc::outbound::load_notes();
    if (!notes) return false;
    for (const auto& note : *notes) {
      if (note.end == tc::outbound::End::Landed && note.activity && note.activity->out_mint == mint) return note.told;
    }
    return false;
  }
};

// A gasless swap lands, its answer is lost, and then strangers' transfers
// name the wallet more than 40 times before its lifetime is over: the
// search goes back through the wallet's history to the note, finds the
// swap, and the sheet says it landed.
TEST_F(LookUp, AGaslessSwapFoundBehindManyTransfersIsPaidOnce) {
  services.control("setOrder", {{"shape", "swap"}, {"feePayer", "service"}});
  services.control("setExecute", {{"errorAfterLanding", true}});
  GtkWidget* sheet = open_reviewed();
  press_sign(sheet);
  ASSERT_TRUE(wait_for([&] { return status_text(sheet).find(kLooking) != std::string::npos; }, 90))
      << status_text(sheet);
  for (int i = 0; i < 45; ++i) chain.control("airdrop", {{"address", kWallet}, {"lamports", 20'000 + i}});
  chain.control("warp", {{"slots", 300}});
  ASSERT_TRUE(wait_for([&] { return status_text(sheet) == kConfirmed; }, 90)) << status_text(sheet);
  EXPECT_EQ(executes(), 1u);
  EXPECT_EQ(tokens(), kBought);
  logged_once(1);
  EXPECT_EQ(open_notes(), 0u);
}

// The sheet is closed while it looks a lost answer up, and the same request
// is launched again: spelled "0.10" for "0.1", through the same node with a
// trailing "/", or through another endpoint of the same network. The new
// sheet's Sign looks first, whether the old look-up is still waiting (the
// two find the one swap) or has settled it meanwhile: it says the swap
// landed before, which is then told, and signs nothing. One swap, one line.
// A gasless one settles so behind a stranger's 10,050 transfers after its
// lifetime too: through a few pages of history, not a request per transfer.
TEST_F(LookUp, ClosedDuringTheLookUpAndLaunchedAgainPaysOnce) {
  struct Row {
    const char* name;
    const char* payer;
    bool settled_before_relaunch;
    const char* amount_again;
    std::string node_again;
    bool flood = false;
  } rows[] = {
      {"wallet-paid, looked up by both", "taker", false, "0.1", chain.url()},
      {"gasless, looked up by both, as 0.10 through the node with a trailing slash", "service", false, "0.10",
       chain.url() + "/"},
      {"wallet-paid, settled before the relaunch, through another endpoint", "taker", true, "0.1",
       chain.node_url("other")},
      {"gasless, settled before the relaunch, as 0.10", "service", true, "0.10", chain.url()},
      {"gasless, settled before the relaunch behind a stranger's flood after its lifetime", "service", true, "0.1",
       chain.url(), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    services.control("setOrder", {{"shape", "swap"}, {"feePayer", row.payer}});
    // The service keeps the signed swap, answers 502, and sends it later.
    services.control("setExecute", {{"hold", true}, {"lostAfterLanding", 502}});
    GtkWidget* sheet = open_reviewed();
    press_sign(sheet);
    ASSERT_TRUE(wait_for([&] { return status_text(sheet).find(kLooking) != std::string::npos; }, 90))
        << status_text(sheet);
    close_window();
    const bool gasless = std::string(row.payer) == "service";
    std::uint64_t held = 0;
    if (row.settled_before_relaunch) {
      ASSERT_EQ(services.control("releaseHeld").size(), 1u);
      held = *rpc().get_balance(kWallet);
      if (row.flood) {
        chain.control("clearLog");
        held += tarn_test::ui::flood_after_lifetime(chain, kWallet);
      } else if (gasless) {
        chain.control("warp", {{"slots", 300}});
      }
      // The closed sheet's look-up settles it, and nobody was told.
      ASSERT_TRUE(wait_for([&] { return open_notes() == 0; }, 90));
      EXPECT_EQ(tokens(), kBought);
      EXPECT_FALSE(told());
      if (row.flood) {
        // The search reads the wallet's history back from the newest: the
        // flood's full pages of a thousand, then the page that passes the
        // note's slot; of the transactions it fetches only those of the
        // note's own slots (the swap's).
        EXPECT_LE(chain.count("main", "getSignaturesForAddress"),
                  tarn_test::ui::kFloodTransfers / tc::outbound::kHistoryPageSize + 1);
        EXPECT_LE(chain.count("main", "getTransaction"), tarn_test::ui::kFloodTransactionsRead);
      }
    }
    set("TARN_RPC_URL", row.node_again);
    sheet = open_reviewed({{sv::kSwapAmount, row.amount_again}});
    const std::size_t ordered = services.requests("swap", "/swap/v2/order").size();
    press_sign(sheet);
    if (!row.settled_before_relaunch) {
      // The sheet says what it waits for, and signs nothing meanwhile.
      ASSERT_TRUE(wait_for([&] { return status_text(sheet).find("earlier transaction") != std::string::npos; }, 90))
          << status_text(sheet);
      if (gasless) shot("sheet-look-up-waiting");
      EXPECT_FALSE(sign_usable(sheet));
      ASSERT_EQ(services.control("releaseHeld").size(), 1u);
      if (gasless) chain.control("warp", {{"slots", 300}});
    }
    // The second Sign ordered nothing: it found the first swap, and told it.
    ASSERT_NO_FATAL_FAILURE(paid_once(sheet, ordered, kLandedBefore));
    EXPECT_FALSE(sign_usable(sheet));
    EXPECT_TRUE(told());
    // Nothing left the wallet since the swap landed (the flood came in).
    if (row.settled_before_relaunch) {
      EXPECT_EQ(*rpc().get_balance(kWallet), held);
    }
    SheetTest::TearDown();
    SetUp();
  }
}

// The node sees the swap only at "processed": no landing yet. The sheet
// waits and says nothing of it until the chain finalizes the block.
TEST_F(LookUp, AProcessedStatusIsNoLanding) {
  services.control("setOrder", {{"shape", "swap"}});
  chain.control("setStatus", {{"all", true}, {"status", "processed"}});
  GtkWidget* sheet = open_reviewed();
  const std::size_t asked = chain.count("main", "getSignatureStatuses");
  press_sign(sheet);
  ASSERT_TRUE(wait_for([&] { return tokens() == kBought; }, 90));
  // It has been asked about the processed swap, twice over.
  ASSERT_TRUE(wait_for([&] { return chain.count("main", "getSignatureStatuses") >= asked + 2; }, 30));
  EXPECT_NE(status_text(sheet), kConfirmed);
  EXPECT_FALSE(sign_usable(sheet));
  logged_once(0);
  chain.control("warp", {{"slots", 40}});
  ASSERT_TRUE(wait_for([&] { return status_text(sheet) == kConfirmed; }, 90)) << status_text(sheet);
  logged_once(1);
  EXPECT_EQ(executes(), 1u);
}

}  // namespace
