// What a note's end keeps, through the hook the program installs, whoever
// ends the note (here the core's end, as a page's look-up would): an agent
// task learns how its run ended and is freed when nothing was paid; a nonce
// account or a mint is kept only when its transaction landed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/agents/agents.hpp"
#include "core/agents/claims.hpp"
#include "core/outbound/settle.hpp"
#include "core/store/paths.hpp"
#include "core/store/side.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/home.hpp"
#include "ui/pages/signer/runs/end_books.hpp"

namespace tarn_vault::pages::signer {
namespace {

namespace outbound = tarn_core::outbound;
namespace agents = tarn_core::agents;
using outbound::Landing;

// Checks what the installed hook saves when a pending transaction's note is ended. Each case
// stores a note, ends it with a chosen landing, and reads the result back from the task book, the
// nonce list or the last-mint file. The note's holder ties it to an agent task, while its book
// carries the details of a nonce account or a mint. The landing is handed in directly, so no chain
// takes part. The hook must be installed before any note is ended.
constexpr const char* kSignature = "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";
constexpr const char* kCreated = "GcdayuLaLyrdmUu324nahyv33G5poQdLUEZ1nEytDeP";
constexpr const char* kWallet = "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T";

class EndBooks : public ::testing::Test {
 protected:
  // Installed once, before the first test of the suite, and not again for each test.
  static void SetUpTestSuite() { install_end_hook(); }

  // Stores the note and returns it with the id the store gave it. If storing fails, the test is
  // marked failed and the id stays empty, so the error is never read as a value.
  outbound::Note noted(std::string holder, std::map<std::string, std::string> book = {}) {
    outbound::Note note;
    note.holder = std::move(holder);
    note.node = "http://127.0.0.1:9";
    note.wallet = kWallet;
    note.sent.signature = kSignature;
    note.sent.blockhash = std::string(32, '1');
    note.sent.last_valid_height = 10;
    // The address the transaction would create. The hook saves it as the nonce account or as the
    // mint, depending on the book.
    note.sent.created = kCreated;
    note.book = std::move(book);
    auto id = outbound::add_note(note);
    EXPECT_TRUE(id) << id.error().text();
    note.id = id ? *id : "";
    return note;
  }

  tarn_test::ui::TestHome home;
};

TEST_F(EndBooks, AnAgentTasksNoteEndedByAnyoneRecordsTheTaskAndFreesItWhenNothingWasPaid) {
  struct Case {
    const char* name;
    Landing landing;
    agents::TaskStatus status;
    bool freed;  // its claim released: Sign may run again
  } cases[] = {
      {"landed", {Landing::Landed, {}, kSignature}, agents::TaskStatus::Done, false},
      {"failed on chain", {Landing::FailedOnChain, "InstructionError", kSignature}, agents::TaskStatus::Approved, true},
      {"expired", {Landing::Expired, {}, {}}, agents::TaskStatus::Approved, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    agents::Task task;
    // All the rows share one home and the task book keeps growing, so each row needs an id of its
    // own, such as tk_landed.
    task.id = std::string("tk_") + c.name;
    task.agent_id = "ag_1";
    task.agent_name = "bot";
    task.wallet_id = "w1";
    task.tool = "wallet_send";
    task.status = agents::TaskStatus::Approved;
    task.created = task.updated = agents::now();
    agents::TaskBook book = agents::load_tasks();
    book.tasks.push_back(task);
    ASSERT_TRUE(agents::save_tasks(book));
    // Puts the task in the state of a run under way. Without this claim, the check for a freed
    // task would pass even if the hook released nothing.
    ASSERT_TRUE(agents::claim_run(task.id));

    ASSERT_TRUE(outbound::end_note(noted(outbound::agent_holder(task.id)), c.landing));

    // Loaded again from the store, because the hook changes the saved book and not the copy made
    // above.
    const agents::TaskBook after = agents::load_tasks();
    const auto it = std::find_if(after.tasks.begin(), after.tasks.end(), [&](const agents::Task& t) { return t.id == task.id; });
    ASSERT_NE(it, after.tasks.end());
    EXPECT_EQ(it->status, c.status);
    if (c.landing.state == Landing::Landed) {
      EXPECT_EQ(it->signature, kSignature);
    } else {
      // A task that was not paid goes back to Approved but keeps the reason, in the same words
      // landing_text gives for that landing.
      EXPECT_EQ(it->error, outbound::landing_text(c.landing));
    }
    if (c.freed) {
      // Freed: the next Sign claims it afresh.
      auto claimed = agents::claim_run(task.id);
      ASSERT_TRUE(claimed);
      // A successful result with no value inside means that no earlier claim was found.
      EXPECT_FALSE(claimed->has_value());
    }
  }
}

TEST_F(EndBooks, ANonceAccountOrAMintIsKeptOnlyWhenItsTransactionLanded) {
  // The two ends that must save nothing come first, while the home is still empty. After the
  // landed ones, the emptiness checks could no longer tell them apart.
  ASSERT_TRUE(outbound::end_note(noted("signer", nonce_book(kWallet, "w1")), {Landing::Expired, {}, {}}));
  ASSERT_TRUE(outbound::end_note(noted("signer", mint_book("Tarn", "TRN")), {Landing::FailedOnChain, "Custom(1)", kSignature}));
  EXPECT_TRUE(tarn_core::store::load_nonces().nonces.empty());
  EXPECT_FALSE(std::filesystem::exists(tarn_core::store::last_mint_path()));

  ASSERT_TRUE(outbound::end_note(noted("signer", nonce_book(kWallet, "w1")), {Landing::Landed, {}, kSignature}));
  ASSERT_TRUE(outbound::end_note(noted("signer", mint_book("Tarn", "TRN")), {Landing::Landed, {}, kSignature}));
  // Comparing the whole list also proves there is exactly one row. Its account comes from the
  // note's created address, the other two fields from nonce_book.
  EXPECT_EQ(tarn_core::store::load_nonces().nonces,
            (std::vector<tarn_core::store::NonceRow>{{kCreated, kWallet, "w1"}}));
  const auto last_mint = nlohmann::json::parse(tarn_test::read_text(tarn_core::store::last_mint_path()));
  // The mint and the signature come from the transaction, the name and the symbol from mint_book.
  EXPECT_EQ(last_mint["mint"], kCreated);
  EXPECT_EQ(last_mint["signature"], kSignature);
  EXPECT_EQ(last_mint["name"], "Tarn");
  EXPECT_EQ(last_mint["symbol"], "TRN");
}

}  // namespace
}  // namespace tarn_vault::pages::signer
