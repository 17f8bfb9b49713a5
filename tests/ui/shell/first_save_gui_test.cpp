// The window started the way a user starts it keeps what other programs
// wrote while it was open: its first save merges with the files as they are
// then, against what it loaded.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "core/model/signer_vars.hpp"
#include "core/store/store.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/drive.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "tests/ui/support/wallet_window.hpp"
#include "ui/session/ctx.hpp"
#include "ui/shell/window.hpp"

namespace tarn_vault {
namespace {

using nlohmann::json;
using namespace tarn_test::ui;
namespace store = tarn_core::store;

constexpr const char* kFirst = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
constexpr const char* kSecond = "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk";
constexpr const char* kPayee = "Hh8QwFUA6MtVu1qAoq12ucvFHNwCcVTV7hpWjeY1Hztb";
constexpr const char* kOutside = "G9yjqNyxzGUVhpiXscJUYo7ho6PreR65nHAu888HbdjA";

// The wallet program's command line, run in the test's home as a user would.
json cli(const std::string& flag, const json& request) {
  auto r = tarn_test::run_process({(tarn_test::binary_dir() / "ui/tarn-vault").string(), flag}, request.dump());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return json::parse(r.out);
}

std::vector<std::string> wallet_names() {
  std::vector<std::string> out;
  auto loaded = store::load_store(store::wallets_path());
  EXPECT_TRUE(loaded.ok());
  if (loaded) {
    for (const auto& w : loaded->wallets) out.push_back(w.name);
  }
  return out;
}

std::vector<std::string> contact_names(const std::filesystem::path& path) {
  std::vector<std::string> out;
  for (const auto& c : store::load_contacts(path)) out.push_back(c.name);
  return out;
}

class FirstSave : public WalletWindowTest {
 protected:
  std::vector<std::string> context_wallets() {
    std::vector<std::string> out;
    for (const auto& w : window::context_of(window_.get())->state->store.wallets) out.push_back(w.name);
    return out;
  }
};

TEST_F(FirstSave, KeepsWhatTheCommandLineAndAnotherProgramChangedMeanwhile) {
  const json first = cli("--add-watch", {{"name", "First"}, {"address", kFirst}});
  const json second = cli("--add-watch", {{"name", "Second"}, {"address", kSecond}});
  ASSERT_TRUE(store::update_contacts([](std::vector<store::Contact>& book) {
                book.push_back(store::Contact{"Payee", kPayee, true, "sent", 1, "1"});
              }).ok());
  open_wallet_window(app_, window_);
  ASSERT_EQ(context_wallets(), (std::vector<std::string>{"First", "Second"}));

  // While the window is open: the command line removes one wallet and
  // renames the other, and another program adds a contact.
  ASSERT_TRUE(cli("--remove-wallet", {{"id", second["id"]}})["ok"].get<bool>());
  ASSERT_TRUE(cli("--rename-wallet", {{"id", first["id"]}, {"name", "First, renamed outside"}})["ok"].get<bool>());
  ASSERT_TRUE(store::update_contacts([](std::vector<store::Contact>& book) {
                book.push_back(store::Contact{"Outside", kOutside, false, "manual", 0, ""});
              }).ok());

  // The window's first save: a contact added in the address book.
  type(entry_with_placeholder(page("addressbook"), "Name"), "Mine");
  type(entry_with_placeholder(page("addressbook"), "Solana address"), kSecond);
  click(button_labelled(page("addressbook"), "Add contact"));
  ASSERT_EQ(take_toast(), "Contact saved");

  EXPECT_EQ(wallet_names(), std::vector<std::string>{"First, renamed outside"});
  const std::vector<std::string> contacts = {"Payee", "Mine", "Outside"};
  EXPECT_EQ(contact_names(store::contacts_path()), contacts);
  EXPECT_EQ(contact_names(store::desk_contacts_path()), contacts);
  // The window now shows what it saved, the contact from outside included.
  const auto shown = texts(page("addressbook"));
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Outside"), shown.end());

  // A save of every file keeps it all too, and the window takes the wallets
  // as the command line left them.
  ASSERT_TRUE(window::context_of(window_.get())->persist().ok());
  EXPECT_EQ(wallet_names(), std::vector<std::string>{"First, renamed outside"});
  EXPECT_EQ(context_wallets(), std::vector<std::string>{"First, renamed outside"});
  EXPECT_EQ(contact_names(store::contacts_path()), contacts);
}

}  // namespace
}  // namespace tarn_vault
