/*
 * Checks how lookup-table accounts are parsed and how a message's table lookups become one flat
 * account list, and covers two small helpers that recognise transaction payloads and shorten
 * addresses. Table bytes are built by hand, then either given straight to the parser or stored in
 * an in-memory chain whose fetch function the resolver calls. Messages are parsed first, because
 * the resolver takes the parsed form. Failures are compared by their full text, so changing an
 * error's wording breaks these tests.
 */
#include "core/inspect/wire.hpp"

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
using tarn_test::pk_n;
using tarn_test::text_n;

// Builds a 56-byte header followed by the keys numbered from `first` upwards. The all-ones default
// for `deactivation` stands for a table still in use; the resolver test with slot 1234 is refused
// as deactivated.
Bytes alt_data(std::size_t n_addresses, std::uint8_t first, std::uint64_t deactivation = ~std::uint64_t{0},
               std::uint8_t authority_option = 1) {
  Bytes d(56, 0);
  d[0] = 1;
  // Writes the slot lowest byte first into bytes 4 to 11: 1234 is 0x04D2, so byte 4 gets 0xD2,
  // byte 5 gets 0x04 and the rest stay 0.
  for (int i = 0; i < 8; ++i) d[4 + i] = static_cast<std::uint8_t>(deactivation >> (8 * i));
  d[12] = 42;  // last extended slot
  // 1 means an authority key follows and 0 means none; 2 is used below to get a bad header.
  d[21] = authority_option;
  d[22] = 0xAA;
  for (std::size_t i = 0; i < n_addresses; ++i) {
    auto k = key_n(static_cast<std::uint8_t>(first + i));
    d.insert(d.end(), k.begin(), k.end());
  }
  return d;
}

TEST(AltAccount, ReadsTheLayout) {
  const std::string table = text_n(100);
  const std::string owner(txcheck::kLookupTableProgram);
  const std::string prefix = "lookup table " + txcheck::short_address(table);
  // A header without entries is a valid, empty table: exactly 56 bytes parse, while 55 are refused
  // below.
  auto empty = txcheck::parse_alt_account(pk_n(100), owner, alt_data(0, 0));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->addresses.empty());
  EXPECT_EQ(empty->last_extended_slot, 42u);
  ASSERT_TRUE(empty->authority);

  // Parsing reports the deactivation slot without refusing the table; it is the resolver that
  // turns a deactivated one away.
  auto three = txcheck::parse_alt_account(pk_n(100), owner, alt_data(3, 10, 5, 0));
  ASSERT_TRUE(three);
  EXPECT_EQ(three->addresses, (std::vector<tx::PublicKey>{pk_n(10), pk_n(11), pk_n(12)}));
  EXPECT_FALSE(three->authority);
  EXPECT_EQ(three->deactivation_slot, 5u);
  EXPECT_EQ(three->key.text(), table);

  // 57 bytes: the header is whole, but the single byte after it cannot make a key.
  Bytes partial = alt_data(0, 0);
  partial.push_back(1);
  Bytes uninit = alt_data(1, 0);
  uninit[0] = 0;
  // The 55 zero bytes also lack the leading 1, yet the expected error is about length, so that
  // check has to come first.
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

// Stands in for the node with three outcomes: an error for key 99, an empty optional for an
// unknown address, and the stored account otherwise. The returned function captures `this`, so the
// object must outlive it.
struct FakeChain {
  std::map<std::string, rpc::Account> accounts;
  std::map<std::string, int> reads;
  rpc::AccountFetch fetch() {
    return [this](const tx::PublicKey& key) -> Result<std::optional<rpc::Account>> {
      const std::string address = key.text();
      // Counted before any outcome is chosen, so failed and empty reads count too.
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
  // Three static keys take indexes 0 to 2. The writable picks follow in lookup order (12, 21, 13),
  // then the readonly ones (10, 20), giving indexes 3 to 7. The instruction lists every index but
  // 2, which is its program.
  auto msg = txcheck::parse_message(
      message(3, {0, 1, 3, 4, 5, 6, 7}, std::vector<Lookup>{{100, {2}, {0}}, {101, {1}, {0}}, {100, {3}, {}}}));
  ASSERT_TRUE(msg) << msg.error();
  auto r = txcheck::resolve(*msg, chain.fetch());
  ASSERT_TRUE(r) << r.error();
  // Table 100 appears in two lookups but must be read once.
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
  // The index is the position inside table 101, where entry 1 is key 21, not the position in the
  // message.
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
  // `ix` refers into `*r`, so from here on the comparisons use `expected`, copied before the move.
  txcheck::ResolvedMessage moved = std::move(*r);
  for (const auto* m : {&copy, &moved}) {
    ASSERT_EQ(m->instructions.size(), 1u);
    EXPECT_EQ(m->instructions[0], expected);
    EXPECT_EQ(m->instructions[0].accounts[6], (tx::AccountMeta{pk_n(20), false, false}));
    EXPECT_EQ(m->instructions[0].data, (Bytes{9, 9}));
  }
  // Assignment is covered apart from construction: a move into an empty message, then a copy over
  // one that already holds instructions.
  txcheck::ResolvedMessage assigned;
  assigned = std::move(moved);
  copy = assigned;
  EXPECT_EQ(assigned.instructions[0], expected);
  EXPECT_EQ(copy.instructions[0], expected);
}

TEST(Resolve, EachTableFailureNamesTheTable) {
  FakeChain chain;
  // Two entries make 0 and 1 the valid indexes, so asking for 2 tests the first one out of range.
  // Table 101 is left out on purpose, to be the one that does not exist.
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
    // The instruction uses only static account 0, so a lookup must resolve even when no
    // instruction refers to what it loads.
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
  // In the second case the bad readonly entry 5 comes first in the message, but the writable entry
  // 7 of the later lookup is named, since writable accounts load first. In the first case the
  // absent table 104 outranks the bad entry 5.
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
  // One count byte and 64 zero bytes for the signature make 65, with the message after them; the
  // signature's content does not matter for the answer.
  Bytes wire{1};
  wire.resize(65, 0);
  wire.insert(wire.end(), msg.begin(), msg.end());
  EXPECT_TRUE(txcheck::message_payload_is_transaction(msg));
  EXPECT_TRUE(txcheck::message_payload_is_transaction(wire));
  EXPECT_FALSE(txcheck::message_payload_is_transaction(bytes::to_bytes("Sign in to example.com\nNonce: 42")));
}

TEST(ShortAddress, CutsLongTexts) {
  EXPECT_EQ(txcheck::short_address("123456789012"), "123456789012");
  // Thirteen characters is the shortest text cut, to four at each end around an ellipsis. The
  // literal is split because the digits after `\xA6` would otherwise be read as part of the hex
  // escape.
  EXPECT_EQ(txcheck::short_address("1234567890123"), "1234\xE2\x80\xA6" "0123");
}

}  // namespace
