/*
 * Pins down the exact bytes and account lists of the metadata instructions for two token programs,
 * and the reader that takes texts back out of a stored record. Expected data is put together from
 * small pieces by borsh and concat and compared whole, so a missing, extra or reordered byte
 * fails. The keys A, B and C are shared by the tests and change roles from call to call. Builders
 * that can fail are asserted before their results are dereferenced.
 */
#include "core/tx/metadata.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarn_core;
using tx::Bytes;

constexpr tx::PublicKey A("9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM");
constexpr tx::PublicKey B("EPjFWdd5AufqSSqeM2qrJzBjKJtH8uD8n1Y2Tt5Dt1v");
constexpr tx::PublicKey C("4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T");

// Puts a four-byte little-endian length before the text. Only the two low bytes are computed, so
// the text must stay under 65,536 bytes; 200 bytes give C8 00 00 00.
Bytes borsh(std::string_view s) {
  Bytes out = {static_cast<std::uint8_t>(s.size()), static_cast<std::uint8_t>(s.size() >> 8), 0, 0};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The tail after the three texts: a two-byte fee of zero, then one zero byte for each of three
// absent options.
const Bytes kNoFeeNoOptions = {0, 0, 0, 0, 0};

// The limits are 32, 10 and 200 bytes, not characters. A character that would cross a limit is
// dropped whole: 30 letters plus the three-byte euro make 33 bytes, so 30 are kept rather than 32
// with a broken tail. With 29 letters the euro ends exactly at 32 and stays, and only the "x"
// goes.
TEST(DataV2, TextsAreCutOnCharacterBoundaries) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    const char* name;
    std::string name_in, symbol_in, uri_in;
    std::string name_kept, symbol_kept, uri_kept;
  } cases[] = {
      {"within limits", std::string(32, 'n'), std::string(10, 's'), std::string(200, 'u'), std::string(32, 'n'),
       std::string(10, 's'), std::string(200, 'u')},
      {"one byte over", std::string(33, 'n'), std::string(11, 's'), std::string(201, 'u'), std::string(32, 'n'),
       std::string(10, 's'), std::string(200, 'u')},
      {"character across the limit", std::string(30, 'n') + euro, std::string(9, 's') + "\xC3\xA9",
       std::string(199, 'u') + euro, std::string(30, 'n'), std::string(9, 's'), std::string(199, 'u')},
      {"character ending on the limit", std::string(29, 'n') + euro + "x", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x",
       "", std::string(29, 'n') + euro, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", ""},
  };
  for (const auto& c : cases) {
    Bytes out = {0xEE};  // appends after what is there
    tx::push_data_v2(out, c.name_in, c.symbol_in, c.uri_in);
    EXPECT_EQ(out, concat({{0xEE}, borsh(c.name_kept), borsh(c.symbol_kept), borsh(c.uri_kept), kNoFeeNoOptions}))
        << c.name;
  }
  // Spelled out without borsh or concat, so a mistake in those helpers cannot hide here. The nine
  // closing zeros are four for the empty uri's length and five for the fee and options.
  Bytes token;
  tx::push_data_v2(token, "Token", "TOKEN", "");
  EXPECT_EQ(token, (Bytes{5, 0, 0, 0, 'T', 'o', 'k', 'e', 'n', 5, 0, 0, 0, 'T', 'O', 'K', 'E', 'N', 0, 0, 0, 0, 0, 0,
                          0, 0, 0}));
}

TEST(TokenMetadataProgram, DataAndTheDerivedAccount) {
  const tx::PublicKey metadata = *tx::metaplex_metadata_key(A);
  EXPECT_EQ(metadata.text(), *tx::metaplex_metadata_pda(A.text()));
  Bytes data_v2;
  tx::push_data_v2(data_v2, "N", "S", "U");
  auto create = tx::create_metadata_account_v3(A, B, C, B, "N", "S", "U", false);
  // The last argument has three states: nullopt leaves the mutable flag alone and is written as a
  // single 0, while false is written as 1, 0, present and false. Revoking sends that same pair but
  // no texts, hence the 0 where the updates have a 1.
  auto keep = tx::update_metadata_account_v2(A, B, "N", "S", "U", std::nullopt);
  auto freeze = tx::update_metadata_account_v2(A, B, "N", "S", "U", false);
  auto revoke = tx::revoke_metaplex_mutable(A, B);
  ASSERT_TRUE(create && keep && freeze && revoke);
  EXPECT_EQ(create->data, concat({{33}, data_v2, {0, 0}}));
  EXPECT_EQ(keep->data, concat({{15, 1}, data_v2, {0, 0, 0}}));
  EXPECT_EQ(freeze->data, concat({{15, 1}, data_v2, {0, 0, 1, 0}}));
  EXPECT_EQ(revoke->data, (Bytes{15, 0, 0, 0, 1, 0}));
  for (const auto* ix : {&*create, &*keep, &*freeze, &*revoke}) {
    EXPECT_EQ(ix->program_id, tx::ids::kTokenMetadataProgram);
    EXPECT_EQ(ix->accounts[0], (tx::AccountMeta{metadata, false, true}));
  }
  EXPECT_EQ(revoke->accounts, (std::vector<tx::AccountMeta>{{metadata, false, true}, {B, true, false}}));

}

// Unlike the texts above, these are not cut: a 40-byte name goes out whole.
TEST(TokenMetadataInterface, Data) {
  const Bytes init = {0xD2, 0xE1, 0x1E, 0xA2, 0x58, 0xB8, 0x4D, 0x8D};
  const Bytes field = {0xDD, 0xE9, 0x31, 0x2D, 0xB5, 0xCA, 0xDC, 0xC8};
  const Bytes authority = {0xD7, 0xE4, 0xA6, 0xE4, 0x54, 0x64, 0x56, 0x7B};
  const std::string long_name(40, 'n');
  auto c_key = C.bytes();
  auto gone = tx::update_token_metadata_authority(A, B, std::nullopt);
  auto moved = tx::update_token_metadata_authority(A, B, C);
  ASSERT_TRUE(gone && moved);
  // A custom field is written as 3, its key, then the value, and an absent key becomes an empty
  // text, not a missing one. The name field is 0 and goes straight to the value, dropping any key
  // passed in. No new authority is 32 zero bytes, with no option byte in front.
  struct Case {
    const char* name;
    Bytes data;
    Bytes want;
  } cases[] = {
      {"initialize keeps texts whole", tx::initialize_token_metadata(A, B, C, long_name, "SYM", "").data,
       concat({init, borsh(long_name), borsh("SYM"), borsh("")})},
      {"custom key", tx::update_token_metadata_field(A, B, tx::MetadataField::Key, "website", "x").data,
       concat({field, {3}, borsh("website"), borsh("x")})},
      {"absent custom key", tx::update_token_metadata_field(A, B, tx::MetadataField::Key, std::nullopt, "x").data,
       concat({field, {3}, borsh(""), borsh("x")})},
      {"key ignored for the name", tx::update_token_metadata_field(A, B, tx::MetadataField::Name, "website", "x").data,
       concat({field, {0}, borsh("x")})},
      {"no new authority", gone->data, concat({authority, Bytes(32, 0)})},
      {"new authority", moved->data, concat({authority, Bytes(c_key.begin(), c_key.end())})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.data, c.want) << c.name;


  // A is listed twice because the mint holds its own metadata: first as the writable metadata
  // account, then as the read-only mint. Only C, the mint authority, signs.
  auto ix = tx::initialize_token_metadata(A, B, C, "n", "s", "u");
  EXPECT_EQ(ix.program_id, tx::ids::kToken2022Program);
  EXPECT_EQ(ix.accounts,
            (std::vector<tx::AccountMeta>{{A, false, true}, {B, false, false}, {A, false, false}, {C, true, false}}));
  EXPECT_EQ(moved->accounts, (std::vector<tx::AccountMeta>{{A, false, true}, {B, true, false}}));
}

}  // namespace

namespace {

TEST(MetaplexRecord, TextsReadWithoutTheirPadding) {
  // One kind byte and 64 further bytes come before the name, so its length prefix starts at offset
  // 65.
  const Bytes head = concat({Bytes{4}, Bytes(64, 7)});
  const std::string padded_name = "Old Name" + std::string(24, '\0');
  // The stored name is 8 letters and 24 NULs, 32 bytes by its prefix, and reads back as 8. The 40
  // bytes after the uri must not make the read fail.
  auto read = tx::read_metaplex_texts(concat({head, borsh(padded_name), borsh("OLD\0\0\0\0\0\0\0"), borsh("https://x"),
                                              Bytes(40, 0)}));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->name, "Old Name");
  EXPECT_EQ(read->symbol, "OLD");
  EXPECT_EQ(read->uri, "https://x");

  // One bad part refuses the whole record: with the uri cut, the sound name and symbol are not
  // returned either. That uri claims 9 bytes and has 1; the last case claims 65,535 over 100.
  const struct {
    const char* name;
    Bytes data;
  } bad[] = {
      {"empty", {}},
      {"another record kind", concat({Bytes{6}, Bytes(64, 7), borsh("a"), borsh("b"), borsh("c")})},
      {"cut inside the uri", concat({head, borsh("a"), borsh("b"), Bytes{9, 0, 0, 0, 'h'}})},
      {"length past the limit", concat({head, Bytes{0xff, 0xff, 0, 0}, Bytes(100, 'a')})},
  };
  for (const auto& c : bad) EXPECT_FALSE(tx::read_metaplex_texts(c.data)) << c.name;
}

}  // namespace
