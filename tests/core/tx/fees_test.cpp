/*
 * Exercises the fee rules by feeding unit counts, prices and whole messages to the fees functions
 * and comparing exact numbers, grades and refusal texts. The early tests take the arithmetic,
 * grading, formatting and parsing on their own. The Guard tests compile instructions into messages
 * or base64 wires and read the verdict, where an empty optional means the message may pass. The
 * last one runs the same bytes through the count decoder, the signing function and the swap guard,
 * because the three must agree on which signature counts are readable.
 */
#include "core/tx/fees.hpp"

#include <gtest/gtest.h>

#include "core/model/codec.hpp"
#include "core/net/jupiter.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "core/tx/tx.hpp"

namespace {

using namespace tarn_core;
using fees::FeeCheck;
using tx::Bytes;

constexpr tx::PublicKey A("9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM");
constexpr tx::PublicKey B("EPjFWdd5AufqSSqeM2qrJzBjKJtH8uD8n1Y2Tt5Dt1v");
constexpr tx::PublicKey H("4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T");

// A pays the fee and H stands in the blockhash position. The result is dereferenced unchecked, so
// callers must pass a list that compiles: at least one instruction, and small enough for a packet.
Bytes msg_of(std::vector<tx::Instruction> ixs) { return *tx::compile_legacy_message(A, H, ixs); }

// The fee is units times price divided by 1,000,000, rounded up, with units capped at 1,400,000
// first. So 200,000 units at 25,000 give 5,000 lamports, and 1 unit at price 1 gives 1 lamport,
// not 0. A product too large for 64 bits yields the largest value instead of a small wrapped one.
TEST(PriorityFee, CapsUnitsRoundsUpAndSaturates) {
  struct Case {
    std::uint32_t units;
    std::uint64_t price;
    std::uint64_t fee;
  } cases[] = {
      {1'400'000, 1'000'000, 1'400'000},
      {2'000'000, 1'000'000, 1'400'000},
      {0xFFFFFFFF, 1'000'000, 1'400'000},
      {1, 1, 1},
      {0, 999, 0},
      {999, 0, 0},
      {200'000, 25'000, 5'000},
      {1'400'000, ~std::uint64_t{0}, ~std::uint64_t{0}},
  };
  for (const auto& c : cases) EXPECT_EQ(fees::priority_fee_lamports(c.units, c.price), c.fee) << c.units;
}

// Both limits are exclusive: 10,000,000 lamports pass silently and 50,000,000 still only warn. The
// comparison is made in lamports while the text keeps four decimals, which is why 50,000,001 is
// blocked with a text that shows 0.0500 SOL on both sides.
TEST(PriorityFee, GradesAtTheBoundaries) {
  // 1,000,000 units: the price in micro-lamports equals the fee in lamports.
  struct Case {
    std::uint64_t fee;
    FeeCheck expected;
  } cases[] = {
      {0, {}},
      {10'000'000, {}},
      {10'000'001, {FeeCheck::Warn, "High priority fee: 0.0100 SOL."}},
      {12'345'678, {FeeCheck::Warn, "High priority fee: 0.0123 SOL."}},
      {50'000'000, {FeeCheck::Warn, "High priority fee: 0.0500 SOL."}},
      {50'000'001, {FeeCheck::Block, "Priority fee 0.0500 SOL is above the vault maximum of 0.0500 SOL."}},
      {60'000'000, {FeeCheck::Block, "Priority fee 0.0600 SOL is above the vault maximum of 0.0500 SOL."}},
  };
  for (const auto& c : cases) EXPECT_EQ(fees::check_fee(1'000'000, c.fee), c.expected) << c.fee;
  // The fee saturates here, so the grade must come out as the strictest one. A wrapped product
  // could land below the limits and pass.
  EXPECT_EQ(fees::check_fee(1'400'000, ~std::uint64_t{0}).kind, FeeCheck::Block);
}

// The price cap is tested before the fee is graded. At 0 units a price of 10,000,001 costs nothing
// and is still Capped, and at 1,400,000 units the same price is Capped, not Warn. At the cap
// itself the ordinary grading applies: 1,400,000 units cost 14,000,000 lamports, which is above
// the warning limit.
TEST(PriorityFee, CustomPriceCap) {
  EXPECT_EQ(fees::check_custom(1, 10'000'000), fees::check_fee(1, 10'000'000));
  EXPECT_EQ(fees::check_custom(1'400'000, 10'000'000).kind, FeeCheck::Warn);
  FeeCheck capped{FeeCheck::Capped, "Custom price is capped at 10000000 \xC2\xB5-lamports/CU."};
  EXPECT_EQ(fees::check_custom(0, 10'000'001), capped);
  EXPECT_EQ(fees::check_custom(1'400'000, 10'000'001), capped);
}

TEST(PriorityFee, DescriptionAndGrouping) {
  EXPECT_EQ(fees::describe(200'000, 25'000),
            "Priority fee \xC2\xB7 25,000 \xC2\xB5-lamports/CU \xC3\x97 200,000 CU \xE2\x89\x88 0.000005 SOL");
  // The text shows the capped units, not the 3,000,000 passed in. The fee is 1.4 lamports rounded
  // up to 2, too little to show in six decimals of SOL.
  EXPECT_EQ(fees::describe(3'000'000, 1), "Priority fee \xC2\xB7 1 \xC2\xB5-lamports/CU \xC3\x97 1,400,000 CU \xE2\x89\x88 0.000000 SOL");
  EXPECT_EQ(fees::group(0), "0");
  EXPECT_EQ(fees::group(100), "100");
  EXPECT_EQ(fees::group(999), "999");
  EXPECT_EQ(fees::group(1000), "1,000");
  EXPECT_EQ(fees::group(1'234'567), "1,234,567");
  EXPECT_EQ(fees::group(~std::uint64_t{0}), "18,446,744,073,709,551,615");
}

// Spaces, tabs, newlines, commas and underscores are dropped wherever they stand, and what remains
// must be ASCII digits. A text with no digits left has no value, which differs from a typed zero.
// The largest 64-bit number parses and the next one, ending in 616, is refused.
TEST(PriorityFee, ParsesTypedPrices) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {" 25_000 ", 25'000},
      {"1,000,000", 1'000'000},
      {"\t1 000\n", 1000},
      {"007", 7},
      {"18446744073709551615", ~std::uint64_t{0}},
      {"", std::nullopt},
      {" , _ ", std::nullopt},
      {"+5", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"1e6", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
      {"99999999999999999999", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fees::parse_micro(c.text), c.value) << c.text;
}

// Without a valid limit instruction, the units are 200,000 for each instruction that is not a
// budget one, capped at 1,400,000: eight transfers would ask for 1,600,000. A later price replaces
// an earlier one. A message holding only a price therefore has 0 units.
TEST(Budget, ReadsTheMessagesComputeBudget) {
  using fees::ComputeBudget;
  auto t = tx::system_transfer(A, B, 1);
  auto short_limit = tx::set_compute_unit_limit(5);
  short_limit.data.pop_back();  // four data bytes: ignored, not counted
  struct Case {
    const char* name;
    std::vector<tx::Instruction> ixs;
    ComputeBudget budget;
  } cases[] = {
      {"plain", {t}, {200'000, 0}},
      {"three", {t, t, t}, {600'000, 0}},
      {"eight", {t, t, t, t, t, t, t, t}, {1'400'000, 0}},
      {"two prices", {tx::set_compute_unit_price(7), t, tx::set_compute_unit_price(9)}, {200'000, 9}},
      {"limit", {tx::set_compute_unit_limit(300), tx::set_compute_unit_price(1), t}, {300, 1}},
      {"short limit", {short_limit, t}, {200'000, 0}},
      {"only budget", {tx::set_compute_unit_price(4)}, {0, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(fees::budget_from_message(msg_of(c.ixs)), c.budget) << c.name;
  EXPECT_FALSE(fees::budget_from_message(Bytes{1, 2, 3}));
}

TEST(Guard, BlocksAboveTheVaultMaximumAndWhatCannotBeRead) {
  auto t = tx::system_transfer(A, B, 1);
  EXPECT_FALSE(fees::check_message(msg_of({tx::set_compute_unit_limit(200'000), tx::set_compute_unit_price(250'000'000), t})));
  // One step of price crosses the limit through rounding: 200,000 units at 250,000,000 cost
  // exactly 50,000,000 lamports, and at 250,000,001 they cost 50,000,000.2, rounded up to
  // 50,000,001. The first is worth a warning, but this guard only answers when it blocks.
  auto blocked = fees::check_message(msg_of({tx::set_compute_unit_limit(200'000), tx::set_compute_unit_price(250'000'001), t}));
  ASSERT_TRUE(blocked);
  EXPECT_EQ(*blocked, "Blocked by the vault [R14b]: Priority fee 0.0500 SOL is above the vault maximum of 0.0500 SOL.");
  // A fee that cannot be read is never waved through.
  auto unreadable = fees::check_message(Bytes{0x81, 1, 0, 0});
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->rfind("Blocked by the vault [R14b]: ", 0), 0u);
  EXPECT_NE(unreadable->find("unknown transaction version 1"), std::string::npos);
}

// A precompile instruction whose first data byte declares `count` signatures.
tx::Instruction precompile(const tx::PublicKey& program, std::uint8_t count) {
  return {program, {}, Bytes{count, 0}};
}

TEST(Guard, CountsTheSignaturesPrecompilesDeclare) {
  // The vault maximum of 50,000,000 lamports is 10,000 signatures at 5,000 each.
  std::vector<tx::Instruction> at_max(39, precompile(tx::ids::kEd25519Program, 255));
  // The first 39 instructions declare 39 x 255 = 9,945 signatures, and these 55 bring the sum to
  // 10,000.
  at_max.push_back(precompile(tx::ids::kSecp256r1Program, 55));
  std::vector<tx::Instruction> one_more = at_max;
  one_more.push_back(precompile(tx::ids::kSecp256k1Program, 1));
  struct Case {
    const char* name;
    std::vector<tx::Instruction> ixs;
    std::optional<std::string> verdict;
  };
  // The verdicts follow from the sum of both costs. In the mixed case 49,500,000 lamports of
  // priority fee plus 200 x 5,000 make 50,500,000. The memo case would reach 10,200 signatures and
  // be blocked if the program were not checked before its first byte is read.
  const Case cases[] = {
      {"exactly the vault maximum passes", at_max, std::nullopt},
      {"one signature more is refused", one_more,
       "Blocked by the vault [R14b]: Priority fee and 10001 precompile signatures: 0.0500 SOL is above the vault "
       "maximum of 0.0500 SOL."},
      {"signatures and priority fee add up",
       {tx::set_compute_unit_limit(1'000'000), tx::set_compute_unit_price(49'500'000), precompile(tx::ids::kSecp256k1Program, 200),
        precompile(tx::ids::kEd25519Program, 0)},
       "Blocked by the vault [R14b]: Priority fee and 200 precompile signatures: 0.0505 SOL is above the vault maximum "
       "of 0.0500 SOL."},
      {"another program's first byte is no signature count",
       std::vector<tx::Instruction>(40, precompile(tx::ids::kMemoProgram, 255)), std::nullopt},
      {"an empty precompile instruction declares nothing", {{tx::ids::kEd25519Program, {}, {}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fees::check_message(msg_of(c.ixs)), c.verdict);
  }
  // 45,000,000 plus 200 x 5,000 is 46,000,000, a warning. With 1,001 signatures the sum is
  // 50,005,000 and crosses the maximum.
  EXPECT_EQ(fees::check_total(45'000'000, 200).kind, FeeCheck::Warn);
  EXPECT_EQ(fees::check_total(45'000'000, 1001).kind, FeeCheck::Block);
  EXPECT_EQ(fees::check_total(0, ~std::uint64_t{0}).kind, FeeCheck::Block);  // saturates, never wraps
  // A swap's transaction is judged against the pick with its signatures too.
  auto swap = fees::check_parsed_against(*txcheck::parse_message(msg_of({precompile(tx::ids::kEd25519Program, 2)})), 0);
  // Two signatures cost 10,000 lamports, and that is already too much over a pick of zero although
  // the message sets no price.
  EXPECT_EQ(swap, "Blocked by the vault [R14b]: the swap carries 0.000010 SOL in priority and precompile signature fees, "
                  "above the 0.000000 SOL you picked.");
}

std::string wire_b64(const std::vector<tx::Instruction>& ixs) { return codec::base64_encode(*tx::unsigned_legacy(A, H, ixs)); }

// The swap run's guard against the picked fee: the order's transaction read
// once, as the service's answer is, then its message judged; "unreadable"
// for a transaction the run refuses before any guard.
std::optional<std::string> swap_guard(std::string_view b64, std::uint64_t picked) {
  const auto order = jupiter::read_transaction(b64);
  if (!order) return "unreadable";
  return fees::check_parsed_against(order->message, picked);
}

TEST(Guard, SwapFeeAgainstThePick) {
  auto t = tx::system_transfer(A, B, 1);
  // 1,000,000 units make the price equal to the fee in lamports.
  auto with_fee = [&](std::uint64_t fee) {
    return wire_b64({tx::set_compute_unit_limit(1'000'000), tx::set_compute_unit_price(fee), t});
  };
  // The pick has a margin: for 1,000,000 lamports it reaches 1,105,000 inclusive, and one lamport
  // more is refused. The margin lets small differences between the quote and the built transaction
  // through.
  EXPECT_FALSE(swap_guard(with_fee(1'105'000), 1'000'000));
  auto over = swap_guard(with_fee(1'105'001), 1'000'000);
  ASSERT_TRUE(over);
  EXPECT_EQ(*over, "Blocked by the vault [R14b]: the swap carries a 0.001105 SOL priority fee, above the 0.001000 SOL you picked.");
  EXPECT_FALSE(swap_guard(wire_b64({t}), 0));
  EXPECT_FALSE(swap_guard(with_fee(1'000), ~std::uint64_t{0}));  // tolerance saturates
  // The vault maximum applies whatever the pick.
  auto max = swap_guard(with_fee(60'000'000), 100'000'000);
  ASSERT_TRUE(max);
  EXPECT_NE(max->find("above the vault maximum"), std::string::npos);

  EXPECT_EQ(swap_guard("", 5), "unreadable");
  EXPECT_EQ(swap_guard("AgAA", 5), "unreadable");  // two slots claimed, none there
  // The exclamation mark is outside the base64 alphabet, so decoding fails before a count is read.
  EXPECT_EQ(swap_guard("AQ!D", 5), "unreadable");
  // A count whose third byte goes past 16 bits claims 65,536 slots; it must
  // not wrap to 0 and let the bytes behind it pass as an unsigned message.
  Bytes wrapped{0x80, 0x80, 0x04};
  Bytes plain = msg_of({t});
  wrapped.insert(wrapped.end(), plain.begin(), plain.end());
  EXPECT_EQ(swap_guard(codec::base64_encode(wrapped), 5), "unreadable");
  EXPECT_EQ(swap_guard(codec::base64_encode(Bytes{0x80, 0x80, 0x80, 0}), 5), "unreadable");
  // Intact signatures around a message that does not parse: refused, not passed.
  Bytes junk{1};
  // The count byte and 64 zero bytes form one complete slot, which leaves the message as the only
  // part that can be refused.
  junk.resize(65, 0);
  junk.push_back(0x81);
  EXPECT_EQ(swap_guard(codec::base64_encode(junk), 5), "unreadable");
}


// The fee guard counts the signatures the signer would sign for: a count the
// signer refuses is no count to the guard either, and one it reads is the same.
TEST(Guard, ReadsTheSignatureCountAsTheSignerDoes) {
  const Bytes message = msg_of({tx::system_transfer(A, B, 1)});
  // Only the shortest form of a count up to 65,535 is read. The bytes 81 80 20 encode 524,289,
  // which cut to 16 bits would be 1 and match the single slot below. The bytes 81 00 also mean 1
  // but use a needless second byte.
  struct Case {
    Bytes count;
    bool read;
  } cases[] = {
      {{0x01}, true},
      {{0x81, 0x80, 0x20}, false},
      {{0x80, 0x00}, false},
      {{0x81, 0x00}, false},
      {{0xFF, 0xFF, 0x07}, false},
      {{0x80, 0x80, 0x80, 0x00}, false},
  };
  for (const auto& c : cases) {
    Bytes wire = c.count;
    // One signature slot after the count, as a one-signer transaction has.
    wire.resize(wire.size() + tx::kSignatureSize, 0);
    wire.insert(wire.end(), message.begin(), message.end());
    std::size_t cursor = 0;
    const auto signer_count = tx::compact_u16_decode(wire, cursor);
    EXPECT_EQ(static_cast<bool>(signer_count), c.read);
    // The signer writes into the buffer it is given, so it gets a copy and the guard below sees
    // the untouched bytes.
    Bytes signed_wire = wire;
    // The callback always succeeds and A is the message's only signer, so the count decides
    // whether signing works.
    const auto sign = tx::sign_wire_transaction_with(
        signed_wire, A.bytes(), [](std::span<const std::uint8_t>) -> Result<tx::Signature> { return tx::Signature{}; });
    EXPECT_EQ(static_cast<bool>(sign), c.read) << (sign ? std::string() : sign.error().text());
    const auto guard = swap_guard(codec::base64_encode(wire), 0);
    if (c.read) {
      EXPECT_EQ(guard, std::nullopt);
    } else {
      EXPECT_EQ(guard, "unreadable");
    }
  }
}

}  // namespace
