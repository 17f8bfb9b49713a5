#include "core/tx/public_key.hpp"

#include <algorithm>
#include <gtest/gtest.h>

#include <unordered_set>

#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "core/tx/tx.hpp"

namespace {

using namespace tarn_core;
using tx::PublicKey;

// Bytes 1..32, and its Base58 text.
constexpr const char* kCounting = "4wBqpZM9xaSheZzJSMawUKKwhdpChKbZ5eu5ky4Vigw";

bytes::Pubkey counting() {
  bytes::Pubkey k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i + 1);
  return k;
}

TEST(PublicKey, TextAndBytesAreOneValue) {
  auto parsed = PublicKey::parse(kCounting);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->bytes(), counting());
  EXPECT_EQ(parsed->text(), kCounting);
  // A key written in the source is the same value as the text parsed at run time.
  EXPECT_EQ(*parsed, PublicKey("4wBqpZM9xaSheZzJSMawUKKwhdpChKbZ5eu5ky4Vigw"));
  EXPECT_EQ(PublicKey().text(), "11111111111111111111111111111111");
  EXPECT_EQ(tx::ids::kSystemProgram, PublicKey());
  EXPECT_EQ(tx::ids::kTokenProgram.text(), tx::kTokenProgram);
  EXPECT_EQ(tx::ids::kStakeConfig.text(), tx::kStakeConfig);
}

TEST(PublicKey, RefusesEveryTextThatIsNotA32ByteKey) {
  const char* bad[] = {
      "",
      "thX6LZfHDZZKUs92febYZhYRcXddmzfzF2NvTkPNE",     // 31 bytes
      "JNArUumxYJcSQpbuxuroRZtcSMVLcy5WbYGt14SRm1Fv",  // 33 bytes, yet 44 Base58 characters
      "1111111111111111111111111111111",               // 31 zero bytes
      "111111111111111111111111111111111",             // 33 zero bytes
      "4wBqpZM9xaSheZzJSMawUKKwhdpChKbZ5eu5ky4Vig0",   // "0" is outside the alphabet
      "4wBqpZM9xaSheZzJSMawUKKwhdpChKbZ5eu5ky4VigO",   // so is "O"
      "4wBqpZM9xaSheZzJSMawUKKwhdpChKbZ5eu5ky4Vigw ",  // not trimmed
      "4wBqpZM9xaSheZzJSMawUKKwhdpChKbZ5eu5ky4Vig",    // truncated
  };
  for (const char* text : bad) {
    auto r = PublicKey::parse(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind(), error::Kind::InvalidAddress) << text;
    EXPECT_EQ(r.error().text(), "invalid address") << text;
  }
}

TEST(PublicKey, ComparesAndHashesOnTheBytes) {
  bytes::Pubkey low = counting();
  bytes::Pubkey high = counting();
  high[31] = 0xFF;
  EXPECT_LT(PublicKey(low), PublicKey(high));
  EXPECT_NE(PublicKey(low), PublicKey(high));
  // Keys that differ only where Base58 pads with "1" still hash apart.
  std::unordered_set<PublicKey> set{tx::ids::kSystemProgram, tx::ids::kStakeProgram, tx::ids::kStakeConfig,
                                    tx::ids::kRentSysvar, tx::ids::kClockSysvar, PublicKey(low), PublicKey(high)};
  EXPECT_EQ(set.size(), 7u);
  EXPECT_EQ(set.count(*PublicKey::parse(kCounting)), 1u);
}

// The compiler takes keys only: a payer's text is refused where it becomes
// one, with the same error as anywhere else.
TEST(PublicKey, CompilerTakesThePayerAsAKey) {
  const auto ix = tx::system_transfer(PublicKey(counting()), tx::ids::kStakeConfig, 1);
  auto bad = PublicKey::parse("JNArUumxYJcSQpbuxuroRZtcSMVLcy5WbYGt14SRm1Fv");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), error::Kind::InvalidAddress);
  auto msg = tx::compile_legacy_message(*PublicKey::parse(kCounting), PublicKey(), {ix});
  ASSERT_TRUE(msg);
  const bytes::Pubkey payer = counting();
  EXPECT_TRUE(std::equal(payer.begin(), payer.end(), msg->begin() + 4));  // the payer's key comes first
}

}  // namespace
