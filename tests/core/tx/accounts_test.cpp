/*
 * Checks the readers that turn raw Solana account bytes into typed values: token accounts, mints,
 * stake, nonce, vote, loader, lookup-table and metadata accounts. Most tests build the bytes with
 * the Fields builder or a small helper, pass them to a reader with the owning program, and compare
 * the fields that come back. Tables of near misses, such as a wrong owner, one byte too few or a
 * bad tag, then show what each reader refuses. Some results are views into the input, so the tests
 * keep those bytes in named variables while they use them.
 */
#include "core/tx/accounts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <variant>

#include "core/tx/tx.hpp"

namespace {

using namespace tarn_core;
using tx::Bytes;

// Three different keys, so a reader that swapped two fields would return the wrong one.
constexpr tx::PublicKey A("9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM");
constexpr tx::PublicKey B("EPjFWdd5AufqSSqeM2qrJzBjKJtH8uD8n1Y2Tt5Dt1v");
constexpr tx::PublicKey C("4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T");
constexpr std::string_view kToken = tx::kTokenProgram;
constexpr std::string_view kToken22 = tx::kToken2022Program;

// Account bytes written field by field, in the order the programs write them.
struct Fields {
  // Grows with each call. The methods return the object itself so that calls chain in layout
  // order, and the finished bytes are taken from here.
  Bytes b;
  Fields& u8(std::uint8_t v) { b.push_back(v); return *this; }
  // Writes the lowest byte first and only width bytes, as in le(7, 2), which gives 7, 0.
  Fields& le(std::uint64_t v, int width) { bytes::append_le(b, v, width); return *this; }
  Fields& u32(std::uint32_t v) { return le(v, 4); }
  Fields& u64(std::uint64_t v) { return le(v, 8); }
  Fields& key(const tx::PublicKey& k) { b.insert(b.end(), k.data(), k.data() + 32); return *this; }
  // The token programs' COption: a 4-byte tag, the value's room either way.
  Fields& coption(const std::optional<tx::PublicKey>& k) {
    u32(k ? 1 : 0);
    // With no key the 32 bytes are still written, as a default key, so later fields keep their
    // offsets.
    return key(k.value_or(tx::PublicKey()));
  }
  Fields& zeros(std::size_t n) { b.insert(b.end(), n, 0); return *this; }
  // Works both ways: it pads a short account with zeros or cuts a long one, as in to(164) for one
  // byte short.
  Fields& to(std::size_t size) { b.resize(size, 0); return *this; }
  // Overwrites a byte already written and adds none; an offset past the end throws instead of
  // growing the data.
  Fields& at(std::size_t offset, std::uint8_t v) { b.at(offset) = v; return *this; }
};

// A token account: mint A, owner B, 1000 tokens, delegate C for 40,
// native with a 2039280-lamport reserve, close authority A.
Fields token_account(std::uint8_t state = tx::kAccountStateInitialized) {
  // The offsets that follow are mint 0, owner 32, amount 64, delegate tag 72, state 108, native
  // tag 109, reserve 113, delegated amount 121 and close-authority tag 129. The total is 165
  // bytes, and other tests here patch or extend the data by these numbers.
  Fields f;
  f.key(A).key(B).u64(1000).coption(C).u8(state).u32(1).u64(2039280).u64(40).coption(A);
  return f;
}

TEST(TokenAccount, ReadsEveryFieldOfTheBase) {
  const auto plain = tx::read_token_account(kToken, token_account().b);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (tx::TokenAccount{A, B, 1000, C, tx::kAccountStateInitialized, 2039280, 40, A}));
  EXPECT_FALSE(plain->frozen());

  // The opposite of the first account: keys swapped, every option absent, frozen, and owned by the
  // other token program.
  Fields bare;
  bare.key(B).key(A).u64(7).coption(std::nullopt).u8(tx::kAccountStateFrozen).u32(0).u64(0).u64(0).coption(
      std::nullopt);
  const auto frozen = tx::read_token_account(kToken22, bare.b);
  ASSERT_TRUE(frozen);
  EXPECT_EQ(*frozen, (tx::TokenAccount{B, A, 7, std::nullopt, tx::kAccountStateFrozen, std::nullopt, 0, std::nullopt}));
  EXPECT_TRUE(frozen->frozen());
}

// Classic accounts are exactly 165 bytes. A Token-2022 account may be longer if byte 165 is 2, the
// account type, but not 355 bytes long, since that is a multisig's size; 357 is accepted. The
// patched offsets 72, 109 and 129 are the low bytes of the three option tags, which may only be 0
// or 1.
TEST(TokenAccount, OnlyTheProgramsOwnLayoutIsAnAccount) {
  struct Case {
    const char* what;
    std::string_view owner;
    Bytes data;
    bool is_account;
  } cases[] = {
      {"Token-2022 base", kToken22, token_account().b, true},
      {"Token-2022 with its type byte and an entry", kToken22, token_account().u8(2).le(7, 2).le(0, 2).b, true},
      {"Token-2022 padded past the multisig size", kToken22, token_account().u8(2).to(357).b, true},
      // A Token-2022 mint with extensions is as long as an account: its type byte says mint.
      {"Token-2022 mint", kToken22, token_account().u8(1).to(234).b, false},
      {"Token-2022 account of the multisig's size", kToken22, token_account().u8(2).to(355).b, false},
      {"classic account longer than the base", kToken, token_account().u8(2).b, false},
      {"one byte short", kToken, token_account().to(164).b, false},
      {"empty", kToken, {}, false},
      {"another owner", tx::kSystemProgram, token_account().b, false},
      {"uninitialised", kToken, token_account(tx::kAccountStateUninitialized).b, false},
      {"a state past frozen", kToken, token_account(3).b, false},
      {"a delegate tag the program refuses", kToken, token_account().at(72, 2).b, false},
      {"a native tag the program refuses", kToken, token_account().at(109, 2).b, false},
      {"a close-authority tag the program refuses", kToken, token_account().at(129, 9).b, false},
  };
  // Only acceptance is compared here; the field values are covered by the test above.
  for (const auto& c : cases) EXPECT_EQ(tx::read_token_account(c.owner, c.data).has_value(), c.is_account) << c.what;
}

// A Token-2022 token account: the 165-byte base, the account-type byte, then entries.
Bytes account_with(std::initializer_list<Bytes> entries) {
  // The zero base has an uninitialised state, which read_token_account would refuse. That does not
  // matter to token_account_withheld, which gets no owner and looks for the entries behind the
  // base.
  Bytes data(165, 0);
  data.push_back(2);
  for (const Bytes& e : entries) data.insert(data.end(), e.begin(), e.end());
  return data;
}
// The length is given apart from the value so that a test can make them disagree: entry(2, 8, {1,
// 2, 3}) claims eight bytes and carries three.
Bytes entry(std::uint16_t type, std::uint16_t length, Bytes value) {
  Bytes out = {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(length),
               static_cast<std::uint8_t>(length >> 8)};
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

TEST(WithheldFees, WalksTheExtensionEntries) {
  // Little-endian: 0x3039 is 48 * 256 + 57.
  const Bytes fee = {0x39, 0x30, 0, 0, 0, 0, 0, 0};  // 12345
  Bytes cut_header = account_with({});
  // Three bytes of a four-byte entry header, so the walk must stop before it reads the length.
  cut_header.insert(cut_header.end(), {2, 0, 8});
  // Entries start at 166, and each takes four header bytes plus its length. In "after another
  // entry" the first two take 4 and 5 bytes, so the fee's header is at 175 and its value at 179. A
  // fee entry of nine bytes is read from its first eight. Damaged data gives 0, not an error, so a
  // caller cannot tell it from an account without withheld fees.
  struct Case {
    const char* name;
    Bytes data;
    std::uint64_t want;
  } cases[] = {
      {"plain token account", Bytes(165, 0xFF), 0},
      {"type byte only", account_with({}), 0},
      {"fee first", account_with({entry(2, 8, fee)}), 12345},
      {"after another entry", account_with({entry(7, 0, {}), entry(9, 1, {1}), entry(2, 8, fee)}), 12345},
      {"longer fee entry", account_with({entry(2, 9, {0x01, 0, 0, 0, 0, 0, 0, 0, 0xAA})}), 1},
      {"empty type ends the walk", account_with({entry(0, 0, {}), entry(2, 8, fee)}), 0},
      {"fee entry too short", account_with({entry(2, 7, {1, 2, 3, 4, 5, 6, 7})}), 0},
      {"entry runs past the end", account_with({entry(2, 8, {1, 2, 3})}), 0},
      {"earlier entry runs past the end", account_with({entry(7, 200, {}), entry(2, 8, fee)}), 0},
      {"header cut short", cut_header, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(tx::token_account_withheld(c.data), c.want) << c.name;
}

// A mint's bytes: decimals at 44, the initialised flag after them, and a
// type byte at 165 when one is given.
Bytes mint_bytes(std::size_t size, std::uint8_t decimals, std::uint8_t init, int type_at_165 = -1) {
  Bytes data(size, 0);
  // Small sizes skip both writes, which lets the tests ask for an empty mint without indexing past
  // the end.
  if (size > 45) {
    data[44] = decimals;
    data[45] = init;
  }
  // The default of -1 means no type byte. A size of 165 or less has no such byte, so the argument
  // is then ignored.
  if (type_at_165 >= 0 && size > 165) data[165] = static_cast<std::uint8_t>(type_at_165);
  return data;
}

// The tool server and the wallet read decimals through this one reader, so a
// mint one of them accepts the other accepts too.
TEST(MintDecimals, OnlyAnInitialisedMintOfATokenProgramHasThem) {
  const std::string_view token = tx::kTokenProgram;
  const std::string_view token22 = tx::kToken2022Program;
  struct Case {
    std::string_view owner;
    Bytes data;
    // Zero decimals is a real answer and must stay distinct from nullopt, which the second case
    // checks.
    std::optional<std::uint8_t> want;
    const char* what;
  };
  const Case cases[] = {
      {token, mint_bytes(82, 6, 1), 6, "classic mint"},
      {token22, mint_bytes(82, 0, 1), 0, "Token-2022 mint without extensions"},
      {token22, mint_bytes(234, 9, 1, 1), 9, "Token-2022 mint with extensions"},
      {token22, mint_bytes(170, 2, 1, 2), std::nullopt, "Token-2022 token account"},
      {token, mint_bytes(165, 6, 1), std::nullopt, "classic token account"},
      {token, mint_bytes(82, 6, 0), std::nullopt, "uninitialised mint"},
      {token, mint_bytes(81, 6, 1), std::nullopt, "short"},
      {token, mint_bytes(0, 0, 0), std::nullopt, "empty"},
      {"11111111111111111111111111111111", mint_bytes(82, 6, 1), std::nullopt, "not a token program"},
      // The classic program has no extensions: only its 82 bytes are a mint.
      {token, mint_bytes(234, 6, 1, 1), std::nullopt, "classic account marked as a mint"},
      // 355 bytes are a multisig under either program, whatever byte 165 holds
      // (Token-2022 pads a mint of that length by two bytes).
      {token, mint_bytes(355, 6, 1, 1), std::nullopt, "classic multisig"},
      {token22, mint_bytes(355, 6, 1, 1), std::nullopt, "Token-2022 multisig"},
      {token22, mint_bytes(357, 6, 1, 1), 6, "Token-2022 mint padded past the multisig size"},
      {token22, mint_bytes(166, 6, 1, 1), 6, "Token-2022 mint with only its type byte"},
      {token22, mint_bytes(165, 6, 1), std::nullopt, "Token-2022 base without a type byte"},
  };
  // Comparing optionals checks refusal and value at once.
  for (const Case& c : cases) EXPECT_EQ(tx::mint_decimals(c.owner, c.data), c.want) << c.what;
}

// The fields and extensions the wallet shows of a mint (authorities, fees,
// metadata) come from the same reader as its decimals.
TEST(MintLayout, AuthoritiesSupplyAndExtensionsAsTheDataLaysThemOut) {
  Bytes data = mint_bytes(166, 6, 1, 1);
  // Overwrites four bytes in place, lowest first, so the offsets after them do not move.
  auto put_u32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // Tag 1 says that the mint authority in bytes 4 to 35 is present.
  put_u32(0, 1);
  std::fill(data.begin() + 4, data.begin() + 36, 0xAA);
  data[36] = 0x10;  // supply 16, little-endian
  put_u32(46, 0);   // no freeze authority, though its room holds bytes
  std::fill(data.begin() + 50, data.begin() + 82, 0xBB);
  // Default account state (frozen), then metadata of three bytes, then an entry cut short.
  const Bytes entries{6, 0, 1, 0, 2, 19, 0, 3, 0, 7, 8, 9, 12, 0, 32, 0, 1};
  // The entries begin at 166. Type 6 has length 1 and value 2; type 19 has length 3 and value 7,
  // 8, 9; type 12 claims 32 bytes but only one follows.
  data.insert(data.end(), entries.begin(), entries.end());

  const auto mint = tx::read_mint(tx::kToken2022Program, data);
  ASSERT_TRUE(mint);
  ASSERT_TRUE(mint->mint_authority);
  EXPECT_EQ((*mint->mint_authority)[0], 0xAA);
  EXPECT_FALSE(mint->freeze_authority);
  EXPECT_EQ(mint->supply, 16u);
  EXPECT_EQ(mint->decimals, 6);
  // A bad entry ends the walk but does not spoil the mint: the entries before it are kept.
  ASSERT_EQ(mint->extensions.size(), 2u) << "the walk stops at the entry that does not fit";
  const auto* state = mint->extension(tx::mint_extension::kDefaultAccountState);
  ASSERT_TRUE(state);
  EXPECT_EQ(Bytes(state->value.begin(), state->value.end()), Bytes{tx::kAccountStateFrozen});
  const auto* metadata = mint->extension(tx::mint_extension::kTokenMetadata);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(Bytes(metadata->value.begin(), metadata->value.end()), (Bytes{7, 8, 9}));
  // The entry cut short was of this type, so an incomplete one is reported as absent.
  EXPECT_FALSE(mint->extension(tx::mint_extension::kPermanentDelegate));

  // The classic program's 82 bytes have no extensions.
  Bytes classic(data.begin(), data.begin() + 82);
  // The copy stops at 82 because the classic program's mints have exactly that size; the longer
  // data would be refused here.
  const auto plain = tx::read_mint(tx::kTokenProgram, classic);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->extensions.empty());
  EXPECT_EQ(plain->supply, 16u);
}


// A Token-2022 mint's own metadata entry: the update authority (all zero for
// none) and the mint come before the texts the wallet shows.
TEST(MintLayout, ItsMetadataEntryNamesItsUpdateAuthorityBeforeTheTexts) {
  // The entry's length is taken from the value itself, so the entry fits the account even when the
  // metadata inside it is cut short.
  auto mint_with_metadata = [](const Bytes& value) {
    Bytes data = mint_bytes(166, 6, 1, 1);
    Fields entry;
    entry.le(tx::mint_extension::kTokenMetadata, 2).le(value.size(), 2);
    entry.b.insert(entry.b.end(), value.begin(), value.end());
    data.insert(data.end(), entry.b.begin(), entry.b.end());
    return data;
  };
  // A text is a four-byte little-endian length followed by its characters, here 3 and "Jup".
  const Bytes texts{3, 0, 0, 0, 'J', 'u', 'p'};
  Fields named;
  // Relies on the C++17 rule that the object before the dot is evaluated before the arguments:
  // end() is then taken after both keys are in. An iterator taken earlier would be invalid once
  // the vector grew.
  named.key(A).key(B).b.insert(named.b.end(), texts.begin(), texts.end());
  Fields unnamed;
  // 32 zero bytes in the authority's place mean that there is none; the mint still follows at
  // offset 32.
  unnamed.zeros(32).key(B);
  struct Case {
    const char* what;
    Bytes value;
    bool read;
    std::optional<tx::PublicKey> authority;
    Bytes rest;
  } cases[] = {
      {"an authority, then the texts", named.b, true, A, texts},
      {"no authority", unnamed.b, true, std::nullopt, {}},
      {"cut inside the mint", Bytes(named.b.begin(), named.b.begin() + 63), false, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const Bytes data = mint_with_metadata(c.value);  // the layout views it
    const auto mint = tx::read_mint(kToken22, data);
    ASSERT_TRUE(mint) << c.what;
    const auto entry = tx::read_mint_metadata(*mint);
    // The two keys need 64 bytes, so the value of 63 is refused while the mint around it still
    // reads.
    ASSERT_EQ(entry.has_value(), c.read) << c.what;
    // A refused entry has no fields to compare.
    if (!entry) continue;
    EXPECT_EQ(entry->update_authority, c.authority) << c.what;
    EXPECT_EQ(entry->mint, B) << c.what;
    EXPECT_EQ(Bytes(entry->rest.begin(), entry->rest.end()), c.rest) << c.what;
  }
  // Kept in a variable because the mint layout refers to these bytes while the metadata is looked
  // up.
  const Bytes bare = mint_bytes(166, 6, 1, 1);
  EXPECT_FALSE(tx::read_mint_metadata(*tx::read_mint(kToken22, bare))) << "a mint without the entry";
}

// A stake account: the state, the meta, and the delegation when there is one.
Fields stake_account(std::uint32_t state) {
  Fields f;
  // State 4 bytes, rent reserve 8, staker and withdrawer 32 each, then the lockup's time, epoch
  // and custodian: 124 bytes in all. The time is signed, so -5 is written as its two's complement
  // and must come back negative.
  f.u32(state).u64(2282880).key(A).key(B).le(static_cast<std::uint64_t>(-5), 8).u64(12).key(C);
  // Only state 2 carries a delegation, 56 bytes from offset 124: vote account, stake, activation
  // epoch and deactivation epoch. All bits set in the last means that no deactivation is planned.
  if (state == 2) f.key(C).u64(5'000'000'000).u64(3).u64(~std::uint64_t{0});
  // The size must be exactly 200; the refused cases below try 199 and 201.
  return f.to(200);
}

TEST(StakeAccount, MetaAndDelegation) {
  const auto initialised = tx::read_stake(tx::kStakeProgram, stake_account(1).b);
  ASSERT_TRUE(initialised);
  EXPECT_EQ(initialised->meta, (tx::StakeMeta{2282880, A, B, {-5, 12, C}}));
  // The delegation's bytes are all zero here, but it is the state that decides whether there is
  // one.
  EXPECT_FALSE(initialised->delegation);

  const auto delegated = tx::read_stake(tx::kStakeProgram, stake_account(2).b);
  ASSERT_TRUE(delegated);
  // The meta lies at the same place in both states.
  EXPECT_EQ(delegated->meta, initialised->meta);
  EXPECT_EQ(delegated->delegation, (tx::StakeDelegation{C, 5'000'000'000, 3, ~std::uint64_t{0}}));

  struct Case {
    const char* what;
    std::string_view owner;
    Bytes data;
  } refused[] = {
      {"uninitialised", tx::kStakeProgram, stake_account(0).b},
      {"the rewards pool", tx::kStakeProgram, stake_account(3).b},
      {"short", tx::kStakeProgram, stake_account(2).to(199).b},
      {"long", tx::kStakeProgram, stake_account(2).to(201).b},
      {"another owner", tx::kSystemProgram, stake_account(2).b},
  };
  for (const auto& c : refused) EXPECT_FALSE(tx::read_stake(c.owner, c.data)) << c.what;
}

Fields nonce_account(std::uint32_t version, std::uint32_t state) {
  Fields f;
  // Two 4-byte numbers, two keys and an 8-byte fee make 80 bytes, the only length read_nonce
  // accepts.
  return f.u32(version).u32(state).key(A).key(B).u64(5000);
}

TEST(NonceAccount, OnlyAnInitialisedNonceOfTheSystemProgram) {
  // Both known versions share one layout, so only the version field differs in the result.
  for (std::uint32_t version : {0u, 1u}) {
    const auto n = tx::read_nonce(tx::kSystemProgram, nonce_account(version, 1).b);
    ASSERT_TRUE(n) << version;
    EXPECT_EQ(n->version, version);
    EXPECT_EQ(n->authority, A);
    EXPECT_EQ(n->blockhash, B);
    EXPECT_EQ(n->lamports_per_signature, 5000u);
  }
  // Each case departs from a good account in one point, so no other rule can be the cause of its
  // refusal.
  struct Case {
    const char* what;
    std::string_view owner;
    Bytes data;
  } refused[] = {
      {"uninitialised", tx::kSystemProgram, nonce_account(1, 0).b},
      {"unknown version", tx::kSystemProgram, nonce_account(2, 1).b},
      {"unknown state", tx::kSystemProgram, nonce_account(1, 2).b},
      {"long", tx::kSystemProgram, nonce_account(1, 1).u8(0).b},
      {"short", tx::kSystemProgram, nonce_account(1, 1).to(79).b},
      {"another owner", tx::kStakeProgram, nonce_account(1, 1).b},
  };
  for (const auto& c : refused) EXPECT_FALSE(tx::read_nonce(c.owner, c.data)) << c.what;
}

TEST(VoteAccount, NodeThenWithdrawerInEveryVersionAfterTheFirst) {
  for (std::uint32_t version : {1u, 2u, 3u}) {
    // Version, node and withdrawer take 68 bytes. The extra byte 10 stands for the rest of the
    // account, which the reader ignores.
    const auto v = tx::read_vote(tx::kVoteProgram, Fields{}.u32(version).key(A).key(B).u8(10).b);
    ASSERT_TRUE(v) << version;
    EXPECT_EQ(*v, (tx::VoteAccount{version, A, B}));
  }
  // The first version keeps its voter and their history before the withdrawer.
  EXPECT_FALSE(tx::read_vote(tx::kVoteProgram, Fields{}.u32(0).key(A).key(B).b));
  // The layout of an unknown version cannot be assumed, even when enough bytes are there.
  EXPECT_FALSE(tx::read_vote(tx::kVoteProgram, Fields{}.u32(4).key(A).key(B).b));
  // One byte short of the 68 that the reader needs.
  EXPECT_FALSE(tx::read_vote(tx::kVoteProgram, Fields{}.u32(2).key(A).to(67).b));
  EXPECT_FALSE(tx::read_vote(tx::kStakeProgram, Fields{}.u32(2).key(A).key(B).b));
}

TEST(LoaderAccount, BufferProgramAndProgramData) {
  const std::string_view loader = tx::kUpgradeableLoaderProgram;
  // Metadata sizes are 37 bytes for a buffer (4 + 1 + 32), 36 for a program (4 + 32) and 45 for
  // program data (4 + 8 + 1 + 32). The authority's 32 bytes must be there even when its tag is 0,
  // so 36 and 44 bytes are refused. Bytes after the metadata, such as 0xEE and 0x7F, are ignored.
  struct Case {
    const char* what;
    Bytes data;
    // Comparing the whole variant checks the kind of account as well as its fields; nullopt stands
    // for a refusal.
    std::optional<tx::LoaderAccount> want;
  } cases[] = {
      {"buffer with its authority", Fields{}.u32(1).u8(1).key(A).u8(0xEE).b, tx::LoaderBuffer{A}},
      {"buffer without one", Fields{}.u32(1).u8(0).to(37).b, tx::LoaderBuffer{std::nullopt}},
      {"buffer shorter than its metadata", Fields{}.u32(1).u8(0).to(36).b, std::nullopt},
      {"buffer with a bad option tag", Fields{}.u32(1).u8(2).key(A).b, std::nullopt},
      {"program", Fields{}.u32(2).key(B).b, tx::LoaderProgram{B}},
      {"program cut short", Fields{}.u32(2).key(B).to(35).b, std::nullopt},
      {"program data with its authority", Fields{}.u32(3).u64(77).u8(1).key(C).u8(0x7F).b,
       tx::LoaderProgramData{77, C}},
      {"program data nobody can upgrade", Fields{}.u32(3).u64(78).u8(0).to(45).b,
       tx::LoaderProgramData{78, std::nullopt}},
      {"program data shorter than its metadata", Fields{}.u32(3).u64(78).u8(0).to(44).b, std::nullopt},
      {"uninitialised", Fields{}.u32(0).to(45).b, std::nullopt},
      {"unknown kind", Fields{}.u32(4).to(45).b, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tx::read_loader(loader, c.data), c.want) << c.what;
  EXPECT_FALSE(tx::read_loader(tx::kSystemProgram, Fields{}.u32(2).key(B).b));
}

Fields lookup_table(std::uint8_t has_authority, std::size_t addresses) {
  Fields f;
  // The header is 56 bytes: 4 + 8 + 8 + 1 + 1 + 32 + 2. The key is written even when has_authority
  // is 0, so a reader that ignored the flag would report A as the authority.
  f.u32(1).u64(~std::uint64_t{0}).u64(42).u8(3).u8(has_authority).key(A).zeros(2);
  // B and C alternate, so an address read from the wrong slot is noticed.
  for (std::size_t i = 0; i < addresses; ++i) f.key(i % 2 == 0 ? B : C);
  return f;
}

TEST(LookupTableAccount, HeaderAndAddressesInPlace) {
  // Has to outlive the result, whose addresses point into it.
  const Bytes data = lookup_table(1, 3).b;
  const auto t = tx::read_lookup_table(tx::kLookupTableProgram, data);
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->deactivation_slot, ~std::uint64_t{0});
  EXPECT_EQ(t->last_extended_slot, 42u);
  EXPECT_EQ(t->last_extended_slot_start_index, 3);
  EXPECT_EQ(t->authority, A);
  ASSERT_EQ(t->size(), 3u);
  EXPECT_EQ(t->address(0), B);
  EXPECT_EQ(t->address(1), C);
  EXPECT_EQ(t->addresses.data(), data.data() + 56) << "the addresses are a view, not a copy";

  // A table whose authority flag is 0 can no longer be changed, and having no addresses is valid.
  const auto frozen = tx::read_lookup_table(tx::kLookupTableProgram, lookup_table(0, 0).b);
  ASSERT_TRUE(frozen);
  EXPECT_FALSE(frozen->authority);
  EXPECT_EQ(frozen->size(), 0u);

  // The sizes follow from the 56-byte header: 55 is one short, and one address plus a byte gives
  // 89, which leaves an incomplete address. An authority flag of 2 is refused because only 0 and 1
  // have a meaning.
  struct Case {
    std::string_view owner;
    Bytes data;
    const char* error;
  } refused[] = {
      {tx::kSystemProgram, lookup_table(1, 1).b, "is not owned by the lookup-table program"},
      {tx::kLookupTableProgram, lookup_table(1, 0).to(55).b, "is too short"},
      {tx::kLookupTableProgram, lookup_table(1, 1).at(0, 0).b, "is not initialized"},
      {tx::kLookupTableProgram, lookup_table(2, 1).b, "has a bad header"},
      {tx::kLookupTableProgram, lookup_table(1, 1).u8(9).b, "has a partial address"},
  };
  for (const auto& c : refused) {
    const auto r = tx::read_lookup_table(c.owner, c.data);
    ASSERT_FALSE(r) << c.error;
    // The whole text is compared, so a change of wording in the reader must be made here too.
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(TokenMetadataAccount, OnlyTheMetadataRecord) {
  const std::string_view metadata = tx::kTokenMetadataProgram;
  // One kind byte and two keys take 65 bytes. The remaining 7 are the length 3 in four bytes and
  // the letters "abc", which the reader leaves undecoded.
  const Bytes record = Fields{}.u8(4).key(A).key(B).u32(3).u8('a').u8('b').u8('c').b;
  const auto m = tx::read_token_metadata(metadata, record);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->update_authority, A);
  EXPECT_EQ(m->mint, B);
  // Comparing addresses proves that rest is a view, so the record must stay alive while it is
  // used.
  EXPECT_EQ(m->rest.data(), record.data() + 65);
  EXPECT_EQ(m->rest.size(), 7u);

  // The program's master editions and other records are no metadata.
  EXPECT_FALSE(tx::read_token_metadata(metadata, Fields{}.u8(6).key(A).key(B).b));
  // One byte less than the kind and the two keys need.
  EXPECT_FALSE(tx::read_token_metadata(metadata, Fields{}.u8(4).key(A).to(64).b));
  EXPECT_FALSE(tx::read_token_metadata(tx::kSystemProgram, record));
  EXPECT_FALSE(tx::read_token_metadata(metadata, {}));
}

// Unlike read_nonce, from_account_data gets no owner, accepts state 0 and tolerates extra bytes. A
// caller that needs an initialised nonce has to check the state itself.
TEST(NonceAccount, ReadsEightyBytes) {
  EXPECT_EQ(tx::NonceAccount::from_account_data(Bytes(79, 0)).error().text(), "nonce account truncated");
  auto zero = tx::NonceAccount::from_account_data(Bytes(80, 0));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->version, 0u);
  EXPECT_EQ(zero->state, 0u);
  // 32 zero bytes in base58 are 32 ones, the same text as the system program's address.
  EXPECT_EQ(zero->authority.text(), "11111111111111111111111111111111");
  EXPECT_EQ(zero->blockhash.text(), "11111111111111111111111111111111");
  EXPECT_EQ(zero->lamports_per_signature, 0u);

  Bytes data{1, 0, 0, 0, 1, 0, 0, 0};
  // Named copies, so that begin() and end() below come from the same object.
  auto a = A.bytes(), b = B.bytes();
  data.insert(data.end(), a.begin(), a.end());
  data.insert(data.end(), b.begin(), b.end());
  // 0x1388 is 19 * 256 + 136 = 5000. The vector is declared in the loop's own initialiser and so
  // lives until the loop ends.
  for (Bytes le{0x88, 0x13, 0, 0, 0, 0, 0, 0}; auto x : le) data.push_back(x);
  data.push_back(0xEE);  // bytes past the 80th are ignored
  auto n = tx::NonceAccount::from_account_data(data);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->version, 1u);
  EXPECT_EQ(n->state, 1u);
  EXPECT_EQ(n->authority, A);
  EXPECT_EQ(n->blockhash, B);
  EXPECT_EQ(n->lamports_per_signature, 5000u);
}

}  // namespace
