// A send on a durable nonce that the node dropped, through the real windows
// on the local chain: the chain never saw it, and its kept bytes may still
// land for as long as the nonce holds the value they were signed with. The
// signer's sheet of a send on that same nonce signs at once (only one of the
// two can land). Any other signing of the wallet, the sheet's without the
// nonce or the wallet window's Send page, looks the dropped send up a
// bounded time and ends in the person's choice; going on signs, and the
// dropped send is still looked up: a wallet window's look-up at start ends
// while the nonce holds, and records it once its bytes land. Each row reads
// the chain: every payee paid at most once, the nonce moved on once.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/model/signer_vars.hpp"
#include "core/outbound/record.hpp"
#include "core/outbound/words.hpp"
#include "core/tx/accounts.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"
#include "tests/ui/support/drive.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "tests/ui/support/wallet_window.hpp"
#include "ui/base/task.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"
#include "ui/pages/signer/runs/send.hpp"
#include "ui/pages/signer/sheet/noting.hpp"
#include "ui/session/unlocked.hpp"
#include "ui/shell/window.hpp"

namespace tarn_vault {
namespace {

using namespace tarn_test::ui;
namespace ob = tarn_core::outbound;
namespace sg = pages::signer;
namespace sv = tarn_core::signer_vars;
namespace store = tarn_core::store;

constexpr std::uint64_t kTenth = 100'000'000;
const std::string kConfirmed = "Confirmed on Solana";
// A look-up of a nonce that holds waits out its bounded looks, on a loaded machine.
constexpr std::chrono::seconds kBounded{240};

class DroppedNonce : public ChainWindowTest {
 protected:
  void SetUp() override {
    reset_servers();
    use_local_chain();
    // A blockhash of each slot's own, so that a nonce advances past the value it holds.
    chain_.control("setExpiry", {{"on", true}});
    store::WalletStore s;
    ASSERT_NO_FATAL_FAILURE(add_main_wallet(s));
    ASSERT_NO_FATAL_FAILURE(save_wallets(s));
    record_ = s.wallets.front();
    chain_.control("fund", {{"address", address_}, {"lamports", 10'000'000'000}});
  }
  void TearDown() override {
    close_signer();
    ChainWindowTest::TearDown();
    chain_.control("reset");
  }

  // What the test keeps of the dropped send: its note, and its bytes as they left.
  struct Dropped {
    std::string nonce;
    std::string value;  // the nonce's value it was signed with
    std::string payee;
    std::string wire;   // base64
    ob::Note note;
  };

  // The signer's own run of a 0.1 SOL send on a fresh nonce of the wallet,
  // noted as the sheet notes it, and dropped by the node on its way.
  Dropped drop_a_send_on_a_nonce() {
    Dropped d;
    d.nonce = chain_.control("createNonce", {{"authority", address_}})["address"];
    chain_.control("warp", {{"slots", 1}});
    d.value = nonce_value(d.nonce);
    d.payee = tarn_core::keypair::Keypair::generate().address();
    const sg::SignerRequest request = sg::read_request(
        signer_test::env_of({{sv::kSendAmount, "0.1"}, {sv::kSendDest, d.payee}, {sv::kSendNonce, d.nonce}}));
    auto plan = sg::plan_send(request.send, [](const std::string&) -> tarn_core::Result<tarn_core::rpc::MintFacts> {
      return tarn_core::Error::message("SOL only");
    });
    auto session = ctx::signing_session(record_, kPassword);
    auto network = ob::network_of(rpc_);
    EXPECT_TRUE(plan && session && network);
    if (!plan || !session || !network) return d;
    sg::Noting noting = sg::noting_for(request, chain_.url(), tarn_core::cluster::Cluster::custom(chain_.url()), address_);
    noting.network = *network;
    noting.paid = "0.1 SOL \u2192 " + d.payee;
    const sg::RunNotes notes(noting.note());
    chain_.fault("main", {{"kind", "drop"}, {"method", "sendTransaction"}});
    const auto sent = sg::run_send(sg::send_inputs(*plan), rpc_, session->unlocked.front(), request, notes.before_send());
    chain_.control("clearFaults");
    EXPECT_FALSE(sent);
    const auto sends = chain_.control("log", {{"method", "sendTransaction"}});
    EXPECT_FALSE(sends.empty());
    if (sends.empty() || notes.noted().size() != 1u) return d;
    d.wire = sends.back()["params"][0];
    d.note = note(notes.noted().front().id);
    chain_.control("clearLog");
    return d;
  }

  std::string nonce_value(const std::string& nonce) const {
    auto read = rpc_.get_nonce(nonce);
    EXPECT_TRUE(read) << read.error().text();
    return read ? read->blockhash.text() : std::string();
  }
  static ob::Note note(const std::string& id) {
    auto found = ob::find_note(id);
    return found && *found ? **found : ob::Note{};
  }
  std::uint64_t paid(const std::string& payee) const { return *rpc_.get_balance(payee); }
  // Whether anything asked the chain about the signature since the log was cleared.
  bool looked_up(const std::string& signature) const {
    for (const auto& asked : chain_.control("log", {{"method", "getSignatureStatuses"}})) {
      if (asked["params"][0].dump().find(signature) != std::string::npos) return true;
    }
    return false;
  }

  // The signer window as the tool server starts it, for a send of 0.1 SOL to
  // `payee` (on `nonce` when given), reviewed and ready to sign.
  GtkWidget* open_signer(const std::string& payee, const std::string& nonce) {
    std::map<std::string, std::string> vars{{sv::kSigner, "1"}, {sv::kSendAmount, "0.1"}, {sv::kSendDest, payee}};
    if (!nonce.empty()) vars[sv::kSendNonce] = nonce;
    for (const auto& [name, value] : vars) signer_env_.push_back(std::make_unique<tarn_test::ScopedEnv>(name, value));
    signer_app_ = gtk::adopt(gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE));
    EXPECT_TRUE(g_application_register(G_APPLICATION(signer_app_.get()), nullptr, nullptr));
    signer_ = gtk::share(window::build(signer_app_.get(), std::nullopt));
    GtkWidget* sheet = GTK_WIDGET(signer_.get());
    EXPECT_TRUE(iterate_until([&] {
      GtkWidget* sign = button_labelled(sheet, "Sign");
      return sign && gtk_widget_get_sensitive(sign);
    })) << sheet_status();
    return sheet;
  }
  void close_signer() {
    if (signer_ && gtk_widget_get_visible(GTK_WIDGET(signer_.get()))) gtk_window_destroy(signer_.get());
    signer_.reset();
    signer_app_.reset();
    EXPECT_TRUE(iterate_until([] { return task::running() == 0; }));
    while (!signer_env_.empty()) signer_env_.pop_back();
  }
  void press_sign() {
    GtkWidget* sheet = GTK_WIDGET(signer_.get());
    gtk_editable_set_text(GTK_EDITABLE(find(sheet, [](GtkWidget* w) { return GTK_IS_PASSWORD_ENTRY(w); })), kPassword);
    click(button_labelled(sheet, "Sign"));
  }
  // The sheet's status line, where a run says how it went; "" once the window went.
  std::string sheet_status() {
    if (!signer_) return {};
    GtkWidget* line = find(GTK_WIDGET(signer_.get()), [](GtkWidget* w) {
      return GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "mb-signer-secure");
    });
    return line ? gtk_label_get_text(GTK_LABEL(line)) : "";
  }

  void unlock() {
    type(entry_with_placeholder(lock_page(), "Password"), kPassword);
    click(button_labelled(lock_page(), "Unlock"));
    ASSERT_TRUE(iterate_until([&] { return outer_page() == "main"; }));
  }
  GtkWidget* review_button() {
    return find(page("send"), [](GtkWidget* w) { return GTK_IS_BUTTON(w) && gtk_widget_has_css_class(w, "mb-primary"); });
  }
  std::string send_status() { return gtk_label_get_text(GTK_LABEL(gtk_widget_get_next_sibling(review_button()))); }
  void review_send(const std::string& to) {
    type(entry_with_placeholder(page("send"), "Destination address"), to);
    type(find(page("send"), [](GtkWidget* w) {
           const char* p = GTK_IS_ENTRY(w) ? gtk_entry_get_placeholder_text(GTK_ENTRY(w)) : nullptr;
           return p && std::string(p).rfind("Amount", 0) == 0;
         }),
         "0.1");
    click(review_button());
  }
  static GtkWindow* dialog_with(const char* response) {
    for (GtkWindow* d : dialogs()) {
      if (adw_message_dialog_has_response(ADW_MESSAGE_DIALOG(d), response)) return d;
    }
    return nullptr;
  }
  static void respond(GtkWindow* dialog, const char* response) {
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(dialog), response);
    gtk_window_close(dialog);
  }
  static bool shows(GtkWindow* dialog, const std::string& text) {
    return find(GTK_WIDGET(dialog), [&](GtkWidget* w) {
             return GTK_IS_LABEL(w) && text == gtk_label_get_text(GTK_LABEL(w));
           }) != nullptr;
  }

  store::WalletRecord record_;
  std::vector<std::unique_ptr<tarn_test::ScopedEnv>> signer_env_;
  gtk::Ref<GtkApplication> signer_app_;
  gtk::Ref<GtkWindow> signer_;
};

TEST_F(DroppedNonce, OnlyASigningOnItsNonceGoesPastItAndAnyOtherIsThePersonsToLetItGo) {
  enum class Where { Sheet, SendPage };
  const struct Row {
    const char* name;
    Where where;
    bool on_its_nonce;
  } rows[] = {
      {"the signer's sheet on the same nonce", Where::Sheet, true},
      {"the signer's sheet without a nonce", Where::Sheet, false},
      {"the wallet window's Send page", Where::SendPage, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Dropped dropped = drop_a_send_on_a_nonce();
    ASSERT_FALSE(dropped.note.id.empty());
    ASSERT_EQ(dropped.note.sent.nonce_account, dropped.nonce);
    const std::string waiting = ob::words::waiting({dropped.note});
    const std::string choice = ob::words::choice(dropped.note);
    const bool held = !row.on_its_nonce;
    const std::string to = tarn_core::keypair::Keypair::generate().address();

    if (row.where == Where::Sheet) {
      open_signer(to, row.on_its_nonce ? dropped.nonce : std::string());
      press_sign();
      if (held) {
        ASSERT_TRUE(iterate_until([&] { return sheet_status() == waiting; })) << sheet_status();
        // Nothing waits without end: the person is shown which send and the risk.
        ASSERT_TRUE(iterate_until([&] { return sheet_status().find(choice) != std::string::npos; }, kBounded))
            << sheet_status();
        EXPECT_EQ(paid(to), 0u);
        GtkWidget* go_on = button_labelled(GTK_WIDGET(signer_.get()), ob::words::go_on_button());
        ASSERT_NE(go_on, nullptr);
        EXPECT_TRUE(gtk_widget_get_visible(go_on));
        click(go_on);
      }
      ASSERT_TRUE(iterate_until([&] { return sheet_status() == kConfirmed; }, std::chrono::seconds(90)))
          << sheet_status();
      close_signer();
    } else {
      // The window starts while the dropped send may still land: its look-up
      // at start and the page's before the review both end.
      open_window();
      ASSERT_NO_FATAL_FAILURE(unlock());
      show("send");
      review_send(to);
      ASSERT_TRUE(iterate_until([&] { return send_status() == waiting; })) << send_status();
      ASSERT_TRUE(iterate_until([&] { return dialog_with("go-on") != nullptr; }, kBounded)) << send_status();
      EXPECT_TRUE(iterate_until([] { return task::running() == 0; }, kBounded)) << "the look-up at start did not end";
      GtkWindow* asked = dialog_with("go-on");
      EXPECT_TRUE(shows(asked, choice));
      EXPECT_STREQ(adw_message_dialog_get_default_response(ADW_MESSAGE_DIALOG(asked)), "cancel");
      EXPECT_EQ(std::string(adw_message_dialog_get_response_label(ADW_MESSAGE_DIALOG(asked), "go-on")),
                ob::words::go_on_button());
      EXPECT_EQ(note(dropped.note.id).end, ob::End::Open);
      EXPECT_EQ(paid(to), 0u);
      save_shot(asked, "send-dropped-nonce-choice");
      respond(asked, "go-on");
      ASSERT_TRUE(iterate_until([&] { return dialog_with("send") != nullptr; })) << send_status();
      respond(dialog_with("send"), "send");
      ASSERT_TRUE(iterate_until([&] { return send_status().rfind("Sent.", 0) == 0; })) << send_status();
      close_wallet_window(window_);
    }
    // Looked up only by a signing it holds; let go only by the person.
    EXPECT_EQ(looked_up(dropped.note.sent.signature), held);
    const ob::Note after = note(dropped.note.id);
    EXPECT_EQ(after.end, ob::End::Open);
    EXPECT_EQ(after.let_go != 0, held);
    const std::string after_signing = nonce_value(dropped.nonce);
    EXPECT_EQ(after_signing == dropped.value, held);

    // The kept bytes reach the chain later: they land while the nonce holds.
    const auto kept = tarn_core::codec::base64_decode(dropped.wire);
    ASSERT_TRUE(kept);
    const auto late = rpc_.send_transaction(*kept);
    EXPECT_EQ(late.ok(), held) << (late ? *late : late.error().text());
    // The next window's look-up at start records how it ended.
    open_window();
    const ob::End ended = held ? ob::End::Landed : ob::End::Expired;
    EXPECT_TRUE(iterate_until([&] { return note(dropped.note.id).end == ended; }));
    close_wallet_window(window_);

    EXPECT_EQ(paid(to), kTenth);
    EXPECT_EQ(paid(dropped.payee), held ? kTenth : 0u);
    EXPECT_NE(nonce_value(dropped.nonce), dropped.value);
    if (row.on_its_nonce) {
      EXPECT_EQ(nonce_value(dropped.nonce), after_signing);
    }
  }
}

}  // namespace
}  // namespace tarn_vault
