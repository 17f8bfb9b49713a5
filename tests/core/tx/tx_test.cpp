/*
 * Exercises the low-level pieces of transaction building: instruction storage, the compact-u16
 * length format, public key text, program address derivation and lenient Base64 reading. Tables
 * pair an input with its exact result, including error texts and where the read cursor stops.
 * Boundary values dominate, since that is where length encodings and storage limits change
 * behaviour. The tests are independent of one another.
 */
#include "core/tx/tx.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/model/error.hpp"

namespace {

using namespace tarn_core;
using tarn_core::tx::Bytes;

// An instruction's accounts and data are held in place up to a limit and on
// the heap beyond it; every size survives copies, moves and growth across it.
TEST(InstructionStorage, AnySizeSurvivesCopiesMovesAndGrowth) {
  using Data = decltype(tx::Instruction::data);
  // Covers empty, a single byte, three neighbouring sizes and a size of 1100 bytes.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{23}, std::size_t{24}, std::size_t{25},
                        std::size_t{1100}}) {
    Bytes bytes(n);
    // Multiplying by an odd number gives a pattern that repeats only after 256 bytes (1, 8, 15 and
    // so on), so a lost or shifted byte is noticed.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    Data held(bytes);
    ASSERT_EQ(held.size(), n);
    EXPECT_TRUE(std::equal(held.begin(), held.end(), bytes.begin()));
    Data copy = held;
    EXPECT_EQ(copy, bytes) << n;
    Data moved = std::move(held);
    EXPECT_EQ(moved, bytes) << n;
    // Puts three bytes in first, so the assignment below has to replace content of another size,
    // growing or shrinking as n demands.
    copy = Data{1, 2, 3};
    copy = moved;
    EXPECT_EQ(copy, bytes) << n;
    EXPECT_EQ(Bytes(copy), bytes) << n;

    // Grown one byte at a time from empty, then from the front.
    Data grown;
    for (auto b : bytes) grown.push_back(b);
    EXPECT_EQ(grown, bytes) << n;
    // Inserting at the front shifts every byte, and it can be the step that crosses the limit, as
    // can the erase on the way back.
    grown.insert(grown.begin(), std::uint8_t{0xEE});
    Bytes front = bytes;
    front.insert(front.begin(), 0xEE);
    EXPECT_EQ(grown, front) << n;
    grown.erase(grown.begin());
    EXPECT_EQ(grown, bytes) << n;
    grown.clear();
    EXPECT_TRUE(grown.empty());

    // Grown by whole runs written in place, from empty and across the limit.
    for (std::size_t head : {std::size_t{0}, std::min<std::size_t>(n, 3)}) {
      Data runs;
      // The run returned by grow is filled at once. The next grow may move the storage, so no
      // pointer is kept from one call to the other. When n is 0 or 1 the second run is empty.
      std::copy_n(bytes.begin(), head, runs.grow(head));
      std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(head), bytes.end(), runs.grow(n - head));
      EXPECT_EQ(runs, bytes) << n << " after " << head;
    }
  }

  const tx::PublicKey a = *tx::PublicKey::parse(tx::kSystemProgram);
  const tx::PublicKey b = *tx::PublicKey::parse(tx::kMemoProgram);
  tx::Instruction ix{b, {tx::signer_writable(a), tx::readonly(b)}, {1, 2}};
  // Two accounts plus five make seven; indices 1 and 6 are checked later to cover both an original
  // entry and an appended one.
  for (int i = 0; i < 5; ++i) ix.accounts.push_back(tx::writable(a));  // past the in-place limit
  tx::Instruction copy = ix;
  tx::Instruction moved = std::move(ix);
  EXPECT_EQ(copy, moved);
  ASSERT_EQ(moved.accounts.size(), 7u);
  EXPECT_EQ(moved.accounts[1], tx::readonly(b));
  EXPECT_EQ(moved.accounts[6], tx::writable(a));
  EXPECT_EQ(moved.data, (Bytes{1, 2}));
}

// Each byte carries seven bits, lowest first, and its top bit says another byte follows. 128
// becomes 80 01, and 65535 is 127 + (127 << 7) + (3 << 14), or FF FF 03.
TEST(CompactU16, EncodesAndDecodesBoundaries) {
  struct Case {
    std::uint16_t value;
    Bytes wire;
  } cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x80, 0x80, 0x01}},
      {65535, {0xFF, 0xFF, 0x03}},
  };
  for (const auto& c : cases) {
    Bytes out;
    tx::compact_u16_encode(c.value, out);
    EXPECT_EQ(out, c.wire) << c.value;
    std::size_t cursor = 0;
    auto back = tx::compact_u16_decode(c.wire, cursor);
    ASSERT_TRUE(back) << c.value;
    EXPECT_EQ(*back, c.value);
    // The cursor stops right behind the number, where the next field would be read.
    EXPECT_EQ(cursor, c.wire.size());
  }
}

// A missing byte counts as truncated, but a third byte with its top bit set is invalid, because 16
// bits never need a fourth. In the second case the cursor already stands at the end, so nothing is
// read and it stays at 1.
TEST(CompactU16, DecodeFailuresMoveTheCursorPastWhatWasRead) {
  struct Case {
    Bytes wire;
    std::size_t start;
    const char* text;
    std::size_t cursor_after;
  } cases[] = {
      {{}, 0, "compact-u16 truncated", 0},
      {{0x05}, 1, "compact-u16 truncated", 1},
      {{0x80}, 0, "compact-u16 truncated", 1},
      {{0x80, 0x80}, 0, "compact-u16 truncated", 2},
      {{0x80, 0x80, 0x80}, 0, "invalid compact-u16", 3},
  };
  for (const auto& c : cases) {
    std::size_t cursor = c.start;
    auto r = tx::compact_u16_decode(c.wire, cursor);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
    EXPECT_EQ(cursor, c.cursor_after);
  }
}

// A value has one accepted spelling: 80 00 would be zero in two bytes and is refused. FF FF 07
// would be 131,071 and 80 80 04 would be 65,536, one too many. FF FF 83 fails on its continuation
// bit, whatever its low bits hold.
TEST(CompactU16, OnlyTheMinimalFormOfA16BitValueIsRead) {
  struct Case {
    Bytes wire;
    const char* text;  // nullptr: read
    std::uint16_t value;
  } cases[] = {
      {{0x80, 0x00}, "non-minimal compact-u16", 0},
      {{0x81, 0x00}, "non-minimal compact-u16", 0},
      {{0x80, 0x80, 0x00}, "non-minimal compact-u16", 0},
      // 1 with 0x20 in its third byte: 524,289 to a reader that keeps every bit.
      {{0x81, 0x80, 0x20}, "compact-u16 over 65535", 0},
      {{0xFF, 0xFF, 0x07}, "compact-u16 over 65535", 0},
      {{0x80, 0x80, 0x04}, "compact-u16 over 65535", 0},
      {{0xFF, 0xFF, 0x83}, "invalid compact-u16", 0},
      {{0x81, 0x01}, nullptr, 129},
      {{0x80, 0x80, 0x01}, nullptr, 16384},
      {{0xFF, 0xFF, 0x03}, nullptr, 65535},
  };
  for (const auto& c : cases) {
    std::size_t cursor = 0;
    auto r = tx::compact_u16_decode(c.wire, cursor);
    // Holds for accepted and refused input alike, since every case here is read to its last byte.
    EXPECT_EQ(cursor, c.wire.size());
    if (c.text == nullptr) {
      // The streamed error is evaluated only when the assertion fails, so a successful result is
      // never asked for its error.
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(*r, c.value);
      continue;
    }
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error().text(), c.text);
  }
}

TEST(Pubkey, DecodesOnlyExactly32Bytes) {
  // Each leading '1' stands for one zero byte, so 32 of them are the all-zero key.
  auto zero = tx::decode_pubkey("11111111111111111111111111111111");
  ASSERT_TRUE(zero);
  EXPECT_EQ(*zero, tx::Pubkey{});
  EXPECT_EQ(tx::encode_pubkey(tx::Pubkey{}), "11111111111111111111111111111111");

  const char* bad[] = {
      "",
      " 11111111111111111111111111111111",
      "11111111111111111111111111111111 ",
      "1111111111111111111111111111111",    // 31 bytes
      "111111111111111111111111111111111",  // 33 bytes
      "0OIl111111111111111111111111111111",  // outside the alphabet
  };
  for (const char* t : bad) {
    // Blanks are not trimmed here, unlike in the Base64 reader, and every cause gives the same
    // error.
    auto r = tx::decode_pubkey(t);
    ASSERT_FALSE(r) << t;
    EXPECT_EQ(r.error().kind(), error::Kind::InvalidAddress);
    EXPECT_EQ(r.error().text(), "invalid address");
  }
}

// Reference addresses computed with @solana/web3.js and @solana/spl-token;
// the Node tests compare many more random inputs.
TEST(ProgramAddress, MatchesKnownDerivations) {
  const std::string owner = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
  const std::string mint = "EPjFWdd5AufqSSqeM2qrJzBjKJtH8uD8n1Y2Tt5Dt1v";
  auto spl = tx::associated_token_address(owner, mint, std::string(tx::kTokenProgram));
  auto t22 = tx::associated_token_address(owner, mint, std::string(tx::kToken2022Program));
  ASSERT_TRUE(spl);
  ASSERT_TRUE(t22);
  EXPECT_EQ(*spl, "65zYLuq8S2LU3J4tLGGD7crNUMKq6UqGFZ1dJepv5h7m");
  EXPECT_EQ(*t22, "98qrvaKR9JVmP36X43XQB5nXjuyhZCdqVo49UYpRzFNi");
  EXPECT_EQ(*tx::metaplex_metadata_pda(mint), "7xW2zVrN1xNZmeBEeyPJd277owzE7hLLuEcMqo3mo9JN");

  // No seeds at all: the bump, the program id and the marker alone.
  auto base = tx::find_program_address({}, *tx::decode_pubkey(tx::kStakeProgram));
  ASSERT_TRUE(base);
  EXPECT_EQ(tx::encode_pubkey(base->address), "aCcWyfL6MMJPYC3ojWHSMf74aytTDqiuQzGxLnNyYej");
  // The search for a bump counts down from 255, so 254 means that the first candidate lay on the
  // curve and was passed over.
  EXPECT_EQ(base->bump, 254);
}

TEST(ProgramAddress, ReportsTheFirstBadKey) {
  auto r = tx::associated_token_address("nope", "also-bad", std::string(tx::kTokenProgram));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), error::Kind::InvalidAddress);
  // Empty text is an error and not a zero key, so no address is derived from it.
  EXPECT_FALSE(tx::metaplex_metadata_pda(""));
}

TEST(DecodeB64, ToleratesBlanksAndMissingFill) {
  auto r = tx::decode_b64("\n  AQID  \r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Bytes{1, 2, 3}));
  // Three symbols hold 18 bits, enough for two bytes without the trailing '='.
  auto unfilled = tx::decode_b64("AQI");
  ASSERT_TRUE(unfilled);
  EXPECT_EQ(*unfilled, (Bytes{1, 2}));
  // The literal is split so that the hex escape ends at A0; joined, it would swallow the following
  // A as another hex digit.
  auto nbsp = tx::decode_b64("\xC2\xA0" "AQID");  // Unicode white space is trimmed too
  ASSERT_TRUE(nbsp);

  // Five symbols leave one over after a group of four, and its six bits cannot fill a byte.
  auto five = tx::decode_b64("AQIDB");
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error().kind(), error::Kind::Message);
  EXPECT_EQ(five.error().text(), "Invalid input length: 5");
  auto sym = tx::decode_b64("AQ!D");
  ASSERT_FALSE(sym);
  EXPECT_EQ(sym.error().text(), "Invalid symbol 33, offset 2.");
}

}  // namespace
