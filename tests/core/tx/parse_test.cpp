// The message parser reads what somebody else built: every length is
// checked, every malformed part refused with its name.
#include "core/tx/parse.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/tx/tx.hpp"
#include "tests/support/message_bytes.hpp"

namespace {

using namespace tarn_core;
using bytes::Bytes;
using bytes::Pubkey;
using tarn_test::key_n;
using tarn_test::Lookup;
using tarn_test::message;
using tarn_test::Msg;
using tarn_test::pk_n;
using tarn_test::text_n;

TEST(SplitWire, BoundsAndCounts) {
  // The largest accepted size. One count byte and one 64-byte signature take 65 bytes, which
  // leaves 1,167 for the message.
  Bytes max(1232, 0);
  max[0] = 1;
  auto ok = txcheck::split_wire(max);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->signature_count, 1);
  EXPECT_EQ(ok->message.size(), 1232u - 65u);
  Bytes over(1233, 0);
  over[0] = 1;
  EXPECT_EQ(txcheck::split_wire(over).error(), "transaction larger than a Solana packet");
  EXPECT_EQ(txcheck::split_wire(Bytes{0, 1, 2}).error(), "transaction truncated");
  Bytes exact(65, 0);
  exact[0] = 1;  // signatures reach the end: no message
  EXPECT_EQ(txcheck::split_wire(exact).error(), "transaction truncated");
  EXPECT_EQ(txcheck::split_wire(Bytes{}).error(), "compact-u16 truncated");
  // A compact-u16 has at most three bytes, so a third one that still asks for more is invalid,
  // whereas input that simply stops is truncated.
  EXPECT_EQ(txcheck::split_wire(Bytes{0x80, 0x80, 0x80}).error(), "invalid compact-u16");
  // 65,535 signatures claimed in a few bytes: refused, not read.
  EXPECT_EQ(txcheck::split_wire(Bytes{0xFF, 0xFF, 0x03, 1}).error(), "transaction truncated");
}

TEST(ParseMessage, ReadsLegacyAndVersionZero) {
  auto legacy = txcheck::parse_message(message(3, {0, 1}));
  ASSERT_TRUE(legacy) << legacy.error();
  // A legacy message has no version at all, which is different from version 0 below.
  EXPECT_FALSE(legacy->version);
  EXPECT_EQ(legacy->account_keys, (std::vector<tx::PublicKey>{pk_n(1), pk_n(2), pk_n(3)}));
  EXPECT_EQ(legacy->recent_blockhash.text(), text_n(200));
  ASSERT_EQ(legacy->instructions.size(), 1u);
  // The program is the last of the three keys, index 2, and is also the one read-only unsigned
  // account counted below.
  EXPECT_EQ(legacy->instructions[0].program_index, 2);
  EXPECT_EQ(legacy->instructions[0].accounts, (Bytes{0, 1}));
  EXPECT_EQ(legacy->instructions[0].data, (Bytes{9, 9}));
  EXPECT_EQ(legacy->num_readonly_unsigned, 1);

  // Loaded accounts are numbered after the static keys. Two static keys plus two writable and one
  // read-only loaded account allow indexes 0 to 4, so 2, 3 and 4 are valid here only because of
  // the lookups.
  auto v0 = txcheck::parse_message(message(2, {0, 2, 3, 4}, std::vector<Lookup>{{100, {0, 1}}, {101, {}, {5}}}));
  ASSERT_TRUE(v0) << v0.error();
  EXPECT_EQ(v0->version, 0);
  EXPECT_EQ(v0->loaded_count(), 3u);
  ASSERT_EQ(v0->lookups.size(), 2u);
  EXPECT_EQ(v0->lookups[0].table, pk_n(100));
  EXPECT_EQ(v0->lookups[1].readonly, (Bytes{5}));
}

// An instruction's bytes are held in place up to a limit and on the heap
// beyond it; copies and moves of either keep the bytes.
TEST(ParseMessage, InstructionBytesOfAnyLengthSurviveCopiesAndMoves) {
  // The lengths sit on both sides of the in-place limit, with the empty case and one far beyond
  // it.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, txcheck::ShortBytes::kInline, txcheck::ShortBytes::kInline + 1,
                        std::size_t{1100}}) {
    Bytes bytes(n);
    // Seven is odd, so the pattern repeats only after 256 bytes, and shifted or partly copied
    // contents show up as a difference.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    txcheck::ShortBytes held(bytes);
    txcheck::ShortBytes copy = held;
    EXPECT_EQ(copy, bytes) << n;
    txcheck::ShortBytes moved = std::move(held);
    EXPECT_EQ(moved, bytes) << n;
    // Putting a short value in first makes the next assignment replace different contents. At
    // 1,100 bytes the copy goes from heap to in place and back to heap.
    copy = txcheck::ShortBytes{1, 2, 3};
    copy = moved;
    EXPECT_EQ(copy, bytes) << n;
    EXPECT_EQ(copy.to_bytes(), bytes) << n;
  }
}

TEST(ParseMessage, RefusesEachMalformedPart) {
  auto dup = message(3, {0});
  // Three header bytes and a one-byte key count put the first key at offset 4 and the second at
  // 36.
  std::copy(dup.begin() + 4, dup.begin() + 36, dup.begin() + 36);  // key 2 := key 1
  Bytes truncated_key = message(3, {0});
  // Ends ten bytes into the second key.
  truncated_key.resize(4 + 32 + 10);

  // The header bytes are signers, read-only signers and read-only unsigned accounts. Here the only
  // signer is read-only, so no writable account is left to pay the fee.
  Msg bad_ro;
  bad_ro.u8(1).u8(1).u8(0).cu16(1).key(key_n(1)).key(key_n(200)).cu16(0);
  Msg no_signer;
  no_signer.u8(0).u8(0).u8(0).cu16(1).key(key_n(1)).key(key_n(200)).cu16(0);
  // Two keys less one signer leave one unsigned account, but two are claimed read-only.
  Msg too_many_ro_unsigned;
  too_many_ro_unsigned.u8(1).u8(0).u8(2).cu16(2).key(key_n(1)).key(key_n(2)).key(key_n(200)).cu16(0);

  Bytes trailing = message(2, {0});
  trailing.push_back(0);  // a legacy message has no lookup section to absorb it
  Bytes program_from_lookup = message(2, {}, std::vector<Lookup>{{100, {0}}});
  // The offset skips the version byte, header, key count, two keys, blockhash and instruction
  // count. Static keys are 0 and 1, so 2 is in range as an account and still refused as a program.
  program_from_lookup[1 + 3 + 1 + 64 + 32 + 1] = 2;  // program index = the loaded account

  Bytes lookup_cut = message(2, {0}, std::vector<Lookup>{{100, {0, 1, 2}}});
  // Drops the read-only count and the last writable index, leaving two indexes where three are
  // claimed.
  lookup_cut.resize(lookup_cut.size() - 2);

  // With two static keys these make 256 accounts, the most a one-byte index can address; the extra
  // entry below makes 257.
  Bytes many_loaded(254);
  for (std::size_t i = 0; i < many_loaded.size(); ++i) many_loaded[i] = static_cast<std::uint8_t>(i);
  Bytes one_more = many_loaded;
  one_more.push_back(254);

  // An empty text means the message must parse. Otherwise the error must match exactly, which also
  // fixes the order of checks: the "127 signers" message stops after its only key, yet the signer
  // count is reported, not the missing blockhash.
  struct Case {
    const char* name;
    Bytes bytes;
    std::string text;
  } cases[] = {
      {"empty", {}, "empty message"},
      {"oversize", Bytes(1233, 1), "message larger than a Solana packet"},
      {"version 1", {0x81, 1, 0, 0}, "unknown transaction version 1"},
      {"header", {0x80, 1, 0}, "header truncated"},
      {"keys", truncated_key, "account keys truncated"},
      {"duplicate", dup, "duplicate account key " + text_n(1)},
      {"readonly signer", bad_ro.b, "bad header: readonly counts"},
      {"readonly unsigned", too_many_ro_unsigned.b, "bad header: readonly counts"},
      {"no signer", no_signer.b, "bad header: signer count"},
      {"127 signers", Msg{}.u8(0x7F).u8(0).u8(0).cu16(1).key(key_n(1)).b, "bad header: signer count"},
      {"blockhash", Msg{}.u8(1).u8(0).u8(0).cu16(1).key(key_n(1)).raw(Bytes(31, 0)).b, "blockhash truncated"},
      {"instruction count", Msg{}.u8(1).u8(0).u8(0).cu16(1).key(key_n(1)).key(key_n(2)).b, "compact-u16 truncated"},
      {"ix data", Msg{}.u8(1).u8(0).u8(0).cu16(1).key(key_n(1)).key(key_n(2)).cu16(1).u8(0).cu16(0).cu16(5).u8(1).b,
       "instruction data truncated"},
      {"trailing", trailing, "1 trailing bytes after the message"},
      {"index = total", message(3, {0, 3}), "instruction account index 3 out of range"},
      {"index past loaded", message(2, {2, 3}, std::vector<Lookup>{{100, {0}}}),
       "instruction account index 3 out of range"},
      {"program index", message(2, {0}), ""},
      {"program from lookup", program_from_lookup, "instruction program id is not a static account key"},
      {"no indexes", message(2, {0}, std::vector<Lookup>{{100, {}, {}}}), "lookup table " + text_n(100) + " has no indexes"},
      {"lookup cut", lookup_cut, "lookup writable indexes truncated"},
      {"256 accounts", message(2, {0}, std::vector<Lookup>{{100, many_loaded}}), ""},
      {"257 accounts", message(2, {0}, std::vector<Lookup>{{100, one_more}}), "more than 256 accounts"},
  };
  for (const auto& c : cases) {
    auto r = txcheck::parse_message(c.bytes);
    if (c.text.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.text) << c.name;
    }
  }
}

// The key named is the first one, in message order, that repeats an earlier key.
TEST(ParseMessage, NamesTheFirstRepeatedKey) {
  struct Case {
    std::vector<std::uint8_t> keys;
    // The key count written into the message, which may be larger than the number of keys that
    // follow.
    std::uint16_t declared;
    std::uint8_t named;
  } cases[] = {
      {{1, 2, 2, 1}, 4, 2},
      {{1, 2, 1, 2}, 4, 1},
      {{2, 1, 2, 1}, 4, 2},
      {{5, 3, 4, 3, 5}, 5, 3},
      {{1, 1}, 4, 1},  // the repeat comes before the keys run out
  };
  for (const auto& c : cases) {
    Msg m;
    m.u8(1).u8(0).u8(0).cu16(c.declared);
    for (auto k : c.keys) m.key(key_n(k));
    // Only a message with all its declared keys gets a blockhash and instruction count. The {1, 1}
    // case stops after two of four keys, and the repeat must be reported rather than the
    // truncation.
    if (c.declared == c.keys.size()) m.key(key_n(200)).cu16(0);
    auto r = txcheck::parse_message(m.b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "duplicate account key " + text_n(c.named));
  }
}

// Keys that share their first bytes and differ only in the last are told
// apart; a repeat among them is still named.
TEST(ParseMessage, TellsKeysApartByAllTheirBytes) {
  // 31 equal bytes and a distinct last one, so comparing or hashing just a prefix would take all
  // these keys for the same one.
  auto tail_key = [](std::uint8_t n) {
    Pubkey k{};
    k.fill(0x5A);
    k[31] = n;
    return k;
  };
  // Keys 1 to 29 come first and the thirtieth varies: 1 repeats the farthest key, 29 the one right
  // before it, and 0 stands for a distinct key 30.
  for (std::uint8_t repeat : {0, 1, 29}) {  // 0: no repeat
    Msg m;
    m.u8(1).u8(0).u8(0).cu16(30);
    for (std::uint8_t i = 1; i < 30; ++i) m.key(tail_key(i));
    m.key(tail_key(repeat == 0 ? 30 : repeat)).key(key_n(200)).cu16(0);
    auto r = txcheck::parse_message(m.b);
    if (repeat != 0) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "duplicate account key " + tx::encode_pubkey(tail_key(repeat)));
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->account_keys.size(), 30u);
    // Beyond being accepted, the keys must come back in message order, since instructions refer to
    // them by position.
    for (std::uint8_t i = 1; i <= 30; ++i) EXPECT_EQ(r->account_keys[i - 1], tx::PublicKey(tail_key(i)));
  }
}

}  // namespace
