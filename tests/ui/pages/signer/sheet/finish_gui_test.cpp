// The common end of a signer run in a real window: what the sheet shows, the
// activity event its note writes once, the books its note keeps, the close
// after a confirmation, and an agent task whose outcome cannot be recorded.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "core/agents/claims.hpp"
#include "core/keys/keypair.hpp"
#include "core/model/signer_vars.hpp"
#include "core/store/store.hpp"
#include "core/store/paths.hpp"
#include "core/store/side.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/signer_chain.hpp"
#include "tests/ui/support/signer_window.hpp"
#include "ui/pages/signer/sheet/dispatch.hpp"

namespace sg = tarn_vault::pages::signer;
namespace sv = tarn_core::signer_vars;
namespace tc = tarn_core;
using namespace signer_gui;
using tarn_test::ui::kPassword;

namespace {

const sg::ActivityTexts kSend{"send", "0.25 SOL", "9WzD…AWWM", "", "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM"};

class Finish : public SheetTest {
 protected:
  void SetUp() override {
    open_test_home();
    ASSERT_TRUE(tc::store::create_private_dirs(tc::store::config_dir()));
    show_sheet();
  }
  // A status line and a Sign button in a fresh window.
  void show_sheet() {
    window = std::make_unique<Window>();
    sheet = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    status = gtk_label_new("Signing…");
    sign = gtk_button_new_with_label("Sign");
    gtk_widget_set_sensitive(sign, FALSE);
    gtk_box_append(GTK_BOX(sheet), status);
    gtk_box_append(GTK_BOX(sheet), sign);
    window->show(sheet);
  }
  std::vector<nlohmann::json> events() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(tc::store::config_dir() / "swap-events.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  std::string status_text() const { return label_text(status); }

  GtkWidget* sheet = nullptr;
  GtkWidget* status = nullptr;
  GtkWidget* sign = nullptr;
  std::string task_id;  // the request's agent task; none by default
};

// A landed transaction of a run is logged by its note's end, once: the
// sheet's end writes no second line, says so and closes the window; the end
// is told, so no other window tells it again.
TEST_F(Finish, ALandedRunIsLoggedOnceByItsNoteAndClosesTheWindow) {
  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  set("TARN_RPC_URL", chain.url());
  show_sheet();
  tarn_vault::ctx::Unlocked wallet;
  wallet.address = chain.keypair();
  const std::string signature = chain.control("airdrop", {{"address", wallet.address}, {"lamports", 1'000'001}})["signature"];
  auto press = sg::make_press(window->ctx, sg::SignerRequest{}, GTK_LABEL(status), sign, wallet, kSend);
  ASSERT_TRUE(press->notes.before_send()(tc::outbound::SentTransaction{signature, "", 1'000'000'000, "", ""}));
  sg::look_up_run(press, "");
  ASSERT_TRUE(wait_for([&] { return status_text() == "Confirmed on Solana"; }, 60)) << status_text();
  EXPECT_FALSE(gtk_widget_get_sensitive(sign));
  const auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["signature"], signature);
  EXPECT_EQ(logged[0]["kind"], "send");
  EXPECT_EQ(logged[0]["pay"], "0.25 SOL");
  EXPECT_EQ(logged[0]["out_mint"], kSend.out_mint);
  EXPECT_NE(logged[0]["solscan"].get<std::string>().find(signature), std::string::npos);
  auto notes = tc::outbound::load_notes();
  ASSERT_TRUE(notes && notes->size() == 1u);
  EXPECT_TRUE(notes->front().told);
  EXPECT_TRUE(wait_for([&] { return window->closed(); }, 10));
}

TEST_F(Finish, AFailedRunShowsItsTextAndGivesSignBack) {
  sg::finish(window->ctx, GTK_LABEL(status), sign, tc::Error::message("simulation failed: no funds"), task_id);
  EXPECT_EQ(status_text(), "simulation failed: no funds");
  EXPECT_TRUE(gtk_widget_get_sensitive(sign));
  EXPECT_TRUE(events().empty());
  screenshot(GTK_WIDGET(window->ctx.window.get()), "finish-failed");
}

TEST_F(Finish, AnOutcomeThatCannotBeRecordedIsShownAndTheSheetStays) {
  task_id = "tk_missing";
  sg::finish(window->ctx, GTK_LABEL(status), sign, std::string("5sigABC"), task_id);
  EXPECT_EQ(status_text().rfind("Confirmed on Solana\nThe agent task could not be updated: ", 0), 0u) << status_text();
  EXPECT_FALSE(gtk_widget_get_sensitive(sign));  // sent: never signed again from here
  screenshot(GTK_WIDGET(window->ctx.window.get()), "finish-unrecorded");

  sg::finish(window->ctx, GTK_LABEL(status), sign, tc::Error::message("node unreachable"), task_id);
  EXPECT_EQ(status_text().rfind("node unreachable\nThe agent task could not be updated: ", 0), 0u) << status_text();
  EXPECT_TRUE(gtk_widget_get_sensitive(sign));
}

// A new nonce account goes into the nonce book and a mint into the
// last-mint file by the end of the run's note, whoever ends it: the sheet's
// own look-up, or another window's that read the note first.
TEST_F(Finish, TheBooksAreKeptAtTheNotesEndWhoeverEndsIt) {
  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  set("TARN_RPC_URL", chain.url());
  tarn_vault::ctx::Unlocked wallet;
  wallet.id = "w-main";
  wallet.address = chain.keypair();
  const std::string created = chain.keypair();
  const sg::ActivityTexts minted{"mint", "Gold", "GLD", "", ""};
  struct Kind {
    sg::RequestKind kind;
    sg::ActivityTexts activity;
  };
  int airdrops = 0;
  for (const Kind& k : {Kind{sg::RequestKind::Nonce, kSend}, Kind{sg::RequestKind::Mint, minted}}) {
    for (const bool by_sheet : {true, false}) {
      std::filesystem::remove(tc::store::config_dir() / "nonces.json");
      std::filesystem::remove(tc::store::last_mint_path());
      show_sheet();
      // Another amount each time: the chain refuses a transaction it has seen.
      const std::string signature =
          chain.control("airdrop", {{"address", wallet.address}, {"lamports", 1'000'000 + ++airdrops}})["signature"];
      const tc::outbound::SentTransaction sent{signature, "", 1'000'000'000, "", created};
      auto press = sg::make_press(window->ctx, sg::SignerRequest{}, GTK_LABEL(status), sign, wallet, k.activity, false,
                                  "", sg::note_book_for(k.kind, wallet, k.activity));
      ASSERT_TRUE(press->notes.before_send()(sent));
      if (by_sheet) {
        sg::look_up_run(press, "");
        ASSERT_TRUE(wait_for([&] { return status_text() == "Confirmed on Solana"; }, 60)) << status_text();
      } else {
        const auto node = tc::rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt);
        ASSERT_TRUE(tc::outbound::settle_one(node, press->notes.noted().front()));
      }
      const std::string how = std::string(sg::kind_name(k.kind)) + (by_sheet ? ", the sheet's" : ", another's");
      const auto book = tc::store::load_nonces().nonces;
      if (k.kind == sg::RequestKind::Nonce) {
        EXPECT_EQ(book, (std::vector<tc::store::NonceRow>{{created, wallet.address, wallet.id}})) << how;
        EXPECT_FALSE(std::filesystem::exists(tc::store::last_mint_path())) << how;
      } else {
        EXPECT_TRUE(book.empty()) << how;
        ASSERT_TRUE(std::filesystem::exists(tc::store::last_mint_path())) << how;
        const auto last = nlohmann::json::parse(tarn_test::read_text(tc::store::last_mint_path()));
        EXPECT_EQ(last["mint"], created) << how;
        EXPECT_EQ(last["signature"], signature) << how;
        EXPECT_EQ(last["name"], "Gold") << how;
        EXPECT_EQ(last["symbol"], "GLD") << how;
      }
      window.reset();
    }
  }
}

TEST_F(Finish, APartialOutcomeStaysOnTheSheetAndCannotBeSignedAgain) {
  const std::string outcome = "Paid 10 of 23 recipients; nothing was paid from recipient 11 (9WzD) on (13 unpaid).\n"
                              "A batch failed: simulation failed\n"
                              "Paid recipients 1\u201310: 5sigA";
  const sg::ActivityTexts paid{"send", "0.1 SOL \u00d7 10", "10 wallets", "", ""};
  sg::finish_partial(window->ctx, GTK_LABEL(status), sign, "5sigA", outcome, paid, "");
  EXPECT_EQ(status_text(), outcome);
  EXPECT_FALSE(gtk_widget_get_sensitive(sign));
  const auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["signature"], "5sigA");
  EXPECT_EQ(logged[0]["pay"], "0.1 SOL \u00d7 10");
  screenshot(GTK_WIDGET(window->ctx.window.get()), "finish-partial");

  // An agent task keeps its claim: a second run of it would pay the paid ones again.
  auto claimed = tc::agents::claim_run("tk_mass");
  ASSERT_TRUE(claimed);
  ASSERT_FALSE(*claimed);
  sg::finish_partial(window->ctx, GTK_LABEL(status), sign, "5sigA", outcome, paid, "tk_mass");
  // The next Sign finds it claimed, and starts nothing.
  auto kept = tc::agents::claim_run("tk_mass");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(*kept);
}

// A person's send (no agent task) whose answer the node drops after carrying
// it out: the sheet looks the noted transaction up instead of giving Sign
// back, finds it landed and ends as done. The payee is paid once.
class PersonsRequest : public SheetTest {
 protected:
  void SetUp() override {
    open_test_home();
    ASSERT_NO_FATAL_FAILURE(sign_with_main(chain.url()));
    chain.control("fund", {{"address", kMainAddress}, {"lamports", 10'000'000'000ULL}});
  }
  std::uint64_t balance(const std::string& address) const { return lamports(chain, address); }
  tarn_test::LocalChain& chain = tarn_test::shared_chain();
};

TEST_F(PersonsRequest, ALostAnswerIsLookedUpAndTheSendIsPaidOnce) {
  const std::string payee = tc::keypair::Keypair::generate().address();
  GtkWidget* sheet = open({{sv::kSendAmount, "1"}, {sv::kSendDest, payee}});
  GtkWidget* sign = button_labelled(sheet, "Sign");
  ASSERT_TRUE(wait_for([&] { return gtk_widget_get_sensitive(sign); }, 60));
  chain.fault("main", {{"kind", "drop"}, {"method", "sendTransaction"}, {"process", true}, {"times", 1}});
  gtk_editable_set_text(GTK_EDITABLE(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY)), kPassword);
  g_signal_emit_by_name(sign, "clicked");
  // Sign never comes back while the first transaction is unsettled.
  bool sign_offered_again = false;
  ASSERT_TRUE(wait_for(
      [&] {
        if (gtk_widget_get_sensitive(sign) && status_text(sheet) != "Confirmed on Solana") sign_offered_again = true;
        return status_text(sheet) == "Confirmed on Solana";
      },
      90))
      << status_text(sheet);
  EXPECT_FALSE(sign_offered_again);
  EXPECT_EQ(balance(payee), 1'000'000'000u);
  EXPECT_TRUE(wait_for([&] { return window->closed(); }, 10));
}

}  // namespace
