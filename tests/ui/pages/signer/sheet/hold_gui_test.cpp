// What holds a person's Sign in the real signer window on the local chain,
// and what frees it: a durable-nonce send whose transaction was dropped
// holds every other signing of the wallet for a bounded time, never one on
// its own nonce, and none once the nonce moved on; an earlier transaction
// the chain cannot tell is the person's to let go, after which the sheet
// signs, and the old one, landing later, is still recorded. Each row reads
// the chain: every payee paid at most once.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "core/keys/keypair.hpp"
#include "core/model/signer_vars.hpp"
#include "core/outbound/settle.hpp"
#include "core/store/paths.hpp"
#include "tests/support/chain.hpp"
#include "tests/ui/support/signer_chain.hpp"
#include "tests/ui/support/signer_window.hpp"
#include "ui/shell/startup_settle.hpp"

namespace sv = tarn_core::signer_vars;
namespace tc = tarn_core;
namespace ob = tarn_core::outbound;
using namespace signer_gui;
using tarn_test::ui::kPassword;

namespace {

constexpr std::uint64_t kSol = 1'000'000'000;
constexpr std::uint64_t kTenth = kSol / 10;
const std::string kConfirmed = "Confirmed on Solana";
const std::string kWaiting = "earlier transaction";
const std::string kLooking = "it is looked up on the chain before anything is signed again";
const std::string kNotKnown = "Nothing new was signed: it is not known yet whether an earlier transaction";

class Hold : public SheetTest {
 protected:
  void SetUp() override {
    open_test_home();
    chain.control("reset");
    ASSERT_NO_FATAL_FAILURE(sign_with_main(chain.url()));
    chain.control("fund", {{"address", kMainAddress}, {"lamports", 10 * kSol}});
  }
  void TearDown() override {
    chain.control("reset");
    SheetTest::TearDown();
  }

  // A reviewed send of 0.1 SOL to `payee` (on `nonce` when given), its Sign pressed.
  GtkWidget* send(const std::string& payee, const std::string& nonce = {}) {
    // Each sheet's own: a variable set for an earlier sheet of the test stays set.
    std::map<std::string, std::string> vars{{sv::kSendAmount, "0.1"}, {sv::kSendDest, payee}, {sv::kSendNonce, nonce}};
    GtkWidget* sheet = open(vars);
    GtkWidget* sign = button_labelled(sheet, "Sign");
    EXPECT_TRUE(wait_for([&] { return gtk_widget_get_sensitive(sign); }, 60)) << status_text(sheet);
    return sheet;
  }
  static void press(GtkWidget* sheet) {
    gtk_editable_set_text(GTK_EDITABLE(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY)), kPassword);
    g_signal_emit_by_name(button_labelled(sheet, "Sign"), "clicked");
  }
  static bool says(GtkWidget* sheet, const std::string& text) {
    return status_text(sheet).find(text) != std::string::npos;
  }
  // A bounded look-up that waits out 30 looks after the lifetime, on a loaded machine.
  static constexpr int kBoundedSeconds = 240;

  static std::vector<ob::Note> notes() {
    auto all = ob::load_notes();
    return all ? *all : std::vector<ob::Note>();
  }
  std::uint64_t paid(const std::string& payee) const { return lamports(chain, payee); }
  static std::string payee() { return tc::keypair::Keypair::generate().address(); }

  tarn_test::LocalChain& chain = tarn_test::shared_chain();
};

// A send on a durable nonce is dropped on its way: its note may land for as
// long as the nonce holds the value it was signed with. Another request on
// that nonce signs at once (only one of the two can land); a payment without
// it waits a bounded time and is then the person's to decide; once the nonce
// moved on, the dropped one can no longer land and the payment signs.
TEST_F(Hold, ADroppedNonceSendHoldsEveryOtherSigningButOneOnItsNonce) {
  // A blockhash of each slot's own, so that the nonce's advance finds a newer one than it holds.
  chain.control("setExpiry", {{"on", true}});
  const std::string nonce = chain.control("createNonce", {{"authority", kMainAddress}})["address"];
  chain.control("warp", {{"slots", 1}});
  const std::string dropped = payee(), held = payee(), same_nonce = payee();

  // Every send of it is dropped on the way, however often the client tries.
  GtkWidget* sheet = send(dropped, nonce);
  chain.fault("main", {{"kind", "drop"}, {"method", "sendTransaction"}});
  press(sheet);
  ASSERT_TRUE(wait_for([&] { return says(sheet, kLooking); }, 90)) << status_text(sheet);
  chain.control("clearFaults");
  // Closed while it looks: its note stays, open, on the nonce.
  window.reset();
  ASSERT_EQ(notes().size(), 1u);
  EXPECT_EQ(notes().front().sent.nonce_account, nonce);

  sheet = send(held);
  press(sheet);
  ASSERT_TRUE(wait_for([&] { return says(sheet, kWaiting); }, 90)) << status_text(sheet);
  // Nothing waits without end: the sheet says it is not known, and offers the choice.
  ASSERT_TRUE(wait_for([&] { return says(sheet, kNotKnown); }, kBoundedSeconds)) << status_text(sheet);
  EXPECT_TRUE(gtk_widget_get_sensitive(button_labelled(sheet, "Sign")));
  GtkWidget* go_on = button_labelled(sheet, "Go on anyway");
  ASSERT_NE(go_on, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(go_on));
  shot("sheet-hold-not-known");
  EXPECT_EQ(paid(held), 0u);
  window.reset();

  sheet = send(same_nonce, nonce);
  press(sheet);
  ASSERT_TRUE(wait_for([&] { return status_text(sheet) == kConfirmed; }, 90)) << status_text(sheet);
  EXPECT_EQ(paid(same_nonce), kTenth);
  window.reset();

  // The nonce moved on: the dropped send can no longer land, and the payment signs.
  sheet = send(held);
  press(sheet);
  ASSERT_TRUE(wait_for([&] { return status_text(sheet) == kConfirmed; }, 90)) << status_text(sheet);
  EXPECT_EQ(paid(held), kTenth);
  EXPECT_EQ(paid(dropped), 0u);
  for (const auto& note : notes()) EXPECT_NE(note.end, ob::End::Open) << note.sent.signature;
}

// A page's swap that the node shows only "processed" past its lifetime
// holds the wallet until the person decides: shown which transaction and
// the risk, they go on; the sheet signs its own send, paid once. The page's
// swap lands after all, and the next start still looks it up: recorded,
// once.
TEST_F(Hold, TheSignSignsOnOnceThePersonLetsANoteGoAndTheOldOneIsStillRecorded) {
  const std::string from = chain.keypair();
  chain.control("fund", {{"address", from}, {"lamports", kSol}});
  auto latest = tc::rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt).get_latest_blockhash_and_height();
  ASSERT_TRUE(latest);
  const auto made = chain.control("signedTransfer",
                                  {{"from", from}, {"to", payee()}, {"lamports", 2'000'000}, {"blockhash", latest->first}});
  const std::string old = made["signature"];
  ob::Note page;
  page.holder = "swap-page";
  page.node = chain.url();
  page.network = chain.control("info")["genesis"];
  page.cluster = tc::cluster::Cluster::custom(chain.url());
  page.wallet = kMainAddress;
  page.paid = "0.2 SOL";
  page.activity = ob::Activity{"swap", "0.2 SOL", "~ 400 TOK", "", ""};
  page.sent = ob::SentTransaction{old, latest->first, latest->second, "", ""};
  ASSERT_TRUE(ob::add_note(page));
  chain.control("submit", {{"transaction", made["transaction"]}});
  chain.control("setStatus", {{"signature", old}, {"status", "processed"}, {"forever", true}});
  chain.control("warp", {{"slots", 300}});

  const std::string to = payee();
  GtkWidget* sheet = send(to);
  press(sheet);
  ASSERT_TRUE(wait_for([&] { return says(sheet, kNotKnown); }, kBoundedSeconds)) << status_text(sheet);
  // Which transaction, what it paid, and the risk.
  EXPECT_TRUE(says(sheet, "Transaction " + old)) << status_text(sheet);
  EXPECT_TRUE(says(sheet, "paid 0.2 SOL")) << status_text(sheet);
  EXPECT_TRUE(says(sheet, "If you go on and it lands as well, both are paid.")) << status_text(sheet);
  EXPECT_EQ(paid(to), 0u);
  g_signal_emit_by_name(button_labelled(sheet, "Go on anyway"), "clicked");
  ASSERT_TRUE(wait_for([&] { return status_text(sheet) == kConfirmed; }, 90)) << status_text(sheet);
  EXPECT_EQ(paid(to), kTenth);

  // The next start looks up every open note, those let go too.
  chain.control("setStatus", {{"signature", old}, {"status", "finalized"}});
  tarn_vault::startup::settle_open_notes();
  for (const auto& note : notes()) {
    if (note.sent.signature != old) continue;
    EXPECT_EQ(note.end, ob::End::Landed);
    EXPECT_NE(note.let_go, 0u);
  }
  std::size_t lines = 0;
  std::ifstream in(tc::store::config_dir() / "swap-events.jsonl");
  for (std::string line; std::getline(in, line);) lines += nlohmann::json::parse(line).value("signature", "") == old;
  EXPECT_EQ(lines, 1u);
}

}  // namespace
