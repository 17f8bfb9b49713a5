// The window, started the way a user starts it, on the local chain: what
// the look-up at start ended is told once, by the first window that shows
// its wallet (a landed swap as the Swap page tells one, anything else with
// a toast), and a record that cannot be read is named at start and set
// aside only when the person chooses it.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/outbound/settle.hpp"
#include "core/outbound/record.hpp"
#include "core/outbound/words.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/drive.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "tests/ui/support/wallet_window.hpp"
#include "ui/pages/page_note.hpp"
#include "ui/pages/swap/swap_model.hpp"

namespace tarn_vault {
namespace {

using namespace tarn_test::ui;
namespace outbound = tarn_core::outbound;
namespace store = tarn_core::store;

class TellEnds : public ChainWindowTest {
 protected:
  void SetUp() override {
    reset_servers();
    use_local_chain();
  }

  // A note a window closed during its look-up left open.
  std::string leave(std::string holder, const std::string& wallet, const std::string& signature,
                    std::uint64_t last_valid_height = 1'000'000) {
    outbound::Note note;
    note.holder = std::move(holder);
    note.node = chain_.url();
    note.network = chain_.control("info")["genesis"];
    note.cluster = tarn_core::cluster::Cluster::custom(chain_.url());
    note.wallet = wallet;
    note.sent.signature = signature;
    note.sent.blockhash = std::string(32, '1');
    note.sent.last_valid_height = last_valid_height;
    if (holder_is_swap(note.holder)) {
      note.activity = outbound::Activity{"swap", "0.1 SOL", "5 USDC", "So11111111111111111111111111111111111111112",
                                         "MintOut"};
    }
    auto id = outbound::add_note(note);
    EXPECT_TRUE(id) << id.error().text();
    return id ? *id : "";
  }
  static bool holder_is_swap(const std::string& holder) { return holder == pages::swap::kSwapPage; }

  // Never on the chain, its blockhash run out: the start ends it expired.
  std::string leave_expired(const std::string& wallet, std::uint8_t fill) {
    return leave(std::string(pages::kSendPage), wallet,
                 tarn_core::codec::base58_encode(std::vector<std::uint8_t>(64, fill)), 1);
  }

  // Ended by another window's look-up while this one was open.
  std::string ended_elsewhere(const std::string& wallet, std::uint8_t fill) {
    const std::string id = leave_expired(wallet, fill);
    EXPECT_TRUE(outbound::end_note(note(id), outbound::Landing{outbound::Landing::Expired, {}, {}}));
    return id;
  }

  std::string landed() {
    return chain_.control("airdrop", {{"address", address_}, {"lamports", 1'000}})["signature"];
  }

  outbound::Note note(const std::string& id) {
    auto found = outbound::find_note(id);
    return found && *found ? **found : outbound::Note{};
  }

  void unlock() {
    type(entry_with_placeholder(lock_page(), "Password"), kPassword);
    click(button_labelled(lock_page(), "Unlock"));
  }

  // The toasts as they come, each dismissed for the next, up to `text`.
  std::vector<std::string> toasts_until(const std::string& text) {
    std::vector<std::string> seen;
    while (seen.size() < 8 && (seen.empty() || seen.back() != text)) {
      const std::string toast = take_toast();
      if (toast.empty()) break;
      seen.push_back(toast);
    }
    return seen;
  }

  static std::string body(GtkWindow* dialog) {
    const char* text = adw_message_dialog_get_body(ADW_MESSAGE_DIALOG(dialog));
    return text ? text : "";
  }
  static std::string heading(GtkWindow* dialog) {
    const char* text = adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(dialog));
    return text ? text : "";
  }
};

TEST_F(TellEnds, ASwapTheStartFoundLandedIsToldOnceByTheFirstWindowThatShowsItsWallet) {
  ASSERT_NO_FATAL_FAILURE(main_wallet_with(2'500'000'000));
  const std::string signature = landed();
  const std::string swap = leave(std::string(pages::swap::kSwapPage), address_, signature);
  open_window();
  ASSERT_TRUE(iterate_until([&] { return note(swap).end == outbound::End::Landed; }));
  // Locked, the window shows no wallet and tells nothing.
  EXPECT_TRUE(dialogs().empty());
  EXPECT_FALSE(note(swap).told);

  unlock();
  ASSERT_TRUE(iterate_until([&] { return dialogs().size() == 1; }));
  GtkWindow* dialog = dialogs().front();
  save_shot(dialog, "told-swap");
  EXPECT_EQ(heading(dialog), "Swap confirmed");
  EXPECT_NE(body(dialog).find("0.1 SOL \u2192 5 USDC"), std::string::npos) << body(dialog);
  EXPECT_NE(body(dialog).find(signature), std::string::npos) << body(dialog);
  const auto toasts = toasts_until("0.1 SOL \u2192 5 USDC  confirmed");
  EXPECT_EQ(toasts.back(), "0.1 SOL \u2192 5 USDC  confirmed") << toasts.front();
  EXPECT_TRUE(note(swap).told);
  answer(dialog, "close");

  // Shown again after a lock, and in a window started later: told no more.
  // Each time an end of the wallet not told yet shows that the window looked.
  context().lock();
  const std::string first_expired = ended_elsewhere(address_, 7);
  unlock();
  const std::string expired_text = outbound::words::told_later(note(first_expired));
  EXPECT_EQ(toasts_until(expired_text).back(), expired_text);
  EXPECT_TRUE(dialogs().empty());

  close_wallet_window(window_);
  const std::string second_expired = leave_expired(address_, 8);
  open_window();
  ASSERT_TRUE(iterate_until([&] { return note(second_expired).end == outbound::End::Expired; }));
  unlock();
  const std::string second_text = outbound::words::told_later(note(second_expired));
  const auto later = toasts_until(second_text);
  EXPECT_EQ(later.back(), second_text);
  EXPECT_EQ(std::count(later.begin(), later.end(), expired_text), 0);
  EXPECT_TRUE(dialogs().empty());
}

// The end of a wallet the window does not show waits for it to be shown.
TEST_F(TellEnds, AnotherWalletsEndIsToldWhenTheWindowSwitchesToIt) {
  store::WalletStore s;
  ASSERT_NO_FATAL_FAILURE(add_main_wallet(s));
  store::WalletRecord watched;
  watched.id = "w2";
  watched.name = "Watched";
  watched.address = tarn_core::keypair::Keypair::generate().address();
  watched.key_type = "watch";
  s.wallets.push_back(watched);
  ASSERT_NO_FATAL_FAILURE(save_wallets(s));
  chain_.control("fund", {{"address", address_}, {"lamports", 2'500'000'000}});
  const std::string others = leave_expired(watched.address, 9);
  const std::string mine = leave_expired(address_, 10);
  open_window();
  ASSERT_TRUE(iterate_until([&] { return note(others).end == outbound::End::Expired; }));
  ASSERT_TRUE(iterate_until([&] { return note(mine).end == outbound::End::Expired; }));
  unlock();
  const std::string mine_text = outbound::words::told_later(note(mine));
  EXPECT_EQ(toasts_until(mine_text).back(), mine_text);
  EXPECT_FALSE(note(others).told);

  show("wallets");
  click(button_labelled(page("wallets"), "Use"));
  const std::string others_text = outbound::words::told_later(note(others));
  EXPECT_EQ(toasts_until(others_text).back(), others_text);
  EXPECT_TRUE(note(others).told);
}

TEST_F(TellEnds, ADamagedRecordIsNamedAtStartAndSetAsideOnlyByThePersonsChoice) {
  ASSERT_NO_FATAL_FAILURE(main_wallet_with(2'500'000'000));
  const std::string damaged = "[{\"id\":\"n1\",\"holder\":";
  std::filesystem::create_directories(outbound::notes_path().parent_path());
  tarn_test::write_text(outbound::notes_path(), damaged);
  const auto aside = [] {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(outbound::notes_path().parent_path())) {
      if (entry.path().filename().string().starts_with("outbound.json.damaged-")) found.push_back(entry.path());
    }
    return found;
  };
  const std::string why = outbound::load_notes().error().text();

  for (const char* response : {"keep", "set-aside"}) {
    SCOPED_TRACE(response);
    open_window();
    ASSERT_TRUE(iterate_until([&] { return dialogs().size() == 1; }));
    GtkWindow* dialog = dialogs().front();
    save_shot(dialog, "damaged-record");
    EXPECT_EQ(body(dialog), outbound::words::damaged_record(why));
    EXPECT_TRUE(adw_message_dialog_has_response(ADW_MESSAGE_DIALOG(dialog), "set-aside"));
    EXPECT_EQ(adw_message_dialog_get_response_label(ADW_MESSAGE_DIALOG(dialog), "set-aside"),
              outbound::words::set_aside_button());
    // Closing it is the default: nothing is moved.
    EXPECT_STREQ(adw_message_dialog_get_default_response(ADW_MESSAGE_DIALOG(dialog)), "keep");
    EXPECT_STREQ(adw_message_dialog_get_close_response(ADW_MESSAGE_DIALOG(dialog)), "keep");
    answer(dialog, response);
    if (std::string(response) == "keep") {
      drain();
      EXPECT_EQ(tarn_test::read_text(outbound::notes_path()), damaged);
      EXPECT_TRUE(aside().empty());
      close_wallet_window(window_);
    }
  }
  ASSERT_TRUE(iterate_until([&] { return !std::filesystem::exists(outbound::notes_path()); }));
  ASSERT_EQ(aside().size(), 1u);
  EXPECT_EQ(tarn_test::read_text(aside().front()), damaged);
  EXPECT_TRUE(outbound::load_notes()->empty());
}

}  // namespace
}  // namespace tarn_vault
