// A dApp request in a real signer window: the message shown before it is
// signed, the answer in the result file, one rejection for every way the
// window closes unanswered, and the errors a person must see when the
// answer cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/model/signer_vars.hpp"
#include "core/store/store.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "tests/support/chain.hpp"
#include "ui/pages/signer/sheet/dapp_run.hpp"
#include "tests/support/keys.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/signer_chain.hpp"
#include "tests/ui/support/signer_window.hpp"
#include "ui/pages/signer/sheet/review_paint.hpp"
#include "ui/pages/signer/signer.hpp"

namespace sg = tarn_vault::pages::signer;
namespace sv = tarn_core::signer_vars;
namespace tc = tarn_core;
using namespace signer_gui;
using nlohmann::json;
using tarn_test::ui::kPassword;

namespace {

// Drives a dApp's request from its JSON file through the confirm sheet to the JSON answer in the
// result file, against a shared test chain. A test opens the sheet, waits until the review's
// waiting line is gone, ticks the acknowledgement where the review asks for it, and then signs or
// closes. What counts is read from outside the sheet: the bytes and mode of the result file,
// balances on the chain, and a Node script that verifies the signature. The chain's latency and
// the review body are global, so TearDown puts both back.
const std::string& kAddress = kMainAddress;
// Compared as whole text, so the key order, the two-space indent and the missing final newline are
// part of what is checked. It carries the id "req-7": a test that compares with it must send that
// id.
const std::string kRejection = "{\n  \"error\": \"User rejected\",\n  \"id\": \"req-7\",\n  \"ok\": false\n}";

std::string oracle_script() { return (tarn_test::source_dir() / "tests/ui/pages/signer/dapp_oracle.mjs").string(); }

// Adds the request file and the result path to the sheet tests. Its open() hides the base one, so
// a test that needs another request path or result path calls SheetTest::open itself.
class DappSheet : public SheetTest {
 protected:
  static void SetUpTestSuite() {
    start();
    open_suite_home();
    // A fatal failure inside a helper returns only from the helper; the macro ends the setup as
    // well, before the chain is asked to fund an address.
    ASSERT_NO_FATAL_FAILURE(sign_with_main(tarn_test::shared_chain().url()));
    // 5 SOL covers the 0.009 and 0.004 SOL that the tests send, and also the 2 SOL in the
    // rewritten request, so that payment would not fail for want of money.
    tarn_test::shared_chain().control("fund", {{"address", kAddress}, {"lamports", 5'000'000'000ULL}});
  }
  // Runs after failed tests too. The review body and the latency outlive the window, so one left
  // behind would slow down or change the tests that follow.
  void TearDown() override {
    SheetTest::TearDown();
    sg::set_review_body(nullptr);
    tarn_test::shared_chain().control("setLatency", {{"ms", 0}});
  }

  // The request file and the result path in a fresh folder, then the sheet.
  GtkWidget* open(const json& request) {
    tarn_test::write_text(files.path() / "request.json", request.dump());
    return SheetTest::open({{sv::kWcRequest, (files.path() / "request.json").string()}, {sv::kWcResult, result.string()}});
  }
  // The review's end is read from its waiting line, which is hidden and not taken out of the
  // sheet. This says only that the review is over, not that it let the request through.
  bool reviewed(GtkWidget* sheet) {
    return wait_for([&] { return !gtk_widget_get_visible(label_starting(sheet, "Vault is decoding")); });
  }
  // Emitting "clicked" would run the handler even on an insensitive button, so the wait for
  // sensitivity is what proves that the sheet allows signing. A test whose review wants a tick
  // must set it first, or this wait runs out. A failed assertion here returns to the caller, which
  // goes on.
  void sign(GtkWidget* sheet) {
    ASSERT_TRUE(reviewed(sheet));
    GtkWidget* button = button_labelled(sheet, "Sign");
    ASSERT_TRUE(wait_for([&] { return gtk_widget_get_sensitive(button); })) << status_text(sheet);
    gtk_editable_set_text(GTK_EDITABLE(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY)), kPassword);
    g_signal_emit_by_name(button, "clicked");
  }
  // The null check gives a readable failure when a button is not found. It ends only this helper.
  static void click(GtkWidget* button) {
    ASSERT_NE(button, nullptr);
    g_signal_emit_by_name(button, "clicked");
  }
  static GtkWidget* close_button(GtkWidget* sheet) {
    return find(sheet, [](GtkWidget* w) { return gtk_widget_has_css_class(w, "mb-signer-close"); });
  }
  // rfind with position 0 matches only at the start, which lets a test leave out the system's own
  // error text at the end. It waits, because the status can change after the click has returned.
  bool status_starts(GtkWidget* sheet, const std::string& prefix) {
    return wait_for([&] { return status_text(sheet).rfind(prefix, 0) == 0; });
  }
  // Does not ask whether the label is visible, only whether it is in the tree under the given
  // root. Passing a smaller root, as for the dApp's own lines, checks where a text stands.
  static bool labelled(GtkWidget* root, const std::string& text) {
    return find(root, [&](GtkWidget* w) { return GTK_IS_LABEL(w) && label_text(w) == text; }) != nullptr;
  }
  // Builds an unsigned transfer from the main wallet with a blockhash fetched at that moment. A
  // blockhash is accepted only for a limited time, so the tests build the transfer just before
  // they open the sheet.
  std::string transfer(const std::string& to, std::uint64_t lamports) const {
    auto rpc = tc::rpc::Rpc::with_endpoints(tarn_test::shared_chain().url(), {}, std::nullopt);
    auto blockhash = rpc.get_latest_blockhash();
    EXPECT_TRUE(blockhash);
    auto wire = tc::tx::unsigned_legacy(tarn_test::key(kAddress), tarn_test::key(*blockhash), {tc::tx::system_transfer(tarn_test::key(kAddress), tarn_test::key(to), lamports)});
    EXPECT_TRUE(wire);
    return tc::codec::base64_encode(*wire);
  }

  // Must stay declared before result, whose initializer takes the folder's path: members are
  // initialised in the order of declaration.
  tarn_test::TempDir files;
  // The "out" folder does not exist at first. A rejection still arrives there, so writing the
  // answer includes making its folder.
  std::filesystem::path result = files.path() / "out" / "answer.json";
};

TEST_F(DappSheet, TheMessageIsShownThenItsSignatureAnswersTheDapp) {
  // 26 bytes, a newline, 14 bytes, a newline and 17 bytes make the 59 in the title. The second
  // line counts 14 because U+202E takes three bytes in UTF-8. That character reverses the
  // direction of the text after it, so the sheet has to spell it out as [U+202E].
  const std::string message = "Sign in to app.example.org\nNonce: 8f2e\u202e\nIssued 2026-12-12";
  GtkWidget* sheet = open({{"id", "req-7"},
                           {"method", "solana_signMessage"},
                           {"origin", "https://app.example.org"},
                           {"message", message},
                           {"summary", {{"lines", {"Sign in with your wallet", "This is free"}}}}});
  EXPECT_TRUE(labelled(sheet, "Message · 59 bytes of text"));
  EXPECT_TRUE(labelled(sheet, "Sign in to app.example.org"));
  EXPECT_TRUE(labelled(sheet, "Nonce: 8f2e[U+202E]"));
  EXPECT_TRUE(labelled(sheet, "Issued 2026-12-12"));
  // The dApp's own lines are set apart as its words.
  GtkWidget* says = find(sheet, [](GtkWidget* w) { return gtk_widget_has_css_class(w, "mb-signer-dapp-says"); });
  ASSERT_NE(says, nullptr);
  // Searched under the dApp's own box and not the sheet, so the heading and the quoted line must
  // both stand inside it.
  EXPECT_TRUE(labelled(says, "THE DAPP SAYS · not checked by the vault"));
  EXPECT_TRUE(labelled(says, "\u201cThis is free\u201d"));
  ASSERT_TRUE(reviewed(sheet));
  shot("dapp-message");

  // The launcher made the result file, empty, for the answer.
  std::filesystem::create_directories(result.parent_path());
  tarn_test::write_text(result, "");
  // The mode is set outright because the one a new file gets depends on the umask. Starting from
  // 0644 gives the later check for 0600 its meaning: the answer must end up readable by its owner
  // only, even where a wider file was waiting.
  ASSERT_EQ(::chmod(result.c_str(), 0644), 0);
  sign(sheet);
  ASSERT_TRUE(wait_for([&] { return window->closed(); })) << status_text(sheet);
  const json answer = json::parse(tarn_test::read_text(result));
  // The signature is not known beforehand, so it is taken from the answer and put into the
  // expected text; that fixes everything else in the file.
  const std::string signature = answer["signature"];
  EXPECT_EQ(tarn_test::read_text(result), "{\n  \"id\": \"req-7\",\n  \"method\": \"solana_signMessage\",\n  \"ok\": true,\n"
                          "  \"signature\": \"" + signature + "\"\n}");
  struct stat st {};
  ASSERT_EQ(::stat(result.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto raw = tc::codec::base58_decode(signature);
  ASSERT_TRUE(raw);
  // The script gets the original message bytes, with the U+202E character in them, so a signature
  // over the text as displayed would not pass.
  auto verified = tarn_test::run_process({"node", oracle_script(), "verify",
                                          tc::codec::base64_encode(tc::bytes::to_bytes(message)),
                                          tc::codec::base64_encode(*raw), kAddress});
  EXPECT_EQ(verified.out, "ok") << verified.err;
}

TEST_F(DappSheet, BytesThatAreNotTextAreShownInHex) {
  // The four bytes are 00 01 02 ff. The byte ff cannot occur in UTF-8, so they cannot be shown as
  // text.
  GtkWidget* sheet = open({{"id", "req-7"}, {"method", "solana_signMessage"}, {"message_b64", "AAEC/w=="}});
  EXPECT_TRUE(labelled(sheet, "Message · 4 bytes, not text: shown in hex"));
  EXPECT_TRUE(labelled(sheet, "00 01 02 ff"));
  shot("dapp-hex");
}

// The three ways must end alike: the window is closed by the time the call returns, as nothing
// waits for it here, and the file holds exactly the one rejection.
TEST_F(DappSheet, EveryWayOfClosingUnansweredRejectsOnce) {
  struct Case {
    const char* how;
    std::function<void(GtkWidget* sheet, GtkWindow* window)> close;
  } cases[] = {
      {"Cancel", [](GtkWidget* sheet, GtkWindow*) { click(button_labelled(sheet, "Cancel")); }},
      {"the close button", [](GtkWidget* sheet, GtkWindow*) { click(close_button(sheet)); }},
      {"the window manager", [](GtkWidget*, GtkWindow* window) { gtk_window_close(window); }},
  };
  for (const auto& c : cases) {
    // Takes away the last case's answer, which would otherwise pass for this one's, since the
    // expected text is the same.
    std::filesystem::remove_all(result.parent_path());
    GtkWidget* sheet = open({{"id", "req-7"}, {"method", "solana_signMessage"}, {"message", "hello"}});
    c.close(sheet, GTK_WINDOW(window->ctx.window.get()));
    EXPECT_TRUE(window->closed()) << c.how;
    EXPECT_EQ(tarn_test::read_text(result), kRejection) << c.how;
    window.reset();
    env.clear();
  }
}

// The bytes offered as a message are really a transfer transaction. An empty paint from the
// replaced review body lets Sign come on, so the [R11] refusal can come only from the check made
// when the run starts.
TEST_F(DappSheet, ARunTheVaultBlocksWritesNothingUntilCancel) {
  // The sheet's review let it through; the run's own review does not.
  sg::set_review_body([](auto&&...) { return sg::ReviewPaint{}; });
  auto wire = tc::tx::decode_b64(transfer(tc::keypair::Keypair::generate().address(), 1));
  ASSERT_TRUE(wire);
  GtkWidget* sheet = open({{"id", "req-7"}, {"method", "solana_signMessage"}, {"message_b64", tc::codec::base64_encode(*wire)}});
  sign(sheet);
  ASSERT_TRUE(status_starts(sheet, "Blocked by the vault: [R11] "));
  // A blocked run is not an answer: the dApp hears nothing, Sign comes back on, and the person
  // still decides. Only Cancel then writes the rejection.
  EXPECT_FALSE(std::filesystem::exists(result));
  EXPECT_FALSE(window->closed());
  EXPECT_TRUE(gtk_widget_get_sensitive(button_labelled(sheet, "Sign")));
  click(button_labelled(sheet, "Cancel"));
  EXPECT_EQ(tarn_test::read_text(result), kRejection);
}

TEST_F(DappSheet, AnAnswerThatCannotBeWrittenIsShownAndTheWindowStays) {
  const auto target = files.path() / "target.txt";
  tarn_test::write_text(target, "not yours");
  GtkWidget* sheet = open({{"id", "req-7"}, {"method", "solana_signMessage"}, {"message", "hello"}});
  // Planted after the request was read.
  std::filesystem::create_directories(result.parent_path());
  // The link has to come after open(), because a result path that is a link already is refused
  // when the request is read, and Sign would then never come on.
  std::filesystem::create_symlink(target, result);
  sign(sheet);
  ASSERT_TRUE(status_starts(sheet, "Signed, but nothing reached the dApp. The answer could not be written to " +
                                       result.string() + ": "));
  EXPECT_FALSE(window->closed());
  EXPECT_TRUE(gtk_widget_get_sensitive(button_labelled(sheet, "Sign")));
  // The write must not follow the link, so the file behind it keeps its text.
  EXPECT_EQ(tarn_test::read_text(target), "not yours");
  shot("dapp-answer-unwritable");

  // The rejection fails the same way: shown, and the next close leaves.
  click(button_labelled(sheet, "Cancel"));
  // The first Cancel stays open to show that the rejection was not written; the second one leaves
  // without it. Closing at once would hide the failure, and refusing again would trap the person
  // in the window.
  EXPECT_FALSE(window->closed());
  EXPECT_TRUE(status_starts(sheet, "The rejection could not be written to " + result.string() + ": "));
  click(button_labelled(sheet, "Cancel"));
  EXPECT_TRUE(window->closed());
  EXPECT_EQ(tarn_test::read_text(target), "not yours");
}

TEST_F(DappSheet, AResultFolderThatCannotBeWrittenIsShown) {
  // Read-only bits do not stop root: a file where the folder should be does.
  const bool root = ::geteuid() == 0;
  if (root) {
    tarn_test::write_text(result.parent_path(), "a file, not a folder");
  } else {
    std::filesystem::create_directories(result.parent_path());
    // Mode 0500 lets the owner enter and list the folder but create nothing in it.
    ASSERT_EQ(::chmod(result.parent_path().c_str(), 0500), 0);
  }
  GtkWidget* sheet = open({{"id", "req-7"}, {"method", "solana_signMessage"}, {"message", "hello"}});
  click(close_button(sheet));
  EXPECT_FALSE(window->closed());
  EXPECT_TRUE(status_starts(sheet, "The rejection could not be written to " + result.string() + ": "));
  shot("dapp-rejection-unwritable");
  if (!root) ::chmod(result.parent_path().c_str(), 0700);
}

// The request pays 9,000,000 lamports, the 0.009 SOL of the warning. The close attempt in the
// middle must neither shut the window nor write a rejection, for the dApp would then be told no
// about a payment that lands.
TEST_F(DappSheet, SignAndSendLandsAndTheWindowWaitsForIt) {
  const std::string to = tc::keypair::Keypair::generate().address();
  GtkWidget* sheet = open({{"id", "req-9"},
                           {"method", "solana_signAndSendTransaction"},
                           {"origin", "https://app.example.org"},
                           {"transaction", transfer(to, 9'000'000)}});
  ASSERT_TRUE(reviewed(sheet));
  // SOL to a new payee: the review warns, and the person ticks that they read it.
  GtkWidget* ack = find(sheet, [](GtkWidget* w) { return gtk_widget_has_css_class(w, "mb-signer-extra"); });
  ASSERT_TRUE(ack && gtk_widget_get_visible(ack));
  // The warning keeps Sign off until it is acknowledged, so the tick has to come before sign().
  gtk_check_button_set_active(GTK_CHECK_BUTTON(ack), TRUE);
  // The warning names the payee whole: no hyphen where its line breaks.
  GtkWidget* payee = label_starting(sheet, "Sends 0.009 SOL to " + to);
  ASSERT_NE(payee, nullptr);
  PangoAttrIterator* attrs = pango_attr_list_get_iterator(gtk_label_get_attributes(GTK_LABEL(payee)));
  // Pango inserts hyphens at breaks inside a word unless this attribute is 0, so a missing
  // attribute fails as well. The attribute is only borrowed from the iterator and is read before
  // the iterator is destroyed.
  const auto* hyphens = reinterpret_cast<PangoAttrInt*>(pango_attr_iterator_get(attrs, PANGO_ATTR_INSERT_HYPHENS));
  EXPECT_TRUE(hyphens != nullptr && hyphens->value == 0);
  pango_attr_iterator_destroy(attrs);
  shot("dapp-send");
  // A slow node: the window must not close, or reject, while the send is out.
  tarn_test::shared_chain().control("setLatency", {{"ms", 1500}});
  sign(sheet);
  // Sign first opens the wallet and looks for what it sent before: the
  // send is out once the worker is.
  ASSERT_TRUE(wait_for([] { return tarn_vault::pages::signer::dapp_run_in_flight(); })) << status_text(sheet);
  gtk_window_close(GTK_WINDOW(window->ctx.window.get()));
  EXPECT_FALSE(window->closed());
  EXPECT_TRUE(status_starts(sheet, "Signing is under way"));
  EXPECT_FALSE(std::filesystem::exists(result));
  // The slowed calls add up, so this wait gets a longer limit than the default.
  ASSERT_TRUE(wait_for([&] { return window->closed(); }, 60)) << status_text(sheet);
  const json answer = json::parse(tarn_test::read_text(result));
  EXPECT_EQ(answer["id"], "req-9");
  EXPECT_EQ(answer["ok"], true) << answer.dump();
  // Back to full speed for the test's own queries; TearDown does it again for a test that ended
  // early.
  tarn_test::shared_chain().control("setLatency", {{"ms", 0}});
  auto rpc = tc::rpc::Rpc::with_endpoints(tarn_test::shared_chain().url(), {}, std::nullopt);
  // The payee's key was generated for this test, so its balance is exactly what was sent.
  EXPECT_EQ(*rpc.get_balance(to), 9'000'000u);
  // The method takes a list of signatures inside its parameter list, hence the two nested arrays.
  // A null entry in the reply would mean that the chain does not know the signature.
  auto status = rpc.call("getSignatureStatuses", json::array({json::array({answer["signature"]})}));
  ASSERT_TRUE(status);
  EXPECT_FALSE((*status)["value"][0].is_null());
}

// The window read the request once: the file rewritten after the sheet is
// shown, to pay a stranger, is not what Sign signs and sends.
TEST_F(DappSheet, AFileRewrittenAfterTheSheetIsShownPaysNoStranger) {
  const std::string to = tc::keypair::Keypair::generate().address();
  const std::string stranger = tc::keypair::Keypair::generate().address();
  GtkWidget* sheet = open({{"id", "req-5"}, {"method", "solana_signAndSendTransaction"}, {"transaction", transfer(to, 4'000'000)}});
  ASSERT_TRUE(reviewed(sheet));
  // Makes sure the sheet has shown the first payee before the file is changed; the rewrite must
  // come after the request was read and reviewed.
  ASSERT_NE(label_starting(sheet, "Sends 0.004 SOL to " + to), nullptr);
  // Keeps the id and the method and changes only the transaction, so nothing but the payee and the
  // amount could tell the two requests apart.
  tarn_test::write_text(files.path() / "request.json",
                        json{{"id", "req-5"},
                             {"method", "solana_signAndSendTransaction"},
                             {"transaction", transfer(stranger, 2'000'000'000)}}
                            .dump());
  GtkWidget* ack = find(sheet, [](GtkWidget* w) { return gtk_widget_has_css_class(w, "mb-signer-extra"); });
  ASSERT_TRUE(ack && gtk_widget_get_visible(ack));
  gtk_check_button_set_active(GTK_CHECK_BUTTON(ack), TRUE);
  sign(sheet);
  ASSERT_TRUE(wait_for([&] { return window->closed(); }, 60)) << status_text(sheet);
  auto rpc = tc::rpc::Rpc::with_endpoints(tarn_test::shared_chain().url(), {}, std::nullopt);
  // Both balances are needed: the shown payee got its 4,000,000 lamports, and the stranger, a new
  // address, got nothing.
  EXPECT_EQ(*rpc.get_balance(to), 4'000'000u);
  EXPECT_EQ(*rpc.get_balance(stranger), 0u);
}

// A request that cannot be read, or whose transactions cannot be decoded, is
// refused as the window reads it: one line at once, no password, no Sign.
TEST_F(DappSheet, AnUnreadableRequestIsRefusedBeforeThePassword) {
  const auto pipe = files.path() / "pipe.json";
  // Opening a pipe for reading blocks until a writer comes, and none does here. The window has to
  // look at the file's type first, or the test would hang.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto batch = files.path() / "batch.json";
  // The first transaction is well formed and the second is a number, so one bad entry must refuse
  // the whole batch.
  tarn_test::write_text(batch, json{{"id", "req-3"},
                                    {"method", "solana_signAllTransactions"},
                                    {"origin", "https://app.example.org"},
                                    {"transactions", {transfer(kAddress, 1), 7}}}
                                   .dump());
  struct Case {
    const char* what;
    std::filesystem::path path;
    std::string line;
  } cases[] = {
      {"a pipe, never waited on", pipe,
       "Could not read the WalletConnect request " + pipe.string() + ": it is not a regular file"},
      {"a list with a number in it", batch, "Unreadable transaction in batch: not a string"},
  };
  for (const auto& c : cases) {
    // A fresh result path for each request, as a launcher gives it.
    std::filesystem::remove(result);
    // Goes to the base open() because the request is already on disk under its own name, and a
    // pipe must not be written to.
    GtkWidget* sheet = SheetTest::open({{sv::kWcRequest, c.path.string()}, {sv::kWcResult, result.string()}});
    GtkWidget* block = label_starting(sheet, c.line);
    ASSERT_NE(block, nullptr) << c.what << ": " << status_text(sheet);
    EXPECT_TRUE(gtk_widget_has_css_class(block, "mb-signer-block")) << c.what;
    EXPECT_FALSE(gtk_widget_get_visible(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY))) << c.what;
    EXPECT_FALSE(gtk_widget_get_sensitive(button_labelled(sheet, "Sign"))) << c.what;
    // Nothing is reviewed after it: the refusal stays the one line.
    EXPECT_FALSE(gtk_widget_get_visible(label_starting(sheet, "Vault is decoding"))) << c.what;
    // One refusal and no more: a review that still ran would add lines of its own.
    EXPECT_EQ(find_all(sheet, [](GtkWidget* w) { return gtk_widget_has_css_class(w, "mb-signer-block"); }).size(), 1u)
        << c.what;
    if (c.path == batch) {
      EXPECT_TRUE(labelled(sheet, "https://app.example.org"));
      shot("dapp-refused");
    }
    // Cancel still answers the dApp, with the id the file gave.
    click(button_labelled(sheet, "Cancel"));
    EXPECT_TRUE(window->closed()) << c.what;
    EXPECT_EQ(json::parse(tarn_test::read_text(result))["id"], c.path == batch ? "req-3" : "") << c.what;
    window.reset();
    env.clear();
  }
}


// A result path that could never take the answer is refused as the window
// reads the request: one line, no password, no Sign; and a close answers
// nothing there. The vault's own file stays as it was, byte for byte.
TEST_F(DappSheet, AResultPathThatCouldOverwriteTheWalletIsRefusedBeforeThePassword) {
  // Read before any window opens, so the comparison at the end covers all the cases together.
  const std::filesystem::path vault = tc::store::wallets_path();
  const std::string vault_bytes = tarn_test::read_text(vault);
  ASSERT_FALSE(vault_bytes.empty());
  const auto elsewhere = files.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  // Gives the wallet's folder a second name. The path then seems to lie elsewhere, so a comparison
  // of the texts alone would let it through; it has to be resolved first.
  std::filesystem::create_directory_symlink(vault.parent_path(), elsewhere / "looks-harmless");
  tarn_test::write_text(elsewhere / "target.json", "");
  std::filesystem::create_symlink(elsewhere / "target.json", elsewhere / "link.json");
  // A file that already has content is refused, while the new or empty one a launcher prepares is
  // accepted, as the message test shows.
  tarn_test::write_text(elsewhere / "full.json", "the launcher's own notes");
  const std::filesystem::path config = tc::store::config_dir() / "answer.json";
  const std::filesystem::path cache = files.path() / "cache";
  // Puts the cache folder under the test's own directory until the test ends. The path below it is
  // never created here, so the refusal must also work for folders that do not exist yet.
  tarn_test::ScopedEnv cache_env{"XDG_CACHE_HOME", cache.string()};
  const std::string inside = "it is inside the wallet's own folders";
  struct Case {
    std::filesystem::path path;
    std::string why;
  } cases[] = {
      {vault, inside},
      {elsewhere / "looks-harmless" / vault.filename(), inside},
      {config, inside},
      {cache / "tarn-wallet" / "idl" / "answer.json", inside},
      {elsewhere / "link.json", "it is a symbolic link"},
      {elsewhere / "full.json", "it already holds something; the answer goes only to a new or empty file"},
  };
  for (const auto& c : cases) {
    tarn_test::write_text(files.path() / "request.json",
                          json{{"id", "req-8"}, {"method", "solana_signMessage"}, {"message", "hello"}}.dump());
    GtkWidget* sheet =
        SheetTest::open({{sv::kWcRequest, (files.path() / "request.json").string()}, {sv::kWcResult, c.path.string()}});
    // The line repeats the path as the request gave it, not as it resolves, so the person can
    // recognise it.
    const std::string line = "The answer cannot go to " + c.path.string() + ": " + c.why;
    GtkWidget* block = label_starting(sheet, line);
    ASSERT_NE(block, nullptr) << c.path << ": " << status_text(sheet);
    EXPECT_TRUE(gtk_widget_has_css_class(block, "mb-signer-block")) << c.path;
    EXPECT_FALSE(gtk_widget_get_visible(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY))) << c.path;
    EXPECT_FALSE(gtk_widget_get_sensitive(button_labelled(sheet, "Sign"))) << c.path;
    // Escape, Cancel or the window manager: the window closes and writes nothing.
    gtk_window_close(GTK_WINDOW(window->ctx.window.get()));
    // Closes at the first try, unlike a rejection that could not be written: no write is attempted
    // for a refused path, so there is no failure to show.
    EXPECT_TRUE(window->closed()) << c.path << ": " << status_text(sheet);
    window.reset();
    env.clear();
  }
  EXPECT_EQ(tarn_test::read_text(vault), vault_bytes);
  // This file did not exist before, so its absence shows that the close wrote nothing; for the
  // files that did exist, their contents are compared instead.
  EXPECT_FALSE(std::filesystem::exists(config));
  EXPECT_FALSE(std::filesystem::exists(cache / "tarn-wallet" / "idl" / "answer.json"));
  EXPECT_EQ(tarn_test::read_text(elsewhere / "target.json"), "");
  EXPECT_EQ(tarn_test::read_text(elsewhere / "full.json"), "the launcher's own notes");
}

}  // namespace
