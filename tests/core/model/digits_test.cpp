/*
 * Runs one table of texts through an unsigned and a signed 16-bit reader, so each row shows where
 * the two agree and where they part. An empty optional stands for a refusal, which keeps it apart
 * from a value of zero.
 */
#include "core/model/digits.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace {

namespace text = tarn_core::text;

// Both readers share the digits; the signed one only adds the minus sign,
// and each stops at its type's bounds rather than wrapping.
TEST(WholeNumbers, ReadOnlySignAndDigitsWithinTheType) {
  // 32768 is one past the signed maximum but fits unsigned, while -32768 is still in the signed
  // range. The unsigned reader refuses a minus even for "-0". Leading zeros do not count towards
  // the size.
  const struct {
    std::string_view in;
    std::optional<std::uint16_t> plain;
    std::optional<std::int16_t> with_sign;
  } cases[] = {
      {"0", 0, 0},
      {"+7", 7, 7},
      {"0007", 7, 7},
      {"65535", 65535, std::nullopt},
      {"65536", std::nullopt, std::nullopt},
      {"32767", 32767, 32767},
      {"32768", 32768, std::nullopt},
      {"-32768", std::nullopt, -32768},
      {"-32769", std::nullopt, std::nullopt},
      {"-250", std::nullopt, -250},
      {"-0", std::nullopt, 0},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"-+5", std::nullopt, std::nullopt},
      {"+-5", std::nullopt, std::nullopt},
      {"--5", std::nullopt, std::nullopt},
      {" 5", std::nullopt, std::nullopt},
      {"5 ", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"99999999999999999999999", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::plus_digits<std::uint16_t>(c.in), c.plain) << c.in;
    EXPECT_EQ(text::signed_digits<std::int16_t>(c.in), c.with_sign) << c.in;
  }
}

}  // namespace
