/*
 * Pins how amounts, dollar values and addresses are read from and shown as text. Tables of literal
 * cases cover the limits and the wording of messages, and amounts are also formatted and parsed
 * back. SOL formatting is compared with text printed from a double, on both sides of the size
 * where its method changes. Amounts are raw integers here, and the number of decimals says where
 * the point goes.
 */
#include "core/model/format.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include <cmath>
#include <limits>

namespace {

using namespace tarn_core::format;
using tarn_core::error::Kind;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A null error means the text must parse to the value; otherwise the value is ignored. Decimals is
// an int so that failures print it as a number, and it must stay within 0 to 255 for the cast to a
// byte.
struct AmountCase {
  const char* text;
  int decimals;
  std::uint64_t value;  // when error is null
  const char* error;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of the struct;
// without it a failing case would be shown as raw bytes.
void PrintTo(const AmountCase& c, std::ostream* os) {
  *os << '"' << c.text << "\" / " << c.decimals;
}

// The cases run under the suite name Table/ParseUiAmount, so the plain test further down that uses
// the bare name belongs to a separate suite.
class ParseUiAmount : public ::testing::TestWithParam<AmountCase> {};

TEST_P(ParseUiAmount, GivesValueOrMessage) {
  const AmountCase& c = GetParam();
  auto r = parse_ui_amount(c.text, static_cast<std::uint8_t>(c.decimals));
  if (c.error == nullptr) {
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, c.value);
  } else {
    ASSERT_FALSE(r.ok()) << *r;
    // Refusals are plain messages, so their text carries no prefix such as "rpc: ".
    EXPECT_EQ(r.error().kind(), Kind::Message);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

// A value is the number times ten to the decimals: 1,234.5 at 6 gives 1234500000. Ten to the 19th
// still fits 64 bits, so "1" passes there and "2" does not; at 20 the scale itself does not fit
// and even "0" is refused. Where a text breaks several rules, the row pins which message wins:
// "1.x1234567" is not a number before it has too many places, and too many places comes before too
// large.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseUiAmount,
    ::testing::Values(
        AmountCase{"1,234.5", 6, 1'234'500'000, nullptr},
        AmountCase{" \t0.1\u00a0\n", 9, 100'000'000, nullptr},
        AmountCase{".", 9, 0, nullptr},
        AmountCase{".5", 9, 500'000'000, nullptr},
        AmountCase{"5.", 9, 5'000'000'000, nullptr},
        AmountCase{"15", 0, 15, nullptr},
        AmountCase{"0.10", 2, 10, nullptr},
        AmountCase{"0", 9, 0, nullptr},
        // commas separate thousands, and only them
        AmountCase{"1,000.5", 9, 1'000'500'000'000, nullptr},
        AmountCase{"12,345,678", 0, 12'345'678, nullptr},
        AmountCase{"999,999.", 0, 999'999, nullptr},
        AmountCase{"0,5", 9, 0, "use commas only between groups of three digits"},
        AmountCase{"1,00", 9, 0, "use commas only between groups of three digits"},
        AmountCase{"1,0000", 9, 0, "use commas only between groups of three digits"},
        AmountCase{"1,00,000", 0, 0, "use commas only between groups of three digits"},
        AmountCase{"1,000,00", 0, 0, "use commas only between groups of three digits"},
        AmountCase{"1234,567", 0, 0, "use commas only between groups of three digits"},
        AmountCase{"1,,000", 0, 0, "use commas only between groups of three digits"},
        AmountCase{",500", 0, 0, "use commas only between groups of three digits"},
        AmountCase{"1,000,", 0, 0, "use commas only between groups of three digits"},
        AmountCase{"1,,2,", 0, 0, "use commas only between groups of three digits"},
        AmountCase{"0.000,5", 9, 0, "use commas only between groups of three digits"},
        AmountCase{"1.5,", 9, 0, "use commas only between groups of three digits"},
        // a run of zeros in front hides the value's size
        AmountCase{"00.5", 9, 0, "remove the leading zeros"},
        AmountCase{"007.10", 2, 0, "remove the leading zeros"},
        AmountCase{"01", 0, 0, "remove the leading zeros"},
        AmountCase{"0,001", 0, 0, "remove the leading zeros"},
        AmountCase{"00000000000000000000000000000000000000000000000000000000000000" "02", 9, 0,
                   "remove the leading zeros"},
        // u64 limits
        AmountCase{"18446744073.709551615", 9, kMax, nullptr},
        AmountCase{"18446744073.709551616", 9, 0, "amount too large"},
        AmountCase{"18446744074", 9, 0, "amount too large"},
        AmountCase{"18446744073709551615", 0, kMax, nullptr},
        AmountCase{"18446744073709551616", 0, 0, "amount too large"},
        AmountCase{"0.1844674407370955161", 19, 1844674407370955161, nullptr},
        AmountCase{"1", 19, 10'000'000'000'000'000'000u, nullptr},
        AmountCase{"2", 19, 0, "amount too large"},
        AmountCase{"1", 20, 0, "amount too large"},
        AmountCase{"0", 20, 0, "amount too large"},
        AmountCase{"0", 255, 0, "amount too large"},
        // errors, in check order
        AmountCase{"", 9, 0, "enter an amount"},
        AmountCase{"  ", 9, 0, "enter an amount"},
        AmountCase{",", 9, 0, "enter an amount"},
        AmountCase{"-1", 9, 0, "amount must be a number"},
        AmountCase{"+1", 9, 0, "amount must be a number"},
        AmountCase{"1.2.3", 9, 0, "amount must be a number"},
        AmountCase{"1e3", 9, 0, "amount must be a number"},
        AmountCase{"1 000", 9, 0, "amount must be a number"},
        AmountCase{"\xd9\xa3", 9, 0, "amount must be a number"},  // Arabic-Indic three
        AmountCase{"1.x1234567", 6, 0, "amount must be a number"},
        // decimal places
        AmountCase{"0.1234567", 6, 0, "max 6 decimal places"},
        AmountCase{"1.5", 0, 0, "max 0 decimal places"},
        AmountCase{"0.0000000001", 9, 0, "max 9 decimal places"},
        AmountCase{"99999999999999999999.1234567", 6, 0, "max 6 decimal places"}));

// One SOL is a thousand million lamports, so a tenth decimal place is refused rather than rounded
// away.
TEST(ParseSol, IsNineDecimals) {
  EXPECT_EQ(*parse_sol("1.5"), 1'500'000'000u);
  EXPECT_EQ(parse_sol("0.0000000001").error().text(), "max 9 decimal places");
}

TEST(FormatSol, Table) {
  struct Case {
    std::uint64_t lamports;
    const char* text;
  } cases[] = {
      {0, "0"},
      {1, "0.000000001"},
      {10, "0.00000001"},
      {1'500'000'000, "1.5"},
      {2'000'000'000, "2"},
      {123'456'789'012, "123.456789012"},
      // above 2^53 the double shows its rounding
      {kMax, "18446744073.709552765"},
      {(1ull << 53) + 1, "9007199.254740993"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_sol(c.lamports), c.text) << c.lamports;
}

// Up to a million SOL the text is made from integers: it must be the text of
// the double rounded to nine places, as above it.
TEST(FormatSol, IntegersGiveTheDoublesText) {
  // The reference text: nine places from the double, then cut back. Nine places always include a
  // point, so stripping zeros stops there and those of the whole part survive: "10.000000000"
  // becomes "10." and then "10".
  auto printed = [](std::uint64_t lamports) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9f", lamports_as_sol(lamports));
    std::string s(buf);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
  };
  std::mt19937_64 rng(9);
  // The first three stand just below, on and just above a million SOL, where the method changes.
  std::vector<std::uint64_t> amounts = {999'999'999'999'999, 1'000'000'000'000'000, 1'000'000'000'000'001,
                                        999'999'999, 1'000'000'001, 5'000};
  // The remainder reaches one lamport past the million, so the random amounts may fall on either
  // side.
  for (int i = 0; i < 2000; ++i) amounts.push_back(rng() % 1'000'000'000'000'002);
  // Amounts below one SOL, which the wide range above would hardly ever produce.
  for (int i = 0; i < 200; ++i) amounts.push_back(rng() % 1'000'000'000);
  for (std::uint64_t a : amounts) EXPECT_EQ(format_sol(a), printed(a)) << a;
}

TEST(FormatUiAmount, Table) {
  // Zeros are dropped only behind the point: 100 at 2 gives "1", but 1000 at 1 keeps "100". With
  // more decimals than digits, zeros fill the gap after "0.".
  struct Case {
    std::uint64_t raw;
    int decimals;
    const char* text;
  } cases[] = {
      {1'500'000, 6, "1.5"},
      {5, 6, "0.000005"},
      {2'000'000, 6, "2"},
      {0, 0, "0"},
      {0, 9, "0"},
      {0, 255, "0"},
      {1, 9, "0.000000001"},
      {100, 2, "1"},
      {1000, 1, "100"},
      {42, 0, "42"},
      {kMax, 0, "18446744073709551615"},
      {kMax, 19, "1.8446744073709551615"},
      {kMax, 20, "0.18446744073709551615"},
      {1, 25, "0.0000000000000000000000001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_ui_amount(c.raw, static_cast<std::uint8_t>(c.decimals)), c.text)
        << c.raw << " / " << c.decimals;
  }
}

TEST(ParseUiAmount, RoundTripsWithFormat) {
  // Stops at 19, the largest scale the parser takes; the formatter goes further, so text made at
  // 20 could not be read back.
  for (int d : {0, 1, 6, 9, 19}) {
    for (std::uint64_t raw : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{10}, std::uint64_t{123456789}, kMax}) {
      auto text = format_ui_amount(raw, static_cast<std::uint8_t>(d));
      auto back = parse_ui_amount(text, static_cast<std::uint8_t>(d));
      ASSERT_TRUE(back.ok()) << text;
      EXPECT_EQ(*back, raw) << text;
    }
  }
}

// A refused text reads as 0, so the result alone cannot tell it from a real "0". Blanks around the
// number and a single plus are allowed, and leading zeros do not count as overflow.
TEST(ParseRawU64, Table) {
  struct Case {
    const char* text;
    std::uint64_t value;
  } cases[] = {
      {" +42 ", 42},           {"42", 42},   {"0", 0},
      {"-1", 0},               {"", 0},      {"+", 0},
      {"++1", 0},              {"1.0", 0},   {"18446744073709551615", kMax},
      {"18446744073709551616", 0},           {"0018446744073709551615", kMax},
      {"1 2", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_raw_u64(c.text), c.value) << c.text;
}

TEST(FormatUsd, Edges) {
  // From one cent up there are two places, and below it six, so 0.0099 shows as $0.009900 and a
  // tiny positive value as $0.000000. Zero and anything negative, minus infinity included, give
  // $0.00.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "$0.00"},
      {-0.0, "$0.00"},
      {-3.0, "$0.00"},
      {-std::numeric_limits<double>::infinity(), "$0.00"},
      {0.01, "$0.01"},
      {0.0099, "$0.009900"},
      {0.005, "$0.005000"},
      {1e-9, "$0.000000"},
      {std::numeric_limits<double>::denorm_min(), "$0.000000"},
      {1234.5, "$1234.50"},
      {1234567.891, "$1234567.89"},
      {std::numeric_limits<double>::quiet_NaN(), "$NaN"},
      {std::numeric_limits<double>::infinity(), "$inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_usd(c.value), c.text) << c.value;
  // The largest double prints all of its digits, with no exponent.
  std::string big = format_usd(std::numeric_limits<double>::max());
  // One byte for the dollar sign, 309 digits for the whole part and three for ".00".
  EXPECT_EQ(big.size(), 1 + 309 + 3);
  EXPECT_EQ(big.substr(big.size() - 3), ".00");
}

TEST(ShortenAddress, CutsAfterTwelveBytes) {
  EXPECT_EQ(shorten_address("123456789012"), "123456789012");
  // Thirteen bytes is the first length cut, to four characters at each end. The escape takes
  // exactly four hex digits, so the ellipsis ends after 2026 and the text goes on with "0123".
  EXPECT_EQ(shorten_address("1234567890123"), "1234\u20260123");
  EXPECT_EQ(shorten_address("So11111111111111111111111111111111111111112"), "So11\u20261112");
  EXPECT_EQ(shorten_address(""), "");
  // Non-ASCII: never splits a character.
  EXPECT_EQ(shorten_address("abc\u00e9defghijkl\u00e9xyz"), "abc\u2026xyz");
}

// Only length and alphabet are judged: 32 to 44 characters for a key and 80 to 90 for a signature,
// both ends included. Passing does not mean the text decodes to a key; 44 times "z" is more than
// 32 bytes can hold.
TEST(ShapeTests, PubkeyAndSignature) {
  std::string ok32(32, '1'), ok44(44, 'z');
  EXPECT_TRUE(looks_like_pubkey(ok32));
  EXPECT_TRUE(looks_like_pubkey(ok44));
  EXPECT_FALSE(looks_like_pubkey(std::string(31, '1')));
  EXPECT_FALSE(looks_like_pubkey(std::string(45, '1')));
  // Swapping one character keeps the length valid, so only the alphabet can cause the refusal.
  for (char bad : {'0', 'O', 'I', 'l', ' ', '+'}) {
    std::string s = ok32;
    s[10] = bad;
    EXPECT_FALSE(looks_like_pubkey(s)) << bad;
  }
  EXPECT_TRUE(looks_like_signature(std::string(80, 'A')));
  EXPECT_TRUE(looks_like_signature(std::string(90, 'A')));
  EXPECT_FALSE(looks_like_signature(std::string(79, 'A')));
  EXPECT_FALSE(looks_like_signature(std::string(91, 'A')));
  // 85 is within the length range, so it is the "0" that fails.
  EXPECT_FALSE(looks_like_signature(std::string(85, '0')));
}

}  // namespace
