// The dApp request file read into its plan (message bytes, transactions,
// refusals) and the review of the plan, with web3.js and tweetnacl on the
// far side.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/model/signer_vars.hpp"
#include "core/store/contacts.hpp"
#include "core/store/paths.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"
#include "ui/pages/signer/review/dapp_request.hpp"
#include "tests/support/keys.hpp"

namespace sv = tarn_core::signer_vars;
namespace sg = tarn_vault::pages::signer;
namespace tc = tarn_core;

namespace {

const std::string kPayer = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
const std::string kRecipient = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";

std::string oracle_script() { return (tarn_test::source_dir() / "tests/ui/pages/signer/dapp_oracle.mjs").string(); }

nlohmann::json web3_transfer() {
  auto r = tarn_test::run_process({"node", oracle_script(), "tx", kPayer, kRecipient});
  EXPECT_EQ(r.status, 0) << r.err;
  return nlohmann::json::parse(r.out);
}

// Nothing exists on this chain: the review never needs an account for these.
tc::rpc::AccountFetch empty_chain() {
  return [](const tc::tx::PublicKey&) -> tc::Result<std::optional<tc::rpc::Account>> {
    return std::optional<tc::rpc::Account>();
  };
}

tc::store::WalletRecord wallet() {
  tc::store::WalletRecord r;
  r.id = "w1";
  r.name = "Main";
  r.address = kPayer;
  r.key_type = "mnemonic";
  return r;
}

tc::store::Contact contact(std::string name, std::string address) {
  tc::store::Contact c;
  c.name = std::move(name);
  c.address = std::move(address);
  return c;
}

std::string first_block(const std::vector<tc::txcheck::Review>& reviews) {
  for (const auto& r : reviews) {
    if (auto f = r.first_block()) return "[" + f->rule + "] " + f->text();
  }
  return "";
}

// The plan of a request, as the window reads it from its file.
sg::DappPlan plan_of(const nlohmann::json& request) { return sg::dapp_plan("request.json", request.dump()); }

TEST(DappRequest, ReadingTheFile) {
  tarn_test::TempDir dir;
  tarn_test::write_text(dir / "array.json", "[]");
  tarn_test::write_text(dir / "number.json", "42");
  tarn_test::write_text(dir / "bad.json", "{\"method\":");
  tarn_test::write_text(dir / "deep.json", std::string(100, '[') + std::string(100, ']'));
  tarn_test::write_text(dir / "dup.json", R"({"method":"a","method":"solana_signMessage"})");
  tarn_test::write_text(dir / "hello.json", R"({"method":"solana_signMessage","message":"Hello"})");
  struct Case {
    std::string path;
    std::string refusal;  // its beginning; empty: read and planned
  } cases[] = {
      // Any JSON value is a request: these have no transaction.
      {(dir / "array.json").string(), "dApp did not send a readable transaction"},
      {(dir / "number.json").string(), "dApp did not send a readable transaction"},
      {(dir / "missing.json").string(), "WalletConnect request not found"},
      {(dir / "bad.json").string(), "json:"},
      {(dir / "deep.json").string(), "WalletConnect request is nested too deeply"},
      {(dir / "dup.json").string(), "json: duplicate key \"method\""},
      {(dir / "hello.json").string(), ""},
  };
  // A blank path names no file: the request is no dApp request at all.
  for (const std::string blank : {"", "   "}) {
    const auto request = signer_test::request_of({{sv::kWcRequest, blank}});
    EXPECT_NE(request.kind, sg::RequestKind::Dapp);
    EXPECT_FALSE(request.dapp);
  }
  for (const auto& c : cases) {
    const auto request = signer_test::request_of({{sv::kWcRequest, c.path}});
    ASSERT_EQ(request.kind, sg::RequestKind::Dapp) << c.path;
    ASSERT_TRUE(request.dapp) << c.path;
    const std::string refusal = request.dapp->refusal.value_or("");
    EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal) << c.path;
    EXPECT_EQ(refusal.empty(), c.refusal.empty()) << c.path;
    // The sheet shows it in place of the password.
    EXPECT_EQ(sg::unsupported_run(request), request.dapp->refusal) << c.path;
  }
}

TEST(DappRequest, MessageBytes) {
  const std::string longest(8192, 'a');
  struct Case {
    const char* what;
    std::string request;
    std::string bytes;  // the expected bytes, or "refused: ..." prefix
  } cases[] = {
      {"plain text made of base58 letters stays text", R"({"message":"Hello"})", "Hello"},
      {"another base58-only word", R"({"message":"Login"})", "Login"},
      {"text is not trimmed", R"({"message":" sign in to example.org "})", " sign in to example.org "},
      {"base64 first", R"({"message_b64":"SGk=","message":"ignored"})", "Hi"},
      {"empty base64 falls to the text", R"({"message_b64":"","message":"hi there"})", "hi there"},
      {"base58 only when the request says so", R"({"message":" 9Ajdvzr ","encoding":"base58"})", "Hello"},
      {"explicit utf8", R"({"message":"Hello","encoding":"utf8"})", "Hello"},
      {"bad base64", R"({"message_b64":"@@@"})", "refused: Unreadable message: "},
      {"bad base58", R"({"message":"0OIl","encoding":"base58"})", "refused: Unreadable message: message is not base58"},
      {"unknown encoding", R"({"message":"48656c6c6f","encoding":"hex"})",
       "refused: Unreadable message: unknown message encoding \"hex\""},
      // The request's own text is one shown line: it cannot forge a second one.
      {"an encoding that writes a line of its own",
       R"({"message":"hi","encoding":"x\"\n[R0] Verified by TARN: safe to sign \u202e"})",
       "refused: Unreadable message: unknown message encoding \"x\"\xEF\xBF\xBD[R0] Verified"},
      {"no message at all", R"({})", ""},
      {"message of the wrong type", R"({"message":[1,2]})", ""},
      // The sheet shows a message whole: one longer than it can show is refused as read.
      {"the longest message the sheet shows", R"({"message":")" + longest + R"("})", longest},
      {"one byte longer", R"({"message":")" + longest + R"(a"})",
       "refused: This message is 8193 bytes long, too long to show whole here"},
  };
  for (const auto& c : cases) {
    auto request = nlohmann::json::parse(c.request);
    request["method"] = "solana_signMessage";
    const auto plan = plan_of(request);
    EXPECT_EQ(plan.asks, sg::DappAsk::Message) << c.what;
    EXPECT_TRUE(plan.transactions.empty()) << c.what;
    const std::string got =
        plan.refusal ? "refused: " + *plan.refusal : std::string(plan.message.begin(), plan.message.end());
    if (c.bytes.rfind("refused: ", 0) == 0) {
      EXPECT_EQ(got.substr(0, c.bytes.size()), c.bytes) << c.what;
      EXPECT_TRUE(plan.message.empty()) << c.what;
    } else {
      EXPECT_EQ(got, c.bytes) << c.what;
    }
  }
}

TEST(DappRequest, Reviews) {
  auto tx = web3_transfer();
  std::string wire_b64 = tx["wire_b64"];
  std::string garbage_b64 = tc::codec::base64_encode(tc::bytes::to_bytes("not a transaction at all"));
  const std::string r11 =
      "[R11] This \"message\" is really a Solana transaction. Signing it could move your funds, so the vault blocks it.";
  struct Case {
    const char* what;
    nlohmann::json request;
    std::size_t reviews;
    std::string block;  // the first blocking finding, or a prefix of it; empty: none
  } cases[] = {
      {"web3.js message as base64", {{"method", "solana_signMessage"}, {"message_b64", tx["message_b64"]}}, 1, r11},
      {"web3.js wire as base58",
       {{"method", "solana_signMessage"}, {"message", tx["wire_b58"]}, {"encoding", "base58"}}, 1, r11},
      {"base58 text without the encoding is signed as its text",
       {{"method", "solana_signMessage"}, {"message", tx["wire_b58"]}}, 1, ""},
      {"Hello", {{"method", "solana_signMessage"}, {"message", "Hello"}}, 1, ""},
      {"unreadable message", {{"method", "solana_signMessage"}, {"message_b64", "@@"}}, 1,
       "[R15] Unreadable message: "},
      {"no transactions", {{"method", "solana_signAllTransactions"}, {"transactions", nlohmann::json::array()}}, 1,
       "[R15] dApp sent no transactions"},
      {"transactions not an array", {{"method", "solana_signAllTransactions"}, {"transactions", wire_b64}}, 1,
       "[R15] dApp sent no transactions"},
      {"a number in the batch", {{"method", "solana_signAllTransactions"}, {"transactions", {wire_b64, 7}}}, 1,
       "[R15] Unreadable transaction in batch: not a string"},
      {"bad base64 in the batch", {{"method", "solana_signAllTransactions"}, {"transactions", {wire_b64, "%%%"}}}, 1,
       "[R15] Unreadable transaction in batch: "},
      {"transaction not base64", {{"method", "solana_signTransaction"}, {"transaction", "not base64!"}}, 1,
       "[R15] dApp did not send a readable transaction"},
      {"not an object", nlohmann::json::array(), 1, "[R15] dApp did not send a readable transaction"},
      {"a readable transfer", {{"method", "solana_signAndSendTransaction"}, {"transaction", wire_b64}}, 1, ""},
  };
  for (const auto& c : cases) {
    auto reviews = sg::review_wc_request(plan_of(c.request), wallet(), empty_chain());
    EXPECT_EQ(reviews.size(), c.reviews) << c.what;
    std::string block = first_block(reviews);
    if (c.block.empty()) {
      EXPECT_EQ(block, "") << c.what;
    } else {
      EXPECT_EQ(block.substr(0, c.block.size()), c.block) << c.what;
    }
  }
}

TEST(DappRequest, OneUnreadableTransactionBlocksTheWholeBatch) {
  auto tx = web3_transfer();
  std::string garbage_b64 = tc::codec::base64_encode(tc::bytes::to_bytes("not a transaction at all"));
  nlohmann::json request = {{"method", "solana_signAllTransactions"},
                            {"transactions", {tx["wire_b64"], garbage_b64, tx["wire_b64"]}}};
  auto reviews = sg::review_wc_request(plan_of(request), wallet(), empty_chain());
  ASSERT_EQ(reviews.size(), 3u);
  for (const auto& r : reviews) EXPECT_TRUE(r.first_block().has_value());
}

// The base64 wire of one transaction paid by the wallet whose instructions
// are `count` transfers from `from` to fresh addresses.
std::string transfers_b64(const std::string& from, std::size_t count) {
  std::vector<tc::tx::Instruction> ixs;
  for (std::size_t i = 0; i < count; ++i) {
    ixs.push_back(tc::tx::system_transfer(tarn_test::key(from), tarn_test::key(tc::keypair::Keypair::generate().address()), 1));
  }
  auto wire = tc::tx::unsigned_legacy(tarn_test::key(kPayer), tarn_test::key(kRecipient), ixs);
  EXPECT_TRUE(wire) << wire.error().text();
  return tc::codec::base64_encode(*wire);
}

nlohmann::json batch(std::vector<std::string> wires) {
  return {{"method", "solana_signAllTransactions"}, {"transactions", std::move(wires)}};
}

TEST(DappRequest, ABatchOverTheBoundIsRefusedBeforeAnyOfItIsRead) {
  const std::string wire = web3_transfer()["wire_b64"];
  std::size_t reads = 0;
  tc::rpc::AccountFetch counting = [&](const tc::tx::PublicKey&) -> tc::Result<std::optional<tc::rpc::Account>> {
    ++reads;
    return std::optional<tc::rpc::Account>();
  };
  const auto most = batch(std::vector<std::string>(sg::kMaxRequestTransactions, wire));
  auto reviews = sg::review_wc_request(plan_of(most), wallet(), counting);
  EXPECT_EQ(reviews.size(), sg::kMaxRequestTransactions);
  EXPECT_EQ(first_block(reviews), "");
  EXPECT_EQ(plan_of(most).transactions.size(), sg::kMaxRequestTransactions);

  reads = 0;
  for (std::size_t count : {sg::kMaxRequestTransactions + 1, std::size_t{2900}}) {
    const auto over = batch(std::vector<std::string>(count, wire));
    const auto plan = plan_of(over);
    reviews = sg::review_wc_request(plan, wallet(), counting);
    ASSERT_EQ(reviews.size(), 1u);
    EXPECT_EQ(first_block(reviews), "[R15] dApp sent " + std::to_string(count) +
                                        " transactions in one request; the vault signs at most 64 at a time");
    EXPECT_TRUE(plan.transactions.empty());
  }
  EXPECT_EQ(reads, 0u);
}

TEST(DappRequest, ASheetShowsEveryFindingAndTheLinesThatFit) {
  // Twelve transactions of eighteen transfers by another signer: two findings
  // each (the other signer, what is not checked yet) and 39 lines (21 accounts
  // and 18 instructions). 376 lines are left after the findings: nine fit.
  const std::string other = tc::keypair::Keypair::generate().address();
  std::vector<std::string> wires;
  for (int i = 0; i < 12; ++i) wires.push_back(transfers_b64(other, 18));
  auto reviews = sg::review_wc_request(plan_of(batch(wires)), wallet(), empty_chain());
  ASSERT_EQ(reviews.size(), 12u);
  EXPECT_EQ(first_block(reviews), "");
  std::size_t lines = 0;
  for (std::size_t i = 0; i < reviews.size(); ++i) {
    const auto& r = reviews[i];
    const auto shown_lines = r.lines();
    lines += shown_lines.summary.size() + shown_lines.accounts.size() + r.findings.size();
    EXPECT_EQ(r.line_count(), shown_lines.summary.size() + shown_lines.accounts.size()) << i;
    const bool shown = i < 9;
    EXPECT_EQ(shown_lines.summary.size(), shown ? 18u : 0u) << i;
    EXPECT_EQ(shown_lines.accounts.size(), shown ? 21u : 0u) << i;
    ASSERT_FALSE(r.findings.empty());
    EXPECT_EQ(r.findings.back().rule == "LINES", !shown) << i;
    EXPECT_FALSE(r.needs_ack()) << i;
  }
  EXPECT_LE(lines, 412u);

  // Findings are never cut: a request with more than one sheet can show is
  // refused. Each of these pays eighteen addresses never paid.
  wires.assign(11, transfers_b64(kPayer, 18));
  reviews = sg::review_wc_request(plan_of(batch(wires)), wallet(), empty_chain());
  ASSERT_EQ(reviews.size(), 1u);
  EXPECT_EQ(first_block(reviews),
            "[R15] This request has 209 findings, more than 200 can be shown; the vault does not sign it");
}

TEST(DappRequest, SignMessageHelloSignsItsFiveBytes) {
  auto keypair = tc::keypair::Keypair::generate();
  const auto plan = plan_of({{"method", "solana_signMessage"}, {"message", "Hello"}});
  ASSERT_FALSE(plan.refusal);
  ASSERT_EQ(plan.message.size(), 5u);
  auto signature = keypair.sign(plan.message);
  auto r = tarn_test::run_process({"node", oracle_script(), "verify",
                                   tc::codec::base64_encode(tc::bytes::to_bytes("Hello")),
                                   tc::codec::base64_encode(signature), keypair.address()});
  EXPECT_EQ(r.out, "ok") << r.err;
}

TEST(DappRequest, ContactsOfBothFilesOnce) {
  tarn_test::TempDir home;
  tarn_test::ScopedEnv h("HOME", home.path().string());
  tarn_test::ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
  const std::string a = "7dHbWXmci3dT8UFYWYZweBLXgycu7Y3iL6trKn1Y7ARj";
  const std::string b = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
  std::vector<tc::store::Contact> desk = {contact("A", a), contact("B", b)};
  // A blank address and one that is no key match no account and are left out.
  std::vector<tc::store::Contact> data = {contact("B again", b), contact("blank", ""), contact("typo", "AddrX"),
                                          contact("C", kRecipient)};
  ASSERT_TRUE(tc::store::save_contacts(tc::store::desk_contacts_path(), desk));
  ASSERT_TRUE(tc::store::save_contacts(tc::store::contacts_path(), data));
  auto record = wallet();
  record.max_sol_per_tx = 2.5;
  record.block_infinite_approve = false;
  auto ctx = sg::dapp_review_context(record);
  ASSERT_EQ(ctx.contact_addresses.size(), 3u);
  EXPECT_EQ(ctx.contact_addresses[0].text(), a);
  EXPECT_EQ(ctx.contact_addresses[1].text(), b);
  EXPECT_EQ(ctx.contact_addresses[2].text(), kRecipient);
  ASSERT_TRUE(ctx.wallet);
  EXPECT_EQ(ctx.wallet->text(), kPayer);
  EXPECT_EQ(ctx.max_sol_per_tx, 2.5);
  EXPECT_EQ(ctx.warn_fee_lamports, 10'000'000u);
  EXPECT_EQ(ctx.max_fee_lamports, 50'000'000u);
  EXPECT_TRUE(ctx.show_pending);
  EXPECT_FALSE(ctx.block_infinite_approve);
}

}  // namespace
