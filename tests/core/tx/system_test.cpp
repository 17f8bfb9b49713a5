/*
 * Compares the instructions built for the system, stake, memo and compute budget programs with
 * byte strings and account lists written out by hand. The tests call the builders with the same
 * three keys and look at the program id, the order and flags of the accounts, and the data. No
 * mutable state is shared, so they may run in any order. Builders that can fail return a result
 * that is asserted before it is dereferenced.
 */
#include "core/tx/stake.hpp"
#include "core/tx/system.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarn_core;
using tx::Bytes;

constexpr tx::PublicKey A("9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM");
constexpr tx::PublicKey B("EPjFWdd5AufqSSqeM2qrJzBjKJtH8uD8n1Y2Tt5Dt1v");
constexpr tx::PublicKey C("4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T");

// Numbers go out little-endian: 25000 is 0x61A8 and becomes A8 61 followed by zeros, and 258 is
// 0x0102 and becomes 2, 1. The two compute unit cases open with a one-byte tag, the others with a
// four-byte one.
TEST(Builders, DataBytesOfKnownInstructions) {
  struct Case {
    const char* name;
    tx::Instruction ix;
    Bytes data;
  } cases[] = {
      {"price", tx::set_compute_unit_price(25000), {0x03, 0xA8, 0x61, 0, 0, 0, 0, 0, 0}},
      {"limit", tx::set_compute_unit_limit(200000), {0x02, 0x40, 0x0D, 0x03, 0x00}},
      {"transfer", tx::system_transfer(A, B, 1'000'000'000), {2, 0, 0, 0, 0x00, 0xCA, 0x9A, 0x3B, 0, 0, 0, 0}},
      {"advance", tx::nonce_advance(A, B), {4, 0, 0, 0}},
      {"withdraw nonce", tx::nonce_withdraw(A, B, C, 258), {5, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0}},
      {"delegate", tx::stake_delegate(A, B, C), {2, 0, 0, 0}},
      {"deactivate", tx::stake_deactivate(A, B), {5, 0, 0, 0}},
      {"withdraw stake", tx::stake_withdraw(A, B, C, 1), {4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ix.data, c.data) << c.name;
}

TEST(Builders, AccountOrderAndFlags) {
  using M = tx::AccountMeta;
  // The key arguments share one type, so swapping the last two compiles. Here B is the signer and
  // lands last in the list, while C is paid and lands second.
  auto w = tx::nonce_withdraw(A, B, C, 5);  // authority before recipient
  EXPECT_EQ(w.program_id, tx::ids::kSystemProgram);
  EXPECT_EQ(w.accounts, (std::vector<M>{{A, false, true},
                                        {C, false, true},
                                        {tx::ids::kRecentBlockhashesSysvar, false, false},
                                        {tx::ids::kRentSysvar, false, false},
                                        {B, true, false}}));
  // With the same argument positions B is now paid and C signs, the reverse of the nonce builder.
  auto s = tx::stake_withdraw(A, B, C, 5);  // recipient before authority
  EXPECT_EQ(s.program_id, tx::ids::kStakeProgram);
  EXPECT_EQ(s.accounts, (std::vector<M>{{A, false, true},
                                        {B, false, true},
                                        {tx::ids::kClockSysvar, false, false},
                                        {tx::ids::kStakeHistorySysvar, false, false},
                                        {C, true, false}}));
  auto d = tx::stake_delegate(A, B, C);
  // Fatal on a wrong size, because indices 4 and 5 are read next.
  ASSERT_EQ(d.accounts.size(), 6u);
  EXPECT_EQ(d.accounts[4].pubkey, tx::ids::kStakeConfig);
  EXPECT_EQ(d.accounts[5], (M{C, true, false}));
  auto t = tx::system_transfer(A, B, 1);
  EXPECT_EQ(t.accounts, (std::vector<M>{{A, true, true}, {B, false, true}}));
}

TEST(Builders, MemoIsTheTextUnchanged) {
  auto empty = tx::memo(A, "");
  EXPECT_TRUE(empty.data.empty());
  EXPECT_EQ(empty.accounts, (std::vector<tx::AccountMeta>{{A, true, false}}));
  EXPECT_EQ(empty.program_id, tx::ids::kMemoProgram);
  // The check mark is three UTF-8 bytes, so the data is six bytes long.
  EXPECT_EQ(tx::memo(A, "gm \xE2\x9C\x93").data, bytes::to_bytes("gm \xE2\x9C\x93"));
}

TEST(Builders, KeysInTheData) {
  auto create = tx::create_account(A, B, 1'461'600, 200, tx::ids::kStakeProgram);
  ASSERT_TRUE(create);
  // 4 bytes of tag, 8 of lamports, 8 of space and 32 of owner make 52; the space therefore starts
  // at offset 12 and the owner at 20.
  ASSERT_EQ(create->data.size(), 52u);
  EXPECT_EQ(Bytes(create->data.begin() + 12, create->data.begin() + 20), (Bytes{200, 0, 0, 0, 0, 0, 0, 0}));
  auto stake_id = *tx::decode_pubkey(tx::kStakeProgram);
  EXPECT_EQ(Bytes(create->data.begin() + 20, create->data.end()), Bytes(stake_id.begin(), stake_id.end()));
  EXPECT_EQ(create->accounts[1], (tx::AccountMeta{B, true, true}));
}

TEST(Builders, StakeInitializeCarriesAuthoritiesAndZeroLockup) {
  auto ix = tx::stake_initialize(A, B, C);
  ASSERT_TRUE(ix);
  // 4 bytes of tag, two keys of 32 and 48 zero bytes of lockup make 116.
  ASSERT_EQ(ix->data.size(), 116u);
  auto b = B.bytes(), c = C.bytes();
  EXPECT_EQ(Bytes(ix->data.begin() + 4, ix->data.begin() + 36), Bytes(b.begin(), b.end()));
  EXPECT_EQ(Bytes(ix->data.begin() + 36, ix->data.begin() + 68), Bytes(c.begin(), c.end()));
  EXPECT_EQ(Bytes(ix->data.begin() + 68, ix->data.end()), Bytes(48, 0));
}

TEST(DurableNonce, AdvanceComesFirst) {
  // An empty list still yields the advance instruction.
  auto only = tx::with_durable_nonce(A, B, {});
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0], tx::nonce_advance(A, B));
  auto list = tx::with_durable_nonce(A, B, {tx::memo(B, "x"), tx::system_transfer(B, C, 1)});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], tx::nonce_advance(A, B));
  EXPECT_EQ(list[2], tx::system_transfer(B, C, 1));
}

}  // namespace
