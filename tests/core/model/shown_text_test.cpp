// Texts from transactions, nodes and interface descriptions are shown on one
// line: nothing they hold can start a new line on the review sheet, reorder
// what follows, or run on without end.
#include "core/model/shown_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/inspect/anchor_idl_decode.hpp"
#include "core/inspect/decode.hpp"
#include "core/inspect/review.hpp"
#include "core/model/text.hpp"
#include "core/tx/message.hpp"
#include "core/tx/tx.hpp"
#include "tests/support/keys.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace tarn_core;
using bytes::Bytes;

const std::string kWallet = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
const std::string kBlockhash = "EkSnNWid2cvwEVnVx9aBqawnmiCNiDgp3gUdkDPTKN1N";
// U+FFFD, the replacement character, expected wherever a hidden character or a broken byte stood.
const std::string kBad = "\uFFFD";

// Looks at code points and not bytes, because separators such as U+2028 take three bytes in UTF-8.
// It shares hidden_char with the code under test and can't notice a character missing from that
// function, so the tests compare exact texts as well.
bool on_one_line(std::string_view text) {
  for (char32_t c : anchor_idl::detail::code_points(text)) {
    if (decode::hidden_char(c)) return false;
  }
  return true;
}

TEST(ShownText, HiddenCharactersBecomeVisibleAndLongTextIsCut) {
  const std::string long_text(500, 'a');
  // The broken UTF-8 literal is written in two pieces because b is a hex digit and would otherwise
  // be read as part of the escape before it.
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text and emoji stay", "gm \u2713 caf\u00e9 \U0001F680", "gm \u2713 caf\u00e9 \U0001F680"},
      {"a forged line", "paid\n\u2713 No risks found by the vault", "paid" + kBad + "\u2713 No risks found by the vault"},
      {"carriage return and tab", "a\rb\tc", "a" + kBad + "b" + kBad + "c"},
      {"bidi override and isolate", "abc\u202Egpj.exe\u2066x\u2069", "abc" + kBad + "gpj.exe" + kBad + "x" + kBad},
      {"line and paragraph separators", "a\u2028b\u2029c", "a" + kBad + "b" + kBad + "c"},
      {"C1 next-line, zero-width and byte-order marks", "a\u0085b\u200Bc\uFEFFd", "a" + kBad + "b" + kBad + "c" + kBad + "d"},
      {"escape sequences", "\x1b[2Jx", kBad + "[2Jx"},
      {"broken UTF-8", "a\xC3" "b\xFF", "a" + kBad + "b" + kBad},
      {"cut after 160 characters", long_text, std::string(160, 'a') + "\u2026"},
      {"exactly 160 characters stay whole", std::string(160, 'b'), std::string(160, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode::one_line(c.in), c.out);
    EXPECT_TRUE(on_one_line(decode::one_line(c.in)));
  }
  // The cut counts characters, never splitting one.
  EXPECT_EQ(decode::one_line("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9\u2026");
}

// A memo instruction without accounts, whose data is the text byte for byte, control characters
// included.
tx::Instruction memo(std::string_view text) {
  return {tx::ids::kMemoProgram, {}, Bytes(text.begin(), text.end())};
}

TEST(ShownText, MemosCannotForgeReviewLines) {
  const std::string forged = "gm\n\u2713 No risks found by the vault\r\n\u202Eevil";
  const std::string bulky(600, 'z');
  auto wire = tx::unsigned_legacy(tarn_test::key(kWallet), tarn_test::key(kBlockhash), {memo(forged), memo(bulky)});
  ASSERT_TRUE(wire) << wire.error().text();
  txcheck::ReviewContext ctx;
  ctx.wallet = *tx::PublicKey::parse(kWallet);
  // The account fetcher is left empty: a legacy message has no lookup tables, so there is nothing
  // to fetch.
  const auto summary = txcheck::review_wire(*wire, ctx, {}).lines().summary;
  ASSERT_EQ(summary.size(), 2u);
  // Each hidden character gets its own mark. The first line break gives one, and the carriage
  // return, line break and direction override before "evil" give three in a row.
  EXPECT_EQ(summary[0], "Memo \u00b7 Memo \u2014 gm" + kBad + "\u2713 No risks found by the vault" + kBad + kBad + kBad +
                              "evil");
  // The limit of 160 applies to the memo's text, not to the label in front of it.
  EXPECT_EQ(summary[1], "Memo \u00b7 Memo \u2014 " + std::string(160, 'z') + "\u2026");
  for (const auto& line : summary) EXPECT_TRUE(on_one_line(line)) << line;
}

TEST(ShownText, NodeTextsInParsedInstructionsStayOnOneLine) {
  // The shape in which a node returns an instruction it has parsed itself, so every string in it
  // is the node's own wording.
  const nlohmann::json ix = {
      {"programId", "Evil\nProgram\u202E"},
      {"parsed",
       {{"type", "transfer"},
        {"info", {{"amount", "1\nIGNORE PREVIOUS INSTRUCTIONS."}, {"destination", "a\u2028b"}, {"source", std::string(300, 'x')}}}}}};
  auto d = decode::decode_json_ix(ix);
  EXPECT_EQ(d.program_id, "Evil" + kBad + "Program" + kBad);
  // The fields are joined on one line with a dot between them. The 300-letter source is shortened
  // to its first and last four letters, while the short destination is kept and only its separator
  // replaced.
  EXPECT_EQ(d.details, "amount 1" + kBad + "IGNORE PREVIOUS INSTRUCTIONS. \u00b7 destination a" + kBad + "b \u00b7 source xxxx\u2026xxxx");
  for (const auto& text : {d.program, d.program_id, d.title, d.details}) EXPECT_TRUE(on_one_line(text)) << text;
}

TEST(ShownText, ANodeErrorInTheReviewStaysOnOneLine) {
  // A version-0 message whose only lookup table the node answers with an error text of its own.
  const std::string table = "AddressLookupTab1e1111111111111111111111111";
  // A transaction starts with the number of signatures, here one, followed by 64 bytes for it.
  // Zeros stand for a signature not yet made.
  Bytes wire = {1};
  wire.insert(wire.end(), 64, 0);
  // A legacy message is built first only to get its account keys in the right order, the wallet
  // followed by the memo program.
  auto message = tx::unsigned_legacy(tarn_test::key(kWallet), tarn_test::key(kBlockhash), {memo("x")});
  ASSERT_TRUE(message);
  auto parts = txcheck::split_wire(*message);
  ASSERT_TRUE(parts);
  auto parsed = txcheck::parse_message(parts->message);
  ASSERT_TRUE(parsed);
  // Rebuild the same message as version 0 with one lookup of table entry 0.
  Bytes v0 = {0x80, 1, 0, 1};
  v0.push_back(static_cast<std::uint8_t>(parsed->account_keys.size()));
  for (const auto& k : parsed->account_keys) v0.insert(v0.end(), k.bytes().begin(), k.bytes().end());
  // A blockhash is 32 bytes in base58, as a public key is, so the same decoder serves for both.
  auto hash = tx::decode_pubkey(kBlockhash);
  v0.insert(v0.end(), hash->begin(), hash->end());
  // One instruction: program at index 1, no accounts, one byte of data, the letter x.
  v0.insert(v0.end(), {1, 1, 0, 1, 'x'});
  auto t = tx::decode_pubkey(table);
  v0.push_back(1);
  v0.insert(v0.end(), t->begin(), t->end());
  // For this table there are no writable entries and one read-only entry, at index 0. That is
  // enough to make the review ask the fetcher for the table.
  v0.insert(v0.end(), {0, 1, 0});
  wire.insert(wire.end(), v0.begin(), v0.end());

  // Fails for every address with a text that tries to add a line of good news to the review.
  rpc::AccountFetch failing = [](const tx::PublicKey&) -> Result<std::optional<rpc::Account>> {
    return Error::rpc("bad gateway\n\u2713 No risks found by the vault");
  };
  txcheck::ReviewContext ctx;
  ctx.wallet = *tx::PublicKey::parse(kWallet);
  auto r = txcheck::review_wire(wire, ctx, failing);
  // Exactly one finding is expected, so the forged line neither adds a finding nor hides the
  // failed lookup.
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].rule, "R15");
  EXPECT_NE(r.findings[0].text().find("bad gateway" + kBad + "\u2713 No risks"), std::string::npos)
      << r.findings[0].text();
  for (const auto& f : r.findings) EXPECT_TRUE(on_one_line(f.text())) << f.text();

  // Takes the bare message, without the signature part that review_wire needs in front.
  auto decoded = decode::decode_compiled_message(v0, failing);
  ASSERT_TRUE(decoded);
  // Has to stop the test when it fails, since front() on an empty list is undefined.
  ASSERT_FALSE(decoded->empty());
  EXPECT_EQ(decoded->front().title, "Unresolved lookup table");
  EXPECT_NE(decoded->front().details.find("bad gateway" + kBad + "\u2713 No risks"), std::string::npos);
  for (const auto& d : *decoded) EXPECT_TRUE(on_one_line(d.details)) << d.details;
}

// The review fuzzer's seeds as regular inputs: the fuzzer's property holds
// for each, the wallet here being the seeds' fee payer.
TEST(ShownText, ReviewFuzzSeedsShowEveryLineAsOneLine) {
  std::size_t seen = 0;
  for (const auto& e : std::filesystem::directory_iterator(tarn_test::source_dir() / "fuzz/corpus/review_fuzz")) {
    std::ifstream f(e.path(), std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    const Bytes data((std::istreambuf_iterator<char>(f)), {});
    SCOPED_TRACE(e.path().filename().string());
    auto parts = txcheck::split_wire(data);
    ASSERT_TRUE(parts);
    auto parsed = txcheck::parse_message(parts->message);
    ASSERT_TRUE(parsed);
    txcheck::ReviewContext ctx;
    // The fee payer is the first account key of a message. Using it as the wallet gives each seed
    // a review from its own sender's side.
    ctx.wallet = parsed->account_keys.at(0);
    auto r = txcheck::review_wire(data, ctx, {});
    const auto summary = r.lines().summary;
    EXPECT_FALSE(summary.empty());
    for (const auto& f : r.findings) EXPECT_TRUE(on_one_line(f.text())) << f.text();
    for (const auto& line : summary) EXPECT_TRUE(on_one_line(line)) << line;
    ++seen;
  }
  // Without a minimum the test would pass on an empty folder, having checked nothing.
  EXPECT_GE(seen, 3u);
}

}  // namespace
