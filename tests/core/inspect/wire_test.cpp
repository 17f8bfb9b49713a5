#include "core/inspect/wire.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/tx/tx.hpp"

namespace {

using namespace tarn_core;
using bytes::Bytes;
using bytes::Pubkey;

Pubkey key_n(std::uint8_t n) {
  Pubkey k{};
  k[0] = n;
  k[31] = 7;
  return k;
}
std::string text_n(std::uint8_t n) { return tx::encode_pubkey(key_n(n)); }
tx::PublicKey pk_n(std::uint8_t n) { return tx::PublicKey(key_n(n)); }

// Writes message bytes by hand, so each test can break exactly one part.
struct Msg {
  Bytes b;
  Msg& u8(std::uint8_t v) { b.push_back(v); return *this; }
  Msg& cu16(std::uint16_t v) { tx::compact_u16_encode(v, b); return *this; }
  Msg& key(const Pubkey& k) { b.insert(b.end(), k.begin(), k.end()); return *this; }
  Msg& raw(const Bytes& v) { b.insert(b.end(), v.begin(), v.end()); return *this; }
  Msg& vec(const Bytes& v) { return cu16(static_cast<std::uint16_t>(v.size())).raw(v); }
};

struct Lookup {
  std::uint8_t table;
  Bytes writable = {};
  Bytes readonly = {};
};

// Header (1, 0, 1); keys 1..k; one instruction calling the last key with the
// given account indexes; an optional lookup section (version 0).
Bytes message(std::uint8_t keys, Bytes accounts, std::optional<std::vector<Lookup>> lookups = std::nullopt) {
  Msg m;
  if (lookups) m.u8(0x80);
  m.u8(1).u8(0).u8(1).cu16(keys);
  for (std::uint8_t i = 1; i <= keys; ++i) m.key(key_n(i));
  m.key(key_n(200));  // blockhash
  m.cu16(1).u8(static_cast<std::uint8_t>(keys - 1)).vec(accounts).vec({9, 9});
  if (lookups) {
    m.cu16(static_cast<std::uint16_t>(lookups->size()));
    for (const auto& l : *lookups) m.key(key_n(l.table)).vec(l.writable).vec(l.readonly);
  }
  return m.b;
}

Bytes alt_data(std::size_t n_addresses, std::uint8_t first, std::uint64_t deactivation = ~std::uint64_t{0},
               std::uint8_t authority_option = 1) {
  Bytes d(56, 0);
  d[0] = 1;
  for (int i = 0; i < 8; ++i) d[4 + i] = static_cast<std::uint8_t>(deactivation >> (8 * i));
  d[12] = 42;  // last extended slot
  d[21] = authority_option;
  d[22] = 0xAA;
  for (std::size_t i = 0; i < n_addresses; ++i) {
    auto k = key_n(static_cast<std::uint8_t>(first + i));
    d.insert(d.end(), k.begin(), k.end());
  }
  return d;
}

TEST(SplitWire, BoundsAndCounts) {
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
  EXPECT_EQ(txcheck::split_wire(Bytes{0x80, 0x80, 0x80}).error(), "invalid compact-u16");
  // 65,535 signatures claimed in a few bytes: refused, not read.
  EXPECT_EQ(txcheck::split_wire(Bytes{0xFF, 0xFF, 0x03, 1}).error(), "transaction truncated");
}

TEST(ParseMessage, ReadsLegacyAndVersionZero) {
  auto legacy = txcheck::parse_message(message(3, {0, 1}));
  ASSERT_TRUE(legacy) << legacy.error();
  EXPECT_FALSE(legacy->version);
  EXPECT_EQ(legacy->account_keys, (std::vector<tx::PublicKey>{pk_n(1), pk_n(2), pk_n(3)}));
  EXPECT_EQ(legacy->recent_blockhash.text(), text_n(200));
  ASSERT_EQ(legacy->instructions.size(), 1u);
  EXPECT_EQ(legacy->instructions[0].program_index, 2);
  EXPECT_EQ(legacy->instructions[0].accounts, (Bytes{0, 1}));
  EXPECT_EQ(legacy->instructions[0].data, (Bytes{9, 9}));
  EXPECT_EQ(legacy->num_readonly_unsigned, 1);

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
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, txcheck::ShortBytes::kInline, txcheck::ShortBytes::kInline + 1,
                        std::size_t{1100}}) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    txcheck::ShortBytes held(bytes);
    txcheck::ShortBytes copy = held;
    EXPECT_EQ(copy, bytes) << n;
    txcheck::ShortBytes moved = std::move(held);
    EXPECT_EQ(moved, bytes) << n;
    copy = txcheck::ShortBytes{1, 2, 3};
    copy = moved;
    EXPECT_EQ(copy, bytes) << n;
    EXPECT_EQ(copy.to_bytes(), bytes) << n;
  }
}

TEST(ParseMessage, RefusesEachMalformedPart) {
  auto dup = message(3, {0});
  std::copy(dup.begin() + 4, dup.begin() + 36, dup.begin() + 36);  // key 2 := key 1
  Bytes truncated_key = message(3, {0});
  truncated_key.resize(4 + 32 + 10);

  Msg bad_ro;
  bad_ro.u8(1).u8(1).u8(0).cu16(1).key(key_n(1)).key(key_n(200)).cu16(0);
  Msg no_signer;
  no_signer.u8(0).u8(0).u8(0).cu16(1).key(key_n(1)).key(key_n(200)).cu16(0);
  Msg too_many_ro_unsigned;
  too_many_ro_unsigned.u8(1).u8(0).u8(2).cu16(2).key(key_n(1)).key(key_n(2)).key(key_n(200)).cu16(0);

  Bytes trailing = message(2, {0});
  trailing.push_back(0);  // a legacy message has no lookup section to absorb it
  Bytes program_from_lookup = message(2, {}, std::vector<Lookup>{{100, {0}}});
  program_from_lookup[1 + 3 + 1 + 64 + 32 + 1] = 2;  // program index = the loaded account

  Bytes lookup_cut = message(2, {0}, std::vector<Lookup>{{100, {0, 1, 2}}});
  lookup_cut.resize(lookup_cut.size() - 2);

  Bytes many_loaded(254);
  for (std::size_t i = 0; i < many_loaded.size(); ++i) many_loaded[i] = static_cast<std::uint8_t>(i);
  Bytes one_more = many_loaded;
  one_more.push_back(254);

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
    if (c.declared == c.keys.size()) m.key(key_n(200)).cu16(0);
    auto r = txcheck::parse_message(m.b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "duplicate account key " + text_n(c.named));
  }
}

// Keys that share their first bytes and differ only in the last are told
// apart; a repeat among them is still named.
TEST(ParseMessage, TellsKeysApartByAllTheirBytes) {
  auto tail_key = [](std::uint8_t n) {
    Pubkey k{};
    k.fill(0x5A);
    k[31] = n;
    return k;
  };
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
    for (std::uint8_t i = 1; i <= 30; ++i) EXPECT_EQ(r->account_keys[i - 1], tx::PublicKey(tail_key(i)));
  }
}

TEST(AltAccount, ReadsTheLayout) {
  const std::string table = text_n(100);
  const std::string owner(txcheck::kLookupTableProgram);
  const std::string prefix = "lookup table " + txcheck::short_address(table);
  auto empty = txcheck::parse_alt_account(pk_n(100), owner, alt_data(0, 0));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->addresses.empty());
  EXPECT_EQ(empty->last_extended_slot, 42u);
  ASSERT_TRUE(empty->authority);

  auto three = txcheck::parse_alt_account(pk_n(100), owner, alt_data(3, 10, 5, 0));
  ASSERT_TRUE(three);
  EXPECT_EQ(three->addresses, (std::vector<tx::PublicKey>{pk_n(10), pk_n(11), pk_n(12)}));
  EXPECT_FALSE(three->authority);
  EXPECT_EQ(three->deactivation_slot, 5u);
  EXPECT_EQ(three->key.text(), table);

  Bytes partial = alt_data(0, 0);
  partial.push_back(1);
  Bytes uninit = alt_data(1, 0);
  uninit[0] = 0;
  struct Case {
    std::string owner;
    Bytes data;
    std::string suffix;
  } cases[] = {
      {std::string(tx::kSystemProgram), alt_data(1, 0), " is not owned by the lookup-table program"},
      {owner, Bytes(55, 0), " is too short"},
      {owner, uninit, " is not initialized"},
      {owner, alt_data(1, 0, ~std::uint64_t{0}, 2), " has a bad header"},
      {owner, partial, " has a partial address"},
  };
  for (const auto& c : cases) {
    auto r = txcheck::parse_alt_account(pk_n(100), c.owner, c.data);
    ASSERT_FALSE(r) << c.suffix;
    EXPECT_EQ(r.error(), prefix + c.suffix);
  }
}

struct FakeChain {
  std::map<std::string, rpc::Account> accounts;
  std::map<std::string, int> reads;
  rpc::AccountFetch fetch() {
    return [this](const tx::PublicKey& key) -> Result<std::optional<rpc::Account>> {
      const std::string address = key.text();
      ++reads[address];
      if (address == text_n(99)) return Error::rpc("node unreachable");
      auto it = accounts.find(address);
      if (it == accounts.end()) return std::optional<rpc::Account>();
      return std::optional<rpc::Account>(it->second);
    };
  }
  void table(std::uint8_t n, Bytes data) {
    accounts[text_n(n)] = {std::string(txcheck::kLookupTableProgram), 1, std::move(data)};
  }
};

TEST(Resolve, LoadsWritableBeforeReadonlyAndFetchesEachTableOnce) {
  FakeChain chain;
  chain.table(100, alt_data(4, 10));  // 10..13
  chain.table(101, alt_data(2, 20));  // 20..21
  auto msg = txcheck::parse_message(
      message(3, {0, 1, 3, 4, 5, 6, 7}, std::vector<Lookup>{{100, {2}, {0}}, {101, {1}, {0}}, {100, {3}, {}}}));
  ASSERT_TRUE(msg) << msg.error();
  auto r = txcheck::resolve(*msg, chain.fetch());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(chain.reads[text_n(100)], 1);
  EXPECT_EQ(chain.reads[text_n(101)], 1);

  std::vector<std::string> keys;
  for (const auto& a : r->accounts) keys.push_back(a.key.text());
  EXPECT_EQ(keys, (std::vector<std::string>{text_n(1), text_n(2), text_n(3), text_n(12), text_n(21), text_n(13),
                                            text_n(10), text_n(20)}));
  EXPECT_EQ(r->fee_payer(), pk_n(1));
  EXPECT_EQ(r->from_lookup_count(), 5u);
  EXPECT_TRUE(r->accounts[0].signer && r->accounts[0].writable);
  EXPECT_TRUE(!r->accounts[1].signer && r->accounts[1].writable);
  EXPECT_FALSE(r->accounts[2].writable);  // the one readonly unsigned static key
  EXPECT_TRUE(r->accounts[4].writable);
  EXPECT_FALSE(r->accounts[6].writable);
  ASSERT_TRUE(r->accounts[4].source);
  EXPECT_EQ(r->accounts[4].source->table, pk_n(101));
  EXPECT_EQ(r->accounts[4].source->index, 1);

  ASSERT_EQ(r->instructions.size(), 1u);
  const auto& ix = r->instructions[0];
  EXPECT_EQ(ix.program_id, pk_n(3));
  ASSERT_EQ(ix.accounts.size(), 7u);
  EXPECT_EQ(ix.accounts[2], (tx::AccountMeta{pk_n(12), false, true}));
  EXPECT_EQ(ix.accounts[6], (tx::AccountMeta{pk_n(20), false, false}));
  EXPECT_EQ(ix.data, (Bytes{9, 9}));

  // The instructions own their accounts and data, held in place or not:
  // copies and moves of the resolved message read the same.
  const tx::Instruction expected = ix;
  txcheck::ResolvedMessage copy = *r;
  txcheck::ResolvedMessage moved = std::move(*r);
  for (const auto* m : {&copy, &moved}) {
    ASSERT_EQ(m->instructions.size(), 1u);
    EXPECT_EQ(m->instructions[0], expected);
    EXPECT_EQ(m->instructions[0].accounts[6], (tx::AccountMeta{pk_n(20), false, false}));
    EXPECT_EQ(m->instructions[0].data, (Bytes{9, 9}));
  }
  txcheck::ResolvedMessage assigned;
  assigned = std::move(moved);
  copy = assigned;
  EXPECT_EQ(assigned.instructions[0], expected);
  EXPECT_EQ(copy.instructions[0], expected);
}

TEST(Resolve, EachTableFailureNamesTheTable) {
  FakeChain chain;
  chain.table(100, alt_data(2, 10));
  chain.table(102, alt_data(2, 10, 1234));
  chain.accounts[text_n(103)] = {std::string(tx::kSystemProgram), 1, alt_data(2, 10)};
  auto prefix = [](std::uint8_t n) { return "lookup table " + txcheck::short_address(text_n(n)); };
  struct Case {
    std::uint8_t table;
    std::uint8_t index;
    std::string text;
  } cases[] = {
      {101, 0, prefix(101) + " does not exist"},
      {99, 0, prefix(99) + " could not be fetched: " + Error::rpc("node unreachable").text()},
      {102, 0, prefix(102) + " is deactivated"},
      {103, 0, prefix(103) + " is not owned by the lookup-table program"},
      {100, 2, prefix(100) + " has no entry 2 (it has 2)"},
  };
  for (const auto& c : cases) {
    auto msg = txcheck::parse_message(message(2, {0}, std::vector<Lookup>{{c.table, {}, {c.index}}}));
    ASSERT_TRUE(msg);
    auto r = txcheck::resolve(*msg, chain.fetch());
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
}

// With several faults, every table is read before a missing entry is named,
// and the entry named is the first one in account order (writable ones first).
TEST(Resolve, NamesTheFirstFaultInAccountOrder) {
  FakeChain chain;
  chain.table(100, alt_data(2, 10));
  chain.table(101, alt_data(3, 20));
  auto prefix = [](std::uint8_t n) { return "lookup table " + txcheck::short_address(text_n(n)); };
  struct Case {
    std::vector<Lookup> lookups;
    std::string text;
  } cases[] = {
      {{{100, {}, {5}}, {101, {0}, {}}, {104, {0}, {}}}, prefix(104) + " does not exist"},
      {{{100, {}, {5}}, {101, {7}, {}}}, prefix(101) + " has no entry 7 (it has 3)"},
      {{{100, {0}, {}}, {101, {1}, {}}, {100, {1, 6}, {}}}, prefix(100) + " has no entry 6 (it has 2)"},
      {{{101, {0, 4}, {}}, {100, {3}, {}}}, prefix(101) + " has no entry 4 (it has 3)"},
  };
  for (const auto& c : cases) {
    auto msg = txcheck::parse_message(message(2, {0}, c.lookups));
    ASSERT_TRUE(msg) << msg.error();
    auto r = txcheck::resolve(*msg, chain.fetch());
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
}

TEST(PayloadIsTransaction, MessageOrWholeTransaction) {
  Bytes msg = message(2, {0});
  Bytes wire{1};
  wire.resize(65, 0);
  wire.insert(wire.end(), msg.begin(), msg.end());
  EXPECT_TRUE(txcheck::message_payload_is_transaction(msg));
  EXPECT_TRUE(txcheck::message_payload_is_transaction(wire));
  EXPECT_FALSE(txcheck::message_payload_is_transaction(bytes::to_bytes("Sign in to example.com\nNonce: 42")));
}

TEST(ShortAddress, CutsLongTexts) {
  EXPECT_EQ(txcheck::short_address("123456789012"), "123456789012");
  EXPECT_EQ(txcheck::short_address("1234567890123"), "1234\xE2\x80\xA6" "0123");
}

}  // namespace
