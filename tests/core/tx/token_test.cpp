/*
 * Checks the token instruction builders and the size calculations for mints with extensions. The
 * builder tests compare data bytes, target program and account lists with literal values, for the
 * classic token program and for Token-2022. The size tests compare the space a mint is created
 * with against the space its rent must cover once metadata has been added. Results that may be
 * errors are asserted before they are read.
 */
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

// Amounts are little-endian: 1,500,000 is 0x16E360 and appears as 60 E3 16.
TEST(TokenBuilders, KnownDataBytes) {
  auto mint2 = tx::initialize_mint2(A, 6, B, std::nullopt, T);
  auto mint2_freeze = tx::initialize_mint2(A, 6, B, C, T);
  auto revoke = tx::set_authority(A, B, std::nullopt, tx::kAuthorityMintTokens, T);
  // Every byte of these two numbers differs from its neighbours, so a wrong byte order or width
  // shows up in the expected data.
  auto fee = tx::initialize_transfer_fee_config(A, std::nullopt, std::nullopt, 0x0102, 0x0A0B0C0D0E0F1011);
  // Must come before the table, whose initialiser already dereferences revoke and fee.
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

  // One byte each of tag and decimals, 32 of mint authority and a zero flag make 35. With a freeze
  // authority the flag at offset 34 is 1 and 32 key bytes follow, giving 67.
  ASSERT_EQ(mint2->data.size(), 35u);
  EXPECT_EQ(mint2->data.back(), 0);
  ASSERT_EQ(mint2_freeze->data.size(), 67u);
  EXPECT_EQ(mint2_freeze->data[34], 1);
  auto c_key = C.bytes();
  EXPECT_EQ(Bytes(mint2_freeze->data.begin() + 35, mint2_freeze->data.end()), Bytes(c_key.begin(), c_key.end()));
}

// None of these builders takes a token program argument, so the program id checked below is their
// own choice.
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
    // The mint is the sole account and does not sign; authorities given to a builder are not
    // listed as accounts.
    EXPECT_EQ(ix->accounts, (std::vector<tx::AccountMeta>{{A, false, true}}));
  }
}

TEST(TokenBuilders, AssociatedAccountIsDerivedPerTokenProgram) {
  // The token program is an input to the address derivation, so the same owner and mint have a
  // different account under each program.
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

TEST(MintSizes, CreateAndRentSpace) {
  tx::MintExtensionSet none, all{true, true, true, true, true, true}, fee_only{.transfer_fee = true};
  // These three with the metadata pointer sum to the 355 bytes of a multisig.
  tx::MintExtensionSet collide{.transfer_fee = true, .non_transferable = true, .default_frozen = true};
  // The fee extension adds 112 bytes to 234. The other two extensions of the colliding set add 9
  // more, reaching 355, which is padded by two to 357.
  EXPECT_EQ(tx::token_2022_mint_create_space(none), 234u);
  EXPECT_EQ(tx::token_2022_mint_create_space(all), 483u);
  EXPECT_EQ(tx::token_2022_mint_create_space(fee_only), 346u);
  EXPECT_EQ(tx::token_2022_mint_create_space(collide), 357u);

  struct Case {
    const char* name;
    tx::MintExtensionSet set;
    std::string name_text, symbol, uri;
    std::vector<tx::MetadataPair> pairs;
    // The sums are the mint's size, then 84 fixed bytes of metadata, then the UTF-8 length of the
    // texts. A pair costs 8 bytes plus its key and value, so "website" and "x" take 8 + 8 and an
    // empty pair takes 8. In the multisig case 234 + 84 + 37 is 355, hence 357.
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

}  // namespace
