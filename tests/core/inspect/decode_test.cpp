// Decoding edge cases the published builders never produce (short or odd
// data, unknown tags), the "jsonParsed" reader, classification and the JSON
// form. Decoding of well-formed instructions is checked against web3.js and
// spl-token in tests/node/review/decode.test.mjs.
#include "core/inspect/decode.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/tx/tx.hpp"
#include "tests/support/keys.hpp"

namespace {

using namespace tarn_core;
using nlohmann::json;

const std::string kKeyA = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
const std::string kKeyB = "7dHbWXmci3dT8UFYWYZweBLXgycu7Y3iL6trKn1Y7ARj";
// A short form keeps the first four and the last four characters of a key around a single ellipsis
// character, so kKeyA shows as 9xQe, the ellipsis, VFin. Both are written out by hand: change a
// key above and its short form must change too.
const std::string kShortA = "9xQe\u2026VFin";
const std::string kShortB = "7dHb\u20267ARj";

// The row gives only the number of accounts; make() supplies the keys. The program is a base58 id,
// which the decoder must hand back unchanged as program_id.
struct IxCase {
  const char* name;
  std::string_view program;
  bytes::Bytes data;
  std::size_t accounts;
  const char* title;
  std::string details;
};

// Accounts alternate between the two keys, so index 0 is kKeyA and index 1 is kKeyB. A "from to"
// text therefore reads kShortA, then kShortB, and a decoder that swapped the two would fail.
tx::Instruction make(const IxCase& c) {
  tx::Instruction ix{tarn_test::key(c.program), {}, c.data};
  for (std::size_t i = 0; i < c.accounts; ++i) ix.accounts.push_back(tx::writable(tarn_test::key(i % 2 == 0 ? kKeyA : kKeyB)));
  return ix;
}

// Incomplete data still gives a title and details. A missing number prints as 0 and a missing
// account as empty text, which is why the cut transfer with one account shows nothing between its
// arrow and "(0 lamports)".
TEST(Decode, ShortAndOddDataFallsBackToGenericTitles) {
  // Vote gets a title of its own, but its details are only counts, as for a program the decoder
  // has no name for, which is titled "Program".
  const std::string_view kVote = "Vote111111111111111111111111111111111111111";
  // Numbers are little-endian: 0x40, 0x42, 0x0F is 0x0F4240, or 1,000,000. System and stake tags
  // take four bytes, so {2, 0, 0} has no tag and prints as "ix 255", not as a transfer. The stake
  // withdrawal has 4 tag bytes and 7 of the 8 amount bytes, so its amount counts as missing. In
  // the broken memo, 0xC3 and 0xFF each become one U+FFFD while the letters stay.
  const IxCase cases[] = {
      {"transfer of 1,000,000 lamports", tx::kSystemProgram, {2, 0, 0, 0, 0x40, 0x42, 0x0F, 0, 0, 0, 0, 0}, 2,
       "Transfer SOL", kShortA + " \u2192 " + kShortB + "  (1000000 lamports)"},
      {"transfer with its amount cut short", tx::kSystemProgram, {2, 0, 0, 0, 1}, 1, "Transfer SOL",
       kShortA + " \u2192   (0 lamports)"},
      {"system data of 3 bytes", tx::kSystemProgram, {2, 0, 0}, 2, "System", "ix 255"},
      {"system assign", tx::kSystemProgram, {1, 0, 0, 0}, 1, "System", "ix 1"},
      {"create account without accounts", tx::kSystemProgram, {0, 0, 0, 0}, 0, "Create account", ""},
      {"token without data", tx::kTokenProgram, {}, 1, "Token", kShortA},
      {"token byte 0", tx::kTokenProgram, {0}, 1, "Token", kShortA},
      {"token byte 12", tx::kToken2022Program, {12}, 1, "Transfer checked", kShortA},
      {"token byte 16", tx::kTokenProgram, {16}, 1, "Token", kShortA},
      {"token byte 20", tx::kTokenProgram, {20}, 1, "Initialize mint", kShortA},
      {"token byte 25", tx::kTokenProgram, {25}, 1, "Token", kShortA},
      {"token byte 27", tx::kToken2022Program, {27}, 1, "Token", kShortA},
      {"compute price with 4 data bytes", tx::kComputeBudgetProgram, {3, 1, 2, 3}, 0, "Compute unit price",
       "0 \u00b5-lamports/CU"},
      {"compute limit with 4 data bytes", tx::kComputeBudgetProgram, {2, 1, 2, 3}, 0, "Compute unit limit", "0 CU"},
      {"compute budget without data", tx::kComputeBudgetProgram, {}, 0, "Compute budget", ""},
      {"memo with spaces and a line break", tx::kMemoProgram, bytes::to_bytes("  hello \n"), 0, "Memo", "hello"},
      {"memo with broken UTF-8", tx::kMemoProgram, {'a', 0xC3, 'b', 0xFF}, 0, "Memo", "a\uFFFDb\uFFFD"},
      {"associated token with two accounts", tx::kAssociatedTokenProgram, {1}, 2, "Create token account", "owner "},
      {"stake withdraw with 11 data bytes", tx::kStakeProgram, {4, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9}, 2, "Withdraw stake",
       kShortA + " \u2192 " + kShortB + "  (0 lamports)"},
      {"stake tag 17", tx::kStakeProgram, {17, 0, 0, 0}, 2, "Move lamports", kShortA + " \u2192 " + kShortB},
      {"stake tag 18", tx::kStakeProgram, {18, 0, 0, 0}, 1, "Stake", kShortA},
      {"stake data of 2 bytes", tx::kStakeProgram, {2, 0}, 1, "Stake", kShortA},
      {"vote", kVote, {1, 2, 3}, 2, "Vote", "2 accounts, 3 bytes"},
      {"any other program", kKeyB, {}, 0, "Program", "0 accounts, 0 bytes"},
  };
  for (const auto& c : cases) {
    // A failed EXPECT_EQ does not end the loop, so the trace is what tells which row failed.
    SCOPED_TRACE(c.name);
    auto d = decode::decode_instruction(make(c));
    EXPECT_EQ(d.program_id, c.program);
    EXPECT_EQ(d.title, c.title);
    EXPECT_EQ(d.details, c.details);
  }
}

TEST(Decode, JsonFormHasItsKeysSorted) {
  // The members are given in the order program, program_id, title, details, which differs from the
  // sorted order of the text below. The whole dump is compared, so a renamed or added key fails as
  // well.
  decode::DecodedIx d{"System", std::string(tx::kSystemProgram), "Transfer SOL", "x"};
  EXPECT_EQ(d.to_json().dump(),
            R"({"details":"x","program":"System","programId":"11111111111111111111111111111111","title":"Transfer SOL"})");
}

TEST(Decode, JsonParsedInstructions) {
  const std::string long_amount = "123456789012345678901";
  struct Case {
    const char* name;
    json ix;
    const char* program;
    const char* title;
    std::string details;
  };
  // The first row writes authority first and the JSON object sorts its keys, yet authority must
  // come out last: the order is the decoder's own. Strings and numbers give a part; null, true,
  // arrays and objects give none. The largest 64-bit value must not pass through a signed or
  // floating type, and 2.5e-7 is written without an exponent. The 21-digit amount would not fit 64
  // bits, so it stays text, and it is not shortened as a key is.
  const Case cases[] = {
      {"an SPL transfer, parts in the fixed key order",
       {{"programId", tx::kTokenProgram},
        {"parsed",
         {{"type", "transfer"},
          {"info", {{"authority", kKeyA}, {"source", kKeyB}, {"destination", kKeyA}, {"amount", "5000"}}}}}},
       "Token", "Transfer",
       "amount 5000 \u00b7 destination " + kShortA + " \u00b7 source " + kShortB + " \u00b7 authority " + kShortA},
      {"a long amount text stays whole",
       {{"programId", tx::kTokenProgram},
        {"parsed", {{"type", "burnChecked"}, {"info", {{"amount", long_amount}, {"mint", kKeyB}}}}}},
       "Token", "Burn", "amount " + long_amount + " \u00b7 mint " + kShortB},
      {"numbers: integers, negatives, fractions; other values add nothing",
       {{"programId", tx::kSystemProgram},
        {"parsed",
         {{"type", "createAccount"},
          {"info",
           {{"lamports", 18446744073709551615ull},
            {"amount", -3},
            {"uiAmount", 0.1},
            {"destination", nullptr},
            {"source", true},
            {"authority", json::array({kKeyA})},
            {"mint", json::object()},
            {"newAccount", 2.5e-7}}}}}},
       "System", "Create account", "lamports 18446744073709551615 \u00b7 amount -3 \u00b7 uiAmount 0.1 \u00b7 newAccount 0.00000025"},
      {"a memo whose parsed form is a string", {{"programId", tx::kMemoProgram}, {"parsed", "hello"}}, "Memo",
       "Instruction", ""},
      {"a raw instruction", {{"programId", kKeyA}, {"accounts", json::array()}, {"data", "3Bxs"}}, "Program",
       "Instruction", ""},
      {"a type that is not a string, and no info",
       {{"programId", tx::kStakeProgram}, {"parsed", {{"type", 4}}}}, "Stake", "Instruction", ""},
      {"the node's stake delegation", {{"programId", tx::kStakeProgram}, {"parsed", {{"type", "delegate"}, {"info", {{"stakeAccount", kKeyA}}}}}},
       "Stake", "Delegate stake", "stakeAccount " + kShortA},
      {"no program id at all", json::array({1, 2}), "Program", "Instruction", ""},
      {"the node's nonce advance", {{"programId", tx::kSystemProgram}, {"parsed", {{"type", "advanceNonce"}, {"info", {{"nonceAccount", kKeyA}}}}}},
       "System", "Advance nonce", "nonceAccount " + kShortA},
      {"the node's nonce withdrawal", {{"programId", tx::kSystemProgram}, {"parsed", {{"type", "withdrawFromNonce"}}}},
       "System", "Withdraw nonce", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = decode::decode_json_ix(c.ix);
    EXPECT_EQ(d.program, c.program);
    EXPECT_EQ(d.title, c.title);
    EXPECT_EQ(d.details, c.details);
  }
}

TEST(Decode, JsonParsedTransactionsListOuterThenInner) {
  json transfer = {{"programId", tx::kTokenProgram}, {"parsed", {{"type", "transfer"}, {"info", json::object()}}}};
  json burn = {{"programId", tx::kTokenProgram}, {"parsed", {{"type", "burn"}}}};
  // json::array is spelled out because nlohmann turns a brace list of string-led pairs into an
  // object. The inner instructions are in the opposite order to the outer ones, so mixing up the
  // two lists shows. The second inner group has no instructions and must add nothing.
  json tx = {{"meta", {{"innerInstructions", json::array({{{"index", 0}, {"instructions", json::array({transfer, burn})}},
                                                           {{"index", 1}}})}}},
             {"transaction", {{"message", {{"instructions", json::array({burn, transfer})}}}}}};
  std::vector<std::string> titles;
  for (const auto& d : decode::decode_json_parsed(tx)) titles.push_back(d.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Burn", "Transfer", "inner \u00b7 Transfer", "inner \u00b7 Burn"}));

  // Null, an object without a transaction, and instructions that are a number instead of a list
  // must each give an empty result without throwing.
  for (const json& empty : {json(nullptr), json::object(), json{{"transaction", {{"message", {{"instructions", 5}}}}}}}) {
    EXPECT_TRUE(decode::decode_json_parsed(empty).empty()) << empty.dump();
  }
}

TEST(Decode, ClassifyTakesTheFirstRuleAnyTitleMeets) {
  struct Case {
    std::vector<std::string> titles;
    const char* kind;
  };
  // The order of the rules decides, not the order of the titles: "Transfer SOL" comes before
  // "Delegate stake", yet the kind is "stake". "send" gives way to stake, burn, swap, mint and
  // nonce. The "inner" prefix does not hide a title from its rule. "Deactivate stake" meets no
  // rule, so alone it is "other", and beside a transfer it leaves "send".
  const Case cases[] = {
      {{}, "other"},
      {{"Transfer SOL", "Delegate stake"}, "stake"},
      {{"Burn", "Transfer"}, "burn"},
      {{"Transfer", "Jupiter"}, "swap"},
      {{"inner \u00b7 Mint to", "Transfer"}, "mint"},
      {{"Initialize mint"}, "mint"},
      {{"Advance nonce", "Transfer SOL"}, "nonce"},
      {{"Withdraw nonce"}, "nonce"},
      {{"Authorize nonce"}, "nonce"},
      {{"Withdraw stake"}, "stake"},
      {{"Deactivate stake"}, "other"},
      {{"Deactivate stake", "Transfer SOL"}, "send"},
      {{"Transfer checked"}, "send"},
      {{"Memo", "Compute unit price"}, "other"},
  };
  for (const auto& c : cases) {
    std::vector<decode::DecodedIx> ixs;
    // Program, id and details are the same in every entry, so only the titles can change the kind.
    for (const auto& t : c.titles) ixs.push_back({"P", "", t, ""});
    // These rows have no name, so a failure prints the titles instead.
    EXPECT_EQ(decode::classify(ixs), c.kind) << ::testing::PrintToString(c.titles);
  }
}

TEST(Decode, SummaryLines) {
  // The first entry has empty details, so its line must end after the title, without the dash that
  // joins details in the second.
  std::vector<decode::DecodedIx> ixs = {{"Memo", "", "Memo", ""}, {"System", "", "Transfer SOL", "a \u2192 b"}};
  EXPECT_EQ(decode::summary_lines(ixs),
            (std::vector<std::string>{"Memo \u00b7 Memo", "System \u00b7 Transfer SOL \u2014 a \u2192 b"}));
}

}  // namespace
