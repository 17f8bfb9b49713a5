#include "core/tx/token.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace tarn_core;
using tx::Bytes;

constexpr tx::PublicKey A("9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM");
constexpr tx::PublicKey B("EPjFWdd5AufqSSqeM2qrJzBjKJtH8uD8n1Y2Tt5Dt1v");
constexpr tx::PublicKey C("4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T");
constexpr tx::PublicKey T = tx::ids::kTokenProgram;
constexpr tx::PublicKey T22 = tx::ids::kToken2022Program;

TEST(TokenBuilders, KnownDataBytes) {
  auto mint2 = tx::initialize_mint2(A, 6, B, std::nullopt, T);
  auto mint2_freeze = tx::initialize_mint2(A, 6, B, C, T);
  auto revoke = tx::set_authority(A, B, std::nullopt, tx::kAuthorityMintTokens, T);
  auto fee = tx::initialize_transfer_fee_config(A, std::nullopt, std::nullopt, 0x0102, 0x0A0B0C0D0E0F1011);
  ASSERT_TRUE(mint2 && mint2_freeze && revoke && fee);
  struct Case {
    const char* name;
    Bytes data;
    Bytes want;
  } cases[] = {
      {"transfer checked", tx::token_transfer_checked(A, B, C, A, 1'500'000, 6, T).data,
       {0x0C, 0x60, 0xE3, 0x16, 0, 0, 0, 0, 0, 0x06}},
      {"set authority to none", revoke->data, {0x06, 0x00, 0x00}},
      {"fee config without authorities", fee->data,
       {0x1A, 0x00, 0x00, 0x00, 0x02, 0x01, 0x11, 0x10, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A}},
      {"coption of nothing", *tx::coption_pubkey(std::nullopt), {0x00}},
      {"harvest", tx::harvest_withheld_to_mint(A, B, T22).data, {26, 4}},
      {"default frozen", tx::initialize_default_account_state(A, tx::kAccountStateFrozen).data, {28, 0, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.data, c.want) << c.name;

  ASSERT_EQ(mint2->data.size(), 35u);
  EXPECT_EQ(mint2->data.back(), 0);
  ASSERT_EQ(mint2_freeze->data.size(), 67u);
  EXPECT_EQ(mint2_freeze->data[34], 1);
  auto c_key = C.bytes();
  EXPECT_EQ(Bytes(mint2_freeze->data.begin() + 35, mint2_freeze->data.end()), Bytes(c_key.begin(), c_key.end()));
}

TEST(TokenBuilders, ExtensionInitialisersAlwaysTargetToken2022) {
  std::vector<Result<tx::Instruction>> built = {
      tx::initialize_metadata_pointer(A, B, A),
      tx::initialize_transfer_fee_config(A, B, C, 50, 1),
      tx::initialize_mint_close_authority(A, B),
      tx::initialize_permanent_delegate(A, B),
      tx::initialize_non_transferable_mint(A),
      tx::initialize_default_account_state(A, 2),
      tx::initialize_interest_bearing(A, B, -1),
  };
  for (const auto& ix : built) {
    ASSERT_TRUE(ix);
    EXPECT_EQ(ix->program_id, T22);
    EXPECT_EQ(ix->accounts, (std::vector<tx::AccountMeta>{{A, false, true}}));
  }
}

TEST(TokenBuilders, AssociatedAccountIsDerivedPerTokenProgram) {
  auto classic = tx::create_associated_token_account_idempotent(A, B, C, T);
  auto t22 = tx::create_associated_token_account_idempotent(A, B, C, T22);
  ASSERT_TRUE(classic && t22);
  EXPECT_EQ(classic->program_id, tx::ids::kAssociatedTokenProgram);
  EXPECT_EQ(classic->data, Bytes{1});
  ASSERT_EQ(classic->accounts.size(), 6u);
  EXPECT_EQ(classic->accounts[0], (tx::AccountMeta{A, true, true}));
  EXPECT_EQ(classic->accounts[1], (tx::AccountMeta{*tx::associated_token_key(B, C, T), false, true}));
  EXPECT_EQ(classic->accounts[5], (tx::AccountMeta{T, false, false}));
  EXPECT_EQ(t22->accounts[5].pubkey, T22);
  EXPECT_NE(classic->accounts[1].pubkey, t22->accounts[1].pubkey);
}

// A Token-2022 token account: the 165-byte base, the account-type byte, then entries.
Bytes account_with(std::initializer_list<Bytes> entries) {
  Bytes data(165, 0);
  data.push_back(2);
  for (const Bytes& e : entries) data.insert(data.end(), e.begin(), e.end());
  return data;
}
Bytes entry(std::uint16_t type, std::uint16_t length, Bytes value) {
  Bytes out = {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(length),
               static_cast<std::uint8_t>(length >> 8)};
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

TEST(WithheldFees, WalksTheExtensionEntries) {
  const Bytes fee = {0x39, 0x30, 0, 0, 0, 0, 0, 0};  // 12345
  Bytes cut_header = account_with({});
  cut_header.insert(cut_header.end(), {2, 0, 8});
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

TEST(MintSizes, CreateAndRentSpace) {
  tx::MintExtensionSet none, all{true, true, true, true, true, true}, fee_only{.transfer_fee = true};
  // These three with the metadata pointer sum to the 355 bytes of a multisig.
  tx::MintExtensionSet collide{.transfer_fee = true, .non_transferable = true, .default_frozen = true};
  EXPECT_EQ(tx::token_2022_mint_create_space(none), 234u);
  EXPECT_EQ(tx::token_2022_mint_create_space(all), 483u);
  EXPECT_EQ(tx::token_2022_mint_create_space(fee_only), 346u);
  EXPECT_EQ(tx::token_2022_mint_create_space(collide), 357u);

  struct Case {
    const char* name;
    tx::MintExtensionSet set;
    std::string name_text, symbol, uri;
    std::vector<tx::MetadataPair> pairs;
    std::uint64_t want;
  } cases[] = {
      {"plain", none, "Token", "TOKEN", "", {}, 234 + 4 + 80 + 10},
      {"bytes, not characters", none, "Jörð", "€", "", {}, 234 + 84 + 6 + 3},
      {"pairs", fee_only, "", "", "u", {{"website", "x"}, {"", ""}}, 346 + 84 + 1 + (8 + 8) + 8},
      // Grows to exactly 355 bytes: padded like a bare mint would be.
      {"grows to the multisig size", none, std::string(17, 'N'), std::string(10, 'S'), std::string(10, 'u'), {}, 357},
      // The bare mint's pad is not counted: the metadata follows the last entry in use.
      {"bare mint was padded", collide, "", "", "", {}, 355 + 84},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tx::token_2022_mint_rent_space(c.set, c.name_text, c.symbol, c.uri, c.pairs), c.want) << c.name;
  }
}

// A mint's bytes: decimals at 44, the initialised flag after them, and a
// type byte at 165 when one is given.
Bytes mint_bytes(std::size_t size, std::uint8_t decimals, std::uint8_t init, int type_at_165 = -1) {
  Bytes data(size, 0);
  if (size > 45) {
    data[44] = decimals;
    data[45] = init;
  }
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
  for (const Case& c : cases) EXPECT_EQ(tx::mint_decimals(c.owner, c.data), c.want) << c.what;
}

// The fields and extensions the wallet shows of a mint (authorities, fees,
// metadata) come from the same reader as its decimals.
TEST(MintLayout, AuthoritiesSupplyAndExtensionsAsTheDataLaysThemOut) {
  Bytes data = mint_bytes(166, 6, 1, 1);
  auto put_u32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put_u32(0, 1);
  std::fill(data.begin() + 4, data.begin() + 36, 0xAA);
  data[36] = 0x10;  // supply 16, little-endian
  put_u32(46, 0);   // no freeze authority, though its room holds bytes
  std::fill(data.begin() + 50, data.begin() + 82, 0xBB);
  // Default account state (frozen), then metadata of three bytes, then an entry cut short.
  const Bytes entries{6, 0, 1, 0, 2, 19, 0, 3, 0, 7, 8, 9, 12, 0, 32, 0, 1};
  data.insert(data.end(), entries.begin(), entries.end());

  const auto mint = tx::read_mint(tx::kToken2022Program, data);
  ASSERT_TRUE(mint);
  ASSERT_TRUE(mint->mint_authority);
  EXPECT_EQ((*mint->mint_authority)[0], 0xAA);
  EXPECT_FALSE(mint->freeze_authority);
  EXPECT_EQ(mint->supply, 16u);
  EXPECT_EQ(mint->decimals, 6);
  ASSERT_EQ(mint->extensions.size(), 2u) << "the walk stops at the entry that does not fit";
  const auto* state = mint->extension(tx::mint_extension::kDefaultAccountState);
  ASSERT_TRUE(state);
  EXPECT_EQ(Bytes(state->value.begin(), state->value.end()), Bytes{tx::kAccountStateFrozen});
  const auto* metadata = mint->extension(tx::mint_extension::kTokenMetadata);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(Bytes(metadata->value.begin(), metadata->value.end()), (Bytes{7, 8, 9}));
  EXPECT_FALSE(mint->extension(tx::mint_extension::kPermanentDelegate));

  // The classic program's 82 bytes have no extensions.
  Bytes classic(data.begin(), data.begin() + 82);
  const auto plain = tx::read_mint(tx::kTokenProgram, classic);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->extensions.empty());
  EXPECT_EQ(plain->supply, 16u);
}

}  // namespace
